/*
 * Answers point tests and world bounds from the node's UiRect, asked for on each call; without
 * one, every point misses and the bounds are a default Rect.
 */
#include "platform/ui/rect_mask.h"

#include <algorithm>

#include "platform/ui/ui_rect.h"

namespace gs {

bool RectMask2D::IsRaycastLocationValid(Vector2 screen, const Camera* camera) const {
    UiRect* r = uiRect();
    return r && r->ContainsScreenPoint(screen, camera);
}

Rect RectMask2D::worldRect() const {
    UiRect* r = uiRect();
    if (!r) return {};
    auto c = r->GetWorldCorners();
    // Starting from a real corner keeps the origin out of the bounds.
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vector3& v : c) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace gs
