#pragma once
// A 4x4 matrix (column-major, as GL takes it), planes and bounds: what the
// renderer and the visibility tests compute cameras with.
#include <array>

#include "platform/core/math.h"

namespace gs {

struct Matrix4x4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[col * 4 + row]

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    Matrix4x4 operator*(const Matrix4x4& o) const {
        Matrix4x4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
                r.at(row, col) = s;
            }
        return r;
    }
    // The point after the projective divide (w of 0 gives the undivided point).
    Vector3 MultiplyPoint(Vector3 p) const {
        float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
        float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
        float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
        float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
        if (w != 0 && w != 1) return {x / w, y / w, z / w};
        return {x, y, z};
    }
    // Screen pixels (origin lower-left) -> clip space, for overlay drawing.
    static Matrix4x4 ScreenOrtho(float width, float height) {
        Matrix4x4 r;
        r.at(0, 0) = 2.0f / width;
        r.at(1, 1) = 2.0f / height;
        r.at(2, 2) = -0.001f;  // overlay UI is flat; keep z inside the clip range
        r.at(0, 3) = -1;
        r.at(1, 3) = -1;
        return r;
    }
};

// A plane: points p with dot(normal, p) + distance = 0; the normal points
// to the inside of a frustum.
struct Plane {
    Vector3 normal;
    float distance = 0;
    float GetDistanceToPoint(Vector3 p) const { return normal.x * p.x + normal.y * p.y + normal.z * p.z + distance; }
};

// An axis-aligned box by centre and half sizes.
struct Bounds {
    Vector3 center;
    Vector3 extents;
    Bounds() = default;
    Bounds(Vector3 c, Vector3 size) : center(c), extents(size * 0.5f) {}
    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    void Encapsulate(Vector3 p);
};

struct GeometryUtility {
    // The six planes of the frustum of `viewProjection` (left, right,
    // bottom, top, near, far), normals inward and of unit length.
    static std::array<Plane, 6> CalculateFrustumPlanes(const Matrix4x4& viewProjection);
    // True when the box lies inside every plane or crosses one; a box that
    // only touches a plane counts as inside.
    static bool TestPlanesAABB(const std::array<Plane, 6>& planes, const Bounds& bounds);
};

}  // namespace gs
