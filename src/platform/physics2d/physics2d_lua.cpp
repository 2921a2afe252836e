// Lua registration of the 2D colliders and point queries (Engine module).
#include "platform/physics2d/physics2d_lua.h"

#include "platform/lua/lua_state.h"
#include "platform/physics2d/collider2d.h"
#include "platform/physics2d/physics2d.h"

namespace gs {

void RegisterPhysics2DLua(lua::LuaState& state) {
    lua::Module engine = state.ModuleNamed("Engine");

    // Registered first, because the box and circle classes below name Collider2D as their base.
    engine.Class<Collider2D, Component>("Collider2D")
        .Field<&Collider2D::isTrigger>("isTrigger")
        .Field<&Collider2D::offset>("offset")
        .Method<&Collider2D::OverlapPoint>("OverlapPoint", {"worldPoint"});

    // Just the shape's own field is bound here; isTrigger, offset and OverlapPoint belong to the
    // base class.
    engine.Class<BoxCollider2D, Collider2D>("BoxCollider2D").Field<&BoxCollider2D::size>("size");

    engine.Class<CircleCollider2D, Collider2D>("CircleCollider2D").Field<&CircleCollider2D::radius>("radius");

    // The queries are bound as static functions, so scripts need no Physics2D instance.
    engine.Class<Physics2D>("Physics2D")
        .Static<&Physics2D::OverlapPoint>("OverlapPoint", {"point"})
        .Static<&Physics2D::OverlapPointAll>("OverlapPointAll", {"point"});
}

}  // namespace gs
