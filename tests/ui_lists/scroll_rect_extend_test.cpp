/*
 * Drives a ScrollRectExtend carousel with injected pointer events and fixed 0.02 s frames, and
 * checks where its content comes to rest. A drag moves the content directly; on release the
 * carousel picks a target on the 170-unit step grid and a tween glides there. Most checks read the
 * content's anchored x, the target position and isMoveComplete. Init has to run before ShowList,
 * since it sets the spacing, padding and step the layout is built from, and the one test that
 * leaves it out gets plain scroll area behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/tween/tween.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/scroll_rect_extend.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// A 500 x 320 carousel at screen x 150..650, y 140..460 whose pivot sits on
// the content's anchor (so local and anchored positions agree); 200 x 300
// items, hence a step of 170 with the fixed spacing of -30.
class ScrollRectExtendTest : public UiTest {
protected:
    ScrollRectExtendTest() {
        carouselNode = AddRect("Carousel", canvasNode, {{.5f, .5f}, {.5f, .5f}, {0, 1}, {500, 320}, {-250, 160}});
        carouselNode->AddComponent<UiImage>();
        carousel = carouselNode->AddComponent<ScrollRectExtend>();
        carousel->vertical = false;
        // Without inertia and with unrestricted movement, nothing but a drag, a glide or a jump
        // moves the content. Positions right of the start, such as 170, stay reachable too.
        carousel->inertia = false;
        carousel->movementType = ScrollArea::MovementType::Unrestricted;
        contentNode = AddRect("Content", carouselNode, {{0, 1}, {0, 1}, {0, 1}, {0, 320}, {0, 0}});
        carousel->content = Handle<UiRect>(R(contentNode));
        cellTemplate = AddRect("Item", canvasNode, {{0, 1}, {0, 1}, {0, 1}, {200, 300}, {0, 0}});
        cellTemplate->AddComponent<UiImage>();
        cellTemplate->SetActive(false);
    }
    void Init() {
        // Each binding is logged as cell name, '#', item index. Names count from 0 and indices
        // from 1, so the first item gives "0#1".
        carousel->Init(cellTemplate, [this](SceneNode* c, int index) { bound.push_back(c->GetName() + "#" + std::to_string(index)); });
    }
    void Frame() { Tick(0.02); }
    float X() { return R(contentNode)->anchoredPosition().x; }
    // Press, cross the drag threshold (the drag begins there, the content
    // has not moved yet), move the content by dx in `steps` frames, release.
    // With `release` false the pointer stays down.
    void Drag(float dx, int steps = 4, bool release = true) {
        // The press lands at the centre of the carousel. The 20 units that cross the threshold do
        // not count towards dx: Drag(-86) goes from 400 to 380, then in four moves of -21.5 to
        // 294, and the content ends 86 further left.
        Vector2 p{400, 300};
        Input::InjectPointerDown(p);
        Frame();
        float sign = dx < 0 ? -1.0f : 1.0f;
        p.x += 20 * sign;
        Input::InjectPointerMove(p);
        Frame();
        for (int i = 0; i < steps; ++i) {
            p.x += dx / static_cast<float>(steps);
            Input::InjectPointerMove(p);
            Frame();
        }
        // Kept so that Release lifts the pointer at the place of the last move, adding no movement
        // of its own.
        m_pointer = p;
        if (release) Release();
    }
    void Release() {
        Input::InjectPointerUp(m_pointer);
        Frame();
    }
    void Settle() {
        // The limit of 200 frames, 4 seconds, makes a glide that never ends fail the later checks
        // instead of hanging the run.
        for (int i = 0; i < 200 && !carousel->isMoveComplete(); ++i) Frame();
    }
    std::vector<int> BoundItems() {
        std::vector<int> out;
        // A table entry has an obj only while a cell shows it. The 1 added turns the table
        // position into the item index the bind callback gets.
        for (size_t i = 0; i < carousel->cellInfos().size(); ++i)
            if (carousel->cellInfos()[i].obj) out.push_back(static_cast<int>(i) + 1);
        return out;
    }

    SceneNode* carouselNode = nullptr;
    SceneNode* contentNode = nullptr;
    SceneNode* cellTemplate = nullptr;
    ScrollRectExtend* carousel = nullptr;
    std::vector<std::string> bound;
    Vector2 m_pointer;
};

TEST_F(ScrollRectExtendTest, InitFixesTheLayoutValuesAndShowListSizesTheContent) {
    // Set to other values first, to show that Init overwrites both.
    carousel->m_Spacing = 5;
    carousel->m_paddingLeft = 0;
    Init();
    EXPECT_EQ(carousel->m_Spacing, -30);
    EXPECT_EQ(carousel->m_paddingLeft, 106);
    EXPECT_EQ(carousel->effectLength, 170);
    EXPECT_EQ(carousel->minMoveLength, 500);
    struct Case {
        int n;
        // The width is 242 + 170 * n, so 5 items give 1092. The content is never narrower than the
        // 500-unit viewport, hence 500 for one item, whose width is 412.
        float width, sizeX;
    } cases[] = {{5, 1092, 1092}, {2, 582, 582}, {1, 412, 500}, {0, 242, 500}};
    for (const Case& c : cases) {
        carousel->ShowList(c.n);
        EXPECT_FLOAT_EQ(carousel->contentWidth(), c.width) << c.n;
        EXPECT_EQ(R(contentNode)->sizeDelta(), Vector2(c.sizeX, 320)) << c.n;
    }
    bound.clear();
    const auto& table = carousel->ShowList(20);
    EXPECT_EQ(&table, &carousel->cellInfos());
    EXPECT_EQ(table[3].pos, Vector3(106 + 3 * 170, 0, 0));
    // Items at x 106, 276, 446 meet the 500-unit viewport; 616 does not.
    EXPECT_EQ(BoundItems(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bound, (std::vector<std::string>{"0#1", "1#2", "2#3"}));
    EXPECT_EQ(cellTemplate->parent(), canvasNode) << "the template is never a cell";
    // Both limits are inclusive. At -200 the right edge of a 200-wide item just touches the
    // viewport's left edge, and at 500 its left edge touches the right one.
    EXPECT_FALSE(carousel->IsOutRange(-200));
    EXPECT_TRUE(carousel->IsOutRange(-200.5f));
    EXPECT_FALSE(carousel->IsOutRange(500));
    EXPECT_TRUE(carousel->IsOutRange(500.5f));
}

TEST_F(ScrollRectExtendTest, ReleaseSnapsToTheNearestStepFromTheDragStart) {
    Init();
    carousel->ShowList(20);
    struct Case {
        float dx, target;
    } cases[] = {{-84, 0}, {-86, -170}, {-255, -340}, {-425, -340}, {84, 0}, {86, 170}, {0.5f, 0}};
    for (const Case& c : cases) {
        R(contentNode)->SetAnchoredPosition({0, 0});
        Drag(c.dx);
        EXPECT_NEAR(X(), c.dx, 1e-3) << "released where the drag left it: " << c.dx;
        EXPECT_EQ(carousel->targetPos(), Vector2(c.target, 0)) << c.dx;
        Settle();
        EXPECT_TRUE(carousel->isMoveComplete());
        EXPECT_FLOAT_EQ(X(), c.target) << c.dx;
    }
}

TEST_F(ScrollRectExtendTest, AGlideEasesInFrameByFrameAtOneSpeedForEveryDistance) {
    Init();
    carousel->ShowList(20);
    struct Case {
        float dx;     // a drag released here, or
        int buttons;  // a button move by this many steps
        float target;
        // One step of 170 takes 0.1 s. After -86 there are 84 units left, 0.049 s or 3 frames;
        // after -300 there are 40 left, 0.024 s or 2 frames; three button steps take 0.3 s, 15
        // frames.
        int frames;  // frames after the release until it arrives
    } cases[] = {{-86, 0, -170, 3}, {-300, 0, -340, 2}, {0, 3, -510, 15}};
    for (const Case& c : cases) {
        R(contentNode)->SetAnchoredPosition({0, 0});
        if (c.buttons)
            carousel->MoveToTargetByBtnClick(false, c.buttons);
        else
            Drag(c.dx);
        // The glide has not moved the content yet in the release frame, so this is also its
        // starting point.
        const float from = X();
        const float duration = 0.1f * std::fabs(c.target - from) / 170;
        EXPECT_FALSE(carousel->isMoveComplete());
        EXPECT_NEAR(carousel->tweener().Duration(), duration, 1e-5) << c.dx;
        for (int f = 1; f <= c.frames; ++f) {
            Frame();
            // Progress is capped at 1 because the last frame usually runs past the end: 3 frames
            // are 0.06 s for a glide of 0.049 s. Squaring it below gives the slow start.
            const float t = std::min(1.0f, 0.02f * f / duration);
            EXPECT_NEAR(X(), from + (c.target - from) * t * t, 1e-2) << c.dx << " frame " << f;
            EXPECT_EQ(carousel->isMoveComplete(), f == c.frames) << c.dx << " frame " << f;
        }
        EXPECT_FLOAT_EQ(X(), c.target);
    }
}

TEST_F(ScrollRectExtendTest, ADragDuringAGlideStopsItAndKeepsTheStepGrid) {
    Init();
    carousel->ShowList(20);
    Drag(-86);  // from 0 towards -170
    Vector2 p{400, 300};
    Input::InjectPointerDown(p);
    Frame();  // the press alone does not stop the glide
    // One frame of the glide has run: t is about 0.4, so the content has covered 0.16 of the
    // remaining 84 units and stands near -99.8.
    const float stopped = X();
    ASSERT_LT(stopped, -86.0f);
    ASSERT_GT(stopped, -170.0f);
    p.x -= 20;
    Input::InjectPointerMove(p);  // the drag begins: the glide stops before its next step
    Frame();
    EXPECT_FLOAT_EQ(X(), stopped) << "stopped where it stood, not at its end";
    // Keeping 0 as the start holds later targets on the grid. Counting one step from the stopping
    // point near -99.8 would end near -269.8, between two steps.
    EXPECT_EQ(carousel->beginDragPos(), Vector2(0, 0)) << "the interrupted glide's start";
    p.x -= 100;
    Input::InjectPointerMove(p);
    Frame();
    Input::InjectPointerUp(p);
    Frame();
    // stopped - 100 from 0 is about 1.2 steps: one step, on the grid of 0.
    EXPECT_EQ(carousel->targetPos(), Vector2(-170, 0));
    Settle();
    EXPECT_FLOAT_EQ(X(), -170);
    EXPECT_FALSE(tween::ActiveCount(contentNode));
}

TEST_F(ScrollRectExtendTest, ButtonMovesAndJumpsToAChosenItem) {
    Init();
    carousel->ShowList(20);
    carousel->MoveToTargetByBtnClick(false, 1);
    Frame();
    // The second click adds nothing, so the content rests at -170 and not at -340. From there two
    // steps to the left button's side give -170 + 340 = 170.
    carousel->MoveToTargetByBtnClick(false, 1);  // within the glide: same target
    Settle();
    EXPECT_FLOAT_EQ(X(), -170);
    carousel->MoveToTargetByBtnClick(true, 2);  // left: earlier items come into view
    Settle();
    EXPECT_FLOAT_EQ(X(), 170);

    struct Case {
        int index;
        float x;
    } cases[] = {{1, 0}, {2, 0}, {3, -170}, {5, -510}};
    for (const Case& c : cases) {
        carousel->SetRectPosByChooseIndex(c.index);
        EXPECT_FLOAT_EQ(X(), c.x) << c.index;
        EXPECT_EQ(R(contentNode)->anchoredPosition().y, 0);
    }
    carousel->mItemDisplayCount = 5;  // middle slot 3
    carousel->SetRectPosByChooseIndex(5);
    // With slot 3 as the middle, item 5 needs only two steps: -(5 - 3) * 170.
    EXPECT_FLOAT_EQ(X(), -340);
}

TEST_F(ScrollRectExtendTest, CallbacksRunInOrderBeforeTheGlide) {
    Init();
    carousel->ShowList(20);
    std::vector<std::string> calls;
    carousel->SetDragBeginCallBack([&] { calls.push_back("begin"); });
    carousel->SetDragCallBack([&] { calls.push_back("drag"); });
    carousel->SetDragEndCallBack([&] {
        // Notes whether a tween already exists when the callback runs; the plain "end" expected
        // below shows that the glide starts after it.
        calls.push_back(tween::ActiveCount(contentNode) ? "end while gliding" : "end");
    });
    Drag(-90, 2);
    // The drag that crosses the threshold, then two moves.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "drag", "drag", "drag", "end"}));
    EXPECT_FALSE(carousel->isMoveComplete());
}

TEST_F(ScrollRectExtendTest, WithoutAutoMoveAReleaseGlidesBackToTheLastTarget) {
    Init();
    carousel->ShowList(20);
    carousel->MoveToTargetByBtnClick(false, 1);
    Settle();
    carousel->m_bAutoMove = false;
    Drag(-300);
    // The release happens at -470, where the nearest step would be -510. With m_bAutoMove off the
    // target stays the one set by the button.
    EXPECT_EQ(carousel->targetPos(), Vector2(-170, 0));
    Settle();
    EXPECT_FLOAT_EQ(X(), -170);
}

TEST_F(ScrollRectExtendTest, BeforeInitAReleaseIsTheScrollAreasOwn) {
    bool ended = false;
    carousel->SetDragEndCallBack([&] { ended = true; });
    Drag(-90);
    EXPECT_NEAR(X(), -90, 1e-3);
    EXPECT_FALSE(ended) << "minMoveLength is 0: no end callback, no glide";
    EXPECT_EQ(tween::ActiveCount(), 0u);
}

TEST_F(ScrollRectExtendTest, LongScriptedDraggingRecyclesCells) {
    Init();
    carousel->ShowList(200);
    // 10,000 frames of drags back and forth, each released to snap.
    int frames = 0;
    for (int i = 0; frames < 10000; ++i) {
        // From rest, -900 snaps to 5 steps left and 700 to 4 steps right, so each pair of drags
        // nets one step left. About 304 drags end near -25840, well inside the 200 items.
        Drag(i % 2 ? 700.0f : -900.0f, 20);
        for (int f = 0; f < 10; ++f) Frame();
        // One round is a press, a threshold move, 20 drag frames, a release and 10 frames to
        // settle, 33 in all.
        frames += 33;
        size_t visible = BoundItems().size();
        ASSERT_EQ(carousel->cellCount(), visible + carousel->idleCount()) << "cells made = visible + idle";
        // Items in range start between -200 and 500, a span of 700 units. At 170 apart at most 5
        // fit, so a higher count would mean that idle cells are not reused.
        ASSERT_LE(carousel->cellCount(), 5u);
    }
    EXPECT_GT(X(), -200 * 170.0f);
    EXPECT_EQ(std::fmod(X(), 170.0f), 0.0f) << "every snap lands on the grid";
}

}  // namespace
}  // namespace gs::test
