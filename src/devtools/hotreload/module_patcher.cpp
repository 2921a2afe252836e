/*
 * Replaces a loaded Lua module's functions while its tables and variables survive. The C++ side
 * compiles the new source and passes it, with the globals and the table of loaded modules, to a
 * Lua function that is built once and kept in the registry. That function collects the old
 * functions and their upvalues, runs the new chunk against a scratch environment, records the
 * changes as a list and applies them only at the end. Callers should ask IsLoaded first: Patch
 * compiles a module that was never required, but then changes nothing and still returns an empty
 * error.
 */
#include "devtools/hotreload/module_patcher.h"

#include "platform/lua/lua_state.h"

namespace gs::devtools {

namespace {

// The patch, written in Lua: it walks tables and upvalues, which the debug
// library does best. Arguments: the module path, the compiled new chunk, the
// globals and package.loaded. Returns nothing on success; raises the error of
// the new chunk (with its traceback) when that fails, before anything changed.
constexpr const char* kPatchSource = R"LUA(
local debug, pairs, next, type, rawget, rawset, setfenv, setmetatable, xpcall, error, tostring =
      debug, pairs, next, type, rawget, rawset, setfenv, setmetatable, xpcall, error, tostring
local getmetatable, setmeta, getinfo, getupvalue, setupvalue, upvaluejoin, traceback, ipairs =
      debug.getmetatable, debug.setmetatable, debug.getinfo, debug.getupvalue, debug.setupvalue, debug.upvaluejoin,
      debug.traceback, ipairs
local MAX_NODES = 200000

-- The key of package.loaded a module path was required under ("a/b" or "a.b").
local function loadedKey(loaded, path)
    if rawget(loaded, path) ~= nil then return path end
    for k in next, loaded do
        if type(k) == "string" and k:gsub("%.", "/") == path then return k end
    end
end

return function(path, chunk, G, loaded)
    local key = loadedKey(loaded, path)
    if key == nil then return end
    local source = getinfo(chunk, "S").source
    local old = rawget(loaded, key)
    local nodes = 0
    -- Old functions of this chunk, their upvalues by name.
    local oldUp, seenOld = {}, {}
    local function walkOld(v)
        local t = type(v)
        if (t ~= "table" and t ~= "function") or seenOld[v] or nodes > MAX_NODES then return end
        seenOld[v] = true
        nodes = nodes + 1
        if t == "table" then
            if v == G or v == loaded then return end
            for k, x in next, v do walkOld(k); walkOld(x) end
            walkOld(getmetatable(v))
        else
            local info = getinfo(v, "S")
            if info.source ~= source then return end
            local i = 1
            while true do
                local name, x = getupvalue(v, i)
                if name == nil then break end
                if name ~= "" and oldUp[name] == nil then oldUp[name] = { v, i } end
                walkOld(x)
                i = i + 1
            end
        end
    end
    if type(old) == "table" or type(old) == "function" then walkOld(old) end
    -- Global tables that hold functions of this chunk (a module that sets a
    -- global table rather than returning one), as they are before the run.
    for _, v in next, G do
        if type(v) == "table" and v ~= G and v ~= loaded and not seenOld[v] then
            for _, x in next, v do
                if type(x) == "function" and getinfo(x, "S").source == source then
                    walkOld(v)
                    break
                end
            end
        end
    end

    local scratch = setmetatable({}, { __index = G })
    setfenv(chunk, scratch)
    local ok, result = xpcall(function() return chunk(key) end, traceback)
    if not ok then error(tostring(result), 0) end

    -- Plan first, change nothing: pairs of (old, new) to patch, and ops.
    local ops, n = {}, 0
    local function op(kind, a, b, c) n = n + 1; ops[n] = { kind, a, b, c } end
    local mapped = {}   -- new table -> the old table it is patched into

