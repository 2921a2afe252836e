// Visibility culling spread over frames, and the camera's view as
// development lines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/dev_lines.h"
#include "platform/render/sprite_renderer.h"
#include "render/visibility.h"
#include "test_support.h"

namespace gs {
namespace {

// A square screen and an orthographic camera at z = -10 that sees world
// x and y from -1 to 1; sprites are 1 x 1 world unit.
class VisibilityTest : public ::testing::Test, public test::EngineFixture {
protected:
    VisibilityTest() : screen(100, 100), texture(100, 100) {
        SceneNode* cn = SceneNode::Create("Camera");
        cn->SetPosition({0, 0, -10});
        camera = cn->AddComponent<Camera>();
        camera->orthographicSize = 1;
        // The sprite's bounds are centred on its node, so it reaches 0.5 to each side. At x = 5 it
        // covers 4.5 to 5.5, far outside the view.
        sprite = std::make_unique<Sprite>("s", Handle<Texture2D>(&texture), SpriteRect{0, 0, 100, 100});
        root = SceneNode::Create("Root");
        view = root->AddComponent<CheckInOrOutFieldView>();
    }
    // Nodes go under the root by default, where the view component looks for renderers; another
    // parent lets a test place one below an inactive node.
    SpriteRenderer* Add(Vector3 pos, SceneNode* parent = nullptr) {
        SceneNode* n = SceneNode::Create("R", parent ? parent : root);
        n->SetPosition(pos);
        auto* r = n->AddComponent<SpriteRenderer>();
        r->SetSprite(sprite.get());
        return r;
    }
    // Those at x = 0 are in view, those at x = 5 not.
    static bool Expected(const SpriteRenderer* r) { return r->node()->position().x == 0; }

