#pragma once
namespace gs {
// Registers Animation ("clips", "clip", "playAutomatically", "speed") with
// the component registry, for prefab and scene data. Idempotent.
void RegisterAnimationComponents();
}  // namespace gs
