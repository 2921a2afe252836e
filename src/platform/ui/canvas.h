#pragma once
// Screen-space canvases.
//
// A root canvas (one with no canvas above it) covers the screen: its UiRect
// is sized to Screen::width() x Screen::height() with the pivot at the
// centre. In ScreenSpaceOverlay mode world units are screen pixels; in
// ScreenSpaceCamera mode with a worldCamera the canvas sits in front of the
// camera, scaled so one canvas unit is one screen pixel.
//
// Drawing order: canvases are sorted by sorting layer (in the order of
// SortingLayers::names()), then sortingOrder, then hierarchy order. A nested
// canvas draws as part of its parent canvas unless overrideSorting is set,
// in which case it takes its own place with its own layer and order.
#include <string>
#include <vector>

#include "platform/core/scene_node.h"
#include "platform/render/camera.h"

namespace gs {

// The project's sorting layers, back to front. "Default" always exists; an
// unknown name sorts as "Default".
struct SortingLayers {
    static const std::vector<std::string>& names();
    static void Set(std::vector<std::string> names);  // "Default" is added when missing
    static int OrderOf(const std::string& name);
};

class Canvas final : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1 };

    Canvas();
    ~Canvas() override;
    const char* TypeName() const override { return "Canvas"; }

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Handle<Camera> worldCamera;
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
    bool overrideSorting = false;
    // Screen pixels per canvas unit of a root canvas: its rect is the screen
    // divided by it and its node is scaled by it. A UiCanvasScaler on the
    // node sets it every frame; without one it stays as set (1).
    float scaleFactor = 1;

    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // The camera through which screen points reach this canvas (null for
    // overlay canvases).
    Camera* eventCamera() const;
    // The canvas that decides this one's place in the drawing order.
    const Canvas* sortingCanvas() const;

    // Lays out and rebuilds every dirty rect, layout and graphic now.
    static void ForceUpdateCanvases();

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace gs
