// The on-screen debug console: capture, the frame-rate window, opening and
// closing, drawing through the GUI, and a picture of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/project_setting.h"
#include "debug/debuger_gui.h"
#include "golden.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/imgui/gui_system.h"
#include "platform/input/input.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"
#include "test_support.h"

namespace gs {
namespace {

// Puts a console and its settings on one node of a 640 x 360 screen. The node owns both
// components; the fixture keeps plain pointers to them. Tests inject input, tick, and then read
// the console's fields or the list of controls drawn in the last GUI pass.
class ConsoleTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The screen size is set in the initializer list because the console measures its window when
    // it is added in the body.
    explicit ConsoleTest(bool showLog = true) : screen(640, 360) {
        SceneNode* n = SceneNode::Create("GameMain");
        setting = n->AddComponent<ProjectSetting>();
        setting->showLog = showLog;
        console = n->AddComponent<DebugerGUI>();
    }

    // A GUI point (top-left origin) as the pointer's screen point.
    static Vector2 ToPointer(float x, float y) { return {x, static_cast<float>(Screen::height()) - y}; }

    // Press and release fall into separate frames, so the press is seen as new and the key is up
    // again for the next call.
    void PressKey(int code) {
        Input::InjectKeyDown(code);
        Tick(1.0 / 60);
        Input::InjectKeyUp(code);
        Tick(1.0 / 60);
    }
    // Uses key 96, so it works while toggleKey has its default. A failed ASSERT here leaves this
    // helper but not the test that called it.
    void Open() {
        if (!console->visible) PressKey(96);
        ASSERT_TRUE(console->visible);
    }
    // Takes GUI coordinates. The positions of controls come from the last pass, so something must
    // have been drawn before a click is aimed at it.
    void Click(Vector2 gui) {
        Input::InjectPointerDown(ToPointer(gui.x, gui.y));
        Tick(1.0 / 60);
        Input::InjectPointerUp(ToPointer(gui.x, gui.y));
        Tick(1.0 / 60);
        Tick(1.0 / 60);  // a pass drawn with what the click changed
    }
    const std::vector<GuiSystem::Control>& Controls() { return GuiSystem::Get().lastPassControls(); }
    // Returns the first control with exactly this kind and text, or null. The pointer leads into
    // the list of the last pass, so the tests use it before they tick again.
    const GuiSystem::Control* Find(const std::string& kind, const std::string& text) {
        for (const auto& c : Controls())
            if (c.kind == kind && c.text == text) return &c;
        return nullptr;
    }
    // A missing control fails the test but does not crash it: the result is then the point (0, 0).
    Vector2 CenterOf(const std::string& kind, const std::string& text) {
        const GuiSystem::Control* c = Find(kind, text);
        EXPECT_NE(c, nullptr) << kind << " " << text;
        if (!c) return {};
        return {c->rect.x + c->rect.width / 2, c->rect.y + c->rect.height / 2};
    }
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        for (const auto& c : Controls())
            if (c.kind == "Label") out.push_back(c.text);
        return out;
    }
    // The form in which the console stores text at its default font size of 30. The opening tag is
    // 9 characters long.
    static std::string Sized(const std::string& s) { return "<size=30>" + s + "</size>"; }

    test::ScreenSize screen;
    ProjectSetting* setting = nullptr;
    DebugerGUI* console = nullptr;
};

TEST_F(ConsoleTest, StartsWithItsDocumentedValues) {
    EXPECT_EQ(console->toggleKey, 96);
    EXPECT_FALSE(console->StackLog);
    EXPECT_TRUE(console->restrictLogCount);
    EXPECT_EQ(console->FontSize, 30);
    EXPECT_EQ(console->ScrollbarSize, 50);
    EXPECT_EQ(console->maxLogs, 1000);
    EXPECT_FALSE(console->visible);
    EXPECT_FALSE(console->collapse);
    EXPECT_EQ(console->fpsMeasuringDelta, 2.0f);
    // Far wider than the window, so the whole title bar can be grabbed whatever the window's
    // width.
    EXPECT_EQ(console->titleBarRect.width, 10000);
    EXPECT_EQ(console->titleBarRect.height, 40);
    // The window is measured from the screen when the component is made.
    EXPECT_EQ(console->windowRect.x, 20);
    EXPECT_EQ(console->windowRect.y, 20);
    // A margin of 20 on both sides: 640 - 2 * 20 = 600, and below 360 - 2 * 20 = 320.
    EXPECT_EQ(console->windowRect.width, 600);
    EXPECT_EQ(console->windowRect.height, 320);
}

