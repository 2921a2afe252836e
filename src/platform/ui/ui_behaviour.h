#pragma once
// Base of the UI components: notifications from the node's UiRect.
#include "platform/core/scene_node.h"

namespace gs {

class UiRect;

class UiBehaviour : public Component {
public:
    const char* TypeName() const override { return "UiBehaviour"; }
    // The node's UiRect (null when it has none).
    UiRect* uiRect() const;
    // Active in the hierarchy and enabled.
    bool IsActive() const { return isActiveAndEnabled(); }

    // The size of the node's rect changed.
    virtual void OnRectTransformDimensionsChange() {}
};

}  // namespace gs
