#pragma once
// Clips the graphics below its node to its rect: they are drawn only inside
// it (a graphic entirely outside is culled) and raycasts outside it miss.
#include "platform/ui/raycast_filter.h"
#include "platform/ui/ui_behaviour.h"

namespace gs {

class RectMask2D final : public UiBehaviour, public IRaycastFilter {
public:
    const char* TypeName() const override { return "RectMask2D"; }
    bool IsRaycastLocationValid(Vector2 screen, const Camera* camera) const override;
    // The rect in world space (axis-aligned bounds of its corners).
    Rect worldRect() const;
};

}  // namespace gs
