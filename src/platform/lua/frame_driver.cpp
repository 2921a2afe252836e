/*
 * Holds registry references to three global event tables and calls them from the engine's frame
 * callbacks. Bind takes the references, Call runs one of them protected, and Release gives them
 * back. The shared state record outlives the Lua state, so calls after a close do nothing.
 */
#include "platform/lua/frame_driver.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/profile_zone.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/stack_guard.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

LuaFrameDriver::~LuaFrameDriver() { Release(); }

void LuaFrameDriver::Bind(LuaState& state) {
    if (!state.IsOpen()) throw LuaError("LuaFrameDriver: the Lua state is closed", "");
    // Runs before the new references are taken, so a Bind that throws below leaves the driver
    // unbound.
    Release();
    lua_State* L = state.L();
    GS_LUA_STACK_CHECK(L, 0);
    const char* names[] = {"UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat"};
    int refs[3];
    for (int i = 0; i < 3; ++i) {
        lua_getglobal(L, names[i]);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            // Gives back what was already taken: when the third table is missing, i is 2 and
            // references 0 and 1 are released.
            for (int k = 0; k < i; ++k) luaL_unref(L, LUA_REGISTRYINDEX, refs[k]);
            throw LuaError(std::string("LuaFrameDriver: the event table ") + names[i] + " is missing", "");
        }
        refs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    m_state = state.shared();
    m_update = refs[0];
    m_late = refs[1];
    m_fixed = refs[2];
}

bool LuaFrameDriver::IsBound() const { return m_state && m_state->L; }

void LuaFrameDriver::Release() {
    // A closed state took its registry with it, so then only the members are reset.
    if (m_state && m_state->Usable()) {
        for (int r : {m_update, m_late, m_fixed}) luaL_unref(m_state->L, LUA_REGISTRYINDEX, r);
    }
    m_state.reset();
    m_update = m_late = m_fixed = LUA_NOREF;
}

void LuaFrameDriver::Call(int ref, const char* name, int nargs, double a, double b) {
    if (!m_state || !m_state->Usable()) return;
    lua_State* L = m_state->L;
    GS_LUA_STACK_CHECK(L, 0);
    GS_ZONE(name);
    int base = lua_gettop(L);
    detail::PushTraceback(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (nargs >= 1) lua_pushnumber(L, a);
    if (nargs >= 2) lua_pushnumber(L, b);
    // The handler sits at base + 1, below the function. Errors are logged here and never reach the
    // frame loop.
    if (lua_pcall(L, nargs, 0, base + 1) != 0) Log::Error(std::string(name) + ": " + detail::SafeToString(L, -1));
    lua_settop(L, base);
}

void LuaFrameDriver::Start() {
    if (!IsBound()) Log::Error("LuaFrameDriver: started without a Lua state (call Bind)");
}

void LuaFrameDriver::Update() {
    Engine* e = Engine::Current();
    if (e) Call(m_update, "UpdateBeat", 2, e->deltaTime(), e->unscaledDeltaTime());
}

void LuaFrameDriver::LateUpdate() {
    Call(m_late, "LateUpdateBeat", 0);
    if (m_state && m_state->Usable()) {
        GS_ZONE("Lua GC step");
        lua_gc(m_state->L, LUA_GCSTEP, 0);
    }
}

void LuaFrameDriver::FixedUpdate() {
    Engine* e = Engine::Current();
    if (e) Call(m_fixed, "FixedUpdateBeat", 1, e->fixedDeltaTime());
}

void LuaFrameDriver::OnDestroy() { Release(); }

}  // namespace gs::lua
