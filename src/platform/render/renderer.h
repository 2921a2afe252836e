#pragma once
// The base of everything a camera draws in the scene: a material, a
// sorting layer and order, and world bounds. A disabled renderer (or one on
// an inactive node) is not drawn.
#include <string>

#include "platform/core/scene_node.h"
#include "platform/render/material.h"
#include "platform/render/matrix.h"

namespace gs {

class Renderer : public Component {
public:
    const char* TypeName() const override { return "Renderer"; }

    // The world-space box around what the renderer draws.
    virtual Bounds bounds() const = 0;

    Material* sharedMaterial() const { return material.Get(); }
    void SetSharedMaterial(Material* m) { material = Handle<Material>(m); }

    Handle<Material> material;                // "material": null draws with the renderer's default shader
    std::string sortingLayerName = "Default";  // "sortingLayerName"
    int sortingOrder = 0;                      // "sortingOrder": higher draws on top within a layer
};

}  // namespace gs
