#pragma once
namespace gs {
// Registers SpriteRenderer ("sprite", "color", "sortingOrder", "flipX",
// "flipY"), MeshFilter ("mesh"), MeshRenderer and SkinnedMeshRenderer
// ("materials", "material", "sharedMesh", "bones") and Camera ("orthographicSize", "depth") with the component
// registry, for prefab and scene data. Idempotent.
void RegisterRenderComponents();
}  // namespace gs
