// Slider and Scrollbar: values from the pointer, the keys and code; the
// visuals follow; a scroll area keeps its scrollbar in sync. Navigation
// between selectables with the arrow keys.
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/event_system.h"
#include "platform/ui/scroll_area.h"
#include "platform/ui/slider.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// Holds the slider fixture and the input helpers. Input is injected first and then followed by one
// Tick, so a test can check the outcome straight after Tap or Key. ScrollbarTest derives from this
// class and shares handle, values and Tap.
class SliderTest : public UiTest {
protected:
    // A 200x20 slider centred at (400, 300) on the screen, with a fill and a
    // handle inside a full-size area.
    Slider* MakeSlider(SliderDirection dir = SliderDirection::LeftToRight) {
        // The five groups of a rect spec are anchor minimum, anchor maximum, pivot, size delta and
        // anchored position. With both anchors on one point the size delta is the size itself,
        // here 200 x 20.
        auto* bg = AddGraphic("Slider", canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 20}, {0, 0}});
        auto* slider = bg->node()->AddComponent<Slider>();
        SceneNode* area = AddRect("Area", bg->node(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
        fill = AddRect("Fill", area, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
        // Both anchors share one x, so the width comes from the size delta of 10 alone. The slider
        // moves that shared x to the normalized value, which keeps the handle centred on it.
        handle = AddRect("Handle", area, {{0, 0}, {0, 1}, {0.5f, 0.5f}, {10, 0}, {0, 0}});
        slider->fillRect = Handle<UiRect>(R(fill));
        slider->handleRect = Handle<UiRect>(R(handle));
        slider->direction = dir;
        // The listener logs each notified value in order. Tests that count notifications clear the
        // log first, since setting the range or an earlier value may have added to it.
        slider->onValueChanged.AddListener([this](float v) { values.push_back(v); });
        Tick(0.02);
        return slider;
    }
    void Tap(Vector2 p) {
        // Press and release are injected before the same Tick, so a tap that begins and ends
        // within one frame still has to register.
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Tick(0.02);
    }
    void Key(KeyCode k) {
        Input::InjectKeyDown(static_cast<int>(k));
        Input::InjectKeyUp(static_cast<int>(k));
        Tick(0.02);
    }
    // MakeBar sets handle too, but leaves fill null, so scrollbar tests must not read fill.
    SceneNode *fill = nullptr, *handle = nullptr;
    std::vector<float> values;
};

// The value is the pointer's share of the width: x 350 is 50 of 200 px from the left, so 0.25, and
// x 450 gives 0.75. RightToLeft takes one minus that share.
TEST_F(SliderTest, APressAndADragSetTheValueAlongEachDirection) {
    struct Case {
        SliderDirection dir;
        Vector2 press, drag;
        float atPress, atDrag;
    };
    // The slider spans x 300..500 (and, turned, y 290..310 of a 20-high rect:
    // the vertical cases use a tall one below).
    const Case cases[] = {
        {SliderDirection::LeftToRight, {350, 300}, {450, 300}, 0.25f, 0.75f},
        {SliderDirection::RightToLeft, {350, 300}, {450, 300}, 0.75f, 0.25f},
    };
    for (const Case& c : cases) {
        Slider* s = MakeSlider(c.dir);
        // A maximum of 4 tells the value apart from its normalized form: a press at 0.25 must read
        // 1.
        s->SetMaxValue(4);
        values.clear();
        Input::InjectPointerDown(c.press);
        Tick(0.02);
        // The press alone moves the value, before the pointer moves or is released.
        EXPECT_FLOAT_EQ(s->value(), c.atPress * 4);
        Input::InjectPointerMove(c.drag);  // no drag threshold for a slider
        Input::InjectPointerUp(c.drag);
        Tick(0.02);
        EXPECT_FLOAT_EQ(s->value(), c.atDrag * 4);
        // Exactly two entries: the press and the drag each notify once, and the release at the
        // drag's end point adds no third.
        EXPECT_EQ(values, (std::vector<float>{c.atPress * 4, c.atDrag * 4}));
        // The next case builds its slider in the same place, so this one has to go first or both
        // would lie under the same press.
        Object::DestroyImmediate(s->node());
        Tick(0.02);
    }
}

TEST_F(SliderTest, VisualsFollowTheValueAndWholeNumbersRound) {
    Slider* s = MakeSlider();
    s->SetMinValue(10);
    s->SetMaxValue(20);
    s->SetWholeNumbers(true);
    // 12.6 rounds to 13, and (13 - 10) / (20 - 10) gives the normalized 0.3 that the anchors below
    // must show.
    s->SetValue(12.6f);
    EXPECT_EQ(s->value(), 13);
    EXPECT_FLOAT_EQ(s->normalizedValue(), 0.3f);
    EXPECT_EQ(R(fill)->anchorMax(), Vector2(0.3f, 1));
    EXPECT_EQ(R(handle)->anchorMin(), Vector2(0.3f, 0));
    EXPECT_EQ(R(handle)->anchorMax(), Vector2(0.3f, 1));
    s->SetValue(99);
    EXPECT_EQ(s->value(), 20) << "clamped to the range";
    // NaN compares false with everything, so a plain pair of range comparisons could let it
    // through; the slider has to settle on a real number.
    s->SetValue(NAN);
    EXPECT_EQ(s->value(), 10) << "not a number reads as the minimum";
    values.clear();
    s->SetValue(10);
    EXPECT_TRUE(values.empty()) << "the same value again fires nothing";
    // 15 differs from the current 10, so the silence comes from the false argument and not from an
    // unchanged value.
    s->SetValue(15, false);
    EXPECT_TRUE(values.empty()) << "without notify";
}

// On a horizontal slider the left and right keys change the value by 0.1 of the 0 to 1 range,
// while up and down are left for moving the selection.
TEST_F(SliderTest, ArrowKeysStepTheSelectedSliderAndNavigateOnTheOtherAxis) {
    Slider* s = MakeSlider();
    auto* other = AddGraphic("Below", canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 30}, {0, -100}})
                      ->node()->AddComponent<Button>();
    s->Select();
    EXPECT_TRUE(s->isSelected());
    Key(KeyCode::RightArrow);
    Key(KeyCode::RightArrow);
    EXPECT_FLOAT_EQ(s->value(), 0.2f) << "a tenth of the range per press";
    Key(KeyCode::LeftArrow);
    EXPECT_FLOAT_EQ(s->value(), 0.1f);
    Key(KeyCode::DownArrow);
    EXPECT_EQ(EventSystem::current().currentSelectedGameObject(), other->node());
    EXPECT_FALSE(s->isSelected());
    Key(KeyCode::UpArrow);
    EXPECT_TRUE(s->isSelected()) << "and back up";
    // A press on nothing deselects.
    Tap({20, 20});
    EXPECT_EQ(EventSystem::current().currentSelectedGameObject(), nullptr);
}