TEST_F(ConsoleTest, CapturesEveryMessageInOrderWrappedInItsSizeTag) {
    Log::Info("first");
    Log::Warning("second");
    Log::Write(LogLevel::Error, "third", "at Game.Fight (fight.lua:12)");
    Log::Exception("fourth");
    Log::Write(LogLevel::Assert, "fifth");
    ASSERT_EQ(console->logs.size(), 5u);
    const LogLevel types[] = {LogLevel::Log, LogLevel::Warning, LogLevel::Error, LogLevel::Exception, LogLevel::Assert};
    const char* texts[] = {"first", "second", "third", "fourth", "fifth"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(console->logs[i].message, Sized(texts[i]));
        EXPECT_EQ(console->logs[i].type, types[i]);
    }
    EXPECT_EQ(console->logs[2].stackTrace, Sized("at Game.Fight (fight.lua:12)"));
    // An empty stack trace is wrapped too, so the stored text is never empty.
    EXPECT_EQ(console->logs[0].stackTrace, Sized(""));
    // Closed or open, showLog or not: capture goes on.
    setting->showLog = false;
    Log::Info("sixth");
    EXPECT_EQ(console->logs.back().message, Sized("sixth"));
}

// The shortest form that reads back as the same float is expected, so 0.1f gives "0.1" and
// 100000000 gives "1E+08". The tag is written at capture: a changed FontSize applies to messages
// logged after it.
TEST_F(ConsoleTest, SizeTagWritesTheFontSizeAsAFloatIsWritten) {
    const struct {
        float size;
        const char* tag;
    } cases[] = {{30, "<size=30>"}, {12.5f, "<size=12.5>"}, {0.1f, "<size=0.1>"}, {100000000, "<size=1E+08>"}};
    for (const auto& c : cases) {
        console->FontSize = c.size;
        Log::Info("x");
        EXPECT_EQ(console->logs.back().message, std::string(c.tag) + "x</size>") << c.size;
    }
}

TEST_F(ConsoleTest, TheLimitDropsTheOldestOnlyWhileRestricted) {
    const struct {
        bool restrict;
        size_t kept;
        const char* oldest;
    } cases[] = {{true, 1000, "m1"}, {false, 1001, "m0"}};
    for (const auto& c : cases) {
        console->logs.clear();
        console->restrictLogCount = c.restrict;
        // Logs m0 to m1000, one more than the limit of 1000, so a restricted console loses exactly
        // m0.
        for (int i = 0; i < 1001; ++i) Log::Info("m" + std::to_string(i));
        ASSERT_EQ(console->logs.size(), c.kept) << c.restrict;
        EXPECT_EQ(console->logs.front().message, Sized(c.oldest));
        EXPECT_EQ(console->logs.back().message, Sized("m1000"));
    }
    // Lowering the limit trims at the next message to exactly the limit.
    console->restrictLogCount = true;
    console->maxLogs = 3;
    // The unrestricted case left 1001 messages. One new message must drop all but three, m999,
    // m1000 and "last", so trimming cannot stop after a single removal.
    Log::Info("last");
    ASSERT_EQ(console->logs.size(), 3u);
    EXPECT_EQ(console->logs.front().message, Sized("m999"));
}

