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
#include "platform/bundle/assets.h"
#include "platform/core/scene_node.h"
#include "platform/render/matrix.h"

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

    // What the camera clears its viewport to before drawing.
    enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

    // World -> camera space: x right, y up, z forward (the distance in front).
    Matrix4x4 worldToCameraMatrix() const;
    // Camera space -> GL clip space, for this camera's projection, aspect
    // and clip planes.
    Matrix4x4 projectionMatrix() const;
    Matrix4x4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }
    // The viewport in screen pixels (rect times the screen size).
    Rect pixelRect() const;
    // Whether the camera draws objects on `layer` (0..31).
    bool SeesLayer(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1; }

    // Serialised fields.
    float orthographicSize = 5.0f;  // "orthographicSize": half the view height in world units
    float depth = 0.0f;             // "depth": drawing order among cameras (lower first)
    bool orthographic = true;       // "orthographic": else perspective with fieldOfView
    float fieldOfView = 60.0f;      // "fieldOfView": vertical, in degrees
    float nearClipPlane = 0.3f;     // "nearClipPlane"
    float farClipPlane = 1000.0f;   // "farClipPlane"
    ClearFlags clearFlags = ClearFlags::SolidColor;            // "clearFlags"
    Color backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};  // "backgroundColor"
    Rect rect{0, 0, 1, 1};          // "rect": viewport in viewport coordinates
    int cullingMask = -1;           // "cullingMask": one bit per layer, all by default
    // A render texture (Texture2D::isRenderTarget) the camera draws into
    // instead of the screen; pixelWidth and pixelHeight are then its size.
    Handle<Texture2D> targetTexture;
};

}  // namespace gs
