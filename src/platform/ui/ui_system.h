#pragma once
// The per-engine UI state: canvases, dirty graphics and layouts, the
// drawing order, and the frame step that brings them up to date. Installed
// on first use; it lives until the engine shuts down.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class EventSystem;

struct RaycastResult {
    UiGraphic* graphic = nullptr;
    SceneNode* node = nullptr;  // the graphic's node
    Canvas* canvas = nullptr;
    Vector2 screenPosition;
    int depth = 0;  // drawing position of the graphic
    int sortingLayer = 0;
    int sortingOrder = 0;
};

class UiSystem {
public:
    // The current engine's UI system, created when missing (throws
    // std::logic_error without an engine).
    static UiSystem& Get();
    // Null when the current engine has none.
    static UiSystem* Find();

    void MarkGraphicDirty(UiGraphic* g);
    void DropGraphic(UiGraphic* g);
    void MarkLayoutDirty(SceneNode* node);
    void AddCanvas(Canvas* c);
    void RemoveCanvas(Canvas* c);
    void AddLayoutWatcher(Component* c);  // layout groups: child changes

    // The frame step: root canvases follow the screen, layouts, then meshes.
    void Update();
    // Every drawn graphic in drawing order (back to front), with depths and
    // clipping assigned.
    const std::vector<UiGraphic*>& DrawList();
    // Raycast targets under a screen point, topmost first.
    std::vector<RaycastResult> RaycastAll(Vector2 screen);

    EventSystem& events();

    uint64_t meshRebuilds() const { return m_meshRebuilds; }

private:
    UiSystem() = default;
    ~UiSystem();
    void SyncRootCanvases();
    void RebuildLayouts();
    void RebuildGraphics();
    void BuildDrawList();

    std::vector<UiGraphic*> m_dirtyGraphics;
    std::vector<Handle<SceneNode>> m_dirtyLayouts;
    std::vector<Handle<Canvas>> m_canvases;
    struct Watched {
        Handle<Component> component;
        uint64_t signature = 0;
    };
    std::vector<Watched> m_watchers;
    std::vector<UiGraphic*> m_drawList;
    std::unique_ptr<EventSystem> m_events;
    uint64_t m_meshRebuilds = 0;
    bool m_inUpdate = false;
};

}  // namespace gs