TEST_F(ConsoleTest, TheFrameRateWindowClosesOnlyWhenPassed) {
    // 0.0625 is a power of two, so the sum has no rounding error and the comparison with the limit
    // is exact.
    for (int i = 0; i < 32; ++i) Tick(0.0625);
    // 32 x 0.0625 s is exactly 2.0 s: not more than the window.
    EXPECT_EQ(console->timePassed, 2.0f);
    EXPECT_EQ(console->m_FrameCount, 32);
    EXPECT_EQ(console->m_FPS, 0.0f);
    // The 33rd frame passes the limit: 33 frames in 2.0625 s make 16 per second. Time and count
    // then start again from zero.
    Tick(0.0625);
    EXPECT_EQ(console->m_FPS, 16.0f);
    EXPECT_EQ(console->timePassed, 0.0f);
    EXPECT_EQ(console->m_FrameCount, 0);
    // Enabling again starts the window's time over.
    Tick(0.0625);
    console->SetEnabled(false);
    console->SetEnabled(true);
    EXPECT_EQ(console->timePassed, 0.0f);
}

TEST_F(ConsoleTest, TheToggleKeyOpensAndCloses) {
    Input::InjectKeyDown(96);
    Tick(1.0 / 60);
    EXPECT_TRUE(console->visible);
    Tick(1.0 / 60);  // held: no new press
    EXPECT_TRUE(console->visible);
    Input::InjectKeyUp(96);
    Tick(1.0 / 60);
    EXPECT_TRUE(console->visible);
    PressKey(96);
    EXPECT_FALSE(console->visible);
    PressKey('a');
    EXPECT_FALSE(console->visible);
    // The key is looked up at each press, so the old one stops working at once.
    console->toggleKey = static_cast<int>(KeyCode::F1);
    PressKey(96);
    EXPECT_FALSE(console->visible);
    PressKey(static_cast<int>(KeyCode::F1));
    EXPECT_TRUE(console->visible);
}

// A console that was never shown costs no GUI pass (so the GUI's font atlas
// is not built at boot); the first show runs the pass in the same frame.
TEST_F(ConsoleTest, NoGuiPassUntilTheConsoleIsFirstShown) {
    // Uses Find and counts a missing GUI system as zero passes, so the check does not depend on
    // the system having been created.
    auto passes = [] { return GuiSystem::Find() ? GuiSystem::Find()->passCount() : 0; };
    for (int i = 0; i < 3; ++i) Tick(1.0 / 60);
    Log::Info("a message while closed");
    Tick(1.0 / 60);
    EXPECT_EQ(passes(), 0);
    Input::InjectKeyDown(96);
    // The key is handled before the GUI pass of the same tick, so this one tick both opens the
    // console and draws it.
    Tick(1.0 / 60);
    Input::InjectKeyUp(96);
    EXPECT_EQ(passes(), 1);
    EXPECT_TRUE(GuiSystem::Get().lastPassDrew());
    EXPECT_NE(Find("Label", Sized("a message while closed")), nullptr);
}

// Three fingers open the console but do not toggle it: on an open console they change nothing. Two
// or four fingers do not open it.
TEST_F(ConsoleTest, ExactlyThreeTouchesOnlyOpen) {
    const struct {
        int fingers;
        bool startOpen;
        bool after;
    } cases[] = {{3, false, true}, {3, true, true}, {2, false, false}, {4, false, false}, {1, true, true}};
    for (const auto& c : cases) {
        console->visible = c.startOpen;
        for (int f = 0; f < c.fingers; ++f) Input::InjectTouchDown(f, {10.0f + f * 30, 10});
        Tick(1.0 / 60);
        EXPECT_EQ(console->visible, c.after) << c.fingers << " fingers, open " << c.startOpen;
        // All fingers go up before the next tick. Lifted one per frame, four fingers would pass
        // through a frame with three and open the console.
        for (int f = 0; f < c.fingers; ++f) Input::InjectTouchUp(f);
        Tick(1.0 / 60);
        EXPECT_EQ(console->visible, c.after);
    }
}

