#pragma once
// The sprite image: a UiGraphic drawing its active sprite (the override
// sprite when one is set, else the sprite) over its rect.
//
// Simple (the default): one quad with the sprite's outer UVs. Filled:
// the quad cut to fillAmount, horizontally or vertically from fillOrigin
// (0: left / bottom, 1: right / top). Sliced and tiled images draw as
// simple ones (sprites carry no borders).
#include "platform/bundle/assets.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class UiImage : public UiGraphic, public ILayoutElement {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1 };

    const char* TypeName() const override { return "UiImage"; }

    Sprite* sprite() const { return m_sprite.Get(); }
    void SetSprite(Sprite* s);
    Sprite* overrideSprite() const { return m_overrideSprite.Get(); }
    void SetOverrideSprite(Sprite* s);
    // The override sprite when set (and alive), else the sprite.
    Sprite* activeSprite() const;

    Type type() const { return m_type; }
    void SetType(Type t);
    FillMethod fillMethod() const { return m_fillMethod; }
    void SetFillMethod(FillMethod m);
    float fillAmount() const { return m_fillAmount; }
    void SetFillAmount(float v);  // clamped to 0..1
    int fillOrigin() const { return m_fillOrigin; }
    void SetFillOrigin(int v);

    // The sprite's outer UV rectangle (uMin, vMin, uMax, vMax); zeros
    // without an active sprite.
    Vector4 outerUV() const;
    // Sizes the rect to the active sprite's size in pixels (the anchors
    // closed on anchorMin); nothing without an active sprite.
    void SetNativeSize();

    // Preferred size: the sprite's size in pixels.
    float preferredWidth() const override;
    float preferredHeight() const override;

protected:
    // The image's default mesh (what shape images fall back to).
    void OnPopulateMesh(MeshBuilder& vh) override;
    void GenerateSimpleSprite(MeshBuilder& vh) const;
    void GenerateFilledSprite(MeshBuilder& vh) const;

private:
    Handle<Sprite> m_sprite;
    Handle<Sprite> m_overrideSprite;
    Type m_type = Type::Simple;
    FillMethod m_fillMethod = FillMethod::Horizontal;
    float m_fillAmount = 1.0f;
    int m_fillOrigin = 0;
};

}  // namespace gs
