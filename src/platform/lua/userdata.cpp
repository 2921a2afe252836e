/*
 * Wraps native objects in Lua userdata and raises the errors of bound functions. PushObject looks
 * in a registry cache by instance id before it lets NewBox create a userdata, so an object keeps
 * its identity in Lua. The state context and the class metatables live in the same registry, keyed
 * by addresses. The argument and function errors build one message on the stack and end in
 * RaiseWithWhere, which puts the script position in front and does not return.
 */
#include "platform/lua/userdata.h"

#include <exception>
#include <new>
#include <string>

#include "platform/lua/binder.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

namespace {
// The address serves as the registry key, which cannot clash with string keys or with other
// variables; the value does not matter.
char kContextKey;
char kCacheKey;
constexpr const char* kBinderChunk = "=[binder]";

// One per thread, so states on different threads cannot overwrite a message between
// SetPendingError and RaisePendingError.
thread_local std::string t_pendingError;

// "chunk:line:" of the Lua code that called the running bound function;
// accessor closures of the binder are skipped so the position is the
// script's.
void PushWhere(lua_State* L) {
    lua_Debug ar;
    // Level 0 is the running C function, so the search starts at its caller. Level 2 is reached
    // only when level 1 is a binder closure.
    for (int level = 1; level <= 2; ++level) {
        if (!lua_getstack(L, level, &ar)) break;
        lua_getinfo(L, "Sl", &ar);
        if (ar.source && std::string_view(ar.source) == kBinderChunk) continue;
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
        // A C caller has no current line (-1) and ends the search; the empty string then gives
        // RaiseWithWhere its second value to join.
        break;
    }
    lua_pushliteral(L, "");
}

[[noreturn]] void RaiseWithWhere(lua_State* L) {
    // stack: ... message
    PushWhere(L);
    // The position was pushed last, so it moves below the message to come first in the joined
    // text.
    lua_insert(L, -2);
    lua_concat(L, 2);
    lua_error(L);
    std::terminate();  // lua_error does not return
}
}  // namespace

