/*
 * Builds world-space boxes and circles and tests them for overlap and for holding a point. The
 * builders store non-negative extents, which the tests rely on, and ShapesOverlap picks a test by
 * the two kinds.
 */
#include "platform/physics2d/shape2d.h"

#include <algorithm>
#include <cmath>

namespace gs {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
float LengthSq(Vector2 v) { return Dot(v, v); }

// Half the length of the box's shadow on the unit axis `n`.
float ProjectedRadius(const Shape2D& box, Vector2 n) {
    return box.half.x * std::fabs(Dot(box.axisX, n)) + box.half.y * std::fabs(Dot(box.axisY, n));
}

// Two boxes are apart exactly when a gap shows along one of their edge directions. Unrotated boxes
// of half width 1, centred 3 apart in x, give 3 > 1 + 1 and do not overlap.
bool BoxBox(const Shape2D& a, const Shape2D& b) {
    Vector2 d = b.center - a.center;
    const Vector2 axes[4] = {a.axisX, a.axisY, b.axisX, b.axisY};
    for (const Vector2& n : axes)
        if (std::fabs(Dot(d, n)) > ProjectedRadius(a, n) + ProjectedRadius(b, n)) return false;
    return true;
}

bool CircleBox(const Shape2D& circle, const Shape2D& box) {
    Vector2 d = circle.center - box.center;
    // In the box's own axes the closest point is a clamp per axis. With half extents (1, 1), a
    // circle of radius 2 at (3, 0) clamps to (1, 0), and 2 * 2 <= 4 counts as touching.
    float lx = Dot(d, box.axisX), ly = Dot(d, box.axisY);
    float cx = std::clamp(lx, -box.half.x, box.half.x);
    float cy = std::clamp(ly, -box.half.y, box.half.y);
    float ex = lx - cx, ey = ly - cy;
    return ex * ex + ey * ey <= circle.radius * circle.radius;
}

bool CircleCircle(const Shape2D& a, const Shape2D& b) {
    float r = a.radius + b.radius;
    return LengthSq(b.center - a.center) <= r * r;
}
}  // namespace

Shape2D Shape2D::Box(Vector2 center, Vector2 half, float angleDegrees) {
    Shape2D s;
    s.kind = Kind::Box;
    s.center = center;
    // A negative extent would give std::clamp in CircleBox a low bound above the high one, which
    // is undefined.
    s.half = {std::fabs(half.x), std::fabs(half.y)};
    float rad = angleDegrees * kDegToRad;
    float c = std::cos(rad), sn = std::sin(rad);
    s.axisX = {c, sn};
    s.axisY = {-sn, c};
    return s;
}

Shape2D Shape2D::Circle(Vector2 center, float radius) {
    Shape2D s;
    s.kind = Kind::Circle;
    s.center = center;
    s.radius = std::fabs(radius);
    return s;
}

float Shape2D::BoundingRadius() const {
    if (kind == Kind::Circle) return radius;
    return std::sqrt(half.x * half.x + half.y * half.y);
}

bool ShapeContainsPoint(const Shape2D& s, Vector2 p) {
    Vector2 d = p - s.center;
    if (s.kind == Shape2D::Kind::Circle) return LengthSq(d) <= s.radius * s.radius;
    return std::fabs(Dot(d, s.axisX)) <= s.half.x && std::fabs(Dot(d, s.axisY)) <= s.half.y;
}

bool ShapesOverlap(const Shape2D& a, const Shape2D& b) {
    if (a.kind == Shape2D::Kind::Circle && b.kind == Shape2D::Kind::Circle) return CircleCircle(a, b);
    if (a.kind == Shape2D::Kind::Circle) return CircleBox(a, b);
    if (b.kind == Shape2D::Kind::Circle) return CircleBox(b, a);
    return BoxBox(a, b);
}

}  // namespace gs
