#pragma once
// Automatic layout.
//
// Layout controllers (layout groups, content size fitters) place and size
// rects; layout elements report their minimum and preferred sizes. A node
// is marked for a layout rebuild when something its controllers depend on
// changes (its rect or a child's size, a child added, removed, activated or
// deactivated, an element's preferred size); the UI system rebuilds marked
// nodes once per frame, before the meshes, deepest nodes first, and each
// node's size fitters before its groups.
#include "platform/core/scene_node.h"

namespace gs {

class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    // Called before the sizes are read, horizontal first.
    virtual void CalculateLayoutInputHorizontal() {}
    virtual void CalculateLayoutInputVertical() {}
    virtual float minWidth() const { return 0; }
    virtual float preferredWidth() const { return 0; }
    virtual float minHeight() const { return 0; }
    virtual float preferredHeight() const { return 0; }
    // Among several elements of one node the highest priority wins.
    virtual int layoutPriority() const { return 0; }
};

class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
    // Fitters size their own rect and run before the groups of their node.
    virtual bool sizesSelf() const { return false; }
};

namespace layout {
// Marks `node` for a rebuild when it has a layout controller (else nothing).
void MarkForRebuild(SceneNode& node);
// The min/preferred size of a node on one axis (0 horizontal, 1 vertical),
// from its enabled layout elements.
float GetMinSize(const SceneNode& node, int axis);
float GetPreferredSize(const SceneNode& node, int axis);
}  // namespace layout

}  // namespace gs
