/*
 * Checks pairwise collider overlap and point queries against tables whose distances can be worked
 * out by hand. Small builder functions describe a collider as plain data, and the fixture's Make
 * turns a description into a live node with one collider. The table tests destroy their nodes
 * after every row, so rows do not meet each other's colliders. The later tests keep several
 * colliders alive to check scene-wide queries, prefab loading and cloning.
 */
#include <gtest/gtest.h>

#include "platform/physics2d/collider2d.h"
#include "platform/physics2d/physics2d.h"
#include "platform/physics2d/physics2d_components.h"
#include "platform/scene/scene_data.h"
#include "test_support.h"

namespace gs {
namespace {

// One collider on its own node.
struct Spec {
    // Decides which of size and radius Make copies to the collider; the other one is ignored.
    enum Kind { Box, Circle } kind = Box;
    Vector2 pos;
    float rotZ = 0;
    Vector2 scale{1, 1};
    Vector2 offset;
    Vector2 size{1, 1};  // box
    float radius = 0.5f;  // circle
    // Left at (1, 1), the collider's node gets no parent at all.
    Vector2 parentScale{1, 1};
};

Spec Box(Vector2 pos, Vector2 size = {1, 1}, float rotZ = 0) {
    Spec s;
    s.pos = pos;
    s.size = size;
    s.rotZ = rotZ;
    return s;
}
Spec Circle(Vector2 pos, float radius = 0.5f) {
    Spec s;
    s.kind = Spec::Circle;
    s.pos = pos;
    s.radius = radius;
    return s;
}
// Takes the Spec by value and returns the changed copy, so modifiers nest, as in
// Offset(Scaled(Circle(...), ...), ...).
Spec Scaled(Spec s, Vector2 scale) {
    s.scale = scale;
    return s;
}
Spec Offset(Spec s, Vector2 offset) {
    s.offset = offset;
    return s;
}
Spec UnderScaledParent(Spec s, Vector2 parentScale) {
    s.parentScale = parentScale;
    return s;
}

class ColliderTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Puts a parent above the node only when parentScale differs from (1, 1). The collider's node
    // is then not the root, which is why the table tests destroy node()->root().
    Collider2D* Make(const Spec& s, const char* name = "C") {
        SceneNode* parent = nullptr;
        if (s.parentScale.x != 1 || s.parentScale.y != 1) {
            parent = SceneNode::Create("Parent");
            parent->SetLocalScale({s.parentScale.x, s.parentScale.y, 1});
        }
        SceneNode* n = SceneNode::Create(name, parent);
        n->SetPosition({s.pos.x, s.pos.y, 0});
        n->SetLocalEulerAngles({0, 0, s.rotZ});
        n->SetLocalScale({s.scale.x, s.scale.y, 1});
        Collider2D* c;
        if (s.kind == Spec::Box) {
            auto* b = n->AddComponent<BoxCollider2D>();
            b->size = s.size;
            c = b;
        } else {
            auto* cc = n->AddComponent<CircleCollider2D>();
            cc->radius = s.radius;
            c = cc;
        }
        c->offset = s.offset;
        return c;
    }
};

TEST_F(ColliderTest, ShapesOverlapTable) {
    struct Case {
        const char* what;
        Spec a, b;
        bool overlap;
    };
    // A box turned by 45 degrees reaches 0.707 along x, so with the other's 0.5 the limit is
    // 1.207: 1.2 touches and 1.25 does not. A circle of radius 0.5 at (1.4, 1.4) is 0.566 from the
    // corner (1, 1), at (1.3, 1.3) only 0.424. Scaled by (1, 4), a circle grows to 0.5 * 4 = 2 and
    // reaches another one up to 2.5 away. An offset of 1 under scale 2 becomes 2, and 2 + 1 + 0.5
    // = 3.5 covers 3.4.
    const Case cases[] = {
        {"boxes apart", Box({0, 0}), Box({1.1f, 0}), false},
        {"boxes overlapping", Box({0, 0}), Box({0.9f, 0}), true},
        {"boxes touching edges", Box({0, 0}), Box({1, 0}), true},
        {"box inside box", Box({0, 0}, {4, 4}), Box({0.5f, -0.5f}), true},
        {"rotated box reaching with its corner", Box({0, 0}), Box({1.2f, 0}, {1, 1}, 45), true},
        {"rotated box just out of reach", Box({0, 0}), Box({1.25f, 0}, {1, 1}, 45), false},
        // Their bounding boxes overlap; a separating axis of the rotated one does not.
        {"rotated boxes separated on a rotated axis", Box({0, 0}), Box({1, 1}, {1, 1}, 45), false},
        {"thin bars crossing", Box({0, 0}, {4, 0.2f}), Box({0, 0}, {4, 0.2f}, 90), true},
        {"rotated bar reaches down", Box({0, 0}, {4, 0.2f}), Box({0, 1.5f}, {4, 0.2f}, 90), true},
        {"circles apart", Circle({0, 0}), Circle({1.01f, 0}), false},
        {"circles overlapping", Circle({0, 0}), Circle({0.99f, 0}), true},
        {"circles diagonal", Circle({0, 0}, 1), Circle({1.4f, 1.4f}, 1), true},
        {"circle beside box edge", Box({0, 0}, {2, 2}), Circle({1.4f, 0}), true},
        {"circle off a box corner", Box({0, 0}, {2, 2}), Circle({1.4f, 1.4f}), false},
        {"circle on a box corner", Box({0, 0}, {2, 2}), Circle({1.3f, 1.3f}), true},
        {"circle inside box", Box({0, 0}, {2, 2}), Circle({0.2f, 0.1f}, 0.1f), true},
        {"circle beside an upright bar", Box({0, 0}, {4, 0.2f}, 90), Circle({0, 1.8f}), true},
        {"circle where the bar would be unrotated", Box({0, 0}, {4, 0.2f}, 90), Circle({1.5f, 0}), false},
        {"scaled box reaches", Scaled(Box({0, 0}), {3, 1}), Box({1.8f, 0}), true},
        {"scale on the other axis does not", Scaled(Box({0, 0}), {1, 3}), Box({1.8f, 0}), false},
        {"negative scale keeps the size", Scaled(Box({0, 0}), {-3, 1}), Box({1.8f, 0}), true},
        {"parent scale counts", UnderScaledParent(Box({0, 0}), {3, 1}), Box({1.8f, 0}), true},
        {"circle scaled by the larger axis", Scaled(Circle({0, 0}), {1, 4}), Circle({2.4f, 0}), true},
        {"circle scale bound", Scaled(Circle({0, 0}), {1, 4}), Circle({2.6f, 0}), false},
        {"offset moves the box", Offset(Box({0, 0}), {2, 0}), Box({2.9f, 0}), true},
        {"offset leaves the node", Offset(Box({0, 0}), {2, 0}), Box({0, 0}), false},
        {"offset turns with the node", Offset(Box({0, 0}, {1, 1}, 90), {2, 0}), Box({0, 2.9f}), true},
        {"offset turned away", Offset(Box({0, 0}, {1, 1}, 90), {2, 0}), Box({2.9f, 0}), false},
        {"offset is scaled", Offset(Scaled(Circle({0, 0}), {2, 2}), {1, 0}), Circle({3.4f, 0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Collider2D* a = Make(c.a, "A");
        Collider2D* b = Make(c.b, "B");
        // Asked from both sides, because the answer must not depend on which shape is the caller
        // in a mixed box and circle pair.
        EXPECT_EQ(a->Overlaps(*b), c.overlap);
        EXPECT_EQ(b->Overlaps(*a), c.overlap);
        for (Collider2D* x : {a, b}) Object::DestroyImmediate(x->node()->root());
    }
}

TEST_F(ColliderTest, OverlapPointTable) {
    struct Case {
        const char* what;
        Spec s;
        Vector2 point;
        bool inside;
    };
    // The 2x2 box turned by 45 degrees has its tip at 1.414 on the x axis, so 1.3 is inside. (0.9,
    // 0.9) lies 1.273 out along the diagonal, where the turned side is only 1 away.
    const Case cases[] = {
        {"box centre", Box({5, 5}), {5, 5}, true},
        {"box edge counts", Box({0, 0}, {2, 2}), {1, 0.5f}, true},
        {"outside box", Box({0, 0}, {2, 2}), {1.01f, 0}, false},
        {"diamond tip", Box({0, 0}, {2, 2}, 45), {1.3f, 0}, true},
        {"diamond cut corner", Box({0, 0}, {2, 2}, 45), {0.9f, 0.9f}, false},
        {"circle", Circle({0, 0}, 1), {0.7f, 0.7f}, true},
        {"outside circle", Circle({0, 0}, 1), {0.75f, 0.75f}, false},
        {"scaled box", Scaled(Box({0, 0}), {4, 1}), {1.9f, 0}, true},
        {"offset circle", Offset(Circle({0, 0}), {3, 0}), {3.4f, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Collider2D* col = Make(c.s);
        EXPECT_EQ(col->OverlapPoint(c.point), c.inside);
        Object::DestroyImmediate(col->node()->root());
    }
}

TEST_F(ColliderTest, DisabledOrInactiveCollidersTouchNothing) {
    Collider2D* a = Make(Box({0, 0}));
    Collider2D* b = Make(Box({0.5f, 0}));
    ASSERT_TRUE(a->Overlaps(*b));
    a->SetEnabled(false);
    EXPECT_FALSE(a->Overlaps(*b));
    EXPECT_FALSE(a->OverlapPoint({0, 0}));
    // Only a covers x = -0.25, since b spans 0 to 1, so null means the disabled collider was
    // skipped.
    EXPECT_EQ(Physics2D::OverlapPoint({-0.25f, 0}), nullptr);
    a->SetEnabled(true);
    b->node()->SetActive(false);
    EXPECT_FALSE(b->OverlapPoint({0.5f, 0}));
    // The point is on a's right edge, which counts as inside, and at the centre of the deactivated
    // b.
    EXPECT_EQ(Physics2D::OverlapPoint({0.5f, 0}), a);
}

TEST_F(ColliderTest, TopmostIsTheLowestZThenTheLatestCreated) {
    Collider2D* a = Make(Box({0, 0}, {2, 2}), "A");
    Collider2D* b = Make(Box({0.5f, 0}, {2, 2}), "B");
    Collider2D* c = Make(Circle({0, 0}, 1), "C");
    Collider2D* far = Make(Box({0, 0}, {2, 2}), "Far");
    b->node()->SetPosition({0.5f, 0, -1});
    far->node()->SetPosition({0, 0, 5});
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), b);
    // z decides first: b at -1, then the two at 0 with the later c before a, then far at 5,
    // although far was created last.
    EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}), (std::vector<Collider2D*>{b, c, a, far}));
    b->SetEnabled(false);
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), c);
    Object::DestroyImmediate(c);
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), a);
    EXPECT_EQ(Physics2D::OverlapPoint({10, 10}), nullptr);
}

