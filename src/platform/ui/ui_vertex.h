#pragma once
// One vertex of a UI mesh.
//
// Convention of the UI graphics: position (x, y, 0) in the graphic's local
// space with the origin at the pivot, colour as 8-bit RGBA, uv0 as the
// graphic decides, every other channel zero unless an effect writes it.
#include <cmath>
#include <cstdint>

#include "platform/core/math.h"

namespace gs {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    Color32() = default;
    Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    // Each channel clamped to 0..1, times 255, rounded to the nearest byte.
    static Color32 From(const Color& c) {
        auto ch = [](float v) {
            v = v < 0 ? 0 : (v > 1 ? 1 : v);
            return static_cast<uint8_t>(std::nearbyint(v * 255.0f));
        };
        return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
    }
    Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
    bool operator==(const Color32&) const = default;
};

struct UiVertex {
    Vector3 position;
    Color32 color{255, 255, 255, 255};
    Vector2 uv0;
    Vector2 uv1;
    Vector3 normal;
    Vector4 tangent;

    bool operator==(const UiVertex& o) const {
        return position == o.position && color == o.color && uv0 == o.uv0 && uv1 == o.uv1 && normal == o.normal &&
               tangent == o.tangent;
    }
};

}  // namespace gs
