// UIUtils: node helpers, UI coordinates, resampling and rotation pixel by
// pixel, the shared grey material, render textures for raw images and
// screen capture (real pixels, headless GL ES).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"
#include "platform/render/render_texture.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/texture_png.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_raw_image.h"
#include "platform/ui/ui_rect.h"
#include "test_support.h"
#include "util/log_utils.h"
#include "util/ui_utils.h"

namespace gs {
namespace {

// Fixes the screen at 200 x 100 for the coordinate and pixel tests, so its centre is (100, 50),
// and gives them small builders for textures and nodes.
class UIUtilsTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The size is saved by the member initialisers, before the body changes it. The screen is
    // shared state, so later tests would otherwise inherit 200 x 100.
    UIUtilsTest() : w(Screen::width()), h(Screen::height()) {
        Screen::SetResolution(200, 100);
        RegisterUiComponents();
    }
    // The engine is destroyed here rather than by the base class, so the old size is restored
    // after it has gone.
    ~UIUtilsTest() override {
        engine.reset();
        Screen::SetResolution(w, h);
    }
    // A texture whose texel (x, y) is (r(x, y), g(x, y), 7, 255).
    template <class R, class G>
    static std::unique_ptr<Texture2D> Pattern(int tw, int th, R r, G g) {
        // Results of the two functions are cut to 8 bits, so callers keep them within 0 to 255.
        // The constant blue of 7 shows that a channel nobody varies also passes through unchanged.
        auto t = std::make_unique<Texture2D>(tw, th);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                t->SetPixel(x, y, {static_cast<uint8_t>(r(x, y)), static_cast<uint8_t>(g(x, y)), 7, 255});
        t->Apply();
        return t;
    }
    // Creates a node with a UiRect of the given size and position. A null parent gives a root
    // node.
    SceneNode* UiNode(const char* name, SceneNode* parent, Vector2 pos, Vector2 size) {
        SceneNode* n = SceneNode::Create(name, parent);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetSizeDelta(size);
        r->SetAnchoredPosition(pos);
        return n;
    }
    int w, h;
};

// ------------------------------------------------------------------ nodes

class Recorder : public Component {
public:
    const char* TypeName() const override { return "Recorder"; }
    // Writes the node's name at the moment of destruction, which turns the order of destruction
    // into a list. The pointer is used unchecked, so log must be set before the node goes.
    void OnDestroy() override { log->push_back(node()->GetName()); }
    // Borrowed, not owned: the vector has to outlive the node.
    std::vector<std::string>* log = nullptr;
};

// Runs a function in its next update (inside a frame).
class InFrame : public Component {
public:
    const char* TypeName() const override { return "InFrame"; }
    void Update() override {
        // The function is taken out of the member before it is called, so it runs once and later
        // updates find nothing to do.
        if (fn) std::exchange(fn, nullptr)();
    }
    std::function<void()> fn;
};

TEST_F(UIUtilsTest, CreateSceneItemKeepsLocalValuesUnderAMovedParent) {
    SceneNode* parent = SceneNode::Create("Parent");
    parent->SetPosition({10, 20, 0});
    parent->SetLocalScale({2, 2, 2});
    // The position and angles are local. The parent at x = 10 with scale 2 puts local x = 1 at
    // world 10 + 2 * 1 = 12. Keeping world values instead would have left the node at 1.
    SceneNode* n = UIUtils::CreateSceneItem(parent, std::string("Child"), {1, 2, 3}, {0, 0, 90});
    EXPECT_EQ(n->GetName(), "Child");
    EXPECT_EQ(n->parent(), parent);
    EXPECT_EQ(n->localPosition(), (Vector3{1, 2, 3}));
    EXPECT_NEAR(n->localEulerAngles().z, 90, 1e-3);
    EXPECT_NEAR(n->position().x, 12, 1e-4) << "placed by the parent";

    EXPECT_EQ(UIUtils::CreateSceneItem(parent, std::nullopt)->GetName(), "SceneNode");
    // A null parent is allowed and makes a root node.
    EXPECT_EQ(UIUtils::CreateSceneItem(nullptr, std::string("Root"))->parent(), nullptr);
    // The typed form returns the component and not the node, and without a name it uses the
    // component's type name instead of SceneNode.
    UiImage* img = UIUtils::CreateSceneItem<UiImage>(parent, std::nullopt, {4, 5, 6});
    EXPECT_EQ(img->node()->GetName(), "UiImage") << "the component's type name";
    EXPECT_EQ(img->node()->localPosition(), (Vector3{4, 5, 6}));
    EXPECT_EQ(UIUtils::CreateSceneItem<UiImage>(parent, std::string("Named"))->node()->GetName(), "Named");
}

TEST_F(UIUtilsTest, AttachAndResetWithAndWithoutATemplate) {
    SceneNode* canvas = UiNode("Canvas", nullptr, {}, {300, 300});
    SceneNode* parent = UiNode("Parent", canvas, {50, 50}, {100, 100});
    SceneNode* templ = UiNode("Template", canvas, {}, {1, 1});
    UiRect* t = templ->GetComponent<UiRect>();
    t->SetAnchorMin({0, 0});
    t->SetAnchorMax({1, 1});
    t->SetOffsetMin({5, 6});
    t->SetOffsetMax({-7, -8});

    SceneNode* a = UiNode("A", canvas, {30, 40}, {20, 20});
    a->SetLocalScale({3, 3, 3});
    UiRect* ra = a->GetComponent<UiRect>();
    // The anchors are stretched like the template's before the call, so the offsets compared below
    // are measured from the same edges.
    ra->SetAnchorMin({0, 0});
    ra->SetAnchorMax({1, 1});
    UIUtils::AttachAndReset(a, parent, templ);
    EXPECT_EQ(a->parent(), parent);
    EXPECT_EQ(a->localScale(), Vector3::One());
    EXPECT_EQ(ra->offsetMin(), (Vector2{5, 6}));
    EXPECT_EQ(ra->offsetMax(), (Vector2{-7, -8}));
    EXPECT_EQ(ra->sizeDelta(), t->sizeDelta());

    SceneNode* b = UiNode("B", canvas, {30, 40}, {20, 20});
    // Without a template the size, the offsets and the local position all become zero. The
    // starting values of (30, 40) and (20, 20) make sure that there is something to reset.
    UIUtils::AttachAndReset(b, parent, nullptr);
    UiRect* rb = b->GetComponent<UiRect>();
    EXPECT_EQ(b->parent(), parent);
    EXPECT_EQ(rb->sizeDelta(), (Vector2{0, 0}));
    EXPECT_EQ(rb->offsetMin(), (Vector2{0, 0}));
    EXPECT_EQ(rb->offsetMax(), (Vector2{0, 0}));
    EXPECT_EQ(b->localPosition(), (Vector3{0, 0, 0}));

    SceneNode* plain = SceneNode::Create("NoRect", canvas);
    plain->SetLocalScale({2, 2, 2});
    UIUtils::AttachAndReset(plain, parent, nullptr);
    EXPECT_EQ(plain->parent(), canvas) << "a node without a UiRect is left alone";
    EXPECT_EQ(plain->localScale(), (Vector3{2, 2, 2}));
    // A null node is ignored. Reaching the end without a crash is the whole check.
    UIUtils::AttachAndReset(nullptr, parent, nullptr);
}

TEST_F(UIUtilsTest, ChildrenHelpers) {
    std::vector<std::string> destroyed;
    SceneNode* root = SceneNode::Create("Root");
    root->SetLayer(1);
    for (const char* name : {"A", "B", "C"}) {
        SceneNode* c = SceneNode::Create(name, root);
        c->SetLayer(2);
        c->AddComponent<Recorder>()->log = &destroyed;
    }
    SceneNode* grandchild = SceneNode::Create("Grand", root->GetChild(0));
    grandchild->SetLayer(3);

    // The root itself changes too, from 1 to 5, but the call goes just one level down.
    UIUtils::SetAllChildrenLayer(root, 5);
    EXPECT_EQ(root->layer(), 5);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(root->GetChild(i)->layer(), 5);
    EXPECT_EQ(grandchild->layer(), 3) << "grandchildren keep their layer";

    // Unlike the layer helper, this one leaves the root's own state alone.
    UIUtils::SetAllChildrenActive(root, false);
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(root->GetChild(i)->activeSelf());
    EXPECT_TRUE(root->activeSelf());
    UIUtils::SetAllChildrenActive(root, true);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(root->GetChild(i)->activeSelf());

    UIUtils::SetActive(root->GetChild(1), false);
    EXPECT_FALSE(root->GetChild(1)->activeSelf());
    UIUtils::SetActive(nullptr, true);  // ignored

    size_t during = 0;
    auto* runner = SceneNode::Create("Runner")->AddComponent<InFrame>();
    // Run from inside an update because removal is put off until the frame ends. The count taken
    // right after the call must still be 3, so code in the same frame still sees the children.
    runner->fn = [&] {
        UIUtils::DestroyChildren(root);
        during = root->childCount();
    };
    Tick(0.02);
    EXPECT_EQ(during, 3u) << "removed at the end of the frame";
    EXPECT_EQ(root->childCount(), 0u);
    // The recorders log as they are destroyed, so this list shows that the children go from the
    // last index to the first.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"C", "B", "A"})) << "last to first";
    UIUtils::DestroyChildren(root);  // no children: nothing
    Tick(0.02);
    EXPECT_TRUE(root->activeSelf());
}

TEST_F(UIUtilsTest, AddImageSizesToTheSpriteAndReusesTheImage) {
    Texture2D tex(64, 32);
    // The sprite covers a part of the texture starting at (8, 4) with size 40 x 20. The node must
    // take this size and not the texture's 64 x 32.
    Sprite sprite("s", Handle<Texture2D>(&tex), {8, 4, 40, 20});
    SceneNode* n = UiNode("Icon", nullptr, {}, {100, 100});
    UiImage* img = UIUtils::AddImage(n, &sprite);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->sprite(), &sprite);
    EXPECT_EQ(n->GetComponent<UiRect>()->sizeDelta(), (Vector2{40, 20}));
    EXPECT_TRUE(n->activeSelf());
    Sprite other("o", Handle<Texture2D>(&tex), {0, 0, 10, 12});
    // Switched off on purpose: adding an image has to turn the node on again, even when the image
    // component already exists.
    n->SetActive(false);
    EXPECT_EQ(UIUtils::AddImage(n, &other), img) << "the image already there";
    EXPECT_EQ(n->GetComponents<UiImage>().size(), 1u);
    EXPECT_EQ(n->GetComponent<UiRect>()->sizeDelta(), (Vector2{10, 12}));
    EXPECT_TRUE(n->activeSelf());
}

