#include "platform/render/matrix.h"

#include <algorithm>
#include <cmath>

namespace gs {

void Bounds::Encapsulate(Vector3 p) {
    Vector3 lo = min(), hi = max();
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    center = (lo + hi) * 0.5f;
    extents = (hi - lo) * 0.5f;
}

std::array<Plane, 6> GeometryUtility::CalculateFrustumPlanes(const Matrix4x4& vp) {
    std::array<Plane, 6> planes;
    // Each plane is the last row plus or minus one of the first three.
    const int rows[6] = {0, 0, 1, 1, 2, 2};
    const float signs[6] = {1, -1, 1, -1, 1, -1};
    for (int i = 0; i < 6; ++i) {
        int r = rows[i];
        float s = signs[i];
        Vector3 n(vp.at(3, 0) + s * vp.at(r, 0), vp.at(3, 1) + s * vp.at(r, 1), vp.at(3, 2) + s * vp.at(r, 2));
        float d = vp.at(3, 3) + s * vp.at(r, 3);
        float len = n.Length();
        if (len > 0) {
            n = n * (1.0f / len);
            d /= len;
        }
        planes[static_cast<size_t>(i)] = {n, d};
    }
    return planes;
}

bool GeometryUtility::TestPlanesAABB(const std::array<Plane, 6>& planes, const Bounds& b) {
    // Relative slack for the rounding of plane and box arithmetic, so that
    // a box that only touches a plane is not pushed outside by it.
    constexpr float kTouchEpsilon = 1e-5f;
    for (const Plane& p : planes) {
        float r = b.extents.x * std::fabs(p.normal.x) + b.extents.y * std::fabs(p.normal.y) +
                  b.extents.z * std::fabs(p.normal.z);
        float dist = p.GetDistanceToPoint(b.center);
        float scale = std::fabs(p.distance) + r + 1.0f;
        if (dist + r < -kTouchEpsilon * scale) return false;
    }
    return true;
}

}  // namespace gs
