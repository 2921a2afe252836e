/*
 * Queues nodes for a layout rebuild in the UI system and combines the sizes reported by a node's
 * layout elements.
 */
#include "platform/ui/layout.h"

#include <algorithm>

#include "platform/ui/ui_system.h"

namespace gs::layout {

void MarkForRebuild(SceneNode& node) {
    // Without a running engine the call does nothing and never asks for the UI system.
    if (!Engine::Current()) return;
    for (Component* c : node.GetComponents<Component>())
        if (dynamic_cast<ILayoutController*>(c)) {
            UiSystem::Get().MarkLayoutDirty(&node);
            return;
        }
}

namespace {
// The highest priority wins and equal priorities take the larger size. Sizes 80 and 120 at
// priority 0 give 120; adding 50 at priority 1 gives 50. No enabled element gives 0.
float Size(const SceneNode& node, int axis, bool preferred) {
    int best = -1 << 30;
    float value = 0;
    for (Component* c : node.GetComponents<Component>()) {
        auto* e = dynamic_cast<ILayoutElement*>(c);
        if (!e || !c->isActiveAndEnabled()) continue;
        if (axis == 0)
            e->CalculateLayoutInputHorizontal();
        else
            e->CalculateLayoutInputVertical();
        // A preferred size below the minimum is raised to it.
        float v = axis == 0 ? (preferred ? std::max(e->minWidth(), e->preferredWidth()) : e->minWidth())
                            : (preferred ? std::max(e->minHeight(), e->preferredHeight()) : e->minHeight());
        int p = e->layoutPriority();
        if (p > best) {
            best = p;
            value = v;
        } else if (p == best) {
            value = std::max(value, v);
        }
    }
    return value;
}
}  // namespace

float GetMinSize(const SceneNode& node, int axis) { return Size(node, axis, false); }
float GetPreferredSize(const SceneNode& node, int axis) { return Size(node, axis, true); }

}  // namespace gs::layout