// ------------------------------------------------------------------ coordinates

TEST_F(UIUtilsTest, RectInCanvasAndScreenPointsOnAnOverlayCanvas) {
    SceneNode* cn = SceneNode::Create("Canvas");
    auto* canvas = cn->AddComponent<Canvas>();
    cn->AddComponent<UiRect>();
    // Layout is brought up to date by hand, since no frame runs in this test. It is repeated after
    // the element is added and its pivot changed.
    Canvas::ForceUpdateCanvases();
    SceneNode* e = UiNode("Element", cn, {30, 20}, {40, 10});
    e->GetComponent<UiRect>()->SetPivot({0.25f, 1});
    Canvas::ForceUpdateCanvases();
    // The canvas's centre is the screen's centre (100, 50).
    Rect r = UIUtils::GetRectInCanvas(canvas, e->GetComponent<UiRect>());
    // The rectangle starts at its lower-left corner, so the pivot's share of the size is taken
    // off: 30 - 10 = 20 across and 20 - 10 = 10 up.
    EXPECT_FLOAT_EQ(r.x, 30 - 0.25f * 40);
    EXPECT_FLOAT_EQ(r.y, 20 - 1 * 10);
    EXPECT_FLOAT_EQ(r.width, 40);
    EXPECT_FLOAT_EQ(r.height, 10);
    // Screen (150, 20) minus the centre (100, 50) is (50, -30). The third component has no
    // influence on an overlay canvas, so 99 is as good as 0.
    Vector2 p = UIUtils::ScreenPointToLocalPoint(canvas, {150, 20, 99});
    EXPECT_FLOAT_EQ(p.x, 50);
    EXPECT_FLOAT_EQ(p.y, -30);

    // A point that cannot be mapped (not finite): an error, and (0, 0).
    e->SetPosition({INFINITY, 0, 0});
    try {
        UIUtils::GetRectInCanvas(canvas, e->GetComponent<UiRect>());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ(err.what(), "Error! Get LayoutRect rect in canvas fail.");
    }
    // Here the unmappable point is not an error: the result is zero, unlike the exception for the
    // rectangle above.
    EXPECT_EQ(UIUtils::ScreenPointToLocalPoint(canvas, {NAN, 20, 0}), (Vector2{0, 0}));
}