    local patchTable
    local newFns, seenNew = {}, {}
    local function walkNew(v)
        local t = type(v)
        if (t ~= "table" and t ~= "function") or seenNew[v] or nodes > MAX_NODES then return end
        seenNew[v] = true
        nodes = nodes + 1
        if t == "table" then
            -- Old tables too: a chunk may put its new functions straight
            -- into a table it found (Shop = Shop or {}).
            if v == G or v == loaded then return end
            for k, x in next, v do walkNew(k); walkNew(x) end
            walkNew(getmetatable(v))
        elseif not seenOld[v] and getinfo(v, "S").source == source then
            newFns[#newFns + 1] = v
            local i = 1
            while true do
                local name, x = getupvalue(v, i)
                if name == nil then break end
                walkNew(x)
                i = i + 1
            end
        end
    end

    -- Patches old table `o` with new table `t`, by identity.
    function patchTable(o, t)
        if o == t or mapped[t] then return end
        mapped[t] = o
        for k, v in next, t do
            local ov = rawget(o, k)
            local tv = type(v)
            if tv == "function" then
                if ov ~= v then op("set", o, k, v) end
            elseif tv == "table" and type(ov) == "table" then
                patchTable(ov, v)
            elseif ov == nil then
                op("set", o, k, v)   -- a new field (new tables are remapped below)
            end                       -- other values: the running game's state
        end
        local mt, omt = getmetatable(t), getmetatable(o)
        if type(mt) == "table" then
            if type(omt) == "table" then patchTable(omt, mt)
            elseif omt == nil then op("meta", o, mt) end
        end
    end

    if type(old) == "table" and type(result) == "table" then patchTable(old, result)
    elseif old == nil or old == true then
        if result ~= nil then op("set", loaded, key, result) end
    end
    for k, v in next, scratch do
        local ov = rawget(G, k)
        if type(v) == "table" and type(ov) == "table" then patchTable(ov, v)
        elseif type(v) == "function" or ov == nil then op("set", G, k, v) end
    end

    walkNew(result)
    for _, v in next, scratch do walkNew(v) end
    -- Upvalues: new functions share the old variables of the same name.
    local joins = {}
    for _, f in ipairs(newFns) do
        local i = 1
        while true do
            local name, v = getupvalue(f, i)
            if name == nil then break end
            local at = oldUp[name]
            if at then
                local _, ov = getupvalue(at[1], at[2])
                if type(v) == "function" and v ~= ov then
                    op("up", at[1], at[2], v)
                elseif type(v) == "table" and type(ov) == "table" then
                    patchTable(ov, v)
                end
                joins[#joins + 1] = { f, i, at[1], at[2] }
            end
            i = i + 1
        end
    end

    -- A new function's upvalue of another name that holds a new table
    -- patched into an old one (the module's table under a renamed local)
    -- holds the old table.
    for _, f in ipairs(newFns) do
        local i = 1
        while true do
            local name, v = getupvalue(f, i)
            if name == nil then break end
            if not oldUp[name] and type(v) == "table" and mapped[v] then op("up", f, i, mapped[v]) end
            i = i + 1
        end
    end

    -- New tables that were put in place may hold new tables that stand for
    -- old ones (a subclass's __index naming its patched base): remap them.
    local remapped = {}
    local function remap(t)
        if type(t) ~= "table" or remapped[t] or mapped[t] or seenOld[t] then return end
        remapped[t] = true
        for k, v in next, t do
            if type(v) == "table" then
                if mapped[v] then rawset(t, k, mapped[v]) else remap(v) end
            end
        end
        local mt = getmetatable(t)
        if type(mt) == "table" then
            if mapped[mt] then setmeta(t, mapped[mt]) else remap(mt) end
        end
    end

    -- Apply. Only raw sets, metatables and upvalues from here on.
    local function final(v)
        if type(v) ~= "table" then return v end
        if mapped[v] then return mapped[v] end
        remap(v)
        return v
    end
    for i = 1, n do
        local o = ops[i]
        if o[1] == "set" then rawset(o[2], o[3], final(o[4]))
        elseif o[1] == "meta" then setmeta(o[2], final(o[3]))
        else setupvalue(o[2], o[3], o[4]) end
    end
    for _, j in ipairs(joins) do upvaluejoin(j[1], j[2], j[3], j[4]) end

    -- The scratch table becomes a window onto the globals: functions of the
    -- new chunk read and write the real globals from now on.
    for k in next, scratch do rawset(scratch, k, nil) end
    setmetatable(scratch, { __index = G, __newindex = G })
end
)LUA";

}  // namespace

// A closed state has already freed its registry, so there is nothing to release; the LuaState
// object itself must still exist, because the patcher keeps a reference to it.
ModulePatcher::~ModulePatcher() {
    lua_State* L = m_state.L();
    if (L && m_ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, m_ref);
}

// Leaves the patch function on top of the stack. On failure it throws after popping the message,
// so the stack is as it was before the call.
void ModulePatcher::PushPatchFunction() {
    lua_State* L = m_state.L();
    if (m_ref == LUA_NOREF) {
        // Running the chunk once returns the patch function, which keeps the library functions it
        // captured then. A failed load skips the run, and either failure leaves one message on the
        // stack.
        if (luaL_loadbuffer(L, kPatchSource, std::char_traits<char>::length(kPatchSource), "=hotreload") != 0 ||
            lua_pcall(L, 0, 1, 0) != 0) {
            // lua_tostring gives null for an error value that is not a string or number, and the
            // text is copied before the pop lets Lua free it.
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load the module patcher";
            lua_pop(L, 1);
            throw lua::LuaError(message, "");
        }
        // luaL_ref pops the function, so it is pushed again below, on the first call as on later
        // ones.
        m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
}

// Goes through the keys instead of looking one up, since a module may be stored as Game.Shop or
// Game/Shop: dots in a key become slashes before the comparison. The argument must already use
// slashes, or it matches nothing.
bool ModulePatcher::IsLoaded(const std::string& module) const {
    lua_State* L = m_state.L();
    if (!L) return false;
    // This registry entry is the table package.loaded refers to; reading it here does not depend
    // on the global package.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    bool found = false;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (!found && lua_next(L, -2) != 0) {
            // Converting a number key with lua_tostring would change it in place and confuse
            // lua_next, so only string keys are read.
            if (lua_type(L, -2) == LUA_TSTRING) {
                std::string key = lua_tostring(L, -2);
                for (char& c : key)
                    if (c == '.') c = '/';
                found = key == module;
            }
            // After a miss the key stays for the next lua_next; after a hit the loop ends, so the
            // key has to go as well. Either way only the table is left.
            lua_pop(L, found ? 2 : 1);
        }
    }
    lua_pop(L, 1);
    return found;
}

// Example: the old table holds count = 3 and a function open; the new chunk returns count = 0, a
// new open and a new field limit. Afterwards the same table holds count = 3, the new open and
// limit. If the new open uses a local number named total that the old functions also used, it is
// joined to the old variable and goes on from its value. Nested tables are matched by key in the
// same way.
std::string ModulePatcher::Patch(const std::string& module, const std::string& path, const std::string& source) {
    lua_State* L = m_state.L();
    if (!L) return "the Lua state is closed";
    // Each way out below returns to this height, whatever was left above it.
    const int top = lua_gettop(L);
    try {
        PushPatchFunction();
        lua_pushlstring(L, module.data(), module.size());
        // The path has to be the one the module was first loaded under: the patch function
        // recognises old functions by comparing their source name with the new chunk's, and joins
        // only variables of those it recognises.
        m_state.LoadScript(path, source);
    } catch (const lua::LuaError& e) {
        // Reached for a syntax error, for example, before the patch function has run, so no module
        // has changed.
        lua_settop(L, top);
        return e.message();
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    std::string error;
    // Four arguments lie above the function: module, chunk, globals and the loaded table. No
    // message handler is needed, because the Lua code runs the new chunk under xpcall with a
    // traceback and raises that text itself.
    if (lua_pcall(L, 4, 0, 0) != 0) {
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error while reloading " + module;
    }
    lua_settop(L, top);
    return error;
}

}  // namespace gs::devtools
