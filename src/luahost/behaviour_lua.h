#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// CLuaTableBehaviour, CLuaTableEntityBehaviour, CEffect and CButtonSprite
// in the global module (CUIBase stays out of reach of the scripts).
void RegisterBehaviourLua(lua::LuaState& state);
}  // namespace gs