TEST_F(UIUtilsTest, ScreenPointsThroughTheCanvasCamera) {
    SceneNode* camNode = SceneNode::Create("Camera");
    camNode->SetPosition({0, 0, -10});
    auto* cam = camNode->AddComponent<Camera>();
    // The orthographic size is half the visible height, so 50 shows 100 units on 100 pixels.
    // Canvas and screen distances are then equal and the result matches the overlay case.
    cam->orthographicSize = 50;  // one world unit per pixel on a 100-pixel-high screen
    SceneNode* cn = SceneNode::Create("Canvas");
    cn->AddComponent<UiRect>();
    auto* canvas = cn->AddComponent<Canvas>();
    canvas->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = Handle<Camera>(cam);
    Canvas::ForceUpdateCanvases();
    Vector2 p = UIUtils::ScreenPointToLocalPoint(canvas, {150, 20, 0});
    EXPECT_NEAR(p.x, 50, 1e-3);
    EXPECT_NEAR(p.y, -30, 1e-3);
}

TEST_F(UIUtilsTest, AnglesAndDirections) {
    struct Case {
        Vector2 from, to;
        float angle;
    };
    // Clockwise turns are positive: from up to right is 90, from right to up is -90. Length does
    // not matter, and a zero vector gives 0 instead of an undefined angle.
    for (const Case& c : std::vector<Case>{{{1, 0}, {0, 1}, -90},
                                           {{0, 1}, {1, 0}, 90},
                                           {{1, 0}, {-1, 0}, 180},
                                           {{2, 0}, {5, 0}, 0},
                                           {{1, 1}, {0, 3}, -45},
                                           {{0, 0}, {1, 0}, 0}})
        EXPECT_NEAR(UIUtils::VectorAngle(c.from, c.to), c.angle, 1e-3) << c.from.x << "," << c.from.y;
    struct Dir {
        float degrees;
        Vector2 v;
    };
    // Angles here run the other way, counter-clockwise from the x axis, so 90 points up. 450 wraps
    // round to 90, and the result has length 1 for every angle.
    for (const Dir& d : std::vector<Dir>{{0, {1, 0}}, {90, {0, 1}}, {180, {-1, 0}}, {-45, {0.70710677f, -0.70710677f}},
                                         {450, {0, 1}}}) {
        Vector2 v = UIUtils::AngleToVector2D(d.degrees);
        EXPECT_NEAR(v.x, d.v.x, 1e-5) << d.degrees;
        EXPECT_NEAR(v.y, d.v.y, 1e-5) << d.degrees;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y), 1, 1e-6);
    }
}

// ------------------------------------------------------------------ textures

TEST_F(UIUtilsTest, HalfScaleOfFiveByThreeTakesEveryOtherTexel) {
    auto src = Pattern(5, 3, [](int x, int) { return 10 + 40 * x; }, [](int, int y) { return 20 + 60 * y; });
    // The returned raw pointer is wrapped at once so that the texture is freed at the end of the
    // test, while the engine is still there.
    std::unique_ptr<Texture2D> out(UIUtils::ScaleTextureBilinear(src.get(), 0.5f));
    // Sizes are rounded up: 5 * 0.5 = 2.5 becomes 3 and 3 * 0.5 = 1.5 becomes 2.
    ASSERT_EQ(out->GetWidth(), 3);
    ASSERT_EQ(out->GetHeight(), 2);
    // The output format and the mipmaps are fixed properties of a resampled texture and belong to
    // the contract as much as the pixels.
    EXPECT_EQ(out->format(), TextureFormat::ARGB32);
    EXPECT_TRUE(out->mipmaps());
    // A factor of 0.5 steps by 2 source texels, so each sample falls exactly on a texel and
    // nothing is blended. Output (2, 1) reads (4, 2), the last texel of the source.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out->GetPixel(x, y), src->GetPixel(2 * x, 2 * y)) << x << "," << y;
}

