// Colliders and point queries as scripts see them.
#include "lua2d_fixture.h"
#include "platform/physics2d/collider2d.h"
#include "platform/physics2d/physics2d_lua.h"

namespace gs {
namespace {

class Physics2DLuaTest : public test::Lua2DTest {
protected:
    // The base constructor has already created the state and registered the Engine module, so this
    // only adds the physics names before the state starts.
    Physics2DLuaTest() {
        RegisterPhysics2DLua(*lua);
        StartLua();
    }
};

TEST_F(Physics2DLuaTest, CollidersAndOverlapPoint) {
    SceneNode* a = SceneNode::Create("Box");
    auto* box = a->AddComponent<BoxCollider2D>();
    SceneNode* b = SceneNode::Create("Ball");
    b->SetPosition({0, 0, -1});
    auto* ball = b->AddComponent<CircleCollider2D>();
    // box and ball become Lua globals, so the separate chunks run by Num, Bool and ErrorOf below
    // can still reach them.
    Run(R"(
        box = Engine.SceneNode.Find('Box'):GetComponent('BoxCollider2D')
        ball = Engine.SceneNode.Find('Ball'):GetComponent('CircleCollider2D')
        box.isTrigger = true
        box.offset = Vector2.New(1, 0)
        box.size = Vector2.New(2, 4)
        ball.radius = 0.25
    )");
    EXPECT_TRUE(box->isTrigger);
    EXPECT_EQ(box->offset, Vector2(1, 0));
    EXPECT_EQ(box->size, Vector2(2, 4));
    EXPECT_FLOAT_EQ(ball->radius, 0.25f);
    EXPECT_EQ(Num("box.size.y"), 4);
    EXPECT_TRUE(Bool("box.isTrigger and not ball.isTrigger"));
    // Offset (1, 0) and size (2, 4) make the box span x from 0 to 2 and y from -2 to 2.
    EXPECT_TRUE(Bool("box:OverlapPoint(Vector2.New(1.9, 1.9))"));
    EXPECT_FALSE(Bool("box:OverlapPoint(Vector2.New(-0.1, 0))"));
    EXPECT_EQ(Str("box.node.name"), "Box");
    // The topmost is the ball (nearer along z); it arrives as its own class.
    EXPECT_TRUE(Bool("Engine.Physics2D.OverlapPoint(Vector2.New(0.1, 0)) == ball"));
    EXPECT_TRUE(Bool("Engine.Physics2D.OverlapPoint(Vector2.New(5, 5)) == nil"));
    EXPECT_EQ(Num("#Engine.Physics2D.OverlapPointAll(Vector2.New(0.1, 0))"), 2);
    // Lua lists start at 1, so [2] is the collider behind the ball.
    EXPECT_TRUE(Bool("Engine.Physics2D.OverlapPointAll(Vector2.New(0.1, 0))[2] == box"));
    EXPECT_NE(ErrorOf("box.radius = 1").find("radius"), std::string::npos);
    EXPECT_NE(ErrorOf("box:OverlapPoint(3)").find("Vector2 expected"), std::string::npos);
    Object::DestroyImmediate(a);
    // The Lua global outlives the native collider; reading through it must raise an error that
    // names the type.
    EXPECT_NE(ErrorOf("return box.size").find("destroyed BoxCollider2D"), std::string::npos);
}

}  // namespace
}  // namespace gs
