#pragma once
// A sprite drawn at its node: the sprite, a tint, a sorting order and flips.
// The sprite is a quad of its rect's size in texels divided by
// kPixelsPerUnit, placed so that its pivot lies at the node.
#include "platform/bundle/assets.h"
#include "platform/core/math.h"
#include "platform/render/renderer.h"

namespace gs {

class SpriteRenderer : public Renderer {
public:
    static constexpr float kPixelsPerUnit = 100.0f;

    const char* TypeName() const override { return "SpriteRenderer"; }

    // Null when none is set or the sprite was destroyed.
    Sprite* GetSprite() const { return sprite.Get(); }
    void SetSprite(Sprite* s) { sprite = Handle<Sprite>(s); }

    // The quad's four corners in world space (lower-left, lower-right,
    // upper-right, upper-left) with flips applied to the UVs; false
    // without a sprite. With `origin`, also the node's world position
    // (from the same world transform).
    bool WorldQuad(Vector3 (&corners)[4], Vector2 (&uvs)[4], Vector3* origin = nullptr) const;
    Bounds bounds() const override;

    // Serialised fields (prefab and scene JSON use these names).
    Handle<Sprite> sprite;     // "sprite"
    Color color;               // "color": tint, opaque white by default
    bool flipX = false;        // "flipX"
    bool flipY = false;        // "flipY"
};

}  // namespace gs