    test::ScreenSize screen;
    Texture2D texture;
    std::unique_ptr<Sprite> sprite;
    Camera* camera = nullptr;
    SceneNode* root = nullptr;
    CheckInOrOutFieldView* view = nullptr;
};

TEST_F(VisibilityTest, APassIsSpreadOverFramesAndDoesNotRepeat) {
    struct Case {
        int renderers;
        double totalFrames;
        int perFrame;
        std::vector<int> perStep;  // renderers tested by each step
    };
    // The share per frame is the renderer count over the frame count, with a fraction taken up: 25
    // / 10 = 2.5 gives 3, so the pass needs eight steps of 3 and one of 1. At 7 / 10 the share is
    // 1 and the pass ends after seven frames, not ten.
    const Case cases[] = {
        {25, 10, 3, {3, 3, 3, 3, 3, 3, 3, 3, 1}},
        {10, 1, 10, {10}},
        {7, 10, 1, {1, 1, 1, 1, 1, 1, 1}},
        {6, 3, 2, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.renderers) + " over " + std::to_string(c.totalFrames));
        std::vector<SpriteRenderer*> rs;
        for (int i = 0; i < c.renderers; ++i) rs.push_back(Add({i % 2 ? 5.0f : 0.0f, 0, 0}));  // every other one outside
        // Starting from the wrong state makes the work visible: a renderer reaches its expected
        // state only when it is tested.
        for (auto* r : rs) r->SetEnabled(!Expected(r));  // every test changes it
        view->mTotalFrame = c.totalFrames;
        view->SetCheck();
        std::vector<int> steps;
        // The limit of 40 frames ends the loop even if a pass never finishes.
        for (int frame = 0; frame < 40 && view->isChecking(); ++frame) {
            int before = 0;
            for (auto* r : rs) before += r->enabled() == Expected(r);
            Tick(1.0 / 60);
            int after = 0;
            for (auto* r : rs) after += r->enabled() == Expected(r);
            // The rise in correct renderers is the number tested in this frame.
            steps.push_back(after - before);
            EXPECT_EQ(view->perFrame(), c.perFrame);
        }
        EXPECT_EQ(steps, c.perStep);
        EXPECT_FALSE(view->isChecking());
        EXPECT_EQ(view->currentIndex(), 0);
        for (auto* r : rs) EXPECT_EQ(r->enabled(), Expected(r));
        // Nothing happens until the next SetCheck.
        for (auto* r : rs) r->SetEnabled(!Expected(r));
        // The flags were set wrong again above; if the pass restarted by itself, these frames
        // would correct some of them.
        for (int i = 0; i < 3; ++i) Tick(1.0 / 60);
        for (auto* r : rs) EXPECT_NE(r->enabled(), Expected(r));
        // The next case counts only its own renderers, so these must leave the root first.
        for (auto* r : rs) Object::DestroyImmediate(r->node());
    }
}

TEST_F(VisibilityTest, APassOverNoRenderersKeepsWaiting) {
    view->SetCheck();
    // With nothing to test, the pass never reaches an end, so the checking flag stays set.
    for (int i = 0; i < 5; ++i) Tick(1.0 / 60);
    EXPECT_TRUE(view->isChecking());
    EXPECT_TRUE(view->CullingTestObjects.empty());
}

TEST_F(VisibilityTest, BoundsThatTouchTheFrustumCountAsVisible) {
    struct Case {
        float x;
        bool visible;
    } cases[] = {
        {0, true}, {-1.5f, true}, {1.5f, true}, {-1.52f, false}, {1.52f, false}, {-1.2f, true},
    };
    std::vector<SpriteRenderer*> rs;
    // The view ends at x = 1 and the sprite reaches 0.5 from its centre, so at 1.5 the edges just
    // meet, while 1.52 leaves a gap of 0.02.
    for (const Case& c : cases) rs.push_back(Add({c.x, 0, 0}));
    // All start disabled, so a visible one passes only if the test switches it on.
    for (auto* r : rs) r->SetEnabled(false);
    // One frame for the whole pass means that a single Tick tests every renderer.
    view->mTotalFrame = 1;
    view->SetCheck();
    Tick(1.0 / 60);
    for (size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(rs[i]->enabled(), cases[i].visible) << "x = " << cases[i].x;
    // Behind the camera or past its far plane is outside too.
    SpriteRenderer* behind = Add({0, 0, -20});
    SpriteRenderer* far = Add({0, 0, 2000});
    // A new pass is needed to take in the two renderers added after the first one.
    view->SetCheck();
    Tick(1.0 / 60);
    EXPECT_FALSE(behind->enabled());
    EXPECT_FALSE(far->enabled());
}

TEST_F(VisibilityTest, InactiveChildrenAreLeftOutAndTheCameraIsTheMainOne) {
    SceneNode* off = SceneNode::Create("Off", root);
    off->SetActive(false);
    SpriteRenderer* hidden = Add({5, 0, 0}, off);
    // It is out of view, so a test would disable it; staying enabled shows that it was skipped.
    hidden->SetEnabled(true);
    Add({0, 0, 0});
    Tick(1.0 / 60);
    EXPECT_EQ(view->CulingCamera.Get(), camera) << "taken at start";
    view->SetCheck();
    Tick(1.0 / 60);
    EXPECT_EQ(view->CullingTestObjects.size(), 1u);
    EXPECT_TRUE(hidden->enabled()) << "under an inactive node: not tested";

    // The camera is looked up at start only, so clearing the handle afterwards leaves the view
    // without one.
    view->CulingCamera = Handle<Camera>();
    view->SetCheck();
    Tick(1.0 / 60);
    EXPECT_TRUE(view->isChecking()) << "no camera: the step stops at once";
}

TEST_F(VisibilityTest, OddFrameCountsDoNotBreakThePass) {
    for (int i = 0; i < 4; ++i) Add({0, 0, 0});
    // None of these gives a usable share: 4 / 0 is infinite, 4 / -2 is negative and NaN stays NaN.
    // The pass must still finish.
    for (double total : {0.0, -2.0, std::nan("")}) {
        view->mTotalFrame = total;
        view->SetCheck();
        // Five frames are enough for four renderers even at one per frame.
        for (int i = 0; i < 5 && view->isChecking(); ++i) Tick(1.0 / 60);
        EXPECT_FALSE(view->isChecking()) << total;
    }
}

TEST_F(VisibilityTest, CameraViewDrawsTheCornersAtBothDistances) {
    camera->orthographic = false;
    camera->fieldOfView = 60;
    auto k = CameraView::Corners(*camera, 10);
    // Half the field of view is 30 degrees, so the half height at distance 10 is about 5.77. The
    // screen is square, so the half width is the same.
    float h = std::tan(30.0f * 0.017453292f) * 10;
    EXPECT_NEAR(k[0].x, -h, 1e-4);
    EXPECT_NEAR(k[0].y, h, 1e-4);
    // The camera stands at z = -10, so distance 10 falls on z = 0. Corner 0 is the upper left and
    // corner 3 the lower right.
    EXPECT_NEAR(k[0].z, 0, 1e-4);
    EXPECT_NEAR(k[3].x, h, 1e-4);
    EXPECT_NEAR(k[3].y, -h, 1e-4);

    auto* cv = SceneNode::Create("View")->AddComponent<CameraView>();
    Tick(1.0 / 60);
    EXPECT_EQ(cv->camera(), camera);
    const auto& lines = DevLines::Current();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].color, Color(1, 0.92156863f, 0.015686275f, 1));
    EXPECT_EQ(lines[4].color, Color(1, 0, 0, 1));
    auto upper = CameraView::Corners(*camera, 8.5f);
    EXPECT_EQ(lines[0].start, upper[0]);
    EXPECT_EQ(lines[0].end, upper[1]);
    EXPECT_EQ(lines[1].end, upper[3]);
    EXPECT_EQ(lines[2].end, upper[2]);
    EXPECT_EQ(lines[3].end, upper[0]);
    Tick(1.0 / 60);
    EXPECT_EQ(DevLines::Current().size(), 8u) << "each frame's lines replace the last frame's";
}

}  // namespace
}  // namespace gs
