#pragma once
// World-space 2D shapes of colliders and their overlap tests.
//
// A box is oriented: a centre, two unit axes and half extents along them. A
// circle is a centre and a radius. Boundaries count as inside: shapes that
// only touch overlap, and a point on an edge is contained.
#include "platform/core/math.h"

namespace gs {

struct Shape2D {
    enum class Kind { Box, Circle };
    Kind kind = Kind::Box;
    Vector2 center;
    Vector2 axisX{1, 0};  // box: unit axes (the node's z rotation)
    Vector2 axisY{0, 1};
    Vector2 half;         // box: half extents along axisX / axisY (non-negative)
    float radius = 0;     // circle: radius (non-negative)

    static Shape2D Box(Vector2 center, Vector2 half, float angleDegrees = 0);
    static Shape2D Circle(Vector2 center, float radius);

    // Radius of a circle around `center` that holds the whole shape.
    float BoundingRadius() const;
};

bool ShapeContainsPoint(const Shape2D& shape, Vector2 point);
// Separating axes for box/box; closest point on the box for circle/box.
bool ShapesOverlap(const Shape2D& a, const Shape2D& b);

}  // namespace gs