TEST_F(ConsoleTest, DrawsTheWindowListAndToolbarInOrder) {
    Log::Info("hello");
    Log::Warning("careful");
    Open();
    const auto& controls = Controls();
    std::vector<std::string> kinds;
    for (const auto& c : controls) kinds.push_back(c.kind + ":" + c.text);
    // The list is in drawing order. The "0" after the title is the frame rate, which stays 0 until
    // the first two-second window has closed.
    const std::vector<std::string> want = {
        std::string("Window:") + DebugerGUI::kWindowTitle + "0",
        "ScrollView:",
        "Label:" + Sized("hello"),
        "Label:" + Sized("careful"),
        "Button:Clear",
        std::string("Button:") + DebugerGUI::kStackLabel,
        "Button:Close",
        "Toggle:Collapse",
    };
    EXPECT_EQ(kinds, want);
    const GuiSystem::Control* window = Find("Window", std::string(DebugerGUI::kWindowTitle) + "0");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rect.x, 20);
    EXPECT_EQ(window->rect.y, 20);
    EXPECT_EQ(window->rect.width, 600);
    EXPECT_EQ(window->rect.height, 320);
    // The toolbar's controls are one row of 40-unit controls, below the list.
    const GuiSystem::Control* clear = Find("Button", "Clear");
    const GuiSystem::Control* close = Find("Button", "Close");
    const GuiSystem::Control* list = Find("ScrollView", "");
    ASSERT_TRUE(clear && close && list);
    EXPECT_EQ(clear->rect.height, 40);
    EXPECT_EQ(clear->rect.y, close->rect.y);
    EXPECT_LT(clear->rect.x, close->rect.x);
    // The toolbar may touch the list but not overlap it, and the next check keeps it inside the
    // window.
    EXPECT_GE(clear->rect.y, list->rect.y + list->rect.height);
    EXPECT_LE(clear->rect.y + clear->rect.height, window->rect.y + window->rect.height);
    EXPECT_TRUE(GuiSystem::Get().lastPassDrew());
}

// A message is compared with the one just before it, not with everything shown: a a b a a a
// becomes a b a.
TEST_F(ConsoleTest, CollapseHidesOnlyAMessageEqualToTheOneBefore) {
    for (const char* m : {"a", "a", "b", "a", "a", "a"}) Log::Info(m);
    const struct {
        bool collapse;
        std::vector<std::string> shown;
    } cases[] = {
        {true, {Sized("a"), Sized("b"), Sized("a")}},
        {false, {Sized("a"), Sized("a"), Sized("b"), Sized("a"), Sized("a"), Sized("a")}},
    };
    Open();
    for (const auto& c : cases) {
        // Collapsing is applied when drawing, so it takes a tick to show. The second case brings
        // all six lines back, which proves that the stored messages were not touched.
        console->collapse = c.collapse;
        Tick(1.0 / 60);
        EXPECT_EQ(Labels(), c.shown) << c.collapse;
    }
}

TEST_F(ConsoleTest, StackTracesShowUnderTheirMessagesWhileSwitchedOn) {
    // One error and one plain message, since traces are shown for every level and not just for
    // errors.
    Log::Write(LogLevel::Error, "boom", "trace 1");
    Log::Write(LogLevel::Log, "fine", "trace 2");
    Open();
    EXPECT_EQ(Labels(), (std::vector<std::string>{Sized("boom"), Sized("fine")}));
    // The toolbar's "Stack" button switches them on and off.
    Click(CenterOf("Button", DebugerGUI::kStackLabel));
    EXPECT_TRUE(console->StackLog);
    EXPECT_EQ(Labels(), (std::vector<std::string>{Sized("boom"), Sized("trace 1"), Sized("fine"), Sized("trace 2")}));
    Click(CenterOf("Button", DebugerGUI::kStackLabel));
    EXPECT_FALSE(console->StackLog);
    EXPECT_EQ(Labels().size(), 2u);
}

