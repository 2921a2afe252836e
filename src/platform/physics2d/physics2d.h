#pragma once
// The 2D physics system: point queries and trigger contacts.
//
// One system per engine, installed when the first collider is created (a
// fixed-step hook) and gone with the engine.
//
// Trigger contacts. At every fixed step (after the FixedUpdate hooks) the
// system takes the colliders that are enabled on active nodes, in creation
// order, and tests every pair in which at least one is a trigger (two
// colliders of the same node never touch). For a pair that touches now:
// OnTriggerEnter2D on the first step it touches, OnTriggerStay2D on every
// later step while it still touches; when it no longer touches,
// OnTriggerExit2D on that step. Each notification goes to every component
// of both nodes (enabled or not, as the engine's messages do); each side
// receives the OTHER collider.
//
// Order within a step: first the exits, then the enters and stays. Each
// group runs in pair order: pairs sorted by the creation order of their
// earlier collider, then of the later one; inside a pair, the earlier
// collider's node first, its components in component order, then the later
// collider's node.
//
// A collider that is disabled, or whose node is deactivated, ends its
// contacts at once with OnTriggerExit2D to both sides; a collider that is
// destroyed ends them with OnTriggerExit2D to the other side only. These
// exits run inside the call that disabled, deactivated or destroyed it, in
// pair order. A notification handler may disable or destroy anything: a
// contact ended meanwhile gets no further enter or stay.
#include <vector>

#include "platform/core/math.h"
#include "platform/physics2d/collider2d.h"

namespace gs {

struct Physics2D {
    // The topmost collider (enabled, on an active node) containing the world
    // point: the one whose node has the lowest world z (nearest a camera
    // that looks along +z); among equal z the one created last. Null when
    // none.
    static Collider2D* OverlapPoint(Vector2 point);
    // Every collider containing the point, topmost first (same order).
    static std::vector<Collider2D*> OverlapPointAll(Vector2 point);
    // Contacts currently reported as touching (after their enter), for
    // tests and tools.
    static size_t ContactCount();
};

}  // namespace gs
