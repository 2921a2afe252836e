/*
 * Checks SpriteRenderer as scene data and as a source for the frame, without drawing a pixel.
 * Fields come from defaults, from a prefab and from a clone, and the sprite is held so that
 * destroying it reads as none. Enabled renderers on active nodes enter RendererLists by kind and
 * layer; Refresh then brings layers and the hierarchy order up to date, so the tests call it after
 * a change and before they read either. The last test sets the cached quad against a fresh
 * calculation after each kind of change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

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
    // Runs once, before the first test of the suite. The prefab below names its components by
    // string, so the types have to be registered before it is read.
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
    // Allocated here and given up through DestroyAsset below, not with delete. It has no texture,
    // which is enough as nothing here is drawn.
    auto* sprite = new Sprite("icon_01", Handle<Texture2D>(), SpriteRect{0, 0, 16, 16});
    const char* doc = R"({"root": {"name": "Button", "components": [
        {"type": "SpriteRenderer", "enabled": false, "fields": {
            "sprite": {"$asset": "UI/Atlas.png", "type": "Sprite", "sprite": "icon_01"},
            "color": [1, 0.5, 0.25, 0.75], "sortingOrder": 7, "flipX": true, "flipY": true}},
        {"type": "Camera", "fields": {"orthographicSize": 3.5, "depth": -1}}]}})";
    scene::LoadOptions options;
    options.sourceName = "button.prefab";
    // Turns a reference in the prefab into an object. It looks at the sprite name alone, and null
    // stands for an asset that was not found.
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

    // The clone points at the same sprite; the asset is not copied with the node.
    SceneNode* copy = root->Clone();
    EXPECT_EQ(copy->GetComponent<SpriteRenderer>()->GetSprite(), sprite);
    EXPECT_EQ(copy->GetComponent<SpriteRenderer>()->sortingOrder, 7);

    // One call has to clear the sprite for the original and the clone alike. Neither is told of
    // it; both find out when they are asked.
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
    // A camera, a texture and a visible sprite are all there, so the missing device cannot be put
    // down to an empty scene.
    SceneNode* cn = SceneNode::Create("Camera");
    cn->SetPosition({0, 0, -10});
    cn->AddComponent<Camera>();
    Texture2D texture(4, 4);
    Sprite sprite("s", Handle<Texture2D>(&texture), SpriteRect{0, 0, 4, 4});
    SceneNode::Create("S")->AddComponent<SpriteRenderer>()->SetSprite(&sprite);
    // Ticks with no RequestFrame before them, which is what keeps them from drawing.
    for (int i = 0; i < 3; ++i) Tick(1.0 / 60);
    EXPECT_EQ(GpuDevice::Existing(), nullptr);
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// Looks through every kind and layer, so it also finds a renderer in the wrong list. The checks on
// layers below therefore read the one list they mean.
bool Listed(const Renderer* r) {
    RendererLists& lists = RendererLists::Get();
    for (int kind = 0; kind < RendererLists::kKinds; ++kind)
        for (int layer = 0; layer < RendererLists::kLists; ++layer)
            for (const Renderer* x : lists.List(static_cast<RendererLists::Kind>(kind), layer))
                if (x == r) return true;
    return false;
}

// The frame draws from the renderer lists: a renderer is listed exactly
// while it is enabled on an active node, in the list of its node's layer.
TEST_F(SpriteRendererTest, ListedWhileEnabledOnAnActiveNode) {
    SceneNode* parent = SceneNode::Create("P");
    SceneNode* n = SceneNode::Create("S", parent);
    auto* r = n->AddComponent<SpriteRenderer>();
    EXPECT_TRUE(Listed(r));
    r->SetEnabled(false);
    EXPECT_FALSE(Listed(r));
    r->SetEnabled(true);
    // The renderer stays enabled and its own node is not touched; an inactive parent is enough to
    // take it off the lists.
    parent->SetActive(false);
    EXPECT_FALSE(Listed(r));
    parent->SetActive(true);
    EXPECT_TRUE(Listed(r));

    n->SetLayer(5);
    // The move to another layer's list is read after Refresh. The count must be exactly 1, which
    // also rules out a second entry.
    RendererLists::Get().Refresh();
    const auto& five = RendererLists::Get().List(RendererLists::kSprite, 5);
    EXPECT_EQ(std::count(five.begin(), five.end(), r), 1);
    // A renderer on such a layer is not dropped: it goes to the list for kUnseenLayer.
    n->SetLayer(40);  // no camera sees it
    RendererLists::Get().Refresh();
    const auto& unseen = RendererLists::Get().List(RendererLists::kSprite, RendererLists::kUnseenLayer);
    EXPECT_EQ(std::count(unseen.begin(), unseen.end(), r), 1);

    const size_t before = RendererLists::Get().Count();
    // Destroys the child with the parent, and its renderer leaves the lists at once, with no
    // Refresh.
    Object::DestroyImmediate(parent);
    EXPECT_EQ(RendererLists::Get().Count(), before - 1);
}

// Idle frames cost no walk of the scene: the hierarchy order is worked out
// again only when a renderer it did not order is listed or nodes are
// re-ordered; moving, disabling and enabling renderers again do not.
TEST_F(SpriteRendererTest, TheHierarchyOrderIsWalkedOnlyAfterReordering) {
    // Nodes without renderers, the ones a walk would visit for nothing.
    for (int i = 0; i < 1000; ++i) SceneNode::Create("idle");
    SceneNode* a = SceneNode::Create("A");
    auto* ra = a->AddComponent<SpriteRenderer>();
    auto* rb = SceneNode::Create("B")->AddComponent<SpriteRenderer>();
    RendererLists& lists = RendererLists::Get();
    // The first Refresh orders A and B; the walks counted from here on are those the steps cause.
    lists.Refresh();
    const uint64_t walks = lists.Walks();
    EXPECT_LT(RendererLists::OrderOf(ra), RendererLists::OrderOf(rb));
    struct Step {
        const char* what;
        std::function<void()> change;
        // True if the Refresh after the change has to walk the scene once more.
        bool walks;
    };
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"a move", [&] { a->SetPosition({1, 2, 3}); }, false},
        {"an idle node more", [] { SceneNode::Create("idle"); }, false},
        {"disabled and enabled again", [&] { ra->SetEnabled(false); ra->SetEnabled(true); }, false},
        {"a new renderer", [] { SceneNode::Create("C")->AddComponent<SpriteRenderer>(); }, true},
        {"a sibling order change", [&] { a->SetAsLastSibling(); }, true},
    };
    // The steps build on each other, so the expected count is carried along: one walk too many or
    // too few fails at the step that caused it.
    uint64_t expected = walks;
    for (const Step& s : steps) {
        s.change();
        lists.Refresh();
        if (s.walks) ++expected;
        EXPECT_EQ(lists.Walks(), expected) << s.what;
    }
    EXPECT_GT(RendererLists::OrderOf(ra), RendererLists::OrderOf(rb));  // A is last now
}

// The cached quad is the quad WorldQuad works out, and it follows every
// change that moves it: the node, an ancestor, a new parent, the sprite.
TEST_F(SpriteRendererTest, TheCachedQuadFollowsEveryChange) {
    Texture2D texture(64, 64);
    // The two sprites differ in size, so changing from one to the other must change the quad even
    // though the node stays where it is.
    Sprite wide("w", Handle<Texture2D>(&texture), SpriteRect{0, 0, 64, 32});
    Sprite tall("t", Handle<Texture2D>(&texture), SpriteRect{0, 0, 16, 48}, 0, 0);
    SceneNode* grand = SceneNode::Create("G");
    SceneNode* parent = SceneNode::Create("P", grand);
    SceneNode* other = SceneNode::Create("O");
    other->SetPosition({-4, 0, 0});
    auto* r = SceneNode::Create("S", parent)->AddComponent<SpriteRenderer>();
    r->SetSprite(&wide);
    // Applied in order to the same renderer. From the second on, each finds a quad already cached,
    // so a change that failed to drop it would leave the old corners.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"first use", [] {}},
        {"own position", [&] { r->node()->SetLocalPosition({0.5f, 0, 0}); }},
        {"parent rotation", [&] { parent->SetLocalEulerAngles({0, 0, 90}); }},
        {"grandparent scale", [&] { grand->SetLocalScale({2, 3, 1}); }},
        {"grandparent world position", [&] { grand->SetPosition({1, 1, 0}); }},
        {"new parent", [&] { r->node()->SetParent(other, false); }},
        {"other sprite", [&] { r->SetSprite(&tall); }},
        {"two moves in a row", [&] { other->SetLocalPosition({3, 0, 0}); other->SetLocalPosition({7, 1, 0}); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        const SpriteRenderer::WorldQuadCache* cached = r->CachedWorldQuad();
        ASSERT_NE(cached, nullptr) << what;
        Vector3 corners[4], origin;
        Vector2 uvs[4];
        // Works the quad out anew. The comparisons are exact, with no tolerance, as both ways must
        // end in the same floats.
        ASSERT_TRUE(r->WorldQuad(corners, uvs, &origin));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(cached->corners[k].x, corners[k].x) << what << " corner " << k;
            EXPECT_EQ(cached->corners[k].y, corners[k].y) << what << " corner " << k;
            EXPECT_EQ(cached->corners[k].z, corners[k].z) << what << " corner " << k;
        }
        EXPECT_EQ(cached->origin.x, origin.x) << what;
        EXPECT_EQ(cached->origin.y, origin.y) << what;
        EXPECT_EQ(r->bounds().center.x, cached->bounds.center.x) << what;
    }
    r->SetSprite(nullptr);
    // Without a sprite there is no quad, and the one cached before must not be handed out.
    EXPECT_EQ(r->CachedWorldQuad(), nullptr);
}

}  // namespace
}  // namespace gs
