/*
 * Turns the scaler's settings and the screen's size or DPI into one scale factor, and converts the
 * screen's safe area for layout. The factor is computed without touching the canvas; the safe area
 * query reads back the one stored on the Canvas of the same node. Unusable settings are replaced
 * by fallbacks, so a result is always finite and positive.
 */
#include "platform/ui/canvas_scaler.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
// Lower bound of every computed factor; it must stay above zero because sizes are divided by the
// factor.
constexpr float kMinScale = 1e-4f;
float Positive(float v, float fallback) { return std::isfinite(v) && v > 0 ? v : fallback; }
}  // namespace

// For 1920 x 1080 against 800 x 600 the ratios are 2.4 and 1.8: Expand gives 1.8, Shrink 2.4, and
// a match of 0.5 about 2.08.
float UiCanvasScaler::ComputeScaleFactor(float width, float height, float dpi) const {
    float s = 1;
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize: s = scaleFactor; break;
        case ScaleMode::ScaleWithScreenSize: {
            const float rw = width / Positive(referenceResolution.x, 800);
            const float rh = height / Positive(referenceResolution.y, 600);
            switch (screenMatchMode) {
                case ScreenMatchMode::MatchWidthOrHeight: {
                    // Blended on a log scale: halfway between a ratio of 2
                    // and one of 0.5 is 1.
                    const float t = std::clamp(std::isfinite(matchWidthOrHeight) ? matchWidthOrHeight : 0.0f, 0.0f, 1.0f);
                    s = std::exp2(std::log2(rw) * (1 - t) + std::log2(rh) * t);
                    break;
                }
                case ScreenMatchMode::Expand: s = std::min(rw, rh); break;
                case ScreenMatchMode::Shrink: s = std::max(rw, rh); break;
            }
            break;
        }
        case ScaleMode::ConstantPhysicalSize:
            s = Positive(dpi, Positive(fallbackScreenDPI, 96)) / Positive(defaultSpriteDPI, 96);
            break;
    }
    // Also catches a zero screen size, whose logarithm is minus infinity and may turn the blend
    // into NaN.
    return std::isfinite(s) && s > kMinScale ? s : kMinScale;
}

// Falls back to 1 when there is no node or no Canvas on it.
float UiCanvasScaler::currentScaleFactor() const {
    const Canvas* c = node() ? node()->GetComponent<Canvas>() : nullptr;
    return c ? c->scaleFactor : 1.0f;
}

Rect UiCanvasScaler::safeArea() const {
    const float s = currentScaleFactor();
    const Rect a = Screen::safeArea();
    return Rect(a.x / s, a.y / s, a.width / s, a.height / s);
}

void UiCanvasScaler::ApplySafeArea(UiRect& rect) const {
    // At least 1, so the divisions below hold for a screen of size 0.
    const float w = static_cast<float>(std::max(1, Screen::width())), h = static_cast<float>(std::max(1, Screen::height()));
    const Rect a = Screen::safeArea();
    // Anchors are fractions of the screen, so no scale factor is needed: an area from y 50 to 950
    // on a 1000 pixel high screen gives 0.05 and 0.95.
    rect.SetAnchorMin({a.x / w, a.y / h});
    rect.SetAnchorMax({a.xMax() / w, a.yMax() / h});
    rect.SetOffsetMin({0, 0});
    rect.SetOffsetMax({0, 0});
}

}  // namespace gs
