/*
 * Checks a scroll list that shows many items with few cells: where items are placed, which of them
 * have a cell, when cells are filled or reused, and how the arrows follow the scroll. A test
 * adjusts the list's fields, calls Init to install recorders for fills and clicks, then ShowList,
 * and then moves the content by pointer input or by setting its position. After setting a
 * position, it calls UpdateCheck or a listener itself to make the list react. The recorders tell
 * what was filled and in which order, cellInfos what is bound now. Item numbers start at 1, cell
 * names and cellInfos at 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "test_support.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs::test {
namespace {

// One callback report. The name is copied at the time of the call because a cell is renamed when
// it goes to another item.
struct Bound {
    std::string cell;
    int index;
    bool operator==(const Bound&) const = default;
};

// A 300 x 400 list in the middle of an 800 x 600 screen (screen x 250..550,
// y 100..500) with 100 x 100 cells.
class LoopScrollViewTest : public ::testing::Test, public EngineFixture {
protected:
    LoopScrollViewTest() : screen(800, 600) {
        RegisterUiComponents();
        SceneNode* canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
        Canvas::ForceUpdateCanvases();
        listNode = Rect("List", canvasNode, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {300, 400});
        listNode->AddComponent<UiImage>();
        listNode->AddComponent<RectMask2D>();
        scroll = listNode->AddComponent<ScrollArea>();
        scroll->horizontal = false;
        scroll->inertia = false;
        content = Rect("Content", listNode, {0, 1}, {1, 1}, {0, 1}, {0, 400});
        scroll->content = Handle<UiRect>(content->GetComponent<UiRect>());
        // The pivot is the centre, while the item positions that the tests expect are top-left
        // corners.
        cell = Rect("Cell", content, {0, 1}, {0, 1}, {.5f, .5f}, {100, 100});
        cell->AddComponent<UiImage>();
        cell->AddComponent<Button>();
        list = listNode->AddComponent<UILoopScrollView>();
        list->m_Direction = Scroll_Direction::Vertical;
        list->m_Row = 3;
        first = SceneNode::Create("FirstArrow", canvasNode);
        last = SceneNode::Create("EndArrow", canvasNode);
    }

    SceneNode* Rect(const char* name, SceneNode* parent, Vector2 amin, Vector2 amax, Vector2 pivot, Vector2 size) {
        SceneNode* n = SceneNode::Create(name, parent);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetAnchorMin(amin);
        r->SetAnchorMax(amax);
        r->SetPivot(pivot);
        r->SetSizeDelta(size);
        return n;
    }

    // The list gets its arrows just when a test asks for them, so the other tests also cover a
    // list without arrows.
    void Init(bool arrows = false) {
        if (arrows) {
            list->m_PointingFirstArrow = Handle<SceneNode>(first);
            list->m_PointingEndArrow = Handle<SceneNode>(last);
        }
        list->Init([this](SceneNode* c, int index) { bound.push_back({c->GetName(), index}); },
                   [this](SceneNode* c, int index) { clicked.push_back({c->GetName(), index}); });
    }
    UiRect* ContentRect() { return content->GetComponent<UiRect>(); }
    // Reads the current bindings, not the reports: an entry without a cell is an item out of view.
    // The + 1 turns the table index into an item number.
    std::vector<int> BoundItems() {
        std::vector<int> out;
        for (size_t i = 0; i < list->cellInfos().size(); ++i)
            if (list->cellInfos()[i].obj) out.push_back(static_cast<int>(i) + 1);
        return out;
    }
    // Keeps the order of the calls and shows a repeated fill twice.
    std::vector<int> Indices() {
        std::vector<int> out;
        for (const Bound& b : bound) out.push_back(b.index);
        return out;
    }
    void Frame() { Tick(0.02); }
    // Press, move in steps of `step` for `n` frames, release.
    void Drag(Vector2 from, Vector2 step, int n) {
        Input::InjectPointerDown(from);
        Frame();
        for (int i = 0; i < n; ++i) {
            from = from + step;
            Input::InjectPointerMove(from);
            // A frame for each move lets the list recycle at the positions in between, not just at
            // the end of the drag.
            Frame();
        }
        Input::InjectPointerUp(from);
        Frame();
    }

    ScreenSize screen;
    SceneNode* listNode = nullptr;
    SceneNode* content = nullptr;
    SceneNode* cell = nullptr;
    SceneNode* first = nullptr;
    SceneNode* last = nullptr;
    ScrollArea* scroll = nullptr;
    UILoopScrollView* list = nullptr;
    std::vector<Bound> bound, clicked;
};

TEST_F(LoopScrollViewTest, ItemsFillLinesLeftToRight) {
    Init();
    list->ShowList(7);
    ASSERT_EQ(list->cellInfos().size(), 7u);
    EXPECT_EQ(list->maxCount(), 7);
    // Item n is at x = (n - 1) % 3 x 100 and y = -((n - 1) / 3) x 100 with the division rounded
    // down, so item 7 opens the third line at (0, -200).
    struct Place {
        int item;
        Vector3 pos;
    } places[] = {{1, {0, 0, 0}}, {2, {100, 0, 0}}, {3, {200, 0, 0}}, {4, {0, -100, 0}}, {7, {0, -200, 0}}};
    for (const Place& p : places) {
        const CellInfo& info = list->cellInfos()[static_cast<size_t>(p.item - 1)];
        EXPECT_EQ(info.pos, p.pos) << p.item;
        ASSERT_TRUE(info.obj) << p.item;
        EXPECT_EQ(info.obj->GetName(), std::to_string(p.item - 1));
        EXPECT_EQ(info.obj->GetComponent<UiRect>()->anchoredPosition(), Vector2(p.pos.x, p.pos.y));
    }
    EXPECT_EQ(Indices(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // Three lines of 100 are less than the 400-unit viewport.
    EXPECT_FLOAT_EQ(list->contentHeight(), 300);
    // The content rect is raised to the view's height, while contentHeight keeps the height of the
    // lines.
    EXPECT_EQ(ContentRect()->sizeDelta(), Vector2(0, 400));
    EXPECT_EQ(list->cellCount(), 7u) << "the template is the first cell";
    EXPECT_EQ(list->cellInfos()[0].obj.Get(), cell);
}

TEST_F(LoopScrollViewTest, HorizontalListsUseTheColumnSpacingOnBothAxes) {
    list->m_Direction = Scroll_Direction::Horizontal;
    // Two items make a column here. The step down a column and the step to the next one are both
    // 100 + 10 = 110, and five items make three columns, 330 wide.
    list->m_Row = 2;
    list->m_ColSpacing = 10;
    list->m_RowSpacing = 99;  // never used by a horizontal list
    Init();
    list->ShowList(5);
    EXPECT_EQ(list->cellInfos()[1].pos, Vector3(0, -110, 0));
    EXPECT_EQ(list->cellInfos()[2].pos, Vector3(110, 0, 0));
    EXPECT_EQ(list->cellInfos()[4].pos, Vector3(220, 0, 0));
    EXPECT_FLOAT_EQ(list->contentWidth(), 330);
}

TEST_F(LoopScrollViewTest, EmptyListLeavesEveryCellIdleAndHidesTheArrows) {
    Init(true);
    list->ShowList(0);
    EXPECT_TRUE(list->cellInfos().empty());
    EXPECT_FLOAT_EQ(ContentRect()->height(), 400) << "the scroll-axis size equals the viewport's";
    // No item needs a cell, so even the template cell is idle.
    EXPECT_EQ(list->idleCount(), list->cellCount());
    EXPECT_FALSE(first->activeSelf());
    EXPECT_FALSE(last->activeSelf());
}

TEST_F(LoopScrollViewTest, VisibilityEdgesAndArrowStates) {
    list->m_Row = 1;
    Init(true);
    list->ShowList(10);
    // Items at y = 0 .. -400 meet the 400-unit viewport; -400 touches its edge.
    EXPECT_EQ(BoundItems(), (std::vector<int>{1, 2, 3, 4, 5}));
    // The argument is an item's top edge, here with the content unscrolled. An item counts as
    // visible from -400, where its top touches the view's bottom, up to 100, where its bottom
    // touches the view's top. Both limits are included, which is why item 5 has a cell.
    EXPECT_FALSE(list->IsOutRange(-400));
    EXPECT_TRUE(list->IsOutRange(-400.01f));
    EXPECT_FALSE(list->IsOutRange(100));
    EXPECT_TRUE(list->IsOutRange(100.01f));
    EXPECT_FALSE(first->activeSelf()) << "at the start";
    EXPECT_TRUE(last->activeSelf());

    // The position runs from 1 at the top to 0 at the bottom. The first arrow is hidden in the top
    // tenth and the last arrow in the bottom tenth, so 0.5 shows both.
    struct Case {
        float normalized;
        bool first, last;
    // 0.1 as a float is a little more than 0.1 as a double: still "past the end".
    } cases[] = {{0.95f, false, true}, {0.5f, true, true}, {0.1f, true, true}, {0.05f, true, false}, {0.0f, true, false}};
    for (const Case& c : cases) {
        scroll->SetVerticalNormalizedPosition(c.normalized);
        // Runs the arrow update at once, without a pointer drag.
        list->OnDragListener({});
        EXPECT_EQ(first->activeSelf(), c.first) << c.normalized;
        EXPECT_EQ(last->activeSelf(), c.last) << c.normalized;
    }
    // Content beyond the viewport by less than 10 units: no arrows.
    ContentRect()->SetAnchoredPosition({0, 0});
    list->m_RowSpacing = 0;
    // Four items of 100 are just as high as the view, so there is nothing to scroll to.
    list->ShowList(4);
    list->OnDragListener({});
    EXPECT_FALSE(first->activeSelf());
    EXPECT_FALSE(last->activeSelf());
}

TEST_F(LoopScrollViewTest, SameCountKeepsScrollAndCellsAndRefreshesThem) {
    list->m_Row = 1;
    Init();
    list->ShowList(10);
    ContentRect()->SetAnchoredPosition({0, 150});
    // With a scroll of 150, item tops from -50 to -550 count as visible: item 1 at 0 loses its
    // cell, and item 6 at -500 gets one.
    list->UpdateCheck();
    SceneNode* third = list->cellInfos()[2].obj.Get();
    bound.clear();
    list->ShowList(10);
    EXPECT_EQ(ContentRect()->anchoredPosition().y, 150);
    EXPECT_EQ(list->cellInfos()[2].obj.Get(), third);
    // The visible items are filled once more, in order, although no cell has changed hands.
    EXPECT_EQ(Indices(), BoundItems());
    EXPECT_EQ(BoundItems(), (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST_F(LoopScrollViewTest, ShrinkingAndGrowingTheList) {
    list->m_Row = 1;
    Init();
    list->ShowList(10);
    ContentRect()->SetAnchoredPosition({0, 300});
    list->UpdateCheck();
    // Tops from -200 to -700 count, and both limits are met exactly, which makes six items where
    // the unscrolled list has five.
    EXPECT_EQ(BoundItems(), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    list->ShowList(4);
    EXPECT_EQ(ContentRect()->anchoredPosition().y, 0) << "a new count scrolls back to the start";
    EXPECT_EQ(BoundItems(), (std::vector<int>{1, 2, 3, 4}));
    // The cells that are no longer needed wait for reuse; they are not destroyed.
    EXPECT_EQ(list->idleCount(), list->cellCount() - 4);
    // Old items keep their stored positions even when the layout changes.
    list->m_RowSpacing = 50;
    bound.clear();
    list->ShowList(10);
    // Items 1 to 4 keep the places of the earlier show, so item 4 is still at -3 x 100. Item 5 is
    // new and uses the new step: -4 x 150 = -600, which is out of view.
    EXPECT_EQ(list->cellInfos()[3].pos, Vector3(0, -300, 0));
    EXPECT_EQ(list->cellInfos()[4].pos, Vector3(0, -600, 0));
    EXPECT_EQ(BoundItems(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Indices(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(LoopScrollViewTest, RepeatedInitOnlyReplacesTheCallbacks) {
    Init();
    list->ShowList(3);
    size_t cells = list->cellCount();
    size_t handlers = scroll->onValueChanged.listenerCount();
    int calls = 0;
    // Leaves out the click callback. If this call added another scroll listener or cell, the
    // counts below would grow.
    list->Init([&](SceneNode*, int) { ++calls; });
    EXPECT_EQ(list->cellCount(), cells);
    EXPECT_EQ(scroll->onValueChanged.listenerCount(), handlers);
    list->cellInfos()[1].obj->GetComponent<Button>()->Press();
    EXPECT_TRUE(clicked.empty()) << "the click callback was removed";
    // Refills one visible item on request; the count shows that it reaches the new fill callback.
    list->UpdateCell(2);
    EXPECT_EQ(calls, 1);
}

TEST_F(LoopScrollViewTest, TappingACellCallsTheClickCallbackUntilDisposed) {
    Init();
    list->ShowList(6);
    // Item 5 is the second cell of the second line: screen x 350..450, y 300..400.
    Input::InjectPointerDown({400, 350});
    Input::InjectPointerUp({400, 350});
    Frame();
    EXPECT_EQ(clicked, (std::vector<Bound>{{"4", 5}}));
    // Has to cut the link between the cells' buttons and the callback, so the same tap adds no
    // second report.
    list->DisposeAll();
    Input::InjectPointerDown({400, 350});
    Input::InjectPointerUp({400, 350});
    Frame();
    EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(LoopScrollViewTest, DraggingRecyclesCellsAndNeverMakesMoreThanItShows) {
    Init(true);
    list->ShowList(1000);
    size_t visible = BoundItems().size();
    // Lines at 0 to -400 count, the last one just touching the view's bottom edge.
    EXPECT_EQ(visible, 15u);  // five lines of three
    bound.clear();
    // Twelve moves of 25 make 300 units a drag; even less the threshold, ten drags go past 2000.
    for (int i = 0; i < 10; ++i) Drag({400, 120}, {0, 25}, 12);
    EXPECT_GT(ContentRect()->anchoredPosition().y, 2000);
    EXPECT_LE(list->cellCount(), 18u) << "at most six lines are ever visible at once";
    EXPECT_EQ(list->cellCount(), BoundItems().size() + list->idleCount());
    ASSERT_FALSE(bound.empty());
    // The cell has its new name before the callback runs, so a callback can rely on it.
    for (const Bound& b : bound) EXPECT_EQ(b.cell, std::to_string(b.index - 1));
    // Every bound cell is where its item is.
    for (int item : BoundItems()) {
        const CellInfo& info = list->cellInfos()[static_cast<size_t>(item - 1)];
        EXPECT_EQ(info.obj->localPosition(), info.pos);
        EXPECT_TRUE(info.obj->activeSelf());
        EXPECT_FALSE(list->IsOutRange(info.pos.y));
    }
    // Still in the first tenth of a long list.
    EXPECT_GT(scroll->verticalNormalizedPosition(), 0.9f);
    EXPECT_FALSE(first->activeSelf());
    EXPECT_TRUE(last->activeSelf());
    // A visible cell that stays visible gets no second callback.
    bound.clear();
    Drag({400, 120}, {0, 0.5f}, 2);
    EXPECT_TRUE(bound.empty());
}

TEST_F(LoopScrollViewTest, ScrollEventsBindFarItemsAndReplaceDestroyedCells) {
    list->m_Row = 1;
    Init();
    list->ShowList(500);
    // Far down the table, past many blocks of items with nothing to do.
    ContentRect()->SetAnchoredPosition({0, 30000});
    list->ScrollRectListener({});
    // Tops from -29900 to -30400 count here, the places of items 300 and 305.
    EXPECT_EQ(BoundItems(), (std::vector<int>{300, 301, 302, 303, 304, 305}));
    // A cell destroyed by a script reads as none: its item gets a new one.
    SceneNode* gone = list->cellInfos()[302].obj.Get();
    Object::DestroyImmediate(gone);
    bound.clear();
    ContentRect()->SetAnchoredPosition({0, 30001});
    list->ScrollRectListener({});
    // One unit further, item 300 drops out. The others still have their cells, so just the item
    // that lost its cell is filled.
    EXPECT_EQ(Indices(), (std::vector<int>{303}));
    EXPECT_EQ(BoundItems(), (std::vector<int>{301, 302, 303, 304, 305}));
    // The axis can change between shows (old items keep their places, so
    // the list is emptied first).
    list->m_Direction = Scroll_Direction::Horizontal;
    scroll->horizontal = true;
    list->ShowList(0);
    list->ShowList(500);
    // With one item to a line, item 2 is one cell width to the right.
    EXPECT_EQ(list->cellInfos()[1].pos, Vector3(100, 0, 0));
}

TEST_F(LoopScrollViewTest, MisuseIsAnError) {
    EXPECT_THROW(list->ShowList(3), std::logic_error);
    Init();
    // Init alone is not enough: both calls need a list that has been shown.
    EXPECT_THROW(list->UpdateList(), std::logic_error);
    EXPECT_THROW(list->UpdateCell(1), std::logic_error);
    EXPECT_THROW(list->ShowList(-1), std::invalid_argument);
    list->ShowList(3);
    EXPECT_THROW(list->UpdateCell(0), std::out_of_range);
    EXPECT_THROW(list->UpdateCell(4), std::out_of_range);
    // UpdateCell depends on the cell still having its item's name, "0" for item 1, so a script
    // must not rename cells.
    list->cellInfos()[0].obj->SetName("first");
    EXPECT_THROW(list->UpdateCell(1), std::runtime_error);

    // This node has no ScrollArea next to the list, and Init requires one.
    SceneNode* bare = SceneNode::Create("Bare");
    bare->AddComponent<UiRect>();
    auto* noScroll = bare->AddComponent<UILoopScrollView>();
    EXPECT_THROW(noScroll->Init([](SceneNode*, int) {}), std::logic_error);
}

TEST_F(LoopScrollViewTest, ACallbackThatShowsAnotherListEndsTheOuterLoop) {
    list->m_Row = 1;
    bool again = true;
    list->Init([&](SceneNode*, int index) {
        bound.push_back({"", index});
        // While item 2 of 10 is being filled, the table shrinks to one entry, so the outer loop
        // must not go on to items 3 to 10. Clearing the flag first limits this to one nested show.
        if (again && index == 2) {
            again = false;
            list->ShowList(1);
        }
    });
    list->ShowList(10);
    EXPECT_EQ(list->cellInfos().size(), 1u);
    // Cells that the outer show took before it was cut short have to end up bound or idle.
    EXPECT_EQ(list->cellCount(), BoundItems().size() + list->idleCount());
}

}  // namespace
}  // namespace gs::test
