#pragma once
// A component that may refuse raycasts at some points: a graphic is hit
// only where every filter on its node and on its ancestors accepts the
// point. Rect masks are filters too.
#include "platform/core/math.h"

namespace gs {

class Camera;

class IRaycastFilter {
public:
    virtual ~IRaycastFilter() = default;
    virtual bool IsRaycastLocationValid(Vector2 screen, const Camera* camera) const = 0;
};

}  // namespace gs
