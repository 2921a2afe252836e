/*
 * Converts between Euler angles in degrees and quaternions, and rotates vectors by a quaternion.
 */
#include "platform/core/math.h"

namespace gs {

namespace {
constexpr float kDeg2Rad = 3.14159265358979f / 180.0f;
constexpr float kRad2Deg = 180.0f / 3.14159265358979f;

// The axis must have length 1, or the result is not a unit quaternion. The half angle goes in: 90
// degrees about y gives about (0, 0.707, 0, 0.707).
Quaternion AxisAngle(float ax, float ay, float az, float rad) {
    float s = std::sin(rad * 0.5f);
    return {ax * s, ay * s, az * s, std::cos(rad * 0.5f)};
}
}  // namespace

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    Quaternion qx = AxisAngle(1, 0, 0, xDeg * kDeg2Rad);
    Quaternion qy = AxisAngle(0, 1, 0, yDeg * kDeg2Rad);
    Quaternion qz = AxisAngle(0, 0, 1, zDeg * kDeg2Rad);
    return qy * qx * qz;
}

Vector3 Quaternion::EulerAngles() const {
    // Inverse of Euler() for the y * x * z order.
    float sinx = 2.0f * (w * x - y * z);
    float ex;
    // Rounding can push the sine just past 1, where asin would return NaN.
    if (std::fabs(sinx) >= 1.0f) {
        ex = std::copysign(90.0f, sinx);
    } else {
        ex = std::asin(sinx) * kRad2Deg;
    }
    float ey = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y)) * kRad2Deg;
    float ez = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (x * x + z * z)) * kRad2Deg;
    // Negative angles move up by a full turn, so -90 is reported as 270.
    auto wrap = [](float a) { return a < 0 ? a + 360.0f : a; };
    return {wrap(ex), wrap(ey), wrap(ez)};
}

// Needs a unit quaternion; with another length the vector is not simply turned.
Vector3 Quaternion::Rotate(Vector3 v) const {
    // v' = q * v * q^-1, expanded.
    float tx = 2.0f * (y * v.z - z * v.y);
    float ty = 2.0f * (z * v.x - x * v.z);
    float tz = 2.0f * (x * v.y - y * v.x);
    return {v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz), v.z + w * tz + (x * ty - y * tx)};
}

}  // namespace gs
