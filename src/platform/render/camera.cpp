/*
 * Keeps a list of the live cameras and converts points between world, viewport and screen space.
 * The point conversions work directly from orthographicSize and the node's position and rotation,
 * while the matrices serve drawing and also cover perspective. Constructor and destructor maintain
 * the list that main and allCameras search.
 */
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"

namespace gs {

namespace {
// Every live camera in creation order (main thread only).
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}

bool Usable(const Camera* c) { return c->isActiveAndEnabled(); }
}  // namespace

Camera::Camera() { Cameras().push_back(this); }

Camera::~Camera() {
    auto& v = Cameras();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

Camera* Camera::main() {
    // Remembers the fallback during the same pass; a tagged camera found later still wins.
    Camera* first = nullptr;
    for (Camera* c : Cameras()) {
        if (!Usable(c)) continue;
        if (c->node()->CompareTag("MainCamera")) return c;
        if (!first) first = c;
    }
    return first;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Cameras())
        if (Usable(c)) out.push_back(c);
    return out;
}

int Camera::pixelWidth() const {
    const Texture2D* t = targetTexture.Get();
    return t ? t->GetWidth() : Screen::width();
}
int Camera::pixelHeight() const {
    const Texture2D* t = targetTexture.Get();
    return t ? t->GetHeight() : Screen::height();
}

float Camera::aspect() const {
    int h = pixelHeight();
    return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Vector3 Camera::ScreenToViewportPoint(Vector3 screen) const {
    float w = static_cast<float>(std::max(1, pixelWidth()));
    float h = static_cast<float>(std::max(1, pixelHeight()));
    return {screen.x / w, screen.y / h, screen.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const {
    return {viewport.x * static_cast<float>(pixelWidth()), viewport.y * static_cast<float>(pixelHeight()),
            viewport.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    Vector3 vp = ScreenToViewportPoint(screen);
    float halfH = orthographicSize;
    float halfW = orthographicSize * aspect();
    // Viewport 0..1 becomes -1..1 and is scaled to the half extents: with orthographicSize 5 and
    // aspect 2, viewport (0.75, 0.5) gives local (5, 0).
    Vector3 local((vp.x * 2.0f - 1.0f) * halfW, (vp.y * 2.0f - 1.0f) * halfH, screen.z);
    const SceneNode* n = node();
    if (!n) return local;
    return n->position() + n->rotation().Rotate(local);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    Vector3 local = world;
    if (const SceneNode* n = node()) local = n->rotation().Inverse().Rotate(world - n->position());
    float halfH = orthographicSize;
    float halfW = orthographicSize * aspect();
    // Written as a negation so that NaN is caught too; both values are divisors below.
    if (!(halfH > 0) || !(halfW > 0)) return ViewportToScreenPoint({0.5f, 0.5f, local.z});
    Vector3 vp((local.x / halfW + 1.0f) * 0.5f, (local.y / halfH + 1.0f) * 0.5f, local.z);
    return ViewportToScreenPoint(vp);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    Matrix4x4 r;
    const SceneNode* n = node();
    if (!n) return r;
    Quaternion inv = n->rotation().Inverse();
    // The world axes seen from the camera form the columns. The translation is the negated
    // position turned by the same inverse, so the camera's own position maps to the origin.
    Vector3 cx = inv.Rotate({1, 0, 0}), cy = inv.Rotate({0, 1, 0}), cz = inv.Rotate({0, 0, 1});
    Vector3 t = inv.Rotate(n->position() * -1.0f);
    r.at(0, 0) = cx.x, r.at(1, 0) = cx.y, r.at(2, 0) = cx.z;
    r.at(0, 1) = cy.x, r.at(1, 1) = cy.y, r.at(2, 1) = cy.z;
    r.at(0, 2) = cz.x, r.at(1, 2) = cz.y, r.at(2, 2) = cz.z;
    r.at(0, 3) = t.x, r.at(1, 3) = t.y, r.at(2, 3) = t.z;
    return r;
}

Matrix4x4 Camera::projectionMatrix() const {
    Matrix4x4 p;
    float n = nearClipPlane, f = farClipPlane;
    // Equal or swapped clip planes get a far plane just past the near one, as the terms below
    // divide by f - n.
    if (!(f > n)) f = n + 1e-3f;
    Rect px = pixelRect();
    // Taken from the viewport, not the whole target, so a half-width viewport on 1920 x 1080 uses
    // 960 / 1080 and the picture is not stretched.
    float aspectRatio = px.height > 0 ? px.width / px.height : aspect();
    if (orthographic) {
        float halfH = orthographicSize > 0 ? orthographicSize : 1e-6f;
        float halfW = halfH * aspectRatio;
        p.at(0, 0) = 1.0f / halfW;
        p.at(1, 1) = 1.0f / halfH;
        // Maps near to -1 and far to 1: with n = 1 and f = 3, z is scaled by 1 and shifted by -2.
        p.at(2, 2) = 2.0f / (f - n);
        p.at(2, 3) = -(f + n) / (f - n);
    } else {
        float cot = 1.0f / std::tan(fieldOfView * 0.5f * 0.017453292f);
        p.at(0, 0) = cot / aspectRatio;
        p.at(1, 1) = cot;
        p.at(2, 2) = (f + n) / (f - n);
        p.at(2, 3) = -2.0f * f * n / (f - n);
        // w becomes the camera-space z, which is positive in front, so the divide shrinks distant
        // things.
        p.at(3, 2) = 1.0f;
        p.at(3, 3) = 0.0f;
    }
    return p;
}

Rect Camera::pixelRect() const {
    float w = static_cast<float>(pixelWidth()), h = static_cast<float>(pixelHeight());
    // Each edge is clamped by itself, so an overhanging rectangle is cut, not moved: x = -0.25
    // with width 0.5 leaves 0 to 0.25.
    float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
    float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
    return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

}  // namespace gs
