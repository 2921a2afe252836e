/*
 * Checks Tab, TabGroup and RadioButton by tapping them through injected input and reading which
 * nodes are active. A tab's page follows its on state, first at its start in the tick after it is
 * built and then on changes, while a click also records the tab and its page in the group. Tests
 * therefore set up all tabs and options, tick once, check the start state and only then tap.
 * Failures inside a handler show up as exception lines in the engine log, which LogCapture
 * collects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/tab.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// Collects the exceptions written to the engine log.
class LogCapture {
public:
    // lines is declared before m_id and so is built first; the subscription made here can write to
    // it from the start.
    LogCapture()
        : m_id(Log::Subscribe([this](LogLevel l, const std::string& m) {
              if (l == LogLevel::Exception) lines.push_back(m);
          })) {}
    ~LogCapture() { Log::Unsubscribe(m_id); }
    std::vector<std::string> lines;

private:
    uint64_t m_id;
};

// Tabs are 100 x 100 at the bottom left of the screen, one every 150 units;
// each has an "On" (check graphic) and an "Off" (target graphic) child image
// and a page node.
class TabTest : public UiTest {
protected:
    void Tap(Vector2 p) {
        // Press and release are both queued before the one tick, so a single frame sees a whole
        // click at one point.
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Tick(0.02);
    }
    // Builds the whole tab but does not start it: its page and graphics take their proper state
    // only in the next Tick. Options such as isChangeActive can therefore still be set after this
    // returns.
    Tab* AddTab(const char* name, int slot, ToggleGroup* group, bool on) {
        SceneNode* n = AddRect(name, canvasNode, {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {150.0f * slot, 0}});
        Tab* t = n->AddComponent<Tab>();
        t->SetTargetGraphic(AddGraphic<UiImage>("Off", n, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}}));
        t->SetGraphic(AddGraphic<UiImage>("On", n, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}}));
        t->SetIsOn(on, false);
        t->targetPage = Handle<SceneNode>(SceneNode::Create((std::string(name) + "Page").c_str(), canvasNode));
        if (group) t->SetGroup(group);
        return t;
    }
    // Slot 1 covers x 150 to 250, so its centre is (200, 50). The gap of 50 units between slots
    // keeps a tap on one tab off its neighbours.
    static Vector2 Centre(int slot) { return {150.0f * slot + 50, 50}; }
    static bool PageShown(Tab* t) { return t->targetPage->activeSelf(); }
    static bool NodeShown(UiGraphic* g) { return g->node()->activeSelf(); }
};

TEST_F(TabTest, ClickingAnotherTabOfTheGroupSwitchesPagesAndIsRecorded) {
    auto* group = SceneNode::Create("Tabs", canvasNode)->AddComponent<TabGroup>();
    Tab* a = AddTab("A", 0, group, true);
    Tab* b = AddTab("B", 1, group, false);
    SceneNode* other = SceneNode::Create("OtherPage", canvasNode);
    Tick(0.02);
    EXPECT_TRUE(PageShown(a)) << "a tab's page follows its state from its start";
    EXPECT_FALSE(PageShown(b));
    // A tab that is on from the start is not recorded as selected; that takes a click.
    EXPECT_EQ(group->CurrentSelectTab(), nullptr);
    EXPECT_EQ(group->CurrentActivityPage(), nullptr);

    // This page belongs to neither tab, so if it gets hidden, only the group's record of the
    // previous page can be the cause.
    group->SetCurrentActivityPage(other);
    Tap(Centre(1));
    EXPECT_TRUE(b->isOn());
    EXPECT_FALSE(a->isOn());
    EXPECT_FALSE(PageShown(a)) << "hidden by A's value-changed handler";
    EXPECT_TRUE(PageShown(b));
    EXPECT_FALSE(other->activeSelf()) << "the group's previous page differs from B's";
    EXPECT_EQ(group->CurrentSelectTab(), b);
    EXPECT_EQ(group->CurrentActivityPage(), b->targetPage.Get());

    // Clicking the tab that is on keeps it on (no switch-off) and is recorded again.
    group->SetCurrentSelectTab(nullptr);
    Tap(Centre(1));
    EXPECT_TRUE(b->isOn());
    EXPECT_TRUE(PageShown(b));
    EXPECT_EQ(group->CurrentSelectTab(), b);
}

TEST_F(TabTest, AClickThatTurnsATabOffRecordsItWithoutHidingThePreviousPage) {
    auto* group = SceneNode::Create("Tabs", canvasNode)->AddComponent<TabGroup>();
    // Lets a click turn off the only tab that is on; in the test above the same click leaves the
    // tab on.
    group->allowSwitchOff = true;
    Tab* a = AddTab("A", 0, group, true);
    SceneNode* other = SceneNode::Create("OtherPage", canvasNode);
    Tick(0.02);
    group->SetCurrentActivityPage(other);
    Tap(Centre(0));
    EXPECT_FALSE(a->isOn());
    EXPECT_FALSE(PageShown(a));
    EXPECT_TRUE(other->activeSelf()) << "only a tab that is on hides the previous page";
    EXPECT_EQ(group->CurrentSelectTab(), a);
    EXPECT_EQ(group->CurrentActivityPage(), a->targetPage.Get());
}

TEST_F(TabTest, ChangeActiveSwapsTheGraphicNodesInsteadOfFading) {
    auto* group = SceneNode::Create("Tabs", canvasNode)->AddComponent<TabGroup>();
    Tab* a = AddTab("A", 0, group, true);
    Tab* b = AddTab("B", 1, group, false);
    // Set before the first tick because the swap is already applied at the tabs' start, as the
    // first loop checks.
    a->isChangeActive = b->isChangeActive = true;
    Tick(0.02);
    struct Expect {
        Tab* tab;
        bool on, off;
    };
    for (const Expect& e : {Expect{a, true, false}, Expect{b, false, true}}) {
        EXPECT_EQ(NodeShown(e.tab->graphic()), e.on) << e.tab->node()->GetName();
        EXPECT_EQ(NodeShown(e.tab->targetGraphic()), e.off) << e.tab->node()->GetName();
    }
    Tap(Centre(1));
    for (const Expect& e : {Expect{a, false, true}, Expect{b, true, false}}) {
        EXPECT_EQ(NodeShown(e.tab->graphic()), e.on) << e.tab->node()->GetName();
        EXPECT_EQ(NodeShown(e.tab->targetGraphic()), e.off) << e.tab->node()->GetName();
    }
}

TEST_F(TabTest, MisconfiguredTabsFailAfterUpdatingThePage) {
    LogCapture log;
    auto* plain = SceneNode::Create("Toggles", canvasNode)->AddComponent<ToggleGroup>();
    // A is the group's only tab and starts off, so the group has to accept having none on.
    plain->allowSwitchOff = true;
    Tab* a = AddTab("A", 0, plain, false);
    Tick(0.02);
    EXPECT_TRUE(log.lines.empty());
    Tap(Centre(0));
    EXPECT_TRUE(a->isOn());
    EXPECT_TRUE(PageShown(a)) << "the page is updated before the group is checked";
    // Stops the test here if nothing was logged, since the next line reads the first entry.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("not a TabGroup"), std::string::npos) << log.lines[0];

    // isChangeActive without a check graphic: an error at start and on every click.
    log.lines.clear();
    Tab* b = AddTab("B", 1, nullptr, false);
    // B has no group either, so the error counted below comes from the missing check graphic
    // alone.
    b->SetGraphic(nullptr);
    b->isChangeActive = true;
    Tick(0.02);
    EXPECT_EQ(log.lines.size(), 1u);
    Tap(Centre(1));
    EXPECT_TRUE(PageShown(b));
    // The count runs on from the start: one line from the first tick and one from the tap.
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(TabTest, RadioButtonFlipsOnEveryClickAndReportsEveryAssignment) {
    SceneNode* n = AddRect("Radio", canvasNode, {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0}});
    n->AddComponent<UiImage>();
    auto* radio = n->AddComponent<RadioButton>();
    SceneNode* yes = SceneNode::Create("Yes", n);
    SceneNode* no = SceneNode::Create("No", n);
    // The options begin the wrong way round for a value of false (Yes shown, No hidden), so the
    // first tick has to change both nodes to pass.
    no->SetActive(false);
    radio->trueOption = Handle<SceneNode>(yes);
    radio->falseOption = Handle<SceneNode>(no);
    std::vector<bool> calls;
    radio->OnValueChanged = [&](bool v) { calls.push_back(v); };
    Tick(0.02);
    EXPECT_FALSE(yes->activeSelf());
    EXPECT_TRUE(no->activeSelf());
    EXPECT_TRUE(calls.empty()) << "start shows the options without a callback";

    Tap({50, 50});
    EXPECT_TRUE(radio->IsTrue());
    EXPECT_TRUE(yes->activeSelf());
    EXPECT_FALSE(no->activeSelf());
    // The value is already true from the tap. The second true in the list comes from this
    // assignment, which changes nothing else.
    radio->SetValue(true);
    EXPECT_EQ(calls, (std::vector<bool>{true, true})) << "also when the value does not change";
    Tap({50, 50});
    EXPECT_FALSE(yes->activeSelf());
    EXPECT_TRUE(no->activeSelf());
    EXPECT_EQ(calls.back(), false);

    // Absent option nodes are skipped.
    radio->trueOption = {};
    radio->SetValue(true);
    EXPECT_FALSE(no->activeSelf());
}

}  // namespace
}  // namespace gs::test
