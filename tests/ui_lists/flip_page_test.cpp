/*
 * Checks a list that snaps to pages: the scroll value of each page, the row of page icons, the
 * page a released drag picks and the glide to it. ShowList computes the page values,
 * SetToPageIndex or the end of a drag sets the target, and later frames move the scroll position
 * toward it. Settle lets a glide run out, so that a test can start its next drag from rest.
 * SetToPageIndex counts pages from 1, nowIndex from 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/flip_page_loop_scroll_view.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// A horizontal 300 x 100 paged list in the middle of the screen (screen x
// 250..550, y 250..350), one 300 x 100 cell per page: five items scroll by
// 1200 units, so content x = -1200 x the normalized position.
class FlipPageTest : public UiTest {
protected:
    FlipPageTest()
        : texture(4, 4),
          select("select", Handle<Texture2D>(&texture), SpriteRect{0, 0, 4, 4}),
          normal("normal", Handle<Texture2D>(&texture), SpriteRect{0, 0, 4, 4}) {
        listNode = AddRect("Pages", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {300, 100}, {0, 0}});
        listNode->AddComponent<UiImage>();
        listNode->AddComponent<RectMask2D>();
        scroll = listNode->AddComponent<ScrollArea>();
        scroll->vertical = false;
        scroll->inertia = false;
        scroll->movementType = ScrollArea::MovementType::Unrestricted;
        content = AddRect("Content", listNode, {{0, 0}, {0, 1}, {0, 1}, {300, 0}, {0, 0}});
        scroll->content = Handle<UiRect>(R(content));
        SceneNode* cell = AddRect("Cell", content, {{0, 1}, {0, 1}, {0, 1}, {300, 100}, {0, 0}});
        cell->AddComponent<UiImage>();
        cell->AddComponent<Button>();
        // The list finds the parent of the icons by this name; with another name, a show that
        // wants icons throws.
        nav = SceneNode::Create("m_ObjNavigation", listNode);
        list = listNode->AddComponent<FlipPageLoopScrollView>();
        list->m_Direction = Scroll_Direction::Horizontal;
        list->m_SelectIcon = Handle<Sprite>(&select);
        list->m_NormalIcon = Handle<Sprite>(&normal);
        list->Init([](SceneNode*, int) {});
    }
    void Frame() { Tick(0.02); }
    float Normalized() { return scroll->horizontalNormalizedPosition(); }
    void Settle() {
        // A frame covers a tenth of the remaining way, so 400 frames leave 0.9^400 of it, far
        // below what a float position can show.
        for (int i = 0; i < 400; ++i) Frame();
    }
    // Drags the content by dx (after the 20-unit threshold) and releases.
    void Drag(float dx) {
        Vector2 p{400, 300};
        Input::InjectPointerDown(p);
        Frame();
        // The first move uses up the drag threshold in the direction of dx, so the second one
        // moves the content by dx itself.
        p.x += dx < 0 ? -20.0f : 20.0f;
        Input::InjectPointerMove(p);
        Frame();
        p.x += dx;
        Input::InjectPointerMove(p);
        Frame();
        // Checked while the pointer is still down, since the release clears the flag.
        EXPECT_TRUE(list->isDrag());
        Input::InjectPointerUp(p);
        Frame();
    }
    std::vector<float> IconXs() {
        std::vector<float> out;
        for (UiImage* i : list->navigationList()) out.push_back(i->node()->localPosition().x);
        return out;
    }
    std::vector<std::string> IconSprites() {
        std::vector<std::string> out;
        for (UiImage* i : list->navigationList()) out.push_back(i->sprite() ? i->sprite()->GetName() : "none");
        return out;
    }

    // Has to stay above the sprites: members are built in the order of declaration, and both
    // sprites take a handle to the texture.
    Texture2D texture;
    Sprite select, normal;
    SceneNode* listNode = nullptr;
    SceneNode* content = nullptr;
    SceneNode* nav = nullptr;
    ScrollArea* scroll = nullptr;
    FlipPageLoopScrollView* list = nullptr;
};

TEST_F(FlipPageTest, PageValuesAndIconRows) {
    list->m_IsOpenNavIcon = true;
    list->m_IconSpacing = 30;
    // With n items, page i is at i / (n - 1). The first icon is at -(n / 2) x 30 with the half
    // rounded down, so 5 and 4 icons both start at -60 and a row of 4 is not centred. One item has
    // the single value 0 and gets no icons.
    struct Case {
        int items;
        std::vector<float> values, icons;
    } cases[] = {
        {5, {0, 0.25f, 0.5f, 0.75f, 1}, {-60, -30, 0, 30, 60}},
        {4, {0, 1 / 3.0f, 2 / 3.0f, 1}, {-60, -30, 0, 30}},
        {1, {0}, {}},
        {5, {0, 0.25f, 0.5f, 0.75f, 1}, {-60, -30, 0, 30, 60}},  // shown again: the same
    };
    for (const Case& c : cases) {
        list->ShowList(c.items);
        EXPECT_EQ(list->listPageValue(), c.values) << c.items;
        EXPECT_EQ(IconXs(), c.icons) << c.items;
    }
    EXPECT_EQ(nav->childCount(), 5u) << "icons are reused by name";
    EXPECT_EQ(IconSprites(), (std::vector<std::string>{"select", "normal", "normal", "normal", "normal"}));
    UiRect* icon = nav->FindChild("icon4")->GetComponent<UiRect>();
    EXPECT_EQ(icon->sizeDelta(), Vector2(20, 20));
}

TEST_F(FlipPageTest, ASingleItemHasOnePageAndDragsOnlyClearTheFlag) {
    list->ShowList(1);
    // There is no second page to go to, but the release still has to end the drag state.
    Drag(-100);
    EXPECT_FALSE(list->isDrag());
    EXPECT_EQ(list->nowIndex(), 0);
    EXPECT_EQ(list->targetPos(), 0);
}

TEST_F(FlipPageTest, StepModeMovesOnePageInTheDirectionOfTheDrag) {
    list->ShowList(5);
    list->SetToPageIndex(3);  // page 2, at 0.5
    Settle();
    ASSERT_NEAR(Normalized(), 0.5f, 1e-4);
    // The rows build on each other, and content moving left raises the position. From 0.5, -12
    // units lead to page 3, and 0 makes no drag. Then 492 units back from 0.75 reach 0.34 and give
    // page 2, although page 1 is nearer. Even 1200 units go back by one page.
    struct Case {
        float dx;  // content units; -12 ends at 0.51, +480 at 0.1
        int page;
    } cases[] = {{-12, 3}, {0, 3}, {12 + 0.4f * 1200, 2}, {-2, 3}, {1200, 2}};
    for (const Case& c : cases) {
        if (c.dx != 0) Drag(c.dx);
        EXPECT_EQ(list->nowIndex(), c.page) << c.dx;
        EXPECT_FLOAT_EQ(list->targetPos(), list->listPageValue()[static_cast<size_t>(c.page)]);
        Settle();
    }
    // From page 2 at 0.5 a drag to 0.1 goes to page 1, not page 0.
    Drag(480);
    EXPECT_EQ(list->nowIndex(), 1);
}

TEST_F(FlipPageTest, NearestModePicksTheClosestPageAndTheLowerOnATie) {
    list->m_IsMaxRange = true;
    list->m_IsOpenNavIcon = true;
    list->ShowList(5);
    // From 0, -120 units end at 0.1, nearest to page 0. -150 end at 0.125, halfway between 0 and
    // 0.25. -720 end at 0.6, nearer to 0.5 than to 0.75. -5000 run past the last page, which is
    // picked.
    struct Case {
        float dx;
        int page;
    } cases[] = {{-120, 0}, {-150, 0}, {-720, 2}, {-5000, 4}};
    for (const Case& c : cases) {
        scroll->SetHorizontalNormalizedPosition(0);
        // Resets the target along with the position, or the first frame inside Drag would glide
        // toward the page of the previous case.
        list->SetToPageIndex(1);
        Drag(c.dx);
        EXPECT_EQ(list->nowIndex(), c.page) << c.dx;
        EXPECT_EQ(IconSprites()[static_cast<size_t>(c.page)], "select") << c.dx;
    }
}

TEST_F(FlipPageTest, TheGlideCoversAShareOfTheRemainingWayEachFrameAndPausesWhileDragging) {
    list->ShowList(5);
    list->SetToPageIndex(2);  // 0.25; frame time 0.02 x speed 5: a tenth of the way per frame
    float expected = 0;
    for (int f = 1; f <= 5; ++f) {
        Frame();
        // Gives 0.025 after the first frame and 0.0475 after the second.
        expected += (0.25f - expected) * 0.1f;
        EXPECT_NEAR(Normalized(), expected, 1e-5) << f;
        EXPECT_NEAR(R(content)->anchoredPosition().x, -1200 * expected, 1e-2) << f;
    }
    Input::InjectPointerDown({400, 300});
    Frame();
    Input::InjectPointerMove({380, 300});
    Frame();
    const float held = Normalized();
    Frame();
    EXPECT_FLOAT_EQ(Normalized(), held) << "no glide while dragging";
    Input::InjectPointerUp({380, 300});
    Frame();
    list->m_SlideSpeed = 1000;  // the factor is clamped to 1: no overshoot
    Frame();
    // Compared with targetPos because the release has picked the page anew.
    EXPECT_FLOAT_EQ(Normalized(), list->targetPos());
}

TEST_F(FlipPageTest, MisuseFails) {
    list->ShowList(5);
    EXPECT_THROW(list->SetToPageIndex(0), std::out_of_range);
    EXPECT_THROW(list->SetToPageIndex(6), std::out_of_range);
    nav->SetName("other");
    list->m_IsOpenNavIcon = true;
    EXPECT_THROW(list->ShowList(3), std::logic_error);
    EXPECT_EQ(list->cellInfos().size(), 3u) << "the list was laid out first";
}

}  // namespace
}  // namespace gs::test
