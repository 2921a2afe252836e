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

    ~Renderer() override;
    Material* sharedMaterial() const { return material.Get(); }
    void SetSharedMaterial(Material* m) { material = Handle<Material>(m); }
    // The renderer's own material instance: on first use (or when the
    // shared material was changed since) a copy of the shared material is
    // made and put in its place, so changing it changes this renderer alone.
    // The copy belongs to the renderer and goes with it. Null without a
    // material.
    Material* OwnMaterial();

    Handle<Material> material;                // "material": null draws with the renderer's default shader
    std::string sortingLayerName = "Default";  // "sortingLayerName"
    int sortingOrder = 0;                      // "sortingOrder": higher draws on top within a layer
    // Shadows: the frame draws none; kept for content that sets them.
    enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };
    ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;  // "shadowCastingMode"
    bool receiveShadows = true;                                   // "receiveShadows"

private:
    Handle<Material> m_ownMaterial;
};

}  // namespace gs
