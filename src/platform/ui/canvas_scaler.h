#pragma once
// UiCanvasScaler: how big a canvas unit is on the screen, on the node of a
// root canvas. The canvas's rect is the screen divided by the scale factor
// and its node is scaled by it, so a layout made for one screen fits others:
//   - ConstantPixelSize: one unit is `scaleFactor` pixels;
//   - ScaleWithScreenSize: the screen is compared with
//     `referenceResolution`; with MatchWidthOrHeight the factor is the
//     width ratio (`matchWidthOrHeight` 0), the height ratio (1) or their
//     geometric blend in between; Expand takes the smaller ratio (the
//     whole reference area stays on screen), Shrink the larger;
//   - ConstantPhysicalSize: one unit is 1 / `defaultSpriteDPI` inch on the
//     display (Screen::dpi, else `fallbackScreenDPI`).
// The factor is worked out in the UI step before layout, every frame, so
// a window that changes size lays out again at once.
#include "platform/core/math.h"
#include "platform/ui/ui_behaviour.h"

namespace gs {

class UiRect;

class UiCanvasScaler final : public UiBehaviour {
public:
    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    const char* TypeName() const override { return "UiCanvasScaler"; }

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0;  // 0 width ... 1 height
    float fallbackScreenDPI = 96;
    float defaultSpriteDPI = 96;

    // The factor for a screen of `width` x `height` pixels (at least a
    // tiny positive value, whatever the fields hold).
    float ComputeScaleFactor(float width, float height, float dpi) const;
    // The factor in use: the canvas's, as the last UI step set it.
    float currentScaleFactor() const;
    // The screen's safe area in canvas units, from the canvas's lower-left
    // corner; the insets are what the canvas rect keeps outside it.
    Rect safeArea() const;
    // Anchors `rect` (a child of the canvas) to the safe area, its edges on
    // the area's edges.
    void ApplySafeArea(UiRect& rect) const;
};

}  // namespace gs