TEST_F(UIUtilsTest, ScalingUpBlendsTheFourNeighbours) {
    // Red: 0 90 / 180 255 (bottom row first); green 255 everywhere.
    const int red[2][2] = {{0, 90}, {180, 255}};
    // Green is constant at 255, so any weights that do not add up to one would show as a darker
    // green.
    auto src = Pattern(2, 2, [&](int x, int y) { return red[y][x]; }, [](int, int) { return 255; });
    std::unique_ptr<Texture2D> out(UIUtils::ScaleTextureBilinear(src.get(), 1.5f));
    ASSERT_EQ(out->GetWidth(), 3);
    ASSERT_EQ(out->GetHeight(), 3);
    // Step 1/1.5: texel 1 samples 2/3 of the way, texel 2 clamps to the
    // last column or row.
    struct Expect {
        int x, y, r;
    };
    for (const Expect& e : std::vector<Expect>{{0, 0, 0},
                                               {1, 0, 60},    // 90 * 2/3
                                               {2, 0, 90},    // clamped: column 1 only
                                               {0, 1, 120},   // 180 * 2/3
                                               {1, 1, 173},   // (90*2 + 180*2 + 255*4) / 9 = 173.3
                                               {2, 1, 200},   // 90/3 + 255*2/3
                                               {2, 2, 255}}) {
        Rgba8 p = out->GetPixel(e.x, e.y);
        EXPECT_EQ(p.r, e.r) << e.x << "," << e.y;
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.b, 7);
        EXPECT_EQ(p.a, 255);
    }
}

TEST_F(UIUtilsTest, SizingStepsByTheRequestedNotTheRoundedSize) {
    auto src = Pattern(10, 5, [](int x, int) { return 20 * x; }, [](int, int y) { return 50 * y; });
    // A width of 100.2 gives 101 columns, while the step is still 10 / 100.2. This test tells that
    // apart from a step based on the rounded width.
    std::unique_ptr<Texture2D> out(UIUtils::SizeTextureBilinear(src.get(), {100.2f, 50}));
    ASSERT_EQ(out->GetWidth(), 101);
    ASSERT_EQ(out->GetHeight(), 50);
    // Texel 50: X = 50 * 10 / 100.2 = 4.99002, red 20 * X = 99.8 -> 100
    // (a step of 10 / 101 would give 99.0).
    EXPECT_EQ(out->GetPixel(50, 0).r, 100);
    // Texel 100: X = 9.98, clamped to the last column.
    EXPECT_EQ(out->GetPixel(100, 0).r, 180);
    // Rows: Y = y * 5 / 50; row 25 is Y = 2.5: green 125.
    EXPECT_EQ(out->GetPixel(0, 25).g, 125);
    EXPECT_EQ(out->GetPixel(0, 49).g, 200) << "Y = 4.9: the last row";
}

TEST_F(UIUtilsTest, ResamplingRefusesWhatItCannotRead) {
    Texture2D target(4, 4);
    // A render target is refused by scaling and by rotation alike, even though its size is valid.
    target.MakeRenderTarget();
    auto src = Pattern(4, 4, [](int, int) { return 1; }, [](int, int) { return 2; });
    EXPECT_THROW(UIUtils::ScaleTextureBilinear(nullptr, 1), std::invalid_argument);
    EXPECT_THROW(UIUtils::ScaleTextureBilinear(&target, 1), std::invalid_argument);
    EXPECT_THROW(UIUtils::RotateTexture(&target, 1), std::invalid_argument);
    // Zero, negative and non-finite factors give no usable size, and 1e9 would ask for a texture
    // of four billion texels a side.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY, 1e9f})
        EXPECT_THROW(UIUtils::ScaleTextureBilinear(src.get(), bad), std::invalid_argument) << bad;
    EXPECT_THROW(UIUtils::SizeTextureBilinear(src.get(), {0, 4}), std::invalid_argument);
    EXPECT_THROW(UIUtils::SizeTextureBilinear(src.get(), {4, NAN}), std::invalid_argument);
    // Very small factors are still valid, because rounding up keeps at least one texel.
    std::unique_ptr<Texture2D> tiny(UIUtils::ScaleTextureBilinear(src.get(), 0.01f));
    EXPECT_EQ(tiny->GetWidth(), 1) << "ceil(0.04)";
}

TEST_F(UIUtilsTest, RotationByZeroIsACopy) {
    // Red is 30 * x + y, at most 123, so every texel has its own value and a shifted or mirrored
    // copy could not pass.
    auto src = Pattern(5, 4, [](int x, int y) { return 30 * x + y; }, [](int, int y) { return 60 * y; });
    std::unique_ptr<Texture2D> out(UIUtils::RotateTexture(src.get(), 0));
    EXPECT_EQ(out->GetWidth(), 5);
    EXPECT_EQ(out->GetHeight(), 4);
    EXPECT_EQ(out->GetPixels(), src->GetPixels());
    EXPECT_NE(out.get(), src.get());
}

