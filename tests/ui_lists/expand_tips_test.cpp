/*
 * Taps cells of a three-column list and checks how a panel opens under the tapped line, moves,
 * stays or closes, and how the lines below make room. Init shows 12 items, runs a frame and drops
 * the fill reports of that first show, so bound holds what later layouts fill in. TapItem works
 * out the screen point from the position the list stores, which ties each tap to the current
 * layout. Callbacks number items from 1, cellInfos and cell names from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/expand_tips_loop_scroll_view.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// A vertical 300 x 400 list (screen x 250..550, y 100..500), 100 x 100
// cells three to a line, spacing 10; a 200-unit tips panel with 20 above
// and below it.
class TipsListTest : public UiTest {
protected:
    TipsListTest() {
        listNode = AddRect("List", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {300, 400}, {0, 0}});
        listNode->AddComponent<UiImage>();
        listNode->AddComponent<RectMask2D>();
        auto* scroll = listNode->AddComponent<ScrollArea>();
        scroll->horizontal = false;
        scroll->inertia = false;
        content = AddRect("Content", listNode, {{0, 1}, {1, 1}, {0, 1}, {0, 400}, {0, 0}});
        scroll->content = Handle<UiRect>(R(content));
        SceneNode* cell = AddRect("Cell", content, {{0, 1}, {0, 1}, {0, 1}, {100, 100}, {0, 0}});
        cell->AddComponent<UiImage>();
        cell->AddComponent<Button>();
        // The stretched anchors, centre pivot and (5, 5) offset are not the placement the tests
        // expect: they look for the panel's top at a computed height.
        tips = AddRect("Tips", content, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 200}, {5, 5}});
        // The y of 7 has to survive a click, which moves the arrow along x.
        arrow = AddRect("Arrow", tips, {{0, 1}, {0, 1}, {0, 1}, {20, 20}, {0, 7}});
        list = listNode->AddComponent<ExpandTipsLoopScrollView>();
        list->m_Direction = Scroll_Direction::Vertical;
        list->m_Row = 3;
        list->m_RowSpacing = 10;
        list->m_TipsSpacing = 20;
        list->m_CellSceneItem = Handle<SceneNode>(cell);
        list->m_ExpandTips = Handle<SceneNode>(tips);
        list->m_Arrow = Handle<SceneNode>(arrow);
    }
    void Init() {
        list->Init([this](SceneNode* c, int i) { bound.push_back(c->GetName() + "#" + std::to_string(i)); },
                   [this](SceneNode*, int i) { clicks.push_back(i); });
        // Twelve items make four lines, which fit in the 400-unit view while the panel is closed.
        list->ShowList(12);
        Tick(0.02);
        bound.clear();
    }
    // Taps item i (0-based) where it is now.
    void TapItem(int i) {
        const CellInfo& info = list->cellInfos()[static_cast<size_t>(i)];
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(info.obj) << i;
        // Aims at the cell's centre. The content must be unscrolled: (250, 500) is the list's
        // top-left corner, so item 4 at (110, -110) is tapped at (410, 340).
        Vector2 p{250 + info.pos.x + 50, 500 + info.pos.y - 50};
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Tick(0.02);
    }
    float LineY(int line) { return list->cellInfos()[static_cast<size_t>(line * 3)].pos.y; }

    SceneNode* listNode = nullptr;
    SceneNode* content = nullptr;
    SceneNode* tips = nullptr;
    SceneNode* arrow = nullptr;
    ExpandTipsLoopScrollView* list = nullptr;
    std::vector<std::string> bound;
    std::vector<int> clicks;
};

TEST_F(TipsListTest, ClicksOpenKeepAndCloseThePanelBelowTheLine) {
    Init();
    EXPECT_FLOAT_EQ(list->expandTipsHeight(), 200);
    EXPECT_FALSE(tips->activeSelf());
    TapItem(4);  // line 1
    EXPECT_TRUE(list->isExpand());
    EXPECT_TRUE(tips->activeSelf());
    EXPECT_FLOAT_EQ(tips->localPosition().y, -240);
    EXPECT_FLOAT_EQ(LineY(1), -120);
    EXPECT_FLOAT_EQ(LineY(2), -(200 + 30 + 230));
    EXPECT_FALSE(list->cellInfos()[6].obj) << "pushed out of the viewport";
    TapItem(5);  // same line, another cell: stays open in place
    EXPECT_TRUE(list->isExpand());
    EXPECT_FLOAT_EQ(tips->localPosition().y, -240);
    EXPECT_EQ(R(arrow)->anchoredPosition(), Vector2(220 + 50, 7)) << "points at the clicked cell";
    bound.clear();
    TapItem(5);  // again: closes
    EXPECT_FALSE(list->isExpand());
    EXPECT_FALSE(tips->activeSelf());
    EXPECT_FLOAT_EQ(LineY(2), -230);
    // Lines 2 and 3 came back into view: their cells are named and filled.
    EXPECT_EQ(bound, (std::vector<std::string>{"6#7", "7#8", "8#9", "9#10", "10#11", "11#12"}));
    EXPECT_EQ(clicks, (std::vector<int>{5, 6, 6}));
}

TEST_F(TipsListTest, ClickingAnEarlierLineMovesThePanelAndTheLinesBelow) {
    Init();
    TapItem(4);
    TapItem(2);  // line 0 while open below line 1
    EXPECT_TRUE(list->isExpand());
    EXPECT_FLOAT_EQ(tips->localPosition().y, -130) << "the panel's top";
    EXPECT_FLOAT_EQ(LineY(0), -10);
    EXPECT_FLOAT_EQ(LineY(1), -(100 + 20 + 200 + 40 - 10));
    // Four lines of 110 make 440; the panel adds its 200 and one spacing of 20.
    EXPECT_FLOAT_EQ(R(content)->sizeDelta().y, 440 + 220);
    EXPECT_EQ(*list->lastClickCellName(), "2");
}

TEST_F(TipsListTest, AShowClosesThePanelAndLaysOutAfresh) {
    Init();
    TapItem(4);
    // The item count is unchanged, yet the lines start from 0 again.
    list->ShowList(12);
    EXPECT_FALSE(list->isExpand());
    EXPECT_FALSE(tips->activeSelf());
    EXPECT_FALSE(list->lastClickCellName());
    EXPECT_FLOAT_EQ(LineY(1), -110);
    EXPECT_FLOAT_EQ(LineY(2), -220);
    TapItem(0);  // no click since the show: opens
    EXPECT_TRUE(list->isExpand());
}

TEST_F(TipsListTest, InitNeedsThePanel) {
    list->m_ExpandTips = {};
    EXPECT_THROW(list->Init([](SceneNode*, int) {}, [](SceneNode*, int) {}), std::logic_error);
}

}  // namespace
}  // namespace gs::test
