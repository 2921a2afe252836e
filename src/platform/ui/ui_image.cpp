/*
 * Builds the mesh of a sprite image and supplies the sprite's size to the layout system. Sprite
 * changes mark everything dirty, since the preferred size follows the sprite, while type and fill
 * changes only affect the vertices. On rebuild, OnPopulateMesh picks the filled or the simple
 * quad, and both read the active sprite's UVs and the node's rect.
 */
#include "platform/ui/ui_image.h"

#include <algorithm>

#include "platform/ui/ui_rect.h"

namespace gs {

void UiImage::SetSprite(Sprite* s) {
    if (s == m_sprite.Get()) return;
    m_sprite = Handle<Sprite>(s);
    SetAllDirty();
}

void UiImage::SetNativeSize() {
    Sprite* s = activeSprite();
    UiRect* r = uiRect();
    if (!s || !r) return;
    // Closing the anchors first makes sizeDelta the full size of the rect, not an addition to the
    // span between the anchors.
    r->SetAnchorMax(r->anchorMin());
    r->SetSizeDelta({s->GetRect().width, s->GetRect().height});
    SetAllDirty();
}

void UiImage::SetOverrideSprite(Sprite* s) {
    if (s == m_overrideSprite.Get()) return;
    m_overrideSprite = Handle<Sprite>(s);
    SetAllDirty();
}

Sprite* UiImage::activeSprite() const {
    if (Sprite* o = m_overrideSprite.Get()) return o;
    return m_sprite.Get();
}

void UiImage::SetType(Type t) {
    if (t == m_type) return;
    m_type = t;
    SetVerticesDirty();
}
void UiImage::SetFillMethod(FillMethod m) {
    if (m == m_fillMethod) return;
    m_fillMethod = m;
    SetVerticesDirty();
}
void UiImage::SetFillAmount(float v) {
    // Clamped before the comparison, so setting 1.5 on a full image changes nothing and causes no
    // rebuild.
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == m_fillAmount) return;
    m_fillAmount = v;
    SetVerticesDirty();
}
void UiImage::SetFillOrigin(int v) {
    if (v == m_fillOrigin) return;
    m_fillOrigin = v;
    SetVerticesDirty();
}

Vector4 UiImage::outerUV() const {
    Sprite* s = activeSprite();
    if (!s) return {};
    return {s->UMin(), s->VMin(), s->UMax(), s->VMax()};
}

float UiImage::preferredWidth() const {
    Sprite* s = activeSprite();
    return s ? s->GetRect().width : 0.0f;
}
float UiImage::preferredHeight() const {
    Sprite* s = activeSprite();
    return s ? s->GetRect().height : 0.0f;
}

void UiImage::OnPopulateMesh(MeshBuilder& vh) {
    if (m_type == Type::Filled)
        GenerateFilledSprite(vh);
    else
        GenerateSimpleSprite(vh);
}

void UiImage::GenerateSimpleSprite(MeshBuilder& vh) const {
    // The triangle indices 0 to 3 below are absolute, so the builder must start empty.
    vh.Clear();
    UiRect* r = uiRect();
    Rect rc = r ? r->rect() : Rect();
    Vector4 uv = outerUV();
    Color32 c = Color32::From(color());
    vh.AddVert({rc.xMin(), rc.yMin(), 0}, c, {uv.x, uv.y});
    vh.AddVert({rc.xMin(), rc.yMax(), 0}, c, {uv.x, uv.w});
    vh.AddVert({rc.xMax(), rc.yMax(), 0}, c, {uv.z, uv.w});
    vh.AddVert({rc.xMax(), rc.yMin(), 0}, c, {uv.z, uv.y});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

void UiImage::GenerateFilledSprite(MeshBuilder& vh) const {
    vh.Clear();
    // A practically empty fill leaves the mesh without vertices.
    if (m_fillAmount < 0.001f) return;
    UiRect* r = uiRect();
    Rect rc = r ? r->rect() : Rect();
    Vector4 uv = outerUV();
    float x0 = rc.xMin(), y0 = rc.yMin(), x1 = rc.xMax(), y1 = rc.yMax();
    float u0 = uv.x, v0 = uv.y, u1 = uv.z, v1 = uv.w;
    if (m_fillMethod == FillMethod::Horizontal) {
        // Position and UV are cut by the same fraction, so the sprite is cropped and not squeezed.
        // For a rect from 0 to 200 with UVs 0 to 1 and a fill of 0.25, origin 1 gives x0 = 150 and
        // u0 = 0.75; any other origin gives x1 = 50 and u1 = 0.25.
        float fx = (x1 - x0) * m_fillAmount, fu = (u1 - u0) * m_fillAmount;
        if (m_fillOrigin == 1) {
            x0 = x1 - fx;
            u0 = u1 - fu;
        } else {
            x1 = x0 + fx;
            u1 = u0 + fu;
        }
    } else {
        float fy = (y1 - y0) * m_fillAmount, fv = (v1 - v0) * m_fillAmount;
        if (m_fillOrigin == 1) {
            y0 = y1 - fy;
            v0 = v1 - fv;
        } else {
            y1 = y0 + fy;
            v1 = v0 + fv;
        }
    }
    Color32 c = Color32::From(color());
    vh.AddVert({x0, y0, 0}, c, {u0, v0});
    vh.AddVert({x0, y1, 0}, c, {u0, v1});
    vh.AddVert({x1, y1, 0}, c, {u1, v1});
    vh.AddVert({x1, y0, 0}, c, {u1, v0});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

}  // namespace gs
