/*
 * Turns Lua functions and callback objects into listeners that can be compared, hashed and called.
 * FromStack keeps references to the function and its bound first argument and computes the hash at
 * that moment, which later leads a removal to the right bucket. Calling a listener pushes those
 * values and the payload and runs them under lua_pcall; a Lua failure leaves as a C++ LuaError.
 */
#include "luahost/notify_system.h"

#include <functional>
#include <string_view>

#include "platform/lua/callback.h"
#include "platform/lua/lua_error.h"
#include "platform/lua/state_context.h"

namespace gs {

LuaNotifyCenter NotifySystem::notifyCenter;

namespace {
// A hash of the Lua value at idx that raw-equal values share: the object's
// address for reference values, the value itself for the others.
size_t ValueHash(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNIL:
        case LUA_TNONE:
            return 0;
        case LUA_TBOOLEAN:
            return lua_toboolean(L, idx) ? 1 : 2;
        case LUA_TNUMBER:
            return std::hash<double>()(lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return std::hash<std::string_view>()(std::string_view(s, len));
        }
        default:
            return std::hash<const void*>()(lua_topointer(L, idx));
    }
}

size_t Combine(size_t a, size_t b) { return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2)); }
}  // namespace

LuaListener LuaListener::FromStack(lua_State* L, int idx) {
    LuaListener out;
    if (lua_type(L, idx) == LUA_TFUNCTION) {
        out.m_fn = lua::LuaRef(L, idx);
        // Mixing in 0 gives the same hash as a callback object whose self is nil, because nil
        // hashes to 0. The two compare equal, so with different hashes a removal would search the
        // wrong bucket.
        out.m_hash = Combine(ValueHash(L, idx), 0);
    } else if (auto* obj = lua::ToObject<lua::CallbackObject>(L, idx); obj && obj->callback) {
        obj->callback->PushFunction(L);
        out.m_fn = lua::LuaRef(L, -1);
        obj->callback->PushSelf(L);
        if (!lua_isnil(L, -1)) out.m_self = lua::LuaRef(L, -1);
        out.m_hash = Combine(ValueHash(L, -2), ValueHash(L, -1));
        lua_pop(L, 2);
    }
    return out;
}

namespace {
bool SameValue(const lua::LuaRef& a, const lua::LuaRef& b) {
    // Two unset references count as equal, so listeners without a bound argument can match; one
    // set and one unset differ.
    if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
    lua_State* L = a.state();
    if (L != b.state()) return false;
    a.Push(L);
    b.Push(L);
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
        // A failed Push still leaves one value on the stack.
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
    // n is also the argument count: function and value make 1 argument, function, self and value
    // make 2.
    if (lua_pcall(L, n, 0, 0) != 0) {
        // Copied out before lua_settop drops the error value.
        std::string message = lua::detail::SafeToString(L, -1);
        lua_settop(L, base);
        throw lua::LuaError(message, "");
    }
}

}  // namespace gs
