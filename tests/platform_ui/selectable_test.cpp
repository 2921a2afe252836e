/*
 * Checks buttons, grouped toggles and image meshes on a live canvas. AddWidget places a 100 x 100
 * image with a widget on top of it, and Tap sends a press and a release through the input system,
 * so clicks take the same route as real ones. The image test needs no input: it changes sprites
 * and fill, forces a canvas update and reads the rebuilt mesh.
 */
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_image.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

class SelectableTest : public UiTest {
protected:
    // Press and release are both injected before the single tick, so a click must be recognised
    // even when it begins and ends within one frame.
    void Tap(Vector2 p) {
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Tick(0.02);
    }
    template <class T>
    T* AddWidget(const char* name, float x) {
        // Anchor and pivot are both lower-left, so the widget covers screen x..x+100 by 0..100 and
        // its centre is (x + 50, 50).
        SceneNode* n = AddRect(name, canvasNode, {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {x, 0}});
        auto* g = n->AddComponent<UiImage>();
        T* w = n->AddComponent<T>();
        w->SetTargetGraphic(g);
        return w;
    }
};

TEST_F(SelectableTest, ButtonClicksOnlyWhileInteractable) {
    auto* button = AddWidget<Button>("button", 0);
    int clicks = 0;
    uint64_t id = button->onClick.AddListener([&] { ++clicks; });
    Tap({50, 50});
    EXPECT_EQ(clicks, 1);
    // Press and release fall in separate frames here, so the pressed state and its tint can be
    // seen in between.
    Input::InjectPointerDown({50, 50});
    Tick(0.02);
    EXPECT_EQ(button->currentState(), Selectable::State::Pressed);
    EXPECT_EQ(button->targetGraphic()->canvasTint(), button->pressedColor);
    Input::InjectPointerUp({50, 50});
    Tick(0.02);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(button->targetGraphic()->canvasTint(), button->normalColor);
    button->SetInteractable(false);
    // The disabled tint shows at once, with no tick after the call.
    EXPECT_EQ(button->targetGraphic()->canvasTint(), button->disabledColor);
    Tap({50, 50});
    EXPECT_EQ(clicks, 2);
    button->SetInteractable(true);
    button->onClick.RemoveListener(id);
    Tap({50, 50});
    EXPECT_EQ(clicks, 2);
}

TEST_F(SelectableTest, TogglesInAGroupExcludeEachOther) {
    auto* groupNode = SceneNode::Create("group", canvasNode);
    auto* group = groupNode->AddComponent<ToggleGroup>();
    Toggle* t[3];
    std::vector<int> changes;
    for (int i = 0; i < 3; ++i) {
        t[i] = AddWidget<Toggle>("toggle", 150.0f * i);
        auto* mark = AddGraphic("check", t[i]->node());
        t[i]->SetGraphic(mark);
        t[i]->SetGroup(group);
        // Records i + 1 for on and its negative for off; the + 1 gives the first toggle a sign
        // too.
        t[i]->onValueChanged.AddListener([&changes, i](bool on) { changes.push_back(on ? i + 1 : -(i + 1)); });
    }
    group->EnsureValidState();
    EXPECT_TRUE(t[0]->isOn());
    EXPECT_EQ(t[0]->graphic()->canvasAlpha(), 1.0f);
    EXPECT_EQ(t[1]->graphic()->canvasAlpha(), 0.0f);
    changes.clear();
    Tap({150 + 50, 50});  // the second toggle
    EXPECT_TRUE(t[1]->isOn());
    EXPECT_FALSE(t[0]->isOn());
    // The toggle that loses its place reports before the one that was tapped.
    EXPECT_EQ(changes, (std::vector<int>{-1, 2}));
    Tap({150 + 50, 50});  // clicking the one that is on: stays on
    EXPECT_TRUE(t[1]->isOn());
    group->allowSwitchOff = true;
    Tap({150 + 50, 50});
    EXPECT_FALSE(group->AnyTogglesOn());
    // Gives SetAllTogglesOff something to switch off, since the group is empty by now.
    t[2]->SetIsOn(true, false);
    group->SetAllTogglesOff(false);
    EXPECT_TRUE(group->ActiveToggles().empty());
}

TEST_F(SelectableTest, ImageMeshUsesTheActiveSpritesOuterUvs) {
    Texture2D tex(256, 128);
    Sprite atlas("atlas", Handle<Texture2D>(&tex), {64, 32, 64, 32});
    Sprite other("other", Handle<Texture2D>(&tex), {0, 0, 128, 128});
    UiImage* img = AddGraphic<UiImage>("img", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {40, 20}, {0, 0}});
    img->SetSprite(&atlas);
    Canvas::ForceUpdateCanvases();
    const auto& v = img->mesh().vertices();
    ASSERT_EQ(v.size(), 4u);
    // The sprite's pixel rect over the texture size: 64 / 256 and 32 / 128 give 0.25, and the far
    // corner 128 / 256 and 64 / 128 gives 0.5.
    EXPECT_EQ(v[0].uv0, Vector2(0.25f, 0.25f));
    EXPECT_EQ(v[2].uv0, Vector2(0.5f, 0.5f));
    EXPECT_EQ(v[2].position, Vector3(20, 10, 0));
    EXPECT_FLOAT_EQ(img->preferredWidth(), 64);
    img->SetOverrideSprite(&other);
    Canvas::ForceUpdateCanvases();
    // The override wins over the sprite set earlier: its far corner is 128 / 256 = 0.5 and 128 /
    // 128 = 1.
    EXPECT_EQ(img->mesh().vertices()[2].uv0, Vector2(0.5f, 1.0f));
    // Filled: a horizontal fill of 0.25 from the right.
    img->SetOverrideSprite(nullptr);
    img->SetType(UiImage::Type::Filled);
    img->SetFillAmount(0.25f);
    img->SetFillOrigin(1);
    Canvas::ForceUpdateCanvases();
    const auto& f = img->mesh().vertices();
    // A quarter of the 40-wide quad, kept at the right, spans x 10..20; u starts at 0.5 - 0.25 *
    // 0.25 = 0.4375.
    EXPECT_EQ(f[0].position, Vector3(10, -10, 0));
    EXPECT_EQ(f[0].uv0, Vector2(0.4375f, 0.25f));
    EXPECT_EQ(f[2].uv0, Vector2(0.5f, 0.5f));
    img->SetFillAmount(0);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(img->mesh().currentVertCount(), 0);
}

}  // namespace
}  // namespace gs::test
