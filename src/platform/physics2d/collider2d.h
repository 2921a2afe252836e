#pragma once
// 2D colliders: the shape a node occupies for trigger contacts and point
// queries (pointer hit tests). There are no rigid bodies and no collision
// response; colliders only report contacts.
//
// Geometry comes from the node's world transform at the moment of the
// query: the world position (x, y), the lossy scale (x, y) and the z
// rotation. The collider's `offset` is in the node's local space (scaled,
// then rotated). A box has `size` (scaled per axis); a circle has `radius`,
// scaled by the larger of |scale.x| and |scale.y|.
//
// Trigger contacts: see physics2d.h.
#include "platform/core/math.h"
#include "platform/core/scene_node.h"
#include "platform/physics2d/shape2d.h"

namespace gs {

class Collider2D : public Component {
public:
    Collider2D();
    ~Collider2D() override;
    const char* TypeName() const override { return "Collider2D"; }

    // The world-space shape from the node's current transform.
    virtual Shape2D WorldShape() const = 0;

    // True when this collider is enabled on an active node and its shape
    // contains the world point (edges included).
    bool OverlapPoint(Vector2 worldPoint) const;
    // True when both are enabled on active nodes and their shapes overlap
    // now (touching counts). Says nothing about trigger contacts.
    bool Overlaps(const Collider2D& other) const;

    // Serialised fields.
    bool isTrigger = false;  // "isTrigger"
    Vector2 offset;          // "offset": centre in the node's local space

    // Part of the contact search (enabled on an active node). Set by the
    // enable/disable hooks, which also end contacts.
    bool IsSimulated() const { return m_simulated; }
    // Creation order among colliders (smaller: created earlier).
    uint64_t creationOrder() const { return GetInstanceID(); }

protected:
    void OnEnable() final;
    void OnDisable() final;

    // Centre, axes and scale of the node's transform applied to `offset`.
    struct Frame {
        Vector2 center;   // world position of the offset point
        Vector2 scale;    // lossy scale (x, y)
        float angle = 0;  // degrees around z
    };
    Frame WorldFrame() const;

private:
    bool m_simulated = false;
};

class BoxCollider2D : public Collider2D {
public:
    const char* TypeName() const override { return "BoxCollider2D"; }
    Shape2D WorldShape() const override;

    Vector2 size{1, 1};  // "size": width and height in the node's local space
};

class CircleCollider2D : public Collider2D {
public:
    const char* TypeName() const override { return "CircleCollider2D"; }
    Shape2D WorldShape() const override;

    float radius = 0.5f;  // "radius" in the node's local space
};

}  // namespace gs