TEST_F(UIUtilsTest, RotationBy45DegreesSamplesNearestAndLeavesCornersTransparent) {
    // Red gives the source column and green the row, so a wrong sample shows which coordinate went
    // astray.
    auto src = Pattern(8, 8, [](int x, int) { return 30 * x; }, [](int, int y) { return 30 * y; });
    std::unique_ptr<Texture2D> out(UIUtils::RotateTexture(src.get(), 45));
    ASSERT_EQ(out->GetWidth(), 8);
    // hw = hh = 4, s = c = 0.7071: sy = c*dy - s*dx + 4, sx = s*dy + c*dx + 4,
    // truncated toward zero.
    struct Map {
        int x, y, sx, sy;
    };
    for (const Map& m : std::vector<Map>{{4, 4, 4, 4},
                                         {5, 4, 4, 3},    // sy 3.29, sx 4.71
                                         {6, 4, 5, 2},    // sy 2.59, sx 5.41
                                         {4, 5, 4, 4},    // sy 4.71, sx 4.71
                                         {7, 0, 3, 0}})   // sy -0.95 truncates to 0: inside
        EXPECT_EQ(out->GetPixel(m.x, m.y), src->GetPixel(m.sx, m.sy)) << m.x << "," << m.y;
    // These samples fall outside the source. For (0, 0) dx = dy = -4, so sx = -2.83 - 2.83 + 4 =
    // -1.66, which truncates to -1. For (7, 7) sx = 4.24 + 4 = 8.24, one past the last column.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {7, 7}, {0, 7}})
        EXPECT_EQ(out->GetPixel(x, y), (Rgba8{0, 0, 0, 0})) << "corner " << x << "," << y;
}

TEST_F(UIUtilsTest, TextureToSpriteCoversTheWholeTexture) {
    // A null texture gives a null sprite and not an exception.
    EXPECT_EQ(UIUtils::TextureToSprite(nullptr), nullptr);
    Texture2D tex(30, 20);
    std::unique_ptr<Sprite> s(UIUtils::TextureToSprite(&tex));
    EXPECT_EQ(s->GetTexture().Get(), &tex);
    // The rectangle is the full 30 x 20, so the right edge lies at texture coordinate 1. The pivot
    // is the lower-left corner and not the centre.
    EXPECT_EQ(s->GetRect(), (SpriteRect{0, 0, 30, 20}));
    EXPECT_EQ(s->GetPivotX(), 0);
    EXPECT_EQ(s->GetPivotY(), 0);
    EXPECT_EQ(s->UMax(), 1);
}

