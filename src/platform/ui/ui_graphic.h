#pragma once
// The base of UI graphics.
//
// A graphic draws a mesh in its node's UiRect. Changing what the mesh
// depends on marks its vertices dirty; the UI system rebuilds every dirty
// graphic once per frame, before drawing (Canvas::ForceUpdateCanvases()
// does it at once): the graphic fills a cleared MeshBuilder
// (OnPopulateMesh), then every enabled MeshEffect of the node modifies it,
// in component order. The result is mesh().
//
// A graphic is drawn and hit by raycasts while it is enabled on an active
// node below a Canvas; raycastTarget decides whether raycasts see it.
#include <cstdint>
#include <functional>

#include "platform/core/math.h"
#include "platform/render/material.h"
#include "platform/ui/mesh_builder.h"
#include "platform/ui/ui_behaviour.h"
#include "platform/ui/ui_event.h"

namespace gs {

class Camera;
class Canvas;
class UiRect;

class UiGraphic : public UiBehaviour {
public:
    UiGraphic();
    ~UiGraphic() override;
    const char* TypeName() const override { return "UiGraphic"; }

    const Color& color() const { return m_color; }
    void SetColor(const Color& c);
    Material* material() const { return m_material.Get(); }
    void SetMaterial(Material* m);
    bool raycastTarget() const { return m_raycastTarget; }
    void SetRaycastTarget(bool v) { m_raycastTarget = v; }

    // Requests a mesh rebuild before the next drawing, then (while the
    // graphic is active) calls the dirty-vertices callbacks. Graphics that
    // keep state derived from what they draw override it and call the base.
    virtual void SetVerticesDirty();
    // Called on every SetVerticesDirty of an active graphic, also when it was
    // dirty already (components that rewrite the graphic's content listen
    // here). Returns an id for UnregisterDirtyVerticesCallback.
    uint64_t RegisterDirtyVerticesCallback(std::function<void()> fn, const void* key = nullptr) {
        return m_onDirtyVertices.AddListener(std::move(fn), key);
    }
    void UnregisterDirtyVerticesCallback(uint64_t id) { m_onDirtyVertices.RemoveListener(id); }
    void SetMaterialDirty() { ++m_materialVersion; }
    // The graphic's preferred size changed: layouts that use it rebuild.
    void SetLayoutDirty();
    void SetAllDirty();
    bool verticesDirty() const { return m_dirtyIndex >= 0; }

    // The mesh as last rebuilt, and how many rebuilds there were.
    const MeshBuilder& mesh() const { return m_mesh; }
    uint64_t rebuildCount() const { return m_rebuildCount; }
    // Rebuilds now (fill + effects), dirty or not.
    void Rebuild();

    // The nearest Canvas on this node or above (null: not drawn).
    Canvas* canvas() const;
    // Drawing position among every graphic, as of the last update of the
    // canvases (-1: not drawn).
    int depth() const { return m_depth; }

    // Whether a screen point hits this graphic: inside its rect and accepted
    // by the raycast filters of its node and its ancestors.
    virtual bool Raycast(Vector2 screen, const Camera* camera) const;

    // Renderer state set by the UI itself (selectable transitions, toggle
    // check marks, masks): a tint and an alpha multiplied into the colour
    // when drawing, and the clipping by rect masks above it.
    Color canvasTint() const { return m_canvasTint; }
    void SetCanvasTint(const Color& c) { m_canvasTint = c; }
    float canvasAlpha() const { return m_canvasAlpha; }
    void SetCanvasAlpha(float a) { m_canvasAlpha = a; }
    bool hasClipRect() const { return m_hasClip; }
    // Clip rect in the canvas's world space; culled: entirely outside it.
    const Rect& clipRect() const { return m_clipRect; }
    bool culled() const { return m_culled; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override { SetVerticesDirty(); }

protected:
    // Fills the mesh; the builder is empty. The default is the rect as one
    // quad with uv0 from (0, 0) to (1, 1).
    virtual void OnPopulateMesh(MeshBuilder& vh);

private:
    friend class UiSystem;
    Color m_color;
    Handle<Material> m_material;
    bool m_raycastTarget = true;
    uint64_t m_materialVersion = 0;
    UiEvent<> m_onDirtyVertices;

    MeshBuilder m_mesh;
    uint64_t m_rebuildCount = 0;
    int m_dirtyIndex = -1;  // slot in the UI system's dirty list
    int m_depth = -1;
    Color m_canvasTint;
    float m_canvasAlpha = 1.0f;
    bool m_hasClip = false;
    bool m_culled = false;
    Rect m_clipRect;
};

// A component that post-processes the mesh of the graphic on its node after
// the graphic filled it. Enabling, disabling or changing an effect asks the
// graphic for a rebuild.
class MeshEffect : public UiBehaviour {
public:
    const char* TypeName() const override { return "MeshEffect"; }
    UiGraphic* graphic() const { return node() ? node()->GetComponent<UiGraphic>() : nullptr; }
    virtual void ModifyMesh(MeshBuilder& vh) = 0;

    void OnEnable() override { Refresh(); }
    void OnDisable() override { Refresh(); }

protected:
    void Refresh() {
        if (UiGraphic* g = graphic()) g->SetVerticesDirty();
    }
};

// A drop shadow: a copy of every triangle, moved by effectDistance and in
// effectColor (its alpha times the vertex alpha with useGraphicAlpha), drawn
// under the original.
class Shadow : public MeshEffect {
public:
    const char* TypeName() const override { return "Shadow"; }
    void ModifyMesh(MeshBuilder& vh) override;

    Color effectColor{0, 0, 0, 0.5f};
    Vector2 effectDistance{1, -1};
    bool useGraphicAlpha = true;

protected:
    // Appends a copy of verts[start, end) and turns the originals into the
    // shadow (the copies stay on top).
    void ApplyShadow(std::vector<UiVertex>& verts, Color32 color, size_t start, size_t end, float x, float y) const;
};

}  // namespace gs
