#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// Engine.Collider2D, Engine.BoxCollider2D, Engine.CircleCollider2D and
// Engine.Physics2D. Needs RegisterEngineModule first (colliders derive from
// Engine.Component).
void RegisterPhysics2DLua(lua::LuaState& state);
}  // namespace gs