// Asks FindSelectable directly, without keys or a selection, so each mode is judged by the target
// it returns.
TEST_F(SliderTest, NavigationModesLimitTheMoves) {
    auto button = [&](const char* name, Vector2 at) {
        return AddGraphic(name, canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 50}, at})
            ->node()->AddComponent<Button>();
    };
    Button* centre = button("Centre", {0, 0});
    // Right sits 10 px off the axis and FarRight exactly on it, but at twice the distance; the
    // nearer one must win in spite of the offset.
    Button* right = button("Right", {100, 10});
    Button* farRight = button("FarRight", {200, 0});
    Button* up = button("Up", {0, 100});
    // No Tick runs in this test, so the canvases are updated by hand before button positions are
    // compared.
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Right), right) << "the nearest on that side";
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Up), up);
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Left), nullptr);
    centre->navigationMode = Selectable::NavigationMode::Horizontal;
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Up), nullptr);
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Right), right);
    // Explicit mode follows the assigned links alone: the nearer Right is passed over, and Up
    // finds nothing although a button stands there.
    centre->navigationMode = Selectable::NavigationMode::Explicit;
    centre->selectOnRight = Handle<Selectable>(farRight);
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Right), farRight);
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Up), nullptr);
    right->SetInteractable(false);
    centre->navigationMode = Selectable::NavigationMode::Automatic;
    EXPECT_EQ(centre->FindSelectable(MoveDirection::Right), farRight) << "a disabled one is skipped";
}

