#pragma once
// The base of everything a camera draws in the scene: a material, a
// sorting layer and order, and world bounds. A disabled renderer (or one on
// an inactive node) is not drawn.
#include <cstdint>
#include <string>
#include <vector>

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

    // A renderer is in the frame's renderer lists (RendererLists) from
    // OnEnable to OnDisable: the frame draws from those lists and never
    // walks the scene.
    void OnEnable() final;
    void OnDisable() final;

private:
    friend class RendererLists;
    Handle<Material> m_ownMaterial;
    int m_listKind = -1;   // RendererLists::Kind while listed, else -1
    int m_listLayer = -1;  // the list it is in (a layer, or the list of unseen layers)
    size_t m_listSlot = 0;
    uint64_t m_order = 0;      // position in the hierarchy at the last ordering walk
    uint64_t m_orderWalk = 0;  // which walk gave m_order (0: none)
};

// The enabled renderers on active nodes, in dense lists per kind and layer
// (layers 0 to 31, and one list for layers no camera can see). Listing and
// unlisting are O(1); the lists are in no particular order. Refresh() puts
// renderers whose node changed layer in the right list and, when the
// hierarchy order of listed renderers may have changed (a renderer listed
// that the last walk did not order, or nodes re-parented or re-ordered),
// walks the scenes once to give every renderer its hierarchy position.
class RendererLists {
public:
    enum Kind { kSprite = 0, kMesh = 1, kKinds = 2 };
    static constexpr int kUnseenLayer = 32;
    static constexpr int kLists = 33;

    static RendererLists& Get();
    void Add(Renderer* r);
    void Remove(Renderer* r);
    void Refresh();
    const std::vector<Renderer*>& List(Kind kind, int layer) const { return m_lists[kind][layer]; }
    size_t Count() const { return m_count; }
    // The drawing order among renderers of equal sorting keys: hierarchy
    // order, every sprite before every mesh (valid after Refresh()).
    static uint64_t OrderOf(const Renderer* r) { return r->m_order; }
    // How many ordering walks have run (tests and benchmarks).
    uint64_t Walks() const { return m_walk; }

private:
    static int ListOf(int layer) { return layer >= 0 && layer < 32 ? layer : kUnseenLayer; }
    void Place(Renderer* r, int kind, int list);
    void Unplace(Renderer* r);
    void Order();
    std::vector<Renderer*> m_lists[kKinds][kLists];
    size_t m_count = 0;
    uint64_t m_walk = 0;
    uint64_t m_orderedVersion = ~uint64_t{0};
    bool m_orderDirty = false;
};

}  // namespace gs
