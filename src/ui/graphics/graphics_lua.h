#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// Registers the shape images in the global module.
void RegisterGraphicsLua(lua::LuaState& state);
}  // namespace gs
