#pragma once
namespace gs {
// Registers BoxCollider2D ("isTrigger", "offset", "size") and
// CircleCollider2D ("isTrigger", "offset", "radius") with the component
// registry, for prefab and scene data. Idempotent.
void RegisterPhysics2DComponents();
}  // namespace gs
