/*
 * Counts how often each line of the loaded Lua chunks runs and writes the totals as an lcov trace.
 * Start puts a bytecode walker in the Lua registry, then adds a chunk listener and a line hook.
 * Each chunk reported goes through OnChunk, which marks its executable lines, and OnLuaHook then
 * raises the count of the line about to run. The counts in m_files outlive Stop, so a later Start
 * adds to them, while the tables keyed by string address are rebuilt for each state.
 */
#include "devtools/gametest/coverage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/lua/lua_state.h"

namespace gs::devtools {

namespace {

// The executable lines of a compiled chunk and of every function inside it,
// from the line of each bytecode instruction.
constexpr const char* kLineWalker = R"lua(
local ju = require("jit.util")
local function walk(fn, out)
    local info = ju.funcinfo(fn)
    for pc = 1, (info.bytecodes or 0) - 1 do
        local line = ju.funcinfo(fn, pc).currentline
        if line and line > 0 then out[#out + 1] = line end
    end
    if info.children then
        local i = -1
        while true do
            local k = ju.funck(fn, i)
            if k == nil then break end
            if type(k) == "proto" then walk(k, out) end
            i = i - 1
        end
    end
    return out
end
return function(fn) return walk(fn, {}) end
)lua";

// Only its address is used, as a registry key that no other code can hold by accident.
char g_walkerKey;

}  // namespace

LineCoverage::LineCoverage(std::string sourceRoot) : m_root(std::move(sourceRoot)) {}

LineCoverage::~LineCoverage() { Stop(); }

void LineCoverage::Start(lua::LuaState& state) {
    Stop();
    m_state = &state;
    m_L = state.L();
    lua_State* L = m_L;
    // Success leaves the walker function on the stack and either failure leaves one error message,
    // so both branches deal with exactly one value.
    if (luaL_loadbuffer(L, kLineWalker, std::strlen(kLineWalker), "=coverage") == 0 && lua_pcall(L, 0, 1, 0) == 0) {
        lua_pushlightuserdata(L, &g_walkerKey);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    } else {
        lua_pop(L, 1);  // no walker: only lines that run are listed
    }
    // Files of an earlier run go on counting under their names.
    for (auto& [name, file] : m_files) Pin(L, name, &file);
    m_chunkListener = state.AddChunkListener(
        [this](const lua::LuaState::ChunkLoaded& c) { OnChunk(m_L, c.chunkName, c.source); });
    LuaHook& hook = LuaHook::For(L);
    m_hookId = hook.Add(this);
    hook.SetMask(m_hookId, LUA_MASKLINE);
}

// Does nothing unless started, so Start and the destructor can both call it. A closed state has
// taken its registry and hook with it, so then only the C++ side is cleared.
void LineCoverage::Stop() {
    if (!m_state) return;
    if (m_state->IsOpen()) {
        m_state->RemoveChunkListener(m_chunkListener);
        if (LuaHook* hook = LuaHook::Find(m_L)) hook->Remove(m_hookId);
        // The names are released after the hook is removed: while events can arrive, their source
        // addresses must stay held.
        for (int ref : m_nameRefs) luaL_unref(m_L, LUA_REGISTRYINDEX, ref);
    }
    m_nameRefs.clear();
    m_bySource.clear();
    m_lastSource = nullptr;
    m_lastFile = nullptr;
    m_state = nullptr;
    m_L = nullptr;
    m_hookId = 0;
}

void LineCoverage::Pin(lua_State* L, const std::string& chunkName, File* file) {
    m_lastSource = nullptr;
    m_lastFile = nullptr;
    lua_pushlstring(L, chunkName.data(), chunkName.size());
    // Lua interns strings, so pushing the same bytes gives the address that events report as their
    // source. The File pointer stays good as m_files grows, because an unordered_map does not move
    // its elements.
    if (m_bySource.emplace(lua_tostring(L, -1), file).second) {
        m_nameRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    } else {
        lua_pop(L, 1);  // held already (the same name loaded again)
    }
}

void LineCoverage::OnChunk(lua_State* L, const std::string& chunkName, const std::string& source) {
    File& file = m_files[chunkName];
    Pin(L, chunkName, &file);
    // With root "/proj", "@a/b.lua" becomes "/proj/a/b.lua" if that file exists, and "a/b.lua"
    // otherwise.
    std::string path = chunkName.size() > 1 && chunkName[0] == '@' ? chunkName.substr(1) : chunkName;
    if (!m_root.empty() && !path.empty() && path[0] != '/') {
        std::error_code ec;
        std::filesystem::path full = std::filesystem::path(m_root) / path;
        if (std::filesystem::exists(full, ec)) path = full.lexically_normal().string();
    }
    file.path = path;
    // The executable lines: compile the text again (it is not run).
    int top = lua_gettop(L);
    lua_pushlightuserdata(L, &g_walkerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1) &&
        luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()) == 0 && lua_pcall(L, 1, 1, 0) == 0 &&
        lua_istable(L, -1)) {
        int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            int line = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            file.Mark(line);
        }
    }
    // Each way out of the condition above leaves a different number of values, so the stack is cut
    // back to its saved height.
    lua_settop(L, top);
}

void LineCoverage::OnLuaHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKLINE) return;
    // The line is in the event; the chunk's name is all that is asked for.
    if (!lua_getinfo(L, "S", ar)) return;
    File* f;
    if (ar->source == m_lastSource) {
        f = m_lastFile;
    } else {
        auto it = m_bySource.find(ar->source);
        f = it == m_bySource.end() ? nullptr : it->second;
        m_lastSource = ar->source;
        m_lastFile = f;
    }
    if (!f) return;
    const int line = ar->currentline;
    if (line < 1) return;
    // Mark also grows hits, which keeps the index below in range.
    if (static_cast<size_t>(line) >= f->code.size() || !f->code[static_cast<size_t>(line)]) f->Mark(line);
    ++f->hits[static_cast<size_t>(line)];
}

long long LineCoverage::Hits(const std::string& chunkName, int line) const {
    auto it = m_files.find(chunkName);
    if (it == m_files.end()) return -1;
    const File& f = it->second;
    if (line < 1 || static_cast<size_t>(line) >= f.code.size() || !f.code[static_cast<size_t>(line)]) return -1;
    return f.hits[static_cast<size_t>(line)];
}

void LineCoverage::WriteLcov(std::ostream& out) const {
    std::vector<const File*> files;
    for (const auto& [name, file] : m_files) files.push_back(&file);
    std::sort(files.begin(), files.end(), [](const File* a, const File* b) { return a->path < b->path; });
    for (const File* f : files) {
        out << "TN:\nSF:" << f->path << "\n";
        size_t found = 0, hit = 0;
        for (size_t line = 1; line < f->code.size(); ++line) {
            if (!f->code[line]) continue;
            out << "DA:" << line << "," << f->hits[line] << "\n";
            ++found;
            if (f->hits[line] > 0) ++hit;
        }
        out << "LF:" << found << "\nLH:" << hit << "\nend_of_record\n";
    }
}

}  // namespace gs::devtools
