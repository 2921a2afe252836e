/*
 * Keeps the list of sorting layers and works out how canvases nest. Each nesting query walks up
 * the scene node's parents when it is called and caches nothing, so reparenting or disabling a
 * canvas shows in the next answer. Ancestor canvases that are not enabled are passed over in these
 * walks. A canvas joins the UI system when enabled and leaves it when disabled or destroyed.
 */
#include "platform/ui/canvas.h"

#include <algorithm>

#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace gs {

namespace {
// The list is a function-local static, so it is built on first use and is ready even for callers
// that run during static initialization.
std::vector<std::string>& LayerNames() {
    static std::vector<std::string> names{"Default"};
    return names;
}
}  // namespace

const std::vector<std::string>& SortingLayers::names() { return LayerNames(); }

// OrderOf falls back on "Default", so the list must contain it. {"Back", "Front"} is stored as
// {"Default", "Back", "Front"}, which gives "Front" order 2; a list that already names "Default"
// keeps its own order.
void SortingLayers::Set(std::vector<std::string> names) {
    if (std::find(names.begin(), names.end(), "Default") == names.end()) names.insert(names.begin(), "Default");
    LayerNames() = std::move(names);
}

int SortingLayers::OrderOf(const std::string& name) {
    const auto& n = LayerNames();
    auto it = std::find(n.begin(), n.end(), name);
    if (it == n.end()) it = std::find(n.begin(), n.end(), "Default");
    return static_cast<int>(it - n.begin());
}

Canvas::Canvas() = default;

Canvas::~Canvas() {
    if (UiSystem* s = UiSystem::Find()) s->RemoveCanvas(this);
}

// The walk starts at the parent, so the canvas does not count itself. A canvas without a node is a
// root.
bool Canvas::isRootCanvas() const {
    for (const SceneNode* n = node() ? node()->parent() : nullptr; n; n = n->parent())
        if (Canvas* c = n->GetComponent<Canvas>(); c && c->enabled()) return false;
    return true;
}

// Unlike isRootCanvas, the walk does not stop at the first match: each enabled canvas found higher
// up replaces the last, which leaves the topmost one.
Canvas* Canvas::rootCanvas() const {
    const Canvas* root = this;
    for (const SceneNode* n = node() ? node()->parent() : nullptr; n; n = n->parent())
        if (Canvas* c = n->GetComponent<Canvas>(); c && c->enabled()) root = c;
    return const_cast<Canvas*>(root);
}

// Mode and camera are taken from the root, so those set on a nested canvas have no effect here. A
// missing or inactive camera also gives null.
Camera* Canvas::eventCamera() const {
    const Canvas* root = rootCanvas();
    if (root->renderMode != RenderMode::ScreenSpaceCamera) return nullptr;
    Camera* cam = root->worldCamera.Get();
    return (cam && cam->isActiveAndEnabled()) ? cam : nullptr;
}

// Climbs one enabled canvas at a time until it meets a root or an override. With root A, B below
// it overriding and C below B, C resolves to B and B to itself. The loop may use c->node()
// unchecked because a canvas without a node counts as root and ends it.
const Canvas* Canvas::sortingCanvas() const {
    const Canvas* c = this;
    while (!c->isRootCanvas() && !c->overrideSorting) {
        const Canvas* up = nullptr;
        for (const SceneNode* n = c->node()->parent(); n && !up; n = n->parent())
            if (Canvas* p = n->GetComponent<Canvas>(); p && p->enabled()) up = p;
        if (!up) break;
        c = up;
    }
    return c;
}

void Canvas::ForceUpdateCanvases() {
    if (UiSystem* s = UiSystem::Find()) s->Update();
}

void Canvas::OnEnable() { UiSystem::Get().AddCanvas(this); }

void Canvas::OnDisable() {
    if (UiSystem* s = UiSystem::Find()) s->RemoveCanvas(this);
}

}  // namespace gs