TEST_F(ConsoleTest, ToolbarClearsClosesAndSwitchesCollapse) {
    Log::Info("one");
    Log::Info("two");
    Open();
    Click(CenterOf("Toggle", "Collapse"));
    EXPECT_TRUE(console->collapse);
    // The toggle stretches over the rest of the row.
    const GuiSystem::Control* window = Find("Window", std::string(DebugerGUI::kWindowTitle) + "0");
    ASSERT_NE(window, nullptr);
    Vector2 toggle = CenterOf("Toggle", "Collapse");
    // A point 30 units inside the window's right edge, far from the toggle's text. The click
    // switches collapse back off.
    Click({window->rect.x + window->rect.width - 30, toggle.y});
    EXPECT_FALSE(console->collapse);
    Click(CenterOf("Button", "Clear"));
    EXPECT_TRUE(console->logs.empty());
    EXPECT_TRUE(console->visible);
    Click(CenterOf("Button", "Close"));
    EXPECT_FALSE(console->visible);
    EXPECT_TRUE(Controls().empty());
    // Close only closes: the button is gone with the window, and another
    // click there does not open it.
    Click({300, 300});
    EXPECT_FALSE(console->visible);
}

TEST_F(ConsoleTest, PressesOnTheOpenConsoleDoNotReachTheGameBehindIt) {
    // What the game's UI would be handed.
    std::vector<std::pair<PointerPhase, Vector2>> game;
    // Stands in for the game and records the presses and releases that get past the console. Moves
    // are left out, so the counts below are two for each click.
    Input::SetPointerSink([&](PointerPhase phase, Vector2 screen) {
        if (phase != PointerPhase::Move) game.emplace_back(phase, screen);
        return false;
    });
    Log::Info("one");
    Open();
    Tick(1.0 / 60);
    Click(CenterOf("Button", "Clear"));
    EXPECT_TRUE(console->logs.empty());
    EXPECT_TRUE(game.empty()) << "a click on the console's button reached the game";
    // A drag that starts on the console stays the console's, even where it ends outside.
    const Vector2 inList = CenterOf("ScrollView", "");
    Input::InjectPointerDown(ToPointer(inList.x, inList.y));
    Tick(1.0 / 60);
    // (5, 5) lies outside the window, which starts at (20, 20). Where the press began decides who
    // gets the release.
    Input::InjectPointerMove(ToPointer(5, 5));
    Tick(1.0 / 60);
    Input::InjectPointerUp(ToPointer(5, 5));
    Tick(1.0 / 60);
    EXPECT_TRUE(game.empty());
    // The margin around the window is the game's.
    Click({5, 5});
    ASSERT_EQ(game.size(), 2u);
    EXPECT_EQ(game[0].first, PointerPhase::Down);
    EXPECT_EQ(game[1].first, PointerPhase::Up);
    // Once the console is closed, the whole screen is the game's again.
    Click(CenterOf("Button", "Close"));
    EXPECT_FALSE(console->visible);
    // Still the two entries from the margin: the release that closes the console is not passed on
    // to the game either.
    EXPECT_EQ(game.size(), 2u);
    // This point was covered by the window while it was open. Now its press and release both
    // arrive, 2 + 2 = 4.
    Click({300, 200});
    EXPECT_EQ(game.size(), 4u);
}

