#pragma once
// A light: its node's rotation gives its direction. The frame draws no
// lighting of its own; shaders that take a light's values get them from
// components that pass them on (as material properties).
#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

class Light : public Component {
public:
    enum class Type { Spot = 0, Directional = 1, Point = 2 };
    const char* TypeName() const override { return "Light"; }

    // Where the light shines: the node's forward axis (local +z) in world space.
    Vector3 forward() const { return node() ? node()->rotation().Rotate({0, 0, 1}) : Vector3{0, 0, 1}; }

    Type type = Type::Directional;  // "type"
    Color color;                    // "color"
    float intensity = 1;            // "intensity"
};

}  // namespace gs
