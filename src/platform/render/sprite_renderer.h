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

    // What WorldQuad gives (corners and node position) and the bounds of
    // the corners, kept between calls and worked out again only when the
    // node's world transform or the sprite has changed since. Null without
    // a sprite. Valid until the next change of this renderer.
    struct WorldQuadCache {
        Vector3 corners[4];
        Vector3 origin;
        Bounds bounds;
    };
    const WorldQuadCache* CachedWorldQuad() const;
    // The UVs of WorldQuad (flips applied) for sprite `s`.
    void QuadUvs(const Sprite& s, Vector2 (&uvs)[4]) const;

    // Serialised fields (prefab and scene JSON use these names).
    Handle<Sprite> sprite;     // "sprite"
    Color color;               // "color": tint, opaque white by default
    bool flipX = false;        // "flipX"
    bool flipY = false;        // "flipY"

private:
    mutable WorldQuadCache m_cache;
    mutable uint64_t m_cacheStamp = 0;
    mutable uint64_t m_cacheSprite = 0;  // instance id of the sprite it was made for
    mutable bool m_cacheValid = false;
};

}  // namespace gs
