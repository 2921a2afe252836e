/*
 * Describes the two concrete collider types to the component registry, tying each serialised field
 * name to a member pointer.
 */
#include "platform/physics2d/physics2d_components.h"

#include "platform/physics2d/collider2d.h"
#include "platform/scene/component_registry.h"

namespace gs {

namespace {
// A base-class member as a member of the derived type the registry builds.
template <class Derived, class V, class Base>
V Derived::*Member(V Base::*m) {
    // Needed because even &BoxCollider2D::offset has the type Vector2 Collider2D::*, after the
    // class that declares the member; the cast names the derived class instead.
    return static_cast<V Derived::*>(m);
}
}  // namespace

void RegisterPhysics2DComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<BoxCollider2D>("BoxCollider2D")
        .Field("isTrigger", Member<BoxCollider2D>(&Collider2D::isTrigger))
        .Field("offset", Member<BoxCollider2D>(&Collider2D::offset))
        .Field("size", &BoxCollider2D::size);
    registry.Register<CircleCollider2D>("CircleCollider2D")
        .Field("isTrigger", Member<CircleCollider2D>(&Collider2D::isTrigger))
        .Field("offset", Member<CircleCollider2D>(&Collider2D::offset))
        .Field("radius", &CircleCollider2D::radius);
}

}  // namespace gs
