#pragma once
// A sprite drawn at its node: the sprite, a tint, a sorting order and flips.
// The headless engine draws no pixels; the renderer keeps the state that
// scripts and presentation helpers read and write.
#include "platform/bundle/assets.h"
#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

class SpriteRenderer : public Component {
public:
    const char* TypeName() const override { return "SpriteRenderer"; }

    // Null when none is set or the sprite was destroyed.
    Sprite* GetSprite() const { return sprite.Get(); }
    void SetSprite(Sprite* s) { sprite = Handle<Sprite>(s); }

    // Serialised fields (prefab and scene JSON use these names).
    Handle<Sprite> sprite;     // "sprite"
    Color color;               // "color": tint, opaque white by default
    int sortingOrder = 0;      // "sortingOrder": higher draws on top within a layer
    bool flipX = false;        // "flipX"
    bool flipY = false;        // "flipY"
};

}  // namespace gs