class ScrollbarTest : public SliderTest {
protected:
    // A vertical 20x200 track at the screen's centre with a handle.
    Scrollbar* MakeBar() {
        auto* track = AddGraphic("Bar", canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 200}, {0, 0}});
        auto* bar = track->node()->AddComponent<Scrollbar>();
        SceneNode* h = AddRect("Handle", track->node(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
        bar->handleRect = Handle<UiRect>(R(h));
        bar->direction = SliderDirection::BottomToTop;
        // A size of 0.25 makes the handle 50 px of the 200 px track and leaves 150 px of free
        // travel for values 0 to 1.
        bar->SetSize(0.25f);
        bar->onValueChanged.AddListener([this](float v) { values.push_back(v); });
        handle = h;
        Tick(0.02);
        return bar;
    }
};

TEST_F(ScrollbarTest, TheHandleSpansItsSizeAtTheValueAndFollowsADrag) {
    Scrollbar* bar = MakeBar();  // y 200..400 on screen
    bar->SetValue(0.5f);
    // The lower anchor is value * (1 - size) = 0.5 * 0.75 = 0.375; the upper one adds the size and
    // reaches 0.625.
    EXPECT_FLOAT_EQ(R(handle)->anchorMin().y, 0.375f);
    EXPECT_FLOAT_EQ(R(handle)->anchorMax().y, 0.625f);
    values.clear();
    // Grab the handle's middle (y 300) and drag it up by 75 px: a quarter of
    // the track, a third of the free travel (150 px).
    Input::InjectPointerDown({400, 300});
    Tick(0.02);
    Input::InjectPointerMove({400, 350});
    Input::InjectPointerUp({400, 350});
    Tick(0.02);
    EXPECT_NEAR(bar->value(), 0.5f + 50.0f / 150.0f, 1e-4f);
    // A press on the track below the handle pages down by its size.
    values.clear();
    // At value 0.8333 the handle spans y 325..375, so a press at y 210 lies below it. One page
    // takes off 0.25 and leaves 0.5833, with one notification.
    Tap({400, 210});
    EXPECT_NEAR(bar->value(), 0.5f + 50.0f / 150.0f - 0.25f, 1e-4f);
    EXPECT_EQ(values.size(), 1u);
    // Five steps put the stops at 0, 0.25, 0.5, 0.75 and 1. Setting the count snaps the current
    // 0.5833 at once, without waiting for the next change.
    bar->SetNumberOfSteps(5);
    EXPECT_FLOAT_EQ(bar->value(), 0.5f) << "snapped to one of 5 stops";
}

TEST_F(ScrollbarTest, AScrollAreaDrivesItsScrollbarAndFollowsIt) {
    Scrollbar* bar = MakeBar();
    SceneNode* view = AddGraphic("View", canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100}, {-200, 0}})
                          ->node();
    // The content hangs from the view's top edge with its pivot there, so an anchored y of 0 shows
    // the top and a larger y brings lower parts into view.
    SceneNode* content = AddRect("Content", view, {{0, 1}, {1, 1}, {0, 1}, {0, 400}, {0, 0}});
    auto* area = view->AddComponent<ScrollArea>();
    area->content = Handle<UiRect>(R(content));
    area->horizontal = false;
    area->verticalScrollbar = Handle<Scrollbar>(bar);
    Tick(0.02);
    EXPECT_FLOAT_EQ(bar->size(), 0.25f) << "100 of 400 in view";
    EXPECT_FLOAT_EQ(bar->value(), 1.0f) << "at the top";
    // The bar runs bottom to top, so 0 is the content's end. The content then has to rise by its
    // height less the view's: 400 - 100 = 300.
    bar->SetValue(0);  // as a drag would
    Tick(0.02);
    EXPECT_NEAR(area->verticalNormalizedPosition(), 0.0f, 1e-4f);
    EXPECT_NEAR(R(content)->anchoredPosition().y, 300, 1e-3f) << "moved to the bottom";
}

}  // namespace
}  // namespace gs::test
