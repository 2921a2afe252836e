#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// Registers UILoopScrollView (global module) and the CellCallback and
// ButtonCallback types (System module).
void RegisterListsLua(lua::LuaState& state);
}  // namespace gs
