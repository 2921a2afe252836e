// SpriteRenderer and Camera as scripts see them.
#include "lua2d_fixture.h"
#include "platform/bundle/assets.h"
#include "platform/render/camera.h"
#include "platform/render/render_lua.h"
#include "platform/render/sprite_renderer.h"
#include "test_support.h"

namespace gs {
namespace {

class RenderLuaTest : public test::Lua2DTest {
protected:
    RenderLuaTest() {
        RegisterRenderLua(*lua);
        StartLua();
    }
    // The aspect is 800 / 600 = 4 / 3, which the camera conversions below depend on. The guard
    // puts the previous size back when the fixture is destroyed.
    test::ScreenSize screen{800, 600};
};

TEST_F(RenderLuaTest, SpriteRendererFields) {
    SceneNode* n = SceneNode::Create("Hero");
    auto* r = n->AddComponent<SpriteRenderer>();
    Sprite sprite("hero_idle", Handle<Texture2D>(), SpriteRect{0, 0, 8, 8});
    sprite.SetName("hero_idle");
    r->SetSprite(&sprite);
    Run(R"(
        r = Engine.SceneNode.Find('Hero'):GetComponent('SpriteRenderer')
        r.color = Color.New(1, 0, 0, 0.5)
        r.sortingOrder = 4
        r.flipX = true
        r.flipY = false
    )");
    EXPECT_EQ(r->color, Color(1, 0, 0, 0.5f));
    EXPECT_EQ(r->sortingOrder, 4);
    EXPECT_TRUE(r->flipX);
    EXPECT_EQ(Num("r.color.a"), 0.5);
    EXPECT_EQ(Str("r.sprite.name"), "hero_idle");
    EXPECT_TRUE(Bool("r.node == Engine.SceneNode.Find('Hero')"));
    // A value of the wrong type raises an error that names both types, while nil is accepted on
    // the next line and clears the sprite.
    EXPECT_NE(ErrorOf("r.sprite = r.node").find("Sprite expected, got SceneNode"), std::string::npos);
    Run("r.sprite = nil");
    EXPECT_EQ(r->GetSprite(), nullptr);
    EXPECT_NE(ErrorOf("r.sortingOrder = 'top'").find("number expected"), std::string::npos);
    // The script global r still refers to the component after this, so the read below has to raise
    // a script error that says the object is gone.
    Object::DestroyImmediate(r);
    EXPECT_NE(ErrorOf("return r.color").find("destroyed SpriteRenderer"), std::string::npos);
}

TEST_F(RenderLuaTest, CameraMainAndConversions) {
    EXPECT_TRUE(Bool("Engine.Camera.main == nil"));
    SceneNode* n = SceneNode::Create("Cam");
    n->SetTag("MainCamera");
    n->SetPosition({1, 2, -10});
    n->AddComponent<Camera>();
    Run(R"(
        cam = Engine.Camera.main
        cam.orthographicSize = 3
        w = cam:ScreenToWorldPoint(Vector3.New(800, 600, 10))
        s = cam:WorldToScreenPoint(Vector3.New(1, 2, 0))
    )");
    EXPECT_FLOAT_EQ(n->GetComponent<Camera>()->orthographicSize, 3.0f);
    // Half the view height is 3, so half the width is 3 * 800 / 600 = 4. The top-right screen
    // corner is therefore (4, 3) away from the camera at (1, 2), and a depth of 10 from z = -10
    // lands on z = 0.
    EXPECT_NEAR(Num("w.x"), 1 + 4.0, 1e-4);
    EXPECT_NEAR(Num("w.y"), 2 + 3.0, 1e-4);
    EXPECT_NEAR(Num("w.z"), 0.0, 1e-4);
    EXPECT_NEAR(Num("s.x"), 400, 1e-3);
    EXPECT_NEAR(Num("s.y"), 300, 1e-3);
    EXPECT_NEAR(Num("s.z"), 10, 1e-4);
    EXPECT_TRUE(Bool("cam.node.name == 'Cam'"));
    EXPECT_NE(ErrorOf("cam:ScreenToWorldPoint(Vector2.New(1, 2))").find("Vector3 expected"), std::string::npos);
}

}  // namespace
}  // namespace gs
