/*
 * Drives a grouped list, built as a small scene with a scroll area, a cell template and a header
 * template, and checks where headers and cells land. A test calls Init, which installs recorders
 * for fills, item clicks and header clicks, then ShowList with item counts split by bars, and then
 * scrolls, taps or toggles. Init has to come before ShowList, and ShowList before a toggle. The
 * recorders keep adding to the same vectors, so a test clears calls when just the later reports
 * matter. Callbacks and toggles number groups and items from 1, node names and expandInfos from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/expand_loop_scroll_view.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// A vertical 300 x 400 list in the middle of the screen (screen x 250..550,
// y 100..500); headers 300 x 60 with a "background" child, cells 300 x 100,
// spacing 10.
class ExpandListTest : public UiTest {
protected:
    ExpandListTest() {
        listNode = AddRect("List", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {300, 400}, {0, 0}});
        listNode->AddComponent<UiImage>();
        listNode->AddComponent<RectMask2D>();
        scroll = listNode->AddComponent<ScrollArea>();
        scroll->horizontal = false;
        // Without inertia or limits the content moves as far as the pointer drags it and stays
        // there, so positions after a drag can be computed.
        scroll->inertia = false;
        scroll->movementType = ScrollArea::MovementType::Unrestricted;
        content = AddRect("Content", listNode, {{0, 1}, {1, 1}, {0, 1}, {0, 400}, {0, 0}});
        scroll->content = Handle<UiRect>(R(content));
        SceneNode* cell = AddRect("Cell", content, {{0, 1}, {0, 1}, {0, 1}, {300, 100}, {0, 0}});
        cell->AddComponent<UiImage>();
        cell->AddComponent<Button>();
        SceneNode* header = AddRect("Button", content, {{0, 1}, {0, 1}, {0, 1}, {300, 60}, {0, 0}});
        header->AddComponent<UiImage>();
        header->AddComponent<Button>();
        // The list resizes this child when a group opens or closes; Background() looks it up by
        // the same name.
        AddRect("background", header, {{0, 1}, {0, 1}, {0, 1}, {300, 60}, {0, 0}});
        list = listNode->AddComponent<ExpandLoopScrollView>();
        list->m_Direction = Scroll_Direction::Vertical;
        list->m_RowSpacing = 10;
        list->m_IsExpand = true;
        list->m_BackgroundMargin = 4;
        list->m_CellSceneItem = Handle<SceneNode>(cell);
    }
    // A fill report for a header has a null cell and the item number -1, so it is recorded as
    // "header@0:1,-1", while the first item of that group gives "0-0@0:1,1".
    void Init() {
        list->Init(
            [this](SceneNode* h, SceneNode* c, int g, int i) {
                calls.push_back((c ? c->GetName() + "@" : std::string("header@")) + h->GetName() + ":" +
                                std::to_string(g) + "," + std::to_string(i));
            },
            [this](SceneNode*, SceneNode* c, int g, int i) {
                clicks.push_back(c->GetName() + ":" + std::to_string(g) + "," + std::to_string(i));
            },
            [this](int g, bool expanded, SceneNode*) { headerClicks.push_back({g, expanded}); });
    }
    void Frame() { Tick(0.02); }
    float HeaderY(int g) { return R(list->expandInfos()[static_cast<size_t>(g)].button.Get())->anchoredPosition().y; }
    std::vector<float> ItemYs(int g) {
        std::vector<float> out;
        for (const CellInfo& c : list->expandInfos()[static_cast<size_t>(g)].cellInfos) out.push_back(c.pos.y);
        return out;
    }
    // An item out of view has no cell, so its obj is empty and it is left out; the rest come in
    // list order.
    std::vector<std::string> BoundCells() {
        std::vector<std::string> out;
        for (const ExpandInfo& e : list->expandInfos())
            for (const CellInfo& c : e.cellInfos)
                if (c.obj) out.push_back(c.obj->GetName());
        return out;
    }
    Vector2 Background(int g) {
        return R(list->expandInfos()[static_cast<size_t>(g)].button->FindChild("background"))->sizeDelta();
    }
    // Press and release are both injected before the one frame that handles them, at the same
    // point, so the tap cannot turn into a drag.
    void Tap(Vector2 p) {
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Frame();
    }

    SceneNode* listNode = nullptr;
    SceneNode* content = nullptr;
    ScrollArea* scroll = nullptr;
    ExpandLoopScrollView* list = nullptr;
    std::vector<std::string> calls, clicks;
    std::vector<std::pair<int, bool>> headerClicks;
};

TEST_F(ExpandListTest, GroupsLayOutHeadersThenItemsAndReportItemsBeforeTheirHeader) {
    Init();
    list->ShowList("2|3");
    // Group 1 starts one spacing down at -10; its items follow at -10 - 60 - 10 = -80 and -80 -
    // 110 = -190. Header 2 is then at -190 - 110 = -300, and the last item ends at 590 + 100 =
    // 690.
    EXPECT_EQ(HeaderY(0), -10);
    EXPECT_EQ(ItemYs(0), (std::vector<float>{-80, -190}));
    EXPECT_EQ(HeaderY(1), -300);
    EXPECT_EQ(ItemYs(1), (std::vector<float>{-370, -480, -590}));
    EXPECT_FLOAT_EQ(R(content)->sizeDelta().y, 690);
    // Items below -400 are out of the viewport.
    EXPECT_EQ(BoundCells(), (std::vector<std::string>{"0-0", "0-1", "1-0"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"0-0@0:1,1", "0-1@0:1,2", "header@0:1,-1", "1-0@1:2,1",
                                               "header@1:2,-1"}));
    EXPECT_EQ(content->GetChild(0), list->expandInfos()[1].button.Get()) << "headers are drawn beneath the cells";
    // Three items of 100, each with its spacing of 10.
    EXPECT_EQ(list->expandInfos()[1].size, 330);
}

TEST_F(ExpandListTest, ClickingAHeaderCollapsesItsGroupAndMovesTheLaterOnes) {
    Init();
    list->ShowList("2|3");
    Frame();
    calls.clear();
    Tap({400, 470});  // header 1: content y -10 .. -70, screen y 490 .. 430
    EXPECT_FALSE(list->expandInfos()[0].isExpand);
    // Closing takes away 2 x 110 = 220 units, and header 2 rises from -300 to -80. Its last item,
    // now at -370, is inside the 400-unit view, so the whole group gets cells.
    EXPECT_FLOAT_EQ(R(content)->sizeDelta().y, 470);
    EXPECT_EQ(HeaderY(1), -80);
    EXPECT_EQ(ItemYs(1), (std::vector<float>{-150, -260, -370}));
    EXPECT_EQ(BoundCells(), (std::vector<std::string>{"1-0", "1-1", "1-2"}));
    // The toggled header is reported last, after the cells brought into view.
    EXPECT_EQ(calls.back(), "header@0:1,-1");
    EXPECT_EQ(headerClicks, (std::vector<std::pair<int, bool>>{{1, false}}));
    EXPECT_EQ(Background(0), Vector2(300, 60));

    // Expanding from a script: no header-click callback; the background wraps the items.
    list->OnClickExpand(1);
    EXPECT_TRUE(list->expandInfos()[0].isExpand);
    EXPECT_EQ(headerClicks.size(), 1u);
    EXPECT_EQ(Background(0), Vector2(300, 60 + 220 + 4));
    EXPECT_EQ(HeaderY(1), -300);
    EXPECT_FLOAT_EQ(R(content)->sizeDelta().y, 690);
}

TEST_F(ExpandListTest, ItemsRecycleWhileScrollingAndClicksReportTheirIndices) {
    Init();
    list->ShowList("2|3|40");
    Frame();
    calls.clear();
    // Drag the content up by 200: items 1-1 and 1-2 come in.
    Vector2 p{400, 200};
    Input::InjectPointerDown(p);
    Frame();
    // Eleven moves of 20 are 220 units; the first 20 go to the drag threshold, which leaves a
    // scroll of 200. The view then covers content y -200 to -600 and takes in the items at -480
    // and -590.
    for (int i = 0; i < 11; ++i) {
        p.y += 20;
        Input::InjectPointerMove(p);
        Frame();
    }
    Input::InjectPointerUp(p);
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"1-1@1:2,2", "1-2@1:2,3"}));
    Tap({400, 150});  // item 1-1: content y -480 .. -580, scrolled by 200: screen y 220 .. 120
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], "1-1:2,2");

    // Long dragging back and forth: cells made = visible + idle, a few.
    for (int round = 0; round < 300; ++round) {
        // Even rounds go up from 150 and odd rounds come back down from 450, so the same rows
        // leave and return.
        Vector2 q{400, round % 2 ? 450.0f : 150.0f};
        Input::InjectPointerDown(q);
        Frame();
        for (int i = 0; i < 30; ++i) {
            q.y += round % 2 ? -10.0f : 10.0f;
            Input::InjectPointerMove(q);
            Frame();
        }
        Input::InjectPointerUp(q);
        Frame();
        // A cell is either bound to an item or idle. One lost on the way would break this sum, and
        // one made needlessly would in time break the limit below.
        ASSERT_EQ(list->cellCount(), BoundCells().size() + list->idleCount());
        ASSERT_LE(list->cellCount(), 7u);
    }
}

TEST_F(ExpandListTest, ShowsKeepExpandedStatesOnlyForTheSameGroupCount) {
    Init();
    list->ShowList("2|3");
    list->OnClickExpand(2);
    // The number of groups is the same, so open and closed states carry over although the item
    // counts differ.
    list->ShowList("1|1");
    EXPECT_TRUE(list->expandInfos()[0].isExpand);
    EXPECT_FALSE(list->expandInfos()[1].isExpand);
    EXPECT_FLOAT_EQ(R(content)->sizeDelta().y, 690 - 330) << "later shows leave the size to the toggles";
    // A different group count starts with every group open.
    list->ShowList("1|1|1");
    for (const ExpandInfo& e : list->expandInfos()) EXPECT_TRUE(e.isExpand);
    EXPECT_EQ(list->idleButtonCount(), 0u);
    list->ShowList("4");
    EXPECT_EQ(list->idleButtonCount(), 2u) << "headers go back to their pool";
}

TEST_F(ExpandListTest, EmptyGroupsBackgroundsAndASecondInit) {
    Init();
    list->ShowList("0|2");
    list->OnClickExpand(1);
    list->OnClickExpand(1);  // expanded again, with no items
    // In a vertical list the margin is added just when there are items to wrap, so 60 does not
    // become 64. The horizontal case below has no such exception.
    EXPECT_EQ(Background(0), Vector2(300, 60)) << "a vertical group of 0 items keeps its background";
    list->m_Direction = Scroll_Direction::Horizontal;
    list->ExpandBackground(list->expandInfos()[0]);
    EXPECT_EQ(Background(0), Vector2(300 + 4, 60)) << "a horizontal one grows by the margin";
    list->m_Direction = Scroll_Direction::Vertical;

    std::vector<int> second;
    // Passes a fill callback alone, so this call also leaves out both click callbacks.
    list->Init([&](SceneNode*, SceneNode*, int g, int) { second.push_back(g); });
    EXPECT_EQ(list->idleButtonCount(), 0u) << "the template is not pooled again";
    list->OnClickExpand(2);
    // Closing group 2 takes its items out of view, which leaves its header as the one thing to
    // report.
    EXPECT_EQ(second, (std::vector<int>{2}));
}

TEST_F(ExpandListTest, MisuseFails) {
    EXPECT_THROW(list->ShowList("1"), std::logic_error);
    Init();
    EXPECT_THROW(list->OnClickExpand(1), std::logic_error);
    // A count has to be a whole number of zero or more; "2|" ends in a group without a count.
    for (const char* bad : {"", "2|", "2|x", "1.5", "-1"}) EXPECT_THROW(list->ShowList(bad), std::invalid_argument) << bad;
    list->ShowList("2|3");
    EXPECT_THROW(list->OnClickExpand(0), std::out_of_range);
    EXPECT_THROW(list->OnClickExpand(3), std::out_of_range);
}

}  // namespace
}  // namespace gs::test
