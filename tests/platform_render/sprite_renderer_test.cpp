/*
 * Checks SpriteRenderer without drawing: its default values, its fields as loaded from a prefab,
 * and that plain frames make no GPU device. The prefab test takes one sprite through a whole
 * chain: JSON text is parsed, a resolver callback turns the asset reference into the sprite, the
 * tree is instantiated and then cloned, and finally the sprite is destroyed under both renderers.
 * Component types are registered once for the suite, before any prefab is instantiated.
 */
#include <gtest/gtest.h>

#include "platform/bundle/assets.h"
#include "platform/render/camera.h"
#include "platform/render/gpu_device.h"
#include "platform/render/render_components.h"
#include "platform/render/sprite_renderer.h"
#include "platform/scene/scene_data.h"
#include "test_support.h"

namespace gs {
namespace {

class SpriteRendererTest : public ::testing::Test, public test::EngineFixture {
protected:
    static void SetUpTestSuite() { RegisterRenderComponents(); }
};

TEST_F(SpriteRendererTest, DefaultsAreAnUntintedUnflippedEmptySprite) {
    auto* r = SceneNode::Create("S")->AddComponent<SpriteRenderer>();
    EXPECT_EQ(r->GetSprite(), nullptr);
    EXPECT_EQ(r->color, Color(1, 1, 1, 1));
    EXPECT_EQ(r->sortingOrder, 0);
    EXPECT_FALSE(r->flipX);
    EXPECT_FALSE(r->flipY);
    EXPECT_TRUE(r->enabled());
}

TEST_F(SpriteRendererTest, PrefabFieldsAndADestroyedSpriteReadingAsNone) {
    auto* sprite = new Sprite("icon_01", Handle<Texture2D>(), SpriteRect{0, 0, 16, 16});
    const char* doc = R"({"root": {"name": "Button", "components": [
        {"type": "SpriteRenderer", "enabled": false, "fields": {
            "sprite": {"$asset": "UI/Atlas.png", "type": "Sprite", "sprite": "icon_01"},
            "color": [1, 0.5, 0.25, 0.75], "sortingOrder": 7, "flipX": true, "flipY": true}},
        {"type": "Camera", "fields": {"orthographicSize": 3.5, "depth": -1}}]}})";
    scene::LoadOptions options;
    options.sourceName = "button.prefab";
    // Maps the asset reference to a live object by its sprite name; another name yields null. The
    // pointer is captured by value, so the callback is usable as long as the sprite lives.
    options.resolveAsset = [sprite](const scene::AssetRef& ref) -> Object* {
        return ref.sprite == "icon_01" ? sprite : nullptr;
    };
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(doc, "button.prefab"), nullptr, options);
    auto* r = root->GetComponent<SpriteRenderer>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetSprite(), sprite);
    EXPECT_EQ(r->color, Color(1, 0.5f, 0.25f, 0.75f));
    EXPECT_EQ(r->sortingOrder, 7);
    EXPECT_TRUE(r->flipX);
    EXPECT_TRUE(r->flipY);
    EXPECT_FALSE(r->enabled());
    auto* cam = root->GetComponent<Camera>();
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 3.5f);
    EXPECT_FLOAT_EQ(cam->depth, -1.0f);

    // Cloned while the sprite is still alive: the copy refers to the same sprite, not a duplicate,
    // so destroying it once has to clear both renderers.
    SceneNode* copy = root->Clone();
    EXPECT_EQ(copy->GetComponent<SpriteRenderer>()->GetSprite(), sprite);
    EXPECT_EQ(copy->GetComponent<SpriteRenderer>()->sortingOrder, 7);

    DestroyAsset(sprite);
    EXPECT_EQ(r->GetSprite(), nullptr);
    EXPECT_EQ(copy->GetComponent<SpriteRenderer>()->GetSprite(), nullptr);
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// Frames of a scene with a camera and sprites draw nothing unless something
// asks for pixels: no GL context is made.
TEST_F(SpriteRendererTest, NoGpuDeviceWhenNothingNeedsPixels) {
    SceneNode* cn = SceneNode::Create("Camera");
    cn->SetPosition({0, 0, -10});
    cn->AddComponent<Camera>();
    Texture2D texture(4, 4);
    Sprite sprite("s", Handle<Texture2D>(&texture), SpriteRect{0, 0, 4, 4});
    SceneNode::Create("S")->AddComponent<SpriteRenderer>()->SetSprite(&sprite);
    for (int i = 0; i < 3; ++i) Tick(1.0 / 60);
    // Existing reports the device without making one; ticking alone, with no frame requested or
    // read back, must not create it.
    EXPECT_EQ(GpuDevice::Existing(), nullptr);
}

}  // namespace
}  // namespace gs
