// The dropdown: its list from the template, picks by pointer and keys.
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/widgets/dropdown.h"
#include "platform/ui/widgets/widgets_components.h"
#include "text_fixture.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// Builds a complete dropdown in the constructor, so each test starts with a closed list and the
// first option chosen. The list is made from the template when the dropdown opens, and picks logs
// the notified indices.
class DropdownTest : public UiTest {
protected:
    // A 200x30 dropdown at the screen's centre; its template hangs below it
    // with one 30-high item.
    DropdownTest() {
        RegisterUiTextComponents();  // item copies are made through the registry
        RegisterUiWidgetComponents();
        auto* bg = AddGraphic<UiImage>("Dropdown", canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 30}, {0, 0}});
        dropdown = bg->node()->AddComponent<Dropdown>();
        caption = AddGraphic<UiText>("Label", bg->node(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
        caption->SetFont(PackedCjkFont());
        // Anchored along the dropdown's bottom edge with its pivot at the top, the template takes
        // the dropdown's width and extends downwards from it.
        SceneNode* tmpl = AddGraphic<UiImage>("Template", bg->node(), {{0, 0}, {1, 0}, {0.5f, 1}, {0, 30}, {0, 0}})->node();
        SceneNode* item = AddGraphic<UiImage>("Item", tmpl, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 30}, {0, 0}})->node();
        item->AddComponent<Toggle>();
        auto* label = AddGraphic<UiText>("Item Label", item, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
        label->SetFont(PackedCjkFont());
        dropdown->captionText = Handle<UiText>(caption);
        dropdown->templateRect = Handle<UiRect>(R(tmpl));
        dropdown->itemText = Handle<UiText>(label);
        dropdown->SetOptions({"Easy", "Normal", "Hard"});
        // The listener is added after the options are set, so nothing from that step can end up in
        // picks.
        dropdown->onValueChanged.AddListener([this](int v) { picks.push_back(v); });
        Tick(0.02);
    }
    void Tap(Vector2 p) {
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Tick(0.02);
    }
    void Key(KeyCode k) {
        Input::InjectKeyDown(static_cast<int>(k));
        Input::InjectKeyUp(static_cast<int>(k));
        Tick(0.02);
    }
    Dropdown* dropdown = nullptr;
    UiText* caption = nullptr;
    std::vector<int> picks;
};

TEST_F(DropdownTest, ATapOpensTheListAndATapOnAnItemPicksIt) {
    EXPECT_EQ(caption->text(), "Easy");
    EXPECT_FALSE(dropdown->templateRect->node()->activeSelf()) << "the template stays hidden";
    Tap({400, 300});
    ASSERT_TRUE(dropdown->isExpanded());
    // The list is a new node for this opening, so it is fetched only after the dropdown has
    // expanded.
    SceneNode* list = dropdown->list();
    // One child for each option; the names number them from 0, as value() does.
    ASSERT_EQ(list->childCount(), 3u);
    EXPECT_EQ(list->GetChild(2)->GetName(), "Item 2: Hard");
    // Three items of 30 px. From y 285 downwards, item 0 spans 255..285, item 1 225..255 and item
    // 2 195..225.
    EXPECT_EQ(R(list)->rect().height, 90) << "room for three items";
    EXPECT_EQ(list->GetChild(1)->GetComponentInChildren<UiText>()->text(), "Normal");
    // The list hangs below the dropdown (y 285): item 2 (Hard) spans y
    // 195..225 on screen.
    Tap({400, 210});
    EXPECT_FALSE(dropdown->isExpanded());
    EXPECT_EQ(dropdown->value(), 2);
    EXPECT_EQ(caption->text(), "Hard");
    // A single entry shows that one pick notifies once, even though the press also closes the list
    // and moves the selection.
    EXPECT_EQ(picks, (std::vector<int>{2}));
    EXPECT_TRUE(dropdown->isSelected()) << "the selection comes back to the dropdown";
}

// Opening by key puts the selection on the item of the current value, 0, so one DownArrow reaches
// item 1 and Return picks it. The later steps close the list without a pick.
TEST_F(DropdownTest, KeysWalkTheListAndATapBesideItOrEscapeClosesIt) {
    dropdown->Select();
    Key(KeyCode::Return);
    ASSERT_TRUE(dropdown->isExpanded());
    Key(KeyCode::DownArrow);
    Key(KeyCode::Return);
    EXPECT_EQ(dropdown->value(), 1);
    EXPECT_EQ(caption->text(), "Normal");
    Tap({400, 300});
    ASSERT_TRUE(dropdown->isExpanded());
    // The first hit is the topmost one. Nothing else of the dropdown reaches (50, 550), so the
    // blocker has to catch the tap that closes the list.
    EXPECT_EQ(EventSystem::current().RaycastAll({50, 550}).front().node->GetName(), "Blocker")
        << "a full-screen blocker lies under the list";
    Tap({50, 550});  // beside the list: on the blocker
    EXPECT_FALSE(dropdown->isExpanded());
    // No Select() comes before this key: Return works because closing through the blocker gave the
    // selection back to the dropdown.
    Key(KeyCode::Return);
    ASSERT_TRUE(dropdown->isExpanded());
    Key(KeyCode::Escape);  // on the selected item
    EXPECT_FALSE(dropdown->isExpanded());
    EXPECT_EQ(picks, (std::vector<int>{1})) << "closing picks nothing";
    EXPECT_TRUE(dropdown->isSelected());
    // There are three options, so the last valid index is 2.
    dropdown->SetValue(7);
    EXPECT_EQ(dropdown->value(), 2) << "clamped to the options";
}

}  // namespace
}  // namespace gs::test