TEST_F(UIUtilsTest, MadeTexturesAliveAtShutdownAreFreedWithTheEngine) {
    auto src = Pattern(2, 2, [](int, int) { return 1; }, [](int, int) { return 2; });
    // The handles do not keep their objects alive. They read as null once the object is gone, so
    // they can be asked after the engine has been replaced.
    Handle<Texture2D> kept(UIUtils::RotateTexture(src.get(), 10));
    Handle<Sprite> sprite(UIUtils::TextureToSprite(kept.Get()));
    ASSERT_TRUE(kept.Get());
    // Starts a new engine in place of the old one. The texture and the sprite, which nobody
    // deleted, must go with the old one.
    Start(RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(kept.Get());
    EXPECT_FALSE(sprite.Get());
}

// ------------------------------------------------------------------ grey material

TEST_F(UIUtilsTest, OneGreyMaterialSharedAndRestored) {
    Material* m = UIUtils::GetGrayMat();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shaderName, "Custom/UI-Gray");
    // Later calls return the same object, which lets many grey images share one material.
    EXPECT_EQ(UIUtils::GetGrayMat(), m);
    UiImage* a = UiNode("A", nullptr, {}, {10, 10})->AddComponent<UiImage>();
    UiImage* b = UiNode("B", nullptr, {}, {10, 10})->AddComponent<UiImage>();
    UIUtils::SetUIGray(a);
    UIUtils::SetUIGray(b);
    EXPECT_EQ(a->material(), m);
    EXPECT_EQ(b->material(), m) << "shared, not copied";
    UIUtils::RecoveryUIFromGray(a);
    // Recovery clears the override, and a null material stands for the default. The other image is
    // untouched because the shared material itself is not changed or freed.
    EXPECT_EQ(a->material(), nullptr) << "the default UI material again";
    EXPECT_EQ(b->material(), m);
    // The material lives as long as the engine; the next engine makes its own.
    Handle<Material> first(m);
    Start(RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(first.Get());
    EXPECT_NE(UIUtils::GetGrayMat(), nullptr);
}

// ------------------------------------------------------------------ pixels

class UIUtilsPixelTest : public UIUtilsTest {
protected:
    // Sets up a main camera with a blue background and an empty canvas. Blue therefore marks the
    // places where nothing was drawn, and the tests below compare with it.
    UIUtilsPixelTest() {
        SceneNode* cn = SceneNode::Create("Main Camera");
        cn->SetTag("MainCamera");
        cn->SetPosition({0, 0, -10});
        camera = cn->AddComponent<Camera>();
        camera->orthographicSize = 0.5f;
        camera->backgroundColor = {0, 0, 1, 1};
        canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
    }
    // The engine has to go before the GPU device, since its objects may still hold device
    // resources. The base destructor resets the engine again, which then does nothing.
    ~UIUtilsPixelTest() override {
        engine.reset();
        GpuDevice::Shutdown();
    }
    Camera* camera;
    SceneNode* canvasNode;
};

TEST_F(UIUtilsPixelTest, GreyImagesDrawInGreyAndRecoverTheirColour) {
    // A strong red makes the grey easy to tell from the original: all three channels must meet at
    // one value.
    auto tex = Pattern(4, 4, [](int, int) { return 200; }, [](int, int) { return 40; });
    Sprite sprite("s", Handle<Texture2D>(tex.get()), {0, 0, 4, 4});
    UiImage* img = UiNode("Button", canvasNode, {0, 0}, {40, 40})->AddComponent<UiImage>();
    img->SetSprite(&sprite);
    UIUtils::SetUIGray(img);
    // Asks for a drawn frame, which the following Tick then produces. The capture reads the
    // result, so it has to come after both.
    FrameRenderer::Get().RequestFrame();
    Tick(0.02);
    // The 40-pixel image is centred on (100, 50) and covers x from 80 to 120 and y from 30 to 70.
    // The captured square lies well inside it, away from the edges.
    std::unique_ptr<Texture2D> shot(UIUtils::PrintScreen({90, 40, 20, 20}, {0, 0}));
    // The usual luma weights: 59.8 + 23.48 + 0.8 = 84.08, so the expected grey is 84. The margin
    // of 2 leaves room for rounding in the shader.
    const int g = static_cast<int>(0.299 * 200 + 0.587 * 40 + 0.114 * 7 + 0.5);
    Rgba8 p = shot->GetPixel(10, 10);
    EXPECT_NEAR(p.r, g, 2);
    EXPECT_NEAR(p.g, g, 2);
    EXPECT_NEAR(p.b, g, 2);
    UIUtils::RecoveryUIFromGray(img);
    FrameRenderer::Get().RequestFrame();
    Tick(0.02);
    shot.reset(UIUtils::PrintScreen({90, 40, 20, 20}, {0, 0}));
    // Without the grey material the texel comes through exactly, with no tolerance.
    EXPECT_EQ(shot->GetPixel(10, 10), (Rgba8{200, 40, 7, 255}));
}

TEST_F(UIUtilsPixelTest, PrintScreenCopiesTheRectangleAtTheDestination) {
    // Red is twice the column and green twice the row. The picture is drawn at one texel per pixel
    // from the screen's corner, so a colour tells the screen position it came from.
    auto tex = Pattern(100, 100, [](int x, int) { return 2 * x; }, [](int, int y) { return 2 * y; });
    Sprite sprite("s", Handle<Texture2D>(tex.get()), {0, 0, 100, 100});
    // The lower-left 100 x 100 pixels of the screen.
    UiImage* img = UiNode("Picture", canvasNode, {-50, 0}, {100, 100})->AddComponent<UiImage>();
    img->SetSprite(&sprite);
    FrameRenderer::Get().RequestFrame();
    Tick(0.02);
    // Fractions are cut off: the source starts at (10, 20), the size is 30 x 12 and the
    // destination is (4, 2). Rounding would have given 31 columns and started one pixel further
    // on.
    std::unique_ptr<Texture2D> shot(UIUtils::PrintScreen({10.7f, 20.2f, 30.9f, 12.5f}, {4.8f, 2.3f}));
    ASSERT_EQ(shot->GetWidth(), 30);
    ASSERT_EQ(shot->GetHeight(), 12);
    EXPECT_EQ(shot->format(), TextureFormat::RGB24);
    EXPECT_FALSE(shot->mipmaps());
    // Screen (10, 20) lands at texel (4, 2); below and left of it stays the
    // new texture's opaque black; what falls beyond the texture is dropped.
    auto near = [](Rgba8 a, int r, int g) { return std::abs(a.r - r) <= 2 && std::abs(a.g - g) <= 2 && a.a == 255; };
    EXPECT_TRUE(near(shot->GetPixel(4, 2), 20, 40)) << int(shot->GetPixel(4, 2).r);
    // The last texel is 25 columns and 9 rows after the first copied one, so it shows screen (35,
    // 29), which is red 70 and green 58.
    EXPECT_TRUE(near(shot->GetPixel(29, 11), 2 * (10 + 25), 2 * (20 + 9)));
    EXPECT_EQ(shot->GetPixel(3, 2), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(shot->GetPixel(4, 1), (Rgba8{0, 0, 0, 255}));
    // Right of the picture: the camera's background.
    std::unique_ptr<Texture2D> right(UIUtils::PrintScreen({150, 50, 4, 4}, {0, 0}));
    EXPECT_EQ(right->GetPixel(1, 1), (Rgba8{0, 0, 255, 255}));
}

TEST_F(UIUtilsPixelTest, ACaptureEncodedAsPngDecodesToTheSamePixels) {
    FrameRenderer::Get().RequestFrame();
    Tick(0.02);
    std::unique_ptr<Texture2D> shot(UIUtils::PrintScreen({0, 0, 200, 100}, {0, 0}));
    // The rest of the capture is plain background and would look the same upside down. This one
    // texel shows whether the rows were written in the right order.
    shot->SetPixel(3, 0, {250, 10, 20, 255});  // the bottom row, left
    std::vector<uint8_t> png = EncodeToPNG(*shot);
    test::TempDir dir;
    const std::string path = (dir.path() / "capture.png").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    // Closed before reading, so that the buffered bytes have reached the file.
    std::fclose(f);
    std::vector<uint8_t> rgba;
    int pw = 0, ph = 0;
    std::string error;
    ASSERT_TRUE(ReadPng(path, rgba, pw, ph, error)) << error;
    ASSERT_EQ(pw, 200);
    ASSERT_EQ(ph, 100);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 3) {
            // The PNG stores the top row first, while the texture's row 0 is at the bottom, so
            // texel row y is file row 99 - y. With 200 texels of 4 bytes per row, the marked texel
            // (3, 0) is at (99 * 200 + 3) * 4.
            const uint8_t* p = &rgba[(static_cast<size_t>(99 - y) * 200 + x) * 4];
            ASSERT_EQ(shot->GetPixel(x, y), (Rgba8{p[0], p[1], p[2], p[3]})) << x << "," << y;
        }
    // A texture with a zero side has no pixels, and encoding it is an error rather than an empty
    // file.
    Texture2D empty(0, 4);
    EXPECT_THROW(EncodeToPNG(empty), std::invalid_argument);
}

TEST_F(UIUtilsPixelTest, PrintScreenNextFrameWaitsForTheFinishedFrame) {
    Component* host = SceneNode::Create("Host")->AddComponent<UiRect>();
    std::vector<Handle<Texture2D>> shots;
    long long frame = -1;
    // The callback notes the frame in which it runs, which is compared with the current frame
    // after the tick.
    auto keep = [&](Texture2D* t) {
        shots.emplace_back(t);
        frame = Time::frameCount();
    };
    // Four zeros stand for the whole screen. The next call has one side set, so it no longer
    // counts as this special case and its zero width is taken literally.
    UIUtils::PrintScreenNextFrame(host, keep, {0, 0, 0, 0}, {0, 0});
    UIUtils::PrintScreenNextFrame(host, keep, {0, 0, 0, 5}, {0, 0});
    // A missing callback is accepted. It adds no shot, which is why two are expected from three
    // requests.
    UIUtils::PrintScreenNextFrame(host, nullptr, {0, 0, 8, 8}, {0, 0});
    // Nothing may arrive during the call itself, because the frame has not been drawn yet.
    EXPECT_TRUE(shots.empty());
    Tick(0.02);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(frame, Time::frameCount());
    EXPECT_EQ(shots[0]->GetWidth(), 200) << "(0, 0, 0, 0) is the whole screen";
    EXPECT_EQ(shots[0]->GetHeight(), 100);
    EXPECT_EQ(shots[0]->GetPixel(150, 50), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(shots[1]->GetWidth(), 0) << "a zero side is used as it is";
    EXPECT_EQ(shots[1]->GetHeight(), 5);
    EXPECT_THROW(UIUtils::PrintScreenNextFrame(nullptr, keep, {0, 0, 4, 4}, {}), std::invalid_argument);
    // Bad arguments are refused at the call and not later in the frame, so the caller can catch
    // the error.
    EXPECT_THROW(UIUtils::PrintScreenNextFrame(host, keep, {0, 0, -4, 4}, {}), std::invalid_argument);
}

TEST_F(UIUtilsPixelTest, CameraRawImageShowsWhatTheCameraDraws) {
    SceneNode* sideNode = SceneNode::Create("Side Camera");
    auto* side = sideNode->AddComponent<Camera>();
    side->backgroundColor = {1, 0, 0, 1};
    UiRawImage* raw = UiNode("View", canvasNode, {50, 0}, {40.7f, 20.2f})->AddComponent<UiRawImage>();
    // Creates a render texture of the raw image's size, sets it as the camera's target and shows
    // it in the image. The two numbers are the depth bits and the format, where 0 turns out as
    // ARGB32 below.
    UIUtils::GetCameraRawImage(raw, side, 24, 0);
    Texture2D* rt = side->targetTexture.Get();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(raw->texture(), rt);
    EXPECT_TRUE(rt->isRenderTarget());
    // 40.7 and 20.2 are cut down to whole texels.
    EXPECT_EQ(rt->GetWidth(), 40);
    EXPECT_EQ(rt->GetHeight(), 20);
    EXPECT_EQ(rt->filterMode, FilterMode::Bilinear);
    RenderTextureDescriptor* d = RenderTexture::DescriptorOf(rt);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->depthBufferBits, 24);
    EXPECT_EQ(d->format, RenderTextureFormat::ARGB32);
    EXPECT_EQ(d->antiAliasing, 4);
    EXPECT_FALSE(d->useMipMap);
    EXPECT_TRUE(d->created);

    FrameRenderer::Get().RequestFrame();
    Tick(0.02);
    // The view is centred on (150, 50), so that pixel shows the side camera. Pixel (40, 50) lies
    // outside it and still has the main camera's blue, which means that the two cameras do not
    // draw into each other's targets.
    std::unique_ptr<Texture2D> shot(UIUtils::PrintScreen({0, 0, 200, 100}, {0, 0}));
    EXPECT_EQ(shot->GetPixel(150, 50), (Rgba8{255, 0, 0, 255})) << "the raw image shows the side camera's red";
    EXPECT_EQ(shot->GetPixel(40, 50), (Rgba8{0, 0, 255, 255})) << "the main camera elsewhere";

    EXPECT_THROW(UIUtils::GetCameraRawImage(raw, side, 24, 3), std::invalid_argument) << "no such format";
    EXPECT_THROW(UIUtils::GetCameraRawImage(raw, side, 5, 0), std::invalid_argument) << "no such depth";
    // A width of 0.5 would be cut to 0 texels, so the request is refused.
    raw->uiRect()->SetSizeDelta({0.5f, 10});
    EXPECT_THROW(UIUtils::GetCameraRawImage(raw, side, 0, 0), std::invalid_argument) << "narrower than a pixel";
}

// The raw image's render texture asks for 4x anti-aliasing: the edges of a
// turned square come out in between, where a single-sampled texture has
// only the square's white and the background's black.
TEST_F(UIUtilsPixelTest, CameraRawImagesAreAntiAliased) {
    auto white = Pattern(16, 16, [](int, int) { return 255; }, [](int, int) { return 255; });
    // Pattern leaves blue at 7, so every texel is overwritten to get a true white.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) white->SetPixel(x, y, {255, 255, 255, 255});
    white->Apply();
    Sprite sprite("square", Handle<Texture2D>(white.get()), {0, 0, 16, 16});
    SceneNode* sq = SceneNode::Create("Square");
    sq->SetPosition({100, 0, 0});  // far from the main camera's view
    // Turned by 30 degrees so that the edges cross the pixels at a slant. An upright square could
    // line up with the pixel grid and show no partial coverage at all.
    sq->SetLocalEulerAngles({0, 0, 30});
    sq->AddComponent<SpriteRenderer>()->SetSprite(&sprite);
    // Draws the square with the given number of samples and returns how many pixels are neither
    // near black nor near white. Nothing but the sample count differs between the two calls.
    auto partial = [&](int antiAliasing) {
        SceneNode* cn = SceneNode::Create("Side");
        cn->SetPosition({100, 0, -10});
        auto* side = cn->AddComponent<Camera>();
        side->orthographicSize = 0.16f;  // 100 texels per world unit on a 32-texel target
        side->backgroundColor = {0, 0, 0, 1};
        UiRawImage* raw = UiNode("View", canvasNode, {0, 0}, {32, 32})->AddComponent<UiRawImage>();
        UIUtils::GetCameraRawImage(raw, side, 24, 0);
        // The count is changed after the texture is assigned but before a frame is drawn, so the
        // frame uses the new value.
        RenderTexture::DescriptorOf(raw->texture())->antiAliasing = antiAliasing;
        // Point sampling keeps the copy to the screen from blending neighbouring texels, which
        // would produce in-between values even with a single sample.
        raw->texture()->filterMode = FilterMode::Point;
        FrameRenderer::Get().RequestFrame();
        Tick(0.02);
        // The 32 x 32 view is centred on (100, 50), so it begins at (84, 34) and each pixel shows
        // one texel.
        std::unique_ptr<Texture2D> shot(UIUtils::PrintScreen({84, 34, 32, 32}, {0, 0}));
        int between = 0, lit = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t r = shot->GetPixel(x, y).r;
                between += r > 10 && r < 245;
                lit += r >= 245;
            }
        // Makes sure that a count of zero in-between pixels cannot come from an empty picture.
        EXPECT_GT(lit, 100) << "the square is drawn, " << antiAliasing << " samples";
        // Removed at once, so the next call does not draw this camera or find this view on top of
        // its own.
        Object::DestroyImmediate(cn);
        Object::DestroyImmediate(raw->node());
        return between;
    };
    EXPECT_EQ(partial(1), 0);
    EXPECT_GT(partial(4), 10);
}