namespace detail {

const char* BinderChunkName() { return kBinderChunk; }

StateContext* Context(lua_State* L) {
    lua_pushlightuserdata(L, &kContextKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* ctx = static_cast<StateContext*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return ctx;
}

void SetContext(lua_State* L, StateContext* ctx) {
    lua_pushlightuserdata(L, &kContextKey);
    // Setting nil removes the entry, after which Context returns null.
    if (ctx) lua_pushlightuserdata(L, ctx);
    else lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void* CacheKey() { return &kCacheKey; }

Box* NewBox(lua_State* L, const ClassInfo* cls) {
    // The address of the ClassInfo is the registry key of the class's metatable.
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        luaL_error(L, "class %s is not registered in this Lua state", cls->name.empty() ? "?" : cls->name.c_str());
    }
    void* mem = lua_newuserdata(L, sizeof(Box));
    // The box is constructed before it gets its metatable, so no metamethod can meet raw memory.
    Box* b = new (mem) Box();
    b->cls = cls;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
    return b;
}

void PushObject(lua_State* L, Object* obj, const ClassInfo* cls) {
    if (!obj || !obj->Cell() || !obj->Cell()->object) {
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, &kCacheKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int cache = lua_gettop(L);
    // Ids become Lua numbers; with the usual double they stay distinct up to 2^53.
    auto id = static_cast<lua_Number>(obj->GetInstanceID());
    lua_pushnumber(L, id);
    lua_rawget(L, cache);
    if (Box* b = ToBox(L, -1)) {
        // A cached box counts only if it holds the same cell and its class fits cls. Otherwise a
        // new box takes its place in the cache.
        if (b->cell == obj->Cell() && b->cls->IsA(cls)) {
            lua_remove(L, cache);
            return;
        }
    }
    lua_pop(L, 1);
    const ClassInfo* use = cls;
    // cls is the fallback. The class registered under the object's own type name wins if it
    // derives from cls and its instance check agrees, so a BoxCollider2D pushed as Collider2D can
    // get its own class.
    if (StateContext* ctx = Context(L)) {
        auto it = ctx->classByName.find(obj->TypeName());
        // A class of the preload list is registered when its first object
        // arrives (the miss path only).
        if (it == ctx->classByName.end() && !ctx->preload.empty() && RunPreload(L, obj->TypeName()))
            it = ctx->classByName.find(obj->TypeName());
        if (it != ctx->classByName.end() && it->second != cls && it->second->IsA(cls) && it->second->isInstance &&
            it->second->isInstance(obj))
            use = it->second;
    }
    Box* b = NewBox(L, use);
    // Attached after NewBox, which may raise an error. The box shares the cell and does not own
    // the object.
    b->cell = obj->Cell();
    lua_pushnumber(L, id);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    // Leaves the new userdata on top, where the hook expects it.
    lua_remove(L, cache);
    if (g_objectBoxedHook) g_objectBoxedHook(L, obj);
}

const char* TypeNameOf(lua_State* L, int idx) {
    if (Box* b = ToBox(L, idx)) return b->cls && !b->cls->name.empty() ? b->cls->name.c_str() : "userdata";
    return luaL_typename(L, idx);
}

const char* FunctionName(lua_State* L) {
    const char* n = lua_tostring(L, lua_upvalueindex(1));
    return n ? n : "?";
}

void ArgError(lua_State* L, int idx, const char* expected) {
    const char* got = lua_isnone(L, idx) ? "no value" : TypeNameOf(L, idx);
    lua_pushfstring(L, "%s: bad argument #%d (%s expected, got %s)", FunctionName(L), idx, expected, got);
    RaiseWithWhere(L);
}

void ArgMessage(lua_State* L, int idx, const char* message) {
    lua_pushfstring(L, "%s: bad argument #%d (%s)", FunctionName(L), idx, message);
    RaiseWithWhere(L);
}

std::string CallerSite(lua_State* L) {
    lua_Debug ar;
    for (int level = 1; level <= 2; ++level) {
        if (!lua_getstack(L, level, &ar)) break;
        lua_getinfo(L, "Sl", &ar);
        if (ar.source && std::string_view(ar.source) == kBinderChunk) continue;
        if (ar.currentline > 0) return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
        break;
    }
    return {};
}

void DestroyedError(lua_State* L, int idx, bool self, const char* typeName) {
    // Which object and where it was destroyed, when that was recorded (only
    // destruction pays for it; this is the error path).
    std::string about;
    // With the name Door, frame 12 and no further detail this gives " 'Door' (destroyed in frame
    // 12)"; a negative frame is left out.
    if (Box* b = ToBox(L, idx); b && b->cell && b->cell->destroyed) {
        const DestroyRecord& r = *b->cell->destroyed;
        if (!r.name.empty()) about += " '" + r.name + "'";
        about += " (destroyed";
        if (r.frame >= 0) about += " in frame " + std::to_string(r.frame);
        if (!r.how.empty()) about += " " + r.how;
        about += ")";
    }
    if (self)
        lua_pushfstring(L, "%s: attempt to use a destroyed %s%s", FunctionName(L), typeName, about.c_str());
    else
        lua_pushfstring(L, "%s: bad argument #%d (attempt to use a destroyed %s%s)", FunctionName(L), idx, typeName,
                        about.c_str());
    RaiseWithWhere(L);
}

void FunctionError(lua_State* L, const char* message) {
    lua_pushfstring(L, "%s: %s", FunctionName(L), message);
    RaiseWithWhere(L);
}

void NoOverload(lua_State* L) {
    // Counted before the message is pushed, so the loop sees just the arguments.
    int n = lua_gettop(L);
    luaL_Buffer b;
    // The prefix goes on the stack before the buffer starts, because an active buffer may keep
    // pieces there; the concat joins both afterwards.
    lua_pushfstring(L, "%s: no overload takes (", FunctionName(L));
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addstring(&b, ", ");
        luaL_addstring(&b, TypeNameOf(L, i));
    }
    luaL_addstring(&b, ")");
    luaL_pushresult(&b);
    lua_concat(L, 2);
    RaiseWithWhere(L);
}

void SetPendingError(const char* message) {
    try {
        t_pendingError = message ? message : "";
    } catch (...) {
        // Copying can fail for lack of memory. An empty message is kept then, so no second
        // exception leaves the caller's handler.
        t_pendingError.clear();
    }
}

void RaisePendingError(lua_State* L) {
    lua_pushfstring(L, "%s: %s", FunctionName(L), t_pendingError.c_str());
    // Lua has its own copy of the text by now, and nothing after the raise would run.
    t_pendingError.clear();
    RaiseWithWhere(L);
}

bool IsForeignException() {
    // libstdc++ gives no exception_ptr for exceptions of other languages,
    // which is what a Lua error unwinding through C++ frames is.
    return !std::current_exception();
}

}  // namespace detail

bool IsNull(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return true;
    Box* b = ToBox(L, idx);
    // A value that is not a box, such as a number, is not null.
    return b && !b->Alive();
}

}  // namespace gs::lua
