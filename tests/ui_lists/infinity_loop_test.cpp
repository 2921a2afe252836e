/*
 * Checks a scroll view that shows a long run of items with five fixed children, moving a child
 * that leaves at one end to the other. The component sets itself up in the first frame, so the
 * tests run a frame before they rely on it. Scrolling reports moved children through onDragMove as
 * slot and item, while AutoMoveTo jumps and reports the items of the slots through onAutoMoveTo.
 * realIndices holds the item of each slot, and realIndex is the highest of them. Slots and items
 * count from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/infinity_loop_component.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// A vertical 300 x 400 scroll view whose pivot is its top-left corner
// (screen x 250..550, y 100..500), five 300 x 100 children 10 apart.
class InfinityLoopTest : public UiTest {
protected:
    InfinityLoopTest() {
        // With the pivot in the top-left corner, (-150, 200) from the screen's centre puts that
        // corner at (250, 500).
        scrollNode = AddRect("Scroll", canvasNode, {{.5f, .5f}, {.5f, .5f}, {0, 1}, {300, 400}, {-150, 200}});
        scrollNode->AddComponent<UiImage>();
        scroll = scrollNode->AddComponent<ScrollArea>();
        scroll->horizontal = false;
        scroll->inertia = false;
        scroll->movementType = ScrollArea::MovementType::Unrestricted;
        SceneNode* viewport = AddRect("Viewport", scrollNode, {{0, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0}});
        content = AddRect("Content", viewport, {{0, 1}, {1, 1}, {0, 1}, {0, 550}, {0, 0}});
        scroll->content = Handle<UiRect>(R(content));
        scroll->viewport = Handle<UiRect>(R(viewport));
        auto* grid = content->AddComponent<GridLayoutGroup>();
        // Cell height plus spacing gives the row step of 110 on which the expected positions are
        // based.
        grid->cellSize = {300, 100};
        grid->spacing = {0, 10};
        grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
        grid->constraintCount = 1;
        content->AddComponent<ContentSizeFitter>();
        for (int i = 0; i < 5; ++i)
            children.push_back(AddRect(("c" + std::to_string(i)).c_str(), content,
                                       {{0, 1}, {0, 1}, {0, 1}, {300, 100}, {0, -110.0f * i}}));
        loop = content->AddComponent<CInfinityLoopComponent>();
        loop->onDragMove.AddListener([this](int slot, int item) { moves.push_back({slot, item}); });
        loop->onAutoMoveTo.AddListener([this](const std::vector<unsigned>& items) { shown = items; });
    }
    void Frame() { Tick(0.02); }
    // Drags the content by dy (after the 20-unit threshold) in steps of 10.
    void Drag(float dy) {
        Vector2 p{400, 300};
        Input::InjectPointerDown(p);
        Frame();
        p.y += dy > 0 ? 20.0f : -20.0f;
        Input::InjectPointerMove(p);
        Frame();
        // Counts the content's own travel; the 20 units moved above are not part of dy.
        for (float moved = 0; moved < std::fabs(dy); moved += 10) {
            p.y += dy > 0 ? 10.0f : -10.0f;
            Input::InjectPointerMove(p);
            Frame();
        }
        Input::InjectPointerUp(p);
        Frame();
    }
    float Y(int slot) { return R(children[static_cast<size_t>(slot)])->anchoredPosition().y; }

    SceneNode* scrollNode = nullptr;
    SceneNode* content = nullptr;
    ScrollArea* scroll = nullptr;
    std::vector<SceneNode*> children;
    CInfinityLoopComponent* loop = nullptr;
    std::vector<std::pair<int, int>> moves;
    std::vector<unsigned> shown;
};

TEST_F(InfinityLoopTest, AmountsSizeTheContentAndHideSpareSlots) {
    Frame();
    ASSERT_TRUE(loop->hasInit());
    EXPECT_EQ(loop->minAmount(), 5);
    // Left on, the two layout components could put the children back in grid order and resize the
    // content.
    EXPECT_FALSE(content->GetComponent<GridLayoutGroup>()->enabled());
    EXPECT_FALSE(content->GetComponent<ContentSizeFitter>()->enabled());
    loop->SetAmount(100);  // from the default of 100: no reset
    EXPECT_EQ(R(content)->sizeDelta(), Vector2(0, 11000));
    // Three rows need 330 units, less than the view's 400, so the content is kept at 400.
    loop->SetAmount(3);
    EXPECT_TRUE(children[2]->activeSelf());
    EXPECT_FALSE(children[3]->activeSelf());
    EXPECT_FALSE(children[4]->activeSelf());
    EXPECT_EQ(R(content)->sizeDelta(), Vector2(0, 400)) << "the scroll area's own height";
    Drag(300);
    EXPECT_TRUE(moves.empty()) << "nothing wraps with fewer items than slots";
    EXPECT_EQ(loop->realIndex(), 4);
}

TEST_F(InfinityLoopTest, ScrollingWrapsTheTopChildBelowAndBack) {
    Frame();
    // The bottom of child 0 is 100 below the view's top, so a scroll of 130 lifts it 30 above,
    // while that of child 1 is still 80 inside. Slot 0 moves down one cycle of 5 x 110 = 550 and
    // takes item 5.
    Drag(130);  // one row past the top
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 5}}));
    EXPECT_FLOAT_EQ(Y(0), -550);
    EXPECT_EQ(loop->realIndex(), 5);
    EXPECT_EQ(loop->realIndices(), (std::vector<unsigned>{5, 1, 2, 3, 4}));
    moves.clear();
    Drag(-130);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_FLOAT_EQ(Y(0), 0);
    EXPECT_EQ(loop->realIndex(), 4);
}

TEST_F(InfinityLoopTest, LongScrollsKeepTheFixedChildrenInOrder) {
    Frame();
    // Two rounds gain 200 units, 15,000 in the end, so the scroll also runs past the 11,000 units
    // of the default amount.
    for (int round = 0; round < 150; ++round) Drag(round % 2 ? -500.0f : 700.0f);  // about 10,000 frames
    EXPECT_EQ(content->childCount(), 5u);
    EXPECT_EQ(loop->childCount(), 5u);
    // The children show five consecutive items, one row apart.
    std::vector<std::pair<float, unsigned>> rows;
    // Y is negated so that sorting puts the children in order from top to bottom.
    for (int i = 0; i < 5; ++i) rows.push_back({-Y(i), loop->realIndices()[static_cast<size_t>(i)]});
    std::sort(rows.begin(), rows.end());
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_FLOAT_EQ(rows[i].first - rows[i - 1].first, 110);
        EXPECT_EQ(rows[i].second, rows[i - 1].second + 1);
    }
    EXPECT_EQ(rows.back().second, static_cast<unsigned>(loop->realIndex()));
}

TEST_F(InfinityLoopTest, AutoMoveToJumpsAndRefillsEverySlot) {
    Frame();
    // Item i belongs in slot i % 5, so a jump to 7 puts 7 to 9 in slots 2 to 4, and 10 and 11 in
    // slots 0 and 1. An index of -3 is raised to 0. 1000 stops at row 96: items 96 to 99 cover 430
    // units, enough for the view, and the fifth slot takes 95 because 99 is the last item.
    struct Case {
        int index;
        float contentY;
        std::vector<unsigned> items;
        int realIndex;
    } cases[] = {
        {7, 770, {10, 11, 7, 8, 9}, 11},
        {-3, 0, {0, 1, 2, 3, 4}, 4},
        {1000, 96 * 110, {95, 96, 97, 98, 99}, 99},
    };
    for (const Case& c : cases) {
        loop->AutoMoveTo(c.index);
        EXPECT_FLOAT_EQ(R(content)->anchoredPosition().y, c.contentY) << c.index;
        EXPECT_EQ(shown, c.items) << c.index;
        EXPECT_EQ(loop->realIndex(), c.realIndex) << c.index;
    }
    loop->AutoMoveTo(7);
    // Slot 0 holds item 10 at 10 x 110, and slot 2 holds item 7 at 7 x 110.
    EXPECT_FLOAT_EQ(Y(0), -1100) << "slot 0 jumped two cycles";
    EXPECT_FLOAT_EQ(Y(2), -770) << "slot 2 one cycle";
}

TEST_F(InfinityLoopTest, TheWrapCheckComparesToTwoDecimals) {
    Frame();
    // Child 0's bottom 0.004 below the view's top: equal at two decimals, so it wraps.
    R(content)->SetAnchoredPosition({0, 99.996f});
    // Called directly, so the check sees just this position: the bottom edge is at -100 + 99.996 =
    // -0.004, which rounds to 0.
    loop->UpdateChildren();
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 5}}));
}

TEST_F(InfinityLoopTest, InitNeedsTheScrollAreaAndTheLayoutComponents) {
    // Has to come before the first frame, because setup runs in it.
    Object::DestroyImmediate(content->GetComponent<ContentSizeFitter>());
    Frame();
    EXPECT_FALSE(loop->hasInit());
    EXPECT_THROW(loop->SetAmount(10), std::logic_error);
}

}  // namespace
}  // namespace gs::test