TEST_F(ColliderTest, PrefabFieldsAndClones) {
    // The JSON below names its components by type string, so they are registered before the prefab
    // is instantiated.
    RegisterPhysics2DComponents();
    const char* doc = R"({"root": {"name": "Coin", "scale": [2, 2, 1], "components": [
        {"type": "BoxCollider2D", "fields": {"isTrigger": true, "offset": [0.5, 0], "size": [1, 3]}},
        {"type": "CircleCollider2D", "fields": {"offset": [0, 1], "radius": 0.25}}]}})";
    scene::LoadOptions options;
    options.sourceName = "coin.prefab";
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(doc, "coin.prefab"), nullptr, options);
    auto* box = root->GetComponent<BoxCollider2D>();
    auto* circle = root->GetComponent<CircleCollider2D>();
    ASSERT_TRUE(box && circle);
    EXPECT_TRUE(box->isTrigger);
    EXPECT_EQ(box->offset, Vector2(0.5f, 0));
    EXPECT_EQ(box->size, Vector2(1, 3));
    // The circle's fields leave out isTrigger, so this checks the default.
    EXPECT_FALSE(circle->isTrigger);
    EXPECT_EQ(circle->offset, Vector2(0, 1));
    EXPECT_FLOAT_EQ(circle->radius, 0.25f);
    EXPECT_TRUE(box->OverlapPoint({1.9f, 2.9f}));  // centre (1, 0), half (1, 3)
    SceneNode* copy = root->Clone();
    copy->SetPosition({10, 0, 0});
    // The clone at x = 10 has its box centre at 11 and its right edge at 12. The root's scale of 2
    // has to survive the copy: unscaled, the edge would be at 11.
    EXPECT_TRUE(copy->GetComponent<BoxCollider2D>()->OverlapPoint({11.9f, 2.9f}));
    EXPECT_TRUE(copy->GetComponent<BoxCollider2D>()->isTrigger);
}

}  // namespace
}  // namespace gs
