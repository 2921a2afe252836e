#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// Registers the UI classes in the Engine.UI module.
void RegisterUiLua(lua::LuaState& state);
}  // namespace gs