TEST_F(UIUtilsPixelTest, CameraRawImageWithoutRawImageOrCameraOnlyLogs) {
    LogUtils::Reset();
    std::vector<std::string> lines;
    // Collects log lines in a local vector. The subscription is ended before the vector goes out
    // of scope, as the callback refers to it.
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) { lines.push_back(m); });
    UiRawImage* none = nullptr;
    UIUtils::GetCameraRawImage(none, camera, 0, 0);
    UiRawImage* raw = UiNode("View", canvasNode, {}, {10, 10})->AddComponent<UiRawImage>();
    UIUtils::GetCameraRawImage(raw, nullptr, 0, 0);
    Log::Unsubscribe(sub);
    // One identical line per call: a missing image and a missing camera are not told apart, and
    // neither throws.
    EXPECT_EQ(lines, (std::vector<std::string>{"RowImage或Camera不存在！", "RowImage或Camera不存在！"}));
    EXPECT_NE(LogUtils::AllLogStr().find("RowImage或Camera不存在！"), std::string::npos) << "kept in the log buffer";
    EXPECT_EQ(raw->texture(), nullptr);
    // When one side is missing the other must stay untouched, so no half-made connection remains.
    EXPECT_EQ(camera->targetTexture.Get(), nullptr);
    LogUtils::Reset();
}

