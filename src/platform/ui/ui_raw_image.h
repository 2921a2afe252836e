#pragma once
// A UI graphic that draws a whole texture (or the part uvRect selects) over
// its rect: the usual way to show a render texture a camera draws into.
#include "platform/bundle/assets.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class UiRawImage : public UiGraphic {
public:
    const char* TypeName() const override { return "UiRawImage"; }

    Texture2D* texture() const { return m_texture.Get(); }
    void SetTexture(Texture2D* t);
    // The part of the texture drawn, in UV units: (0, 0, 1, 1) is all of it.
    const Rect& uvRect() const { return m_uvRect; }
    void SetUvRect(const Rect& r);

protected:
    // One quad over the rect with uv0 spanning uvRect.
    void OnPopulateMesh(MeshBuilder& vh) override;

private:
    Handle<Texture2D> m_texture;
    Rect m_uvRect{0, 0, 1, 1};
};

}  // namespace gs
