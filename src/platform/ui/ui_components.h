#pragma once
namespace gs {
// Registers the UI components with the component registry (scene and
// prefab JSON, cloning). Safe to call more than once.
void RegisterUiComponents();
}  // namespace gs
