#pragma once
namespace gs {
// Registers SpriteRenderer ("sprite", "color", "sortingOrder", "flipX",
// "flipY") and Camera ("orthographicSize", "depth") with the component
// registry, for prefab and scene data. Idempotent.
void RegisterRenderComponents();
}  // namespace gs
