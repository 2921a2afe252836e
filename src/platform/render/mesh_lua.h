#pragma once
namespace gs::lua {
class LuaState;
}

namespace gs {
// Meshes, materials, mesh filters and renderers, lights and render
// textures in the Engine module, and the camera's target and viewport.
void RegisterMeshLua(lua::LuaState& state);
}  // namespace gs