TEST(RenderTexturePool, ReleasedTexturesAreLentAgainByDescription) {
    // The fixture is a local object here, so the test can end the engine itself and look at the
    // pool afterwards.
    test::EngineFixture f;
    Texture2D* a = RenderTexture::GetTemporary(16, 8, 24, 0);
    Texture2D* b = RenderTexture::GetTemporary(16, 8, 24, 0);
    EXPECT_NE(a, b) << "both lent out";
    RenderTexture::ReleaseTemporary(a);
    // One texture went back and b is still lent out.
    EXPECT_EQ(RenderTexture::InUseCount(), 1u);
    // Size, depth and format all have to match for a texture to be lent again. This one differs in
    // depth alone.
    EXPECT_NE(RenderTexture::GetTemporary(16, 8, 0, 0), a) << "another depth: not the released one";
    Texture2D* again = RenderTexture::GetTemporary(16, 8, 24, 0);
    EXPECT_EQ(again, a);
    Texture2D t(4, 4);
    // An ordinary texture has no descriptor, and creating it as a render texture returns false
    // instead of throwing.
    EXPECT_EQ(RenderTexture::DescriptorOf(&t), nullptr);
    EXPECT_FALSE(RenderTexture::Create(&t));
    RenderTexture::ReleaseTemporary(&t);  // not from the pool: ignored
    // 3 is not an accepted number of samples. The descriptor can be edited freely, and the value
    // is checked when the texture is created.
    RenderTexture::DescriptorOf(a)->antiAliasing = 3;
    EXPECT_THROW(RenderTexture::Create(a), std::invalid_argument);
    Handle<Texture2D> held(a);
    // Ending the engine empties the pool completely, including the textures that were never
    // returned.
    f.engine.reset();
    EXPECT_FALSE(held.Get()) << "freed with the engine";
    EXPECT_EQ(RenderTexture::PoolSize(), 0u);
}

}  // namespace
}  // namespace gs
