/*
 * Exposes the Lua-bound scene components to scripts as classes of the global module. The small
 * free functions adapt C++ members for the binder: they separate overloads, and they let a
 * button's handle be read and written as a plain component pointer. Each class registered here
 * comes before the classes that name it as their base, an order to keep when adding one.
 */
#include "luahost/behaviour_lua.h"

#include "luahost/lua_behaviour.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

void CallFunc(CLuaTableBehaviour& b, const std::string& name) { b.CallFunc(name); }
// Each CallFunc overload gets its own wrapper name, so both can be template arguments without a
// cast; the registration joins them again under one Lua name.
void CallFuncWith(CLuaTableBehaviour& b, const std::string& name, lua::LuaRef param) {
    b.CallFunc(name, lua::LuaValue(param));
}
std::optional<lua::LuaTableRef> Table(const CLuaTableBehaviour& b) { return b.GetLuaTable(); }
void Awake(CLuaTableBehaviour& b) { b.Awake(); }
CLuaTableBehaviour* Bound(const CButtonSprite& s) { return s.luatable.Get(); }
void SetBound(CButtonSprite& s, CLuaTableBehaviour* b) { s.luatable = Handle<CLuaTableBehaviour>(b); }

}  // namespace

void RegisterBehaviourLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    global.Class<CLuaTableBehaviour, Component>("CLuaTableBehaviour")
        .Method<&Awake>("Awake")
        .Method<&Table>("GetLuaTable")
        .Method<&CallFunc, &CallFuncWith>("CallFunc", {"name", "param"})
        .Field<&CLuaTableBehaviour::m_strLuaFileName>("m_strLuaFileName")
        .Field<&CLuaTableBehaviour::m_strLuaPathFileName>("m_strLuaPathFileName")
        .Field<&CLuaTableBehaviour::m_IsStatic>("m_IsStatic");
    global.Class<CLuaTableEntityBehaviour, CLuaTableBehaviour>("CLuaTableEntityBehaviour")
        .Method<&CLuaTableEntityBehaviour::SetTrigger>("SetTrigger", {"bTrigger"})
        .Field<&CLuaTableEntityBehaviour::m_IsTrigger>("m_IsTrigger");
    global.Class<CEffect, CLuaTableBehaviour>("CEffect").Field<&CEffect::m_fEndDestroy>("m_fEndDestroy");
    global.Class<CButtonSprite, Component>("CButtonSprite")
        .Property<&Bound, &SetBound>("luatable")
        .Field<&CButtonSprite::normalColor>("normalColor")
        .Field<&CButtonSprite::downColor>("downColor");
}

}  // namespace gs
