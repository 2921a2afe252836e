// The immediate-mode GUI that the console draws with.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/imgui/gui.h"
#include "platform/imgui/gui_system.h"
#include "platform/input/input.h"
#include "test_support.h"

namespace gs {
namespace {

TEST(GuiRichText, SplitsAtTheTagsItKnows) {
    // A size of 0 means that the run has no size of its own. Tags around nothing give no run at
    // all, and since a bold tag does not split the text, "bold" and " text" come back as one run.
    const struct {
        const char* text;
        std::vector<std::string> runs;
        std::vector<float> sizes;
    } cases[] = {
        {"plain", {"plain"}, {0}},
        {"<size=30>big</size>", {"big"}, {30}},
        {"a<size=12.5>b</size>c", {"a", "b", "c"}, {0, 12.5f, 0}},
        {"<size=30></size>", {}, {}},
        {"<b>bold</b> text", {"bold text"}, {0}},
        // Not understood: kept as written.
        {"<size=big>x</size>", {"<size=big>x</size>"}, {0}},
        {"<size=1e400>x</size>", {"<size=1e400>x</size>"}, {0}},
        {"a</size>b", {"a</size>b"}, {0}},
        {"1 < 2 > 0", {"1 < 2 > 0"}, {0}},
        {"<quad>", {"<quad>"}, {0}},
        // An unclosed tag holds to the end.
        {"<size=20>open", {"open"}, {20}},
    };
    for (const auto& c : cases) {
        std::vector<GuiTextRun> runs = ParseGuiRichText(c.text);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i]) << c.text;
            EXPECT_EQ(runs[i].size, c.sizes[i]) << c.text;
        }
    }
    std::vector<GuiTextRun> colored = ParseGuiRichText("<color=#FF000080>r</color><color=yellow>y</color>");
    ASSERT_EQ(colored.size(), 2u);
    EXPECT_TRUE(colored[0].hasColor);
    // The colour is written as red, green, blue, alpha, so the last byte, 0x80, is 128 of 255.
    EXPECT_EQ(colored[0].color, Color(1, 0, 0, 128 / 255.0f));
    // The named yellow is a softer one than pure (1, 1, 0).
    EXPECT_EQ(colored[1].color, Color(1, 0.92f, 0.016f));
}

// Gives each test a GUI function of its own: the drawer is registered once, in Awake, and calls
// whatever draw holds at that moment.
class Panel : public Component {
public:
    const char* TypeName() const override { return "Panel"; }
    std::function<void()> draw;
    void Awake() override {
        GuiSystem::Get().AddDrawer(this, [this] {
            // AddComponent creates the panel before a test has set draw, and calling an empty
            // std::function would throw.
            if (draw) draw();
        });
    }
};

class GuiTest : public ::testing::Test, public test::EngineFixture {
protected:
    GuiTest() { panel = SceneNode::Create("ui")->AddComponent<Panel>(); }
    static Vector2 ToPointer(Vector2 gui) { return {gui.x, static_cast<float>(Screen::height()) - gui.y}; }
    Panel* panel = nullptr;
};

TEST_F(GuiTest, CallsOutsideAGuiFunctionAreRefused) {
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"Gui.Label", [] { Gui::Label("x"); }},
        {"Gui.Button", [] { Gui::Button("x"); }},
        {"Gui.Window", [] { Gui::Window(1, Rect(0, 0, 10, 10), [](int) {}, "w"); }},
        {"Gui.SetColor", [] { Gui::SetColor(Color()); }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const std::logic_error& e) {
            // rfind with position 0 matches only at the start, so the message has to begin with
            // the name of the refused call.
            EXPECT_EQ(std::string(e.what()).rfind(c.name, 0), 0u) << e.what();
        }
    }
}

TEST_F(GuiTest, AClickWithinOneFrameStillClicks) {
    int clicks = 0;
    Vector2 at;
    // The button's centre is read inside the GUI function, after the window, so a single Tick is
    // enough to learn where to click.
    panel->draw = [&] {
        Gui::Window(7, Rect(10, 10, 200, 120), [&](int) {
            if (Gui::Button("Press", {Gui::Height(40)})) ++clicks;
        }, "Panel");
        for (const auto& c : GuiSystem::Get().lastPassControls())
            if (c.kind == "Button") at = {c.rect.x + c.rect.width / 2, c.rect.y + c.rect.height / 2};
    };
    Tick(1.0 / 60);
    ASSERT_GT(at.x, 0);
    Input::InjectPointerDown(ToPointer(at));
    // Press and release both arrive before the next Tick, as on a slow frame. Looking only at the
    // pointer's state at the frame's start would miss the click.
    Input::InjectPointerUp(ToPointer(at));
    Tick(1.0 / 60);
    Tick(1.0 / 60);
    EXPECT_EQ(clicks, 1);
    // One more frame shows that the click is used up and not reported again.
    Tick(1.0 / 60);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiTest, AFailingGuiFunctionIsLoggedAndTheNextPassRuns) {
    int passes = 0;
    // The throw leaves a horizontal group and a window open. The next pass has to start afresh, so
    // the function runs and is logged once per Tick.
    panel->draw = [&] {
        ++passes;
        Gui::Window(1, Rect(0, 0, 100, 100), [](int) {
            Gui::BeginHorizontal();
            throw std::runtime_error("broken panel");
        }, "w");
    };
    std::vector<std::string> logged;
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) { logged.push_back(m); });
    Tick(1.0 / 60);
    Tick(1.0 / 60);
    // The callback writes to a local vector, so it must be gone before that vector is.
    Log::Unsubscribe(sub);
    EXPECT_EQ(passes, 2);
    ASSERT_EQ(logged.size(), 2u);
    // The prefix comes from the owner's TypeName(), which tells the reader of the log which
    // component failed.
    EXPECT_EQ(logged[0], "Panel.OnGUI: broken panel");
}

TEST_F(GuiTest, NothingRunsForADisabledOrDestroyedOwner) {
    int passes = 0;
    panel->draw = [&] { ++passes; };
    Tick(1.0 / 60);
    EXPECT_EQ(passes, 1);
    panel->SetEnabled(false);
    Tick(1.0 / 60);
    EXPECT_EQ(passes, 1);
    panel->SetEnabled(true);
    Tick(1.0 / 60);
    EXPECT_EQ(passes, 2);
    Object::Destroy(panel->node());
    Tick(1.0 / 60);
    Tick(1.0 / 60);
    // Destroy need not take effect at once, so one further pass after the two counted so far is
    // accepted, but not one for each of the two frames.
    EXPECT_LE(passes, 3);
}

}  // namespace
}  // namespace gs
