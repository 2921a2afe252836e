/*
 * Keeps Lua functions callable from C++ by holding them as registry references, which are released
 * when the last shared owner goes away. FromStack turns a stack value into a callback: a plain
 * function is wrapped through Make, while callback userdata hands back the object it already
 * holds. The private reporting methods are the failure branches of the Call template, and Failed
 * also restores the stack that Call had built up.
 */
#include "platform/lua/callback.h"

#include "platform/core/dispatcher.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

LuaCallback::LuaCallback(std::shared_ptr<StateShared> state, int fnRef, int selfRef, std::string typeName)
    : m_state(std::move(state)), m_fn(fnRef), m_self(selfRef), m_typeName(std::move(typeName)) {}

// References are released directly only while the state is usable here; otherwise the work is
// posted to the main thread. The lambda copies the state pointer and both numbers, since this
// object is gone when it runs, and it tests Usable again because the state may have closed in
// between.
LuaCallback::~LuaCallback() {
    if (!m_state || !m_state->L) return;
    if (m_state->Usable()) {
        luaL_unref(m_state->L, LUA_REGISTRYINDEX, m_fn);
        luaL_unref(m_state->L, LUA_REGISTRYINDEX, m_self);
        return;
    }
    MainThreadDispatcher::Instance().Post([st = m_state, f = m_fn, s = m_self] {
        if (!st->Usable()) return;
        luaL_unref(st->L, LUA_REGISTRYINDEX, f);
        luaL_unref(st->L, LUA_REGISTRYINDEX, s);
    });
}

std::shared_ptr<LuaCallback> LuaCallback::Make(lua_State* L, int fnIdx, int selfIdx, std::string typeName) {
    detail::StateContext* ctx = detail::Context(L);
    if (!ctx) return nullptr;
    lua_pushvalue(L, fnIdx);
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    int self = LUA_NOREF;
    // Index 0 is never a valid stack slot, so it can mean "no bound argument". A negative selfIdx
    // still fits here because luaL_ref popped the copy of the function.
    if (selfIdx != 0) {
        lua_pushvalue(L, selfIdx);
        self = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return std::make_shared<LuaCallback>(ctx->shared, fn, self, std::move(typeName));
}

std::shared_ptr<LuaCallback> LuaCallback::FromStack(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TFUNCTION) return Make(L, idx, 0, "function");
    if (auto* obj = ToObject<CallbackObject>(L, idx)) return obj->callback;
    return nullptr;
}

bool LuaCallback::IsAlive() const { return m_state && m_state->L; }

void LuaCallback::PushFunction(lua_State* L) const {
    if (IsAlive()) lua_rawgeti(L, LUA_REGISTRYINDEX, m_fn);
    else lua_pushnil(L);
}

void LuaCallback::PushSelf(lua_State* L) const {
    if (IsAlive() && m_self != LUA_NOREF) lua_rawgeti(L, LUA_REGISTRYINDEX, m_self);
    else lua_pushnil(L);
}

void LuaCallback::Dropped() const {
    if (m_state->L) Log::Error("LuaCallback: " + m_typeName + " called off the Lua thread; the call is dropped");
}

void LuaCallback::Overflow() const {
    Log::Error("Lua callback " + m_typeName + ": " + detail::kStackOverflow + " (calls from C++ into Lua nested " +
               std::to_string(StateShared::kMaxCallDepth) + " deep); the call is dropped");
}

void LuaCallback::Failed(lua_State* L, int base) const {
    // The message has to be copied first: lua_settop discards it together with the traceback
    // handler.
    std::string msg = detail::SafeToString(L, -1);
    lua_settop(L, base);
    Log::Error("Lua callback " + m_typeName + ": " + msg);
}

void LuaCallback::BadResult(lua_State* L, int idx) const {
    Log::Error("Lua callback " + m_typeName + ": unexpected result of type " + detail::TypeNameOf(L, idx));
}

}  // namespace gs::lua