TEST_F(ConsoleTest, TheTitleBarDragsTheWindow) {
    Open();
    const float grabX = 200, grabY = 30;  // 10 units into the title bar
    Input::InjectPointerDown(ToPointer(grabX, grabY));
    Tick(1.0 / 60);
    // Four steps of (25, 10) add up to (100, 40), so the window goes from (20, 20) to (120, 60)
    // and keeps its size.
    for (int step = 1; step <= 4; ++step) {
        Input::InjectPointerMove(ToPointer(grabX + 25 * step, grabY + 10 * step));
        Tick(1.0 / 60);
    }
    Input::InjectPointerUp(ToPointer(grabX + 100, grabY + 40));
    Tick(1.0 / 60);
    EXPECT_EQ(console->windowRect.x, 120);
    EXPECT_EQ(console->windowRect.y, 60);
    EXPECT_EQ(console->windowRect.width, 600);
    EXPECT_EQ(console->windowRect.height, 320);
    // Moving after the release leaves it where it is.
    Input::InjectPointerMove(ToPointer(10, 10));
    Tick(1.0 / 60);
    EXPECT_EQ(console->windowRect.x, 120);

    // A drag that starts in the list, below the title bar, moves nothing.
    const Rect before = console->windowRect;
    // 120 units below the window's top, well past the 40-unit title bar.
    Vector2 inList(before.x + 200, before.y + 120);
    Input::InjectPointerDown(ToPointer(inList.x, inList.y));
    Tick(1.0 / 60);
    Input::InjectPointerMove(ToPointer(inList.x + 50, inList.y + 50));
    Tick(1.0 / 60);
    Input::InjectPointerUp(ToPointer(inList.x + 50, inList.y + 50));
    Tick(1.0 / 60);
    EXPECT_EQ(console->windowRect.x, before.x);
    EXPECT_EQ(console->windowRect.y, before.y);
}

// The test framework constructs a fixture without arguments, so the other value of showLog needs a
// class of its own.
class ConsoleWithoutShowLogTest : public ConsoleTest {
protected:
    ConsoleWithoutShowLogTest() : ConsoleTest(false) {}
};

TEST_F(ConsoleWithoutShowLogTest, TheKeyTogglesButNothingIsDrawn) {
    Log::Info("captured anyway");
    PressKey(96);
    EXPECT_TRUE(console->visible);
    EXPECT_TRUE(Controls().empty());
    EXPECT_FALSE(GuiSystem::Get().lastPassDrew());
    EXPECT_EQ(console->logs.size(), 1u);
    // The setting is read again for each frame: the console, already open, appears without another
    // key press.
    setting->showLog = true;
    Tick(1.0 / 60);
    EXPECT_FALSE(Controls().empty());
}

TEST_F(ConsoleTest, ADisabledConsoleNeitherCapturesNorDraws) {
    Open();
    console->SetEnabled(false);
    Log::Info("missed");
    Tick(1.0 / 60);
    EXPECT_TRUE(console->logs.empty());
    EXPECT_TRUE(Controls().empty());
    // Being visible survives the disabling, so the console is drawn again without the key, while
    // the message logged in between is lost for good.
    console->SetEnabled(true);
    Log::Info("seen");
    Tick(1.0 / 60);
    EXPECT_EQ(console->logs.size(), 1u);
    EXPECT_FALSE(Controls().empty());
}

