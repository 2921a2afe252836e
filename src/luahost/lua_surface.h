#pragma once
// What the scripts can reach: the engine module and the shell's own
// classes, registered into a state in a fixed order.
namespace gs {
namespace lua {
class LuaState;
}
void RegisterLuaSurface(lua::LuaState& state);
}  // namespace gs
