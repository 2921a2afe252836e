#include "platform/render/camera.h"

#include <algorithm>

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

int Camera::pixelWidth() const { return Screen::width(); }
int Camera::pixelHeight() const { return Screen::height(); }

float Camera::aspect() const {
    int h = Screen::height();
    return h > 0 ? static_cast<float>(Screen::width()) / static_cast<float>(h) : 1.0f;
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
    if (!(halfH > 0) || !(halfW > 0)) return ViewportToScreenPoint({0.5f, 0.5f, local.z});
    Vector3 vp((local.x / halfW + 1.0f) * 0.5f, (local.y / halfH + 1.0f) * 0.5f, local.z);
    return ViewportToScreenPoint(vp);
}

}  // namespace gs
