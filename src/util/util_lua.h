#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The per-axis transform setters and GetOrAddComponent as methods of
// Engine.SceneNode; Utils and StringUtils in the global module.
void RegisterUtilLua(lua::LuaState& state);
}  // namespace gs