TEST_F(ConsoleTest, VeryLongLinesAreClippedBeforeTheyReachTheWindow) {
    struct Case {
        const char* what;
        std::string message;
    };
    std::string manyLines;
    for (int i = 0; i < 20000; ++i) manyLines += "line " + std::to_string(i) + "\n";
    std::string cjk;
    // The three bytes of one UTF-8 character. 30,000 of them are 90,000 bytes, and a cut at an
    // arbitrary byte could split one.
    for (int i = 0; i < 30000; ++i) cjk += "\xe4\xb8\xad";
    const Case cases[] = {
        {"a 1 MB line", std::string(1 << 20, 'x')},
        {"a line of 20,000 characters", std::string(20000, 'y')},
        {"20,000 short lines", manyLines},
        {"30,000 three-byte characters", cjk},
    };
    Open();
    for (const Case& c : cases) {
        console->logs.clear();
        Log::Info(c.message);
        Log::Info("after");
        ASSERT_EQ(console->logs.size(), 2u) << c.what;
        const std::string& kept = console->logs[0].message;
        // The limit applies to the message's own text; the extra 100 bytes leave room for the size
        // tags and the notice about what was cut.
        EXPECT_LE(kept.size(), DebugerGUI::kMaxMessageBytes + 100) << c.what;
        EXPECT_NE(kept.find(" more bytes not shown)"), std::string::npos) << c.what;
        // Compares 109 bytes: the 9 of "<size=30>" and the first 100 of the message.
        EXPECT_EQ(kept.compare(0, 9 + 100, Sized(c.message).substr(0, 109)), 0) << c.what;  // the start stays
        for (size_t i = 0; i < kept.size();) {  // whole UTF-8 characters only
            const unsigned char b = static_cast<unsigned char>(kept[i]);
            // The lead byte gives the character's length: 0xe4 is below 0xF0, so 3. The bytes
            // after it must have 10 as their top two bits, as 0xb8 & 0xC0 = 0x80 does. A character
            // cut short would fail here or run past the end.
            const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            ASSERT_LE(i + n, kept.size()) << c.what;
            for (size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<unsigned char>(kept[i + k]) & 0xC0, 0x80) << c.what;
            i += n;
        }
        // Drawn, pixels included, without tripping the GUI's vertex limit.
        for (int i = 0; i < 2; ++i) {
            FrameRenderer::Get().RequestFrame();
            Tick(1.0 / 60);
        }
        EXPECT_TRUE(FrameRenderer::Get().DrawnThisFrame()) << c.what;
    }
    // Many long messages at once, each just under the limit.
    console->logs.clear();
    // Tests the sum instead of the single message: none of the 60 is long enough to be cut, but
    // all of them are in the list at once.
    for (int i = 0; i < 60; ++i) Log::Info(std::string(DebugerGUI::kMaxMessageBytes - 20, static_cast<char>('a' + i % 26)));
    for (int i = 0; i < 2; ++i) {
        FrameRenderer::Get().RequestFrame();
        Tick(1.0 / 60);
    }
    EXPECT_TRUE(FrameRenderer::Get().DrawnThisFrame());
    console->logs.clear();
    Log::Info("short");  // a short message is kept as it is
    EXPECT_EQ(console->logs[0].message, Sized("short"));
}

TEST_F(ConsoleTest, GoldenImageOfTheOpenConsole) {
    // The console measured its window on the fixture's larger screen, so the rectangle is set by
    // hand below, again with a margin of 20: 480 - 40 = 440 and 270 - 40 = 230.
    Screen::SetResolution(480, 270);
    console->windowRect = Rect(20, 20, 440, 230);
    // Has to be set before the messages are logged, because each one stores its size tag at
    // capture.
    console->FontSize = 18;
    Log::Info("[demo] LuaGame.Start: channel Release");
    Log::Warning("Shader 'Custom/Glow' not found");
    Log::Error("ReceiveData:连接已断开");
    Log::Exception("NullReferenceException: map is nil");
    Log::Write(LogLevel::Assert, "assert: level > 0");
    // 33 frames of 0.0625 s: 16 frames per second in the title.
    for (int i = 0; i < 33; ++i) Tick(0.0625);
    // The title shows the frame rate, so the picture depends on it. The few frames that follow
    // stay far below two seconds and cannot change it.
    ASSERT_EQ(console->m_FPS, 16.0f);
    Open();
    Tick(0.0625);  // the glyphs asked for in the first drawn pass are in the font now
    FrameRenderer::Get().RequestFrame();
    Tick(0.0625);
    ASSERT_TRUE(FrameRenderer::Get().DrawnThisFrame());
    int w = 0, h = 0;
    // w and h are filled in by the call and passed on to the comparison.
    std::vector<uint8_t> px = FrameRenderer::Get().ReadFrameTopDown(w, h);
    EXPECT_TRUE(test::MatchesGolden("debug_console", px, w, h));
}

}  // namespace
}  // namespace gs

namespace {
// The GL context goes when the tests are done, as at the end of a run.
struct DeviceShutdown : ::testing::Environment {
    void TearDown() override { gs::GpuDevice::Shutdown(); }
};
// The initializer registers the environment before main runs, which is the variable's whole
// purpose. The test framework owns the object and deletes it, so nothing here may.
const auto* const kDeviceShutdown = ::testing::AddGlobalTestEnvironment(new DeviceShutdown);
}  // namespace
