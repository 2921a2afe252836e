#pragma once
// An orthographic 2D camera.
//
// The camera looks along +z from its node's world position, oriented by its
// node's world rotation (its node's scale does not matter). It sees a box
// 2 * orthographicSize world units high and aspect() times as wide, centred
// on its position. Screen points are pixels with the origin at the
// lower-left corner of the screen (Screen::width() x Screen::height()); the
// z of a screen point is the distance in front of the camera in world
// units.
#include <vector>

#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

class Camera : public Component {
public:
    Camera();
    ~Camera() override;
    const char* TypeName() const override { return "Camera"; }

    // The first enabled camera (in creation order, on an active node) whose
    // node is tagged "MainCamera"; else the first enabled camera; else null.
    static Camera* main();
    // Every enabled camera on an active node, in creation order.
    static std::vector<Camera*> allCameras();

    // Screen::width() / Screen::height().
    float aspect() const;
    int pixelWidth() const;
    int pixelHeight() const;

    // Screen pixels (x, y) and a distance z in front of the camera -> world.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    // World -> screen pixels (x, y) and the distance z in front of the camera.
    // A camera whose orthographicSize is not positive maps every point to
    // the screen centre.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    // Viewport coordinates: (0, 0) lower-left, (1, 1) upper-right.
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;

    // Serialised fields.
    float orthographicSize = 5.0f;  // "orthographicSize": half the view height in world units
    float depth = 0.0f;             // "depth": drawing order among cameras (lower first)
};

}  // namespace gs
