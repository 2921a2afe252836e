#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The per-axis transform setters and GetOrAddComponent as methods of
// Engine.SceneNode, EncodeToPNG as a method of Engine.Texture2D; Utils,
// StringUtils and UIUtils in the global module.
void RegisterUtilLua(lua::LuaState& state);
}  // namespace gs
