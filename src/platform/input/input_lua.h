#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// Engine.Input: GetMouseButton, GetMouseButtonDown, GetMouseButtonUp and
// mousePosition.
void RegisterInputLua(lua::LuaState& state);
}  // namespace gs
