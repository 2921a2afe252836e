/*
 * Turns Lua functions and callback objects into listeners that can be compared and called, and
 * defines the process-wide listener table. FromStack takes references to a function and its bound
 * first argument. Push puts them back on the stack, where operator() adds the payload and makes a
 * protected call. Two listeners are equal when both references hold the same Lua values.
 */
#include "luahost/notify_system.h"

#include "platform/lua/callback.h"
#include "platform/lua/lua_error.h"
#include "platform/lua/state_context.h"

namespace gs {

LuaNotifyCenter NotifySystem::notifyCenter;

LuaListener LuaListener::FromStack(lua_State* L, int idx) {
    LuaListener out;
    if (lua_type(L, idx) == LUA_TFUNCTION) {
        out.m_fn = lua::LuaRef(L, idx);
    } else if (auto* obj = lua::ToObject<lua::CallbackObject>(L, idx); obj && obj->callback) {
        obj->callback->PushFunction(L);
        out.m_fn = lua::LuaRef(L, -1);
        obj->callback->PushSelf(L);
        if (!lua_isnil(L, -1)) out.m_self = lua::LuaRef(L, -1);
        lua_pop(L, 2);
    }
    return out;
}

namespace {
bool SameValue(const lua::LuaRef& a, const lua::LuaRef& b) {
    if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
    lua_State* L = a.state();
    if (L != b.state()) return false;
    a.Push(L);
    b.Push(L);
    // Raw equality runs no __eq metamethod, so comparing listeners cannot call script code.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}
}  // namespace

bool LuaListener::operator==(const LuaListener& other) const {
    return SameValue(m_fn, other.m_fn) && SameValue(m_self, other.m_self);
}

int LuaListener::Push(lua_State* L) const {
    if (!m_fn.Push(L)) {
        lua_pop(L, 1);
        return 0;
    }
    if (!m_self.IsValid()) return 1;
    m_self.Push(L);
    return 2;
}

void LuaListener::operator()(const lua::LuaRef& value) const {
    lua_State* L = m_fn.state();
    if (!L) return;  // the state is gone: nobody left to tell
    int base = lua_gettop(L);
    int n = Push(L);
    if (n == 0) return;
    value.Push(L);
    // n counts the function and the bound argument, which equals the argument count once the
    // payload is pushed: a plain function gives n = 1 and one argument, a bound one n = 2 and two.
    if (lua_pcall(L, n, 0, 0) != 0) {
        std::string message = lua::detail::SafeToString(L, -1);
        lua_settop(L, base);
        throw lua::LuaError(message, "");
    }
}

}  // namespace gs
