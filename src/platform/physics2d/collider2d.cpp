/*
 * Ties colliders to the physics world and works out their shapes in world space. A collider is
 * added to the world on construction and removed on destruction, while disabling it ends its
 * contacts. Shapes are computed afresh from the node's transform on each query, so the overlap
 * tests follow the current position, rotation and scale.
 */
#include "platform/physics2d/collider2d.h"

#include <algorithm>
#include <cmath>

#include "platform/physics2d/physics_world.h"

namespace gs {

using physics2d_detail::World;

Collider2D::Collider2D() {
    if (World* w = World::Get(true)) w->Add(this);
}

Collider2D::~Collider2D() {
    if (World* w = World::Get(false)) w->Remove(this);
}

void Collider2D::OnEnable() { m_simulated = true; }

void Collider2D::OnDisable() {
    // Contacts are ended once per enable; a repeated disable does nothing.
    if (!m_simulated) return;
    m_simulated = false;
    World* w = World::Get(false);
    if (!w) return;
    // A collider being destroyed is no longer among its node's components
    // by the time its disable hook runs.
    bool destroyed = true;
    if (SceneNode* n = node())
        for (Collider2D* c : n->GetComponents<Collider2D>())
            if (c == this) destroyed = false;
    w->EndContacts(this, destroyed);
}

Collider2D::Frame Collider2D::WorldFrame() const {
    Frame f;
    const SceneNode* n = node();
    if (!n) {
        f.center = offset;
        f.scale = {1, 1};
        return f;
    }
    Vector3 p = n->position();
    Vector3 s = n->lossyScale();
    f.scale = {s.x, s.y};
    f.angle = n->rotation().EulerAngles().z;
    // An empty box built only for its rotated axes. The offset is scaled first, then turned along
    // them: offset (1, 0) at scale 2 on an unrotated node at (5, 0) lands at (7, 0).
    Shape2D axes = Shape2D::Box({0, 0}, {0, 0}, f.angle);
    Vector2 o(offset.x * s.x, offset.y * s.y);
    f.center = Vector2(p.x, p.y) + axes.axisX * o.x + axes.axisY * o.y;
    return f;
}

bool Collider2D::OverlapPoint(Vector2 worldPoint) const {
    if (!isActiveAndEnabled()) return false;
    return ShapeContainsPoint(WorldShape(), worldPoint);
}

bool Collider2D::Overlaps(const Collider2D& other) const {
    if (!isActiveAndEnabled() || !other.isActiveAndEnabled()) return false;
    return ShapesOverlap(WorldShape(), other.WorldShape());
}

Shape2D BoxCollider2D::WorldShape() const {
    Frame f = WorldFrame();
    // Box takes half extents: width 2 at scale 3 gives 3.
    return Shape2D::Box(f.center, {size.x * f.scale.x * 0.5f, size.y * f.scale.y * 0.5f}, f.angle);
}

Shape2D CircleCollider2D::WorldShape() const {
    Frame f = WorldFrame();
    // The larger axis wins so the shape stays a circle: radius 1 at scale (-3, 2) becomes 3.
    float scale = std::max(std::fabs(f.scale.x), std::fabs(f.scale.y));
    return Shape2D::Circle(f.center, radius * scale);
}

}  // namespace gs
