#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// Engine.Renderer, Engine.SpriteRenderer and Engine.Camera. Needs RegisterEngineModule first
// (they derive from Engine.Component).
void RegisterRenderLua(lua::LuaState& state);
}  // namespace gs
