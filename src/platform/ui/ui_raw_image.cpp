/*
 * Draws a texture as a single quad: a new texture dirties only the material, a new UV rect only
 * the vertices, and equal values nothing.
 */
#include "platform/ui/ui_raw_image.h"

#include "platform/ui/ui_rect.h"

namespace gs {

void UiRawImage::SetTexture(Texture2D* t) {
    if (t == m_texture.Get()) return;
    m_texture = Handle<Texture2D>(t);
    SetMaterialDirty();
}

void UiRawImage::SetUvRect(const Rect& r) {
    if (r == m_uvRect) return;
    m_uvRect = r;
    SetVerticesDirty();
}

void UiRawImage::OnPopulateMesh(MeshBuilder& vh) {
    vh.Clear();
    UiRect* r = uiRect();
    Rect rc = r ? r->rect() : Rect();
    const Rect& uv = m_uvRect;
    Color32 c = Color32::From(color());
    vh.AddVert({rc.xMin(), rc.yMin(), 0}, c, {uv.xMin(), uv.yMin()});
    vh.AddVert({rc.xMin(), rc.yMax(), 0}, c, {uv.xMin(), uv.yMax()});
    vh.AddVert({rc.xMax(), rc.yMax(), 0}, c, {uv.xMax(), uv.yMax()});
    vh.AddVert({rc.xMax(), rc.yMin(), 0}, c, {uv.xMax(), uv.yMin()});
    // Both triangles share the diagonal from vertex 0 to 2 and wind the same way, so they face the
    // same side.
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

}  // namespace gs
