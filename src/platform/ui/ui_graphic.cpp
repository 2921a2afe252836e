/*
 * Keeps a graphic's mesh in step with its state and answers whether a screen point hits it.
 * Setters and enabling mark the vertices, layout or material dirty; Rebuild later fills the mesh
 * through OnPopulateMesh and passes it through the node's mesh effects, of which Shadow is one.
 * Disabling and destruction withdraw the graphic from the UI system.
 */
#include "platform/ui/ui_graphic.h"

#include "platform/ui/canvas.h"
#include "platform/ui/layout.h"
#include "platform/ui/raycast_filter.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "platform/core/profile_zone.h"

namespace gs {

UiGraphic::UiGraphic() = default;

UiGraphic::~UiGraphic() {
    if (UiSystem* s = UiSystem::Find()) s->DropGraphic(this);
}

void UiGraphic::SetColor(const Color& c) {
    if (c == m_color) return;
    m_color = c;
    SetVerticesDirty();
}

void UiGraphic::SetMaterial(Material* m) {
    if (m == m_material.Get()) return;
    m_material = Handle<Material>(m);
    SetMaterialDirty();
}

// A non-negative m_dirtyIndex means the graphic is already queued, so repeated changes queue it
// once. The listeners still run on every call.
void UiGraphic::SetVerticesDirty() {
    if (!node() || !isActiveAndEnabled()) return;  // enabling marks it
    if (m_dirtyIndex < 0 && Engine::Current()) UiSystem::Get().MarkGraphicDirty(this);
    if (m_onDirtyVertices.listenerCount() > 0) m_onDirtyVertices.Invoke();
}

// Works for an inactive graphic too, as OnDisable needs. The parent is marked because its layout
// may depend on this node's size.
void UiGraphic::SetLayoutDirty() {
    if (!node()) return;
    layout::MarkForRebuild(*node());
    if (SceneNode* p = node()->parent()) layout::MarkForRebuild(*p);
}

void UiGraphic::SetAllDirty() {
    SetLayoutDirty();
    SetVerticesDirty();
    SetMaterialDirty();
}

void UiGraphic::OnEnable() { SetAllDirty(); }

void UiGraphic::OnDisable() {
    if (UiSystem* s = UiSystem::Find()) s->DropGraphic(this);
    SetLayoutDirty();
}

void UiGraphic::OnDestroy() {
    if (UiSystem* s = UiSystem::Find()) s->DropGraphic(this);
}

void UiGraphic::Rebuild() {
    GS_ZONE("Mesh rebuild");
    m_mesh.Clear();
    OnPopulateMesh(m_mesh);
    // Effects run in component order, each on the output of the one before.
    if (SceneNode* n = node())
        for (size_t i = 0; i < n->componentCount(); ++i) {
            auto* fx = dynamic_cast<MeshEffect*>(n->GetComponentAt(i));
            if (fx && fx->enabled()) fx->ModifyMesh(m_mesh);
        }
    ++m_rebuildCount;
}

void UiGraphic::OnPopulateMesh(MeshBuilder& vh) {
    UiRect* r = uiRect();
    Rect rc = r ? r->rect() : Rect();
    Color32 c = Color32::From(m_color);
    vh.AddVert({rc.xMin(), rc.yMin(), 0}, c, {0, 0});
    vh.AddVert({rc.xMin(), rc.yMax(), 0}, c, {0, 1});
    vh.AddVert({rc.xMax(), rc.yMax(), 0}, c, {1, 1});
    vh.AddVert({rc.xMax(), rc.yMin(), 0}, c, {1, 0});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

Canvas* UiGraphic::canvas() const { return node() ? node()->GetComponentInParent<Canvas>() : nullptr; }

bool UiGraphic::Raycast(Vector2 screen, const Camera* camera) const {
    UiRect* r = uiRect();
    if (!r || !r->ContainsScreenPoint(screen, camera)) return false;
    // Filters on the node and all its ancestors must agree; one refusal rejects the hit.
    for (const SceneNode* n = node(); n; n = n->parent()) {
        for (Component* c : n->GetComponents<Component>()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* f = dynamic_cast<IRaycastFilter*>(c))
                if (!f->IsRaycastLocationValid(screen, camera)) return false;
        }
    }
    return true;
}

// Appends a copy of each original and turns the original slot into the shadow, so shadows come
// first and are drawn underneath. Six vertices become twelve: 0 to 5 shadow, 6 to 11 text or
// image.
void Shadow::ApplyShadow(std::vector<UiVertex>& verts, Color32 color, size_t start, size_t end, float x,
                         float y) const {
    verts.reserve(verts.size() + (end - start));
    for (size_t i = start; i < end; ++i) {
        UiVertex vt = verts[i];
        verts.push_back(vt);
        vt.position = vt.position + Vector3(x, y, 0);
        Color32 c = color;
        // Scales the two alphas: 128 and 128 give 16384 / 255, which is 64.
        if (useGraphicAlpha) c.a = static_cast<uint8_t>((c.a * verts[i].color.a) / 255);
        vt.color = c;
        verts[i] = vt;
    }
}

void Shadow::ModifyMesh(MeshBuilder& vh) {
    if (!IsActive()) return;
    std::vector<UiVertex> stream;
    vh.GetUiVertexStream(stream);
    ApplyShadow(stream, Color32::From(effectColor), 0, stream.size(), effectDistance.x, effectDistance.y);
    vh.Clear();
    vh.AddUiVertexTriangleStream(stream);
}

}  // namespace gs
