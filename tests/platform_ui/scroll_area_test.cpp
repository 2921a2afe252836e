/*
 * Drives a scroll area with injected pointer events and simulated frames, then checks where its
 * content ends up. The fixture builds a view and its content; DragBy feeds a press, moves and an
 * optional release, with Frame running one tick per step. The listener added by the fixture fills
 * `changes` and `changesThisFrame`, which show what was reported. Content 1000 tall in a view 300
 * tall leaves 700 units to scroll, and many expected values rest on that number.
 */
#include <cmath>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/scroll_area.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// A 200 x 300 vertical scroll area in the middle of the 800 x 600 screen
// (screen x 300..500, y 150..450) with a 1000-unit tall content.
class ScrollAreaTest : public UiTest {
protected:
    ScrollAreaTest() {
        view = AddRect("scroll", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {200, 300}, {0, 0}});
        view->AddComponent<UiGraphic>();
        view->AddComponent<RectMask2D>();
        area = view->AddComponent<ScrollArea>();
        // Pinned to the view's top edge with the pivot at its own upper-left corner, so anchored y
        // is how far the content has moved up: 0 shows its start, 700 its end.
        content = AddRect("content", view, {{0, 1}, {1, 1}, {0, 1}, {0, 1000}, {0, 0}});
        area->content = Handle<UiRect>(R(content));
        area->horizontal = false;
        area->onValueChanged.AddListener([this](Vector2 v) {
            changes.push_back(v);
            ++changesThisFrame;
        });
        Tick(0.02);
        // Drops whatever the first layout frame reported, so each test starts with an empty
        // record.
        changes.clear();
    }
    float Y() { return R(content)->anchoredPosition().y; }
    void Frame() {
        // Reset before the tick, so the count covers just this frame's callbacks.
        changesThisFrame = 0;
        Tick(0.02);
        EXPECT_LE(changesThisFrame, 1) << "value-changed fires at most once per frame";
    }
    // Press at `from`, move by `step` per frame `n` times; optionally release.
    void DragBy(Vector2 from, Vector2 step, int n, bool release = true) {
        Input::InjectPointerDown(from);
        Frame();
        Vector2 p = from;
        for (int i = 0; i < n; ++i) {
            p = p + step;
            Input::InjectPointerMove(p);
            Frame();
        }
        if (release) {
            Input::InjectPointerUp(p);
            Frame();
        }
    }

    SceneNode* view = nullptr;
    SceneNode* content = nullptr;
    ScrollArea* area = nullptr;
    std::vector<Vector2> changes;
    int changesThisFrame = 0;
};

TEST_F(ScrollAreaTest, NormalizedPositionAndContentPositionBothWays) {
    struct Case {
        float contentY, normalized;
    } cases[] = {{0, 1}, {700, 0}, {350, 0.5f}, {140, 0.8f}, {-70, 1.1f}};
    // Normalized y is 1 - y / 700: 140 gives 0.8, and -70, pulled past the start, gives 1.1
    // without clamping.
    for (const Case& c : cases) {
        R(content)->SetAnchoredPosition({0, c.contentY});
        EXPECT_NEAR(area->verticalNormalizedPosition(), c.normalized, 1e-5) << c.contentY;
        // Moved far off first, so the check below passes only if the setter really writes the
        // position.
        R(content)->SetAnchoredPosition({0, 12345});
        area->SetVerticalNormalizedPosition(c.normalized);
        EXPECT_NEAR(Y(), c.contentY, 1e-3) << c.normalized;
    }
    // A content no taller than the view fills it: nothing is hidden below.
    R(content)->SetSizeDelta({0, 200});
    R(content)->SetAnchoredPosition({0, 0});
    EXPECT_EQ(area->verticalNormalizedPosition(), 0.0f);
}

TEST_F(ScrollAreaTest, DragMovesTheContentThenInertiaSlowsItDown) {
    DragBy({400, 200}, {0, 20}, 6, false);
    // Begin-drag at 20 pixels past the press; five more steps of 20.
    float released = Y();
    EXPECT_NEAR(released, 100, 1e-3);
    // The pointer moved 20 units per 0.02 s, which is 1000 per second, so 100 is a loose lower
    // bound.
    EXPECT_GT(area->velocity().y, 100);
    Input::InjectPointerUp({400, 320});
    Frame();
    ASSERT_FALSE(changes.empty());
    EXPECT_LT(changes.back().y, 1.0f);
    float prevSpeed = area->velocity().y, prevY = Y();
    int frames = 0;
    // The frame cap ends the loop if the speed never reaches zero; the check after it then fails.
    while (area->velocity().y != 0 && frames < 1000) {
        Frame();
        ++frames;
        EXPECT_GE(Y(), prevY);
        EXPECT_LE(area->velocity().y, prevSpeed);
        prevSpeed = area->velocity().y;
        prevY = Y();
    }
    EXPECT_LT(frames, 1000) << "inertia comes to rest";
    EXPECT_GT(Y(), released + 50) << "the content coasted after the release";
    EXPECT_LE(Y(), 700 + 1e-3);
    size_t before = changes.size();
    Frame();
    EXPECT_EQ(changes.size(), before) << "no value change once at rest";
}

TEST_F(ScrollAreaTest, ElasticPullStretchesWithResistanceAndSpringsBack) {
    area->inertia = false;
    DragBy({400, 400}, {0, -20}, 6, false);  // pull the content down past its start
    EXPECT_LT(Y(), 0);
    EXPECT_GT(Y(), -100) << "the rubber band gives less than the pointer moved";
    Input::InjectPointerUp({400, 280});
    Frame();
    // 100 frames of 0.02 s give the spring two seconds to settle.
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_NEAR(Y(), 0, 0.5);
}

TEST_F(ScrollAreaTest, ClampedAndUnrestrictedMovement) {
    struct Case {
        ScrollArea::MovementType type;
        float expected;
    } cases[] = {{ScrollArea::MovementType::Clamped, 0}, {ScrollArea::MovementType::Unrestricted, -100}};
    for (const Case& c : cases) {
        R(content)->SetAnchoredPosition({0, 0});
        area->movementType = c.type;
        // DragBy runs one more frame after the release; without inertia the content stays where
        // the drag left it.
        area->inertia = false;
        DragBy({400, 400}, {0, -20}, 6);
        EXPECT_NEAR(Y(), c.expected, 1e-3) << static_cast<int>(c.type);
    }
}

TEST_F(ScrollAreaTest, HandlersAreRemovedByCodeAndAxesAreRespected) {
    area->onValueChanged.RemoveAllListeners();
    // The content's anchors span the 200-wide view, so it becomes 800 wide and has room to move
    // sideways; x staying at 0 is then due to the axis being off.
    R(content)->SetSizeDelta({600, 1000});
    area->horizontal = false;
    DragBy({400, 200}, {20, 20}, 4);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(R(content)->anchoredPosition().x, 0) << "horizontal scrolling is off";
    EXPECT_GT(Y(), 0);
}

}  // namespace
}  // namespace gs::test
