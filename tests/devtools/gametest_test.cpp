// gameshell test, strict runs, Application.Quit(code) and coverage, through
// the runner as the command line drives it, on the starter project of
// `gamepack new` and on the demo.
#include <expat.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "devtools/gametest/gametest.h"
#include "gamepack/gamepack.h"
#include "gameshell/runner.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Opening for output empties an existing file, so the text replaces all of it. Tests rely on this
// to swap a starter script for their own.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, which ParseJUnit then reports as not well
// formed.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A JUnit report read with a real XML parser: the counts of the outermost
// element and every test case with its failure or error, if any.
struct JUnit {
    // Stays false unless the whole text parses, so tests that go on to read cases assert it first.
    bool wellFormed = false;
    std::map<std::string, std::string> top;         // attributes of <testsuites>
    // Keyed by name alone: two test cases of the same name would share one entry.
    std::map<std::string, std::string> cases;       // test case name -> "" / "failure" / "error"
};

// Expat calls back on each start and end tag. The handlers are lambdas without captures, as C
// function pointers must be, so what they share travels through the user data pointer to State.
JUnit ParseJUnit(const std::string& xml) {
    struct State {
        JUnit report;
        std::string currentCase;
        int depth = 0;
    } st;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &st);
    XML_SetElementHandler(
        p,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto* s = static_cast<State*>(data);
            std::map<std::string, std::string> a;
            // Expat passes names and values in turn and ends the array with a null pointer, hence
            // the step of two.
            for (int i = 0; attrs[i]; i += 2) a[attrs[i]] = attrs[i + 1];
            const std::string element = name;
            // Depth is raised only at the end of this handler, so it is still 0 for the outermost
            // element.
            if (s->depth == 0 && element == "testsuites") s->report.top = a;
            if (element == "testcase") {
                s->currentCase = a["name"];
                s->report.cases[s->currentCase] = "";
            }
            // A failure or error outside a test case has no name to be filed under and is skipped.
            if ((element == "failure" || element == "error") && !s->currentCase.empty())
                s->report.cases[s->currentCase] = element;
            ++s->depth;
        },
        [](void* data, const XML_Char* name) {
            auto* s = static_cast<State*>(data);
            // Without this, an error element after the closing tag would be charged to the last
            // test case.
            if (std::string(name) == "testcase") s->currentCase.clear();
            --s->depth;
        });
    // The final 1 says that no more input follows, so a report cut off in the middle counts as
    // malformed.
    st.report.wellFormed = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return st.report;
}

// Gives each test its own folder for the project, data, preferences and report. A test makes a
// project with Starter, describes the run with TestOptions, calls Run in this same process and
// then looks at the status, the two streams and Report.
class GameTestTest : public ::testing::Test {
protected:
    // The starter project of `gamepack new`, with `extra` files added.
    fs::path Starter(const std::map<std::string, std::string>& extra = {}) {
        fs::path project = dir.path() / "MyGame";
        gamepack::NewProject(project);
        // The extra files are written after the starter's own, so an entry with a starter path
        // replaces that file. NewProject throws over an existing project, so a test that calls
        // Starter repeatedly must remove MyGame first.
        for (const auto& [path, text] : extra) Write(project / path, text);
        return project;
    }
    runner::Options TestOptions(const fs::path& project) {
        runner::Options o;
        o.content = project.string();
        o.dataDir = (dir.path() / "data").string();
        o.prefsFile = (dir.path() / "config" / "prefs.json").string();
        // Filling this optional part asks for a test run. StrictRunsAndQuitCodes leaves it empty
        // and gets a plain run.
        o.test.emplace();
        o.test->junitFile = (dir.path() / "report.xml").string();
        o.frames = 20000;  // a run that would not end fails instead of hanging
        return o;
    }
    int Run(const runner::Options& o) {
        // Cleared each time, so out and err hold only the latest run.
        out.str("");
        err.str("");
        return runner::Run(o, out, err);
    }
    // Reads whatever report lies in the folder, so a test with several runs must see that it
    // belongs to the latest one.
    JUnit Report() { return ParseJUnit(Read(dir.path() / "report.xml")); }

    test::TempDir dir;
    std::ostringstream out, err;
};

TEST_F(GameTestTest, StarterProjectPassesAtOnce) {
    fs::path project = Starter();
    for (const char* f : {"bundles.json", "settings.json", ".luacheckrc", "types/.luacheckrc", "spec/mainscreen_spec.lua",
                          "assets/encodelua/lua/update/luagame.lua", "assets/encodelua/lua/game/mainscreen.lua",
                          "assets/ui/main/mainscreen.prefab.json", "assets/encodelua/luabase/luabase.lua"})
        EXPECT_TRUE(fs::is_regular_file(project / f)) << f;
    EXPECT_EQ(Run(TestOptions(project)), 0) << err.str() << out.str();
    // A new project's run logs no error.
    for (const std::string& text : {out.str(), err.str()})
        EXPECT_EQ(text.find("[Error]"), std::string::npos) << text;
    JUnit report = Report();
    ASSERT_TRUE(report.wellFormed);
    // The starter's own spec holds three tests. Other tests here build on that number: a spec
    // added to it becomes test 4.
    EXPECT_EQ(report.top["tests"], "3");
    EXPECT_EQ(report.top["failures"], "0");
    EXPECT_EQ(report.top["errors"], "0");
    // The tap went through the input and the UI's events to the button.
    EXPECT_EQ(report.cases.count("the main screen counts taps on the play button"), 1u);
    // Typed text reached the name field and its submit event the screen's script.
    EXPECT_EQ(report.cases.count("the main screen greets the name typed into the field"), 1u);
    EXPECT_THROW(gamepack::NewProject(project), gamepack::GamepackError);  // never over a project

    // Its scripts and spec pass luacheck with the configuration it wrote
    // (the shell's globals, busted's and the test helpers in spec/).
    const std::string lint = "cd '" + project.string() +
                             "' && luacheck --no-color --formatter plain --config .luacheckrc assets/encodelua/lua spec 2>&1";
    // The command runs in a shell of its own, so its cd leaves the test's working directory alone.
    // Error output is joined in, so a luacheck that cannot start explains itself in the failure
    // message.
    FILE* pipe = popen(lint.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
    // pclose gives a wait status, not the exit code. WEXITSTATUS has a meaning only after
    // WIFEXITED has said that the process ended normally.
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

// Exit statuses: 0 all pass, 1 a failure or an error (named in the report),
// 2 the boot fails.
TEST_F(GameTestTest, ExitStatusNamesWhatFailed) {
    struct Case {
        const char* name;
        // Paths are relative to the project; a path the starter already has replaces its file.
        std::map<std::string, std::string> files;
        int status;
        const char* failedCase;  // the test case the report marks, or ""
        const char* kind;
    };
    // A failed assertion is reported as "failure" and a raised error as "error". The endless wait,
    // the missing node and the wait in a nested coroutine all count as errors. The start failure
    // replaces the main screen's script with one whose Show raises, which gives status 2 and no
    // test case to look up.
    const Case cases[] = {
        {"a failing assertion",
         {{"spec/sums_spec.lua", "describe('sums', function() it('adds up wrongly', function() "
                                 "assert.are.equal(3, 1 + 1) end) end)"}},
         1, "sums adds up wrongly", "failure"},
        {"an error in a spec",
         {{"spec/boom_spec.lua", "describe('boom', function() it('raises', function() error('boom') end) end)"}},
         1, "boom raises", "error"},
        {"a wait that never ends",
         {{"spec/wait_spec.lua", "describe('wait', function() it('gives up', function() "
                                 "WaitUntil(function() return false end, 30) end) end)"}},
         1, "wait gives up", "error"},
        {"a tap on a node that is not there",
         {{"spec/tap_spec.lua", "describe('tap', function() it('misses', function() Tap('MainScreen/Nothing') end) end)"}},
         1, "tap misses", "error"},
        {"a wait in a coroutine of its own",
         {{"spec/nest_spec.lua", "describe('nest', function() it('waits', function() "
                                 "coroutine.wrap(function() WaitFrames(1) end)() end) end)"}},
         1, "nest waits", "error"},
        {"the game fails to start",
         {{"assets/encodelua/lua/game/mainscreen.lua", "return { Show = function() error('no screen') end, Hide = function() end }"}},
         2, "", ""},
        {"all pass with one more spec",
         {{"spec/more_spec.lua", "describe('more', function() it('waits', function() WaitFrames(3) end) end)"}}, 0,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "MyGame");
        // Removed so that the report read below can only come from this case's run.
        fs::remove(dir.path() / "report.xml");
        fs::path project = Starter(c.files);
        EXPECT_EQ(Run(TestOptions(project)), c.status) << err.str();
        if (*c.failedCase) {
            JUnit report = Report();
            ASSERT_TRUE(report.wellFormed);
            // The report joins the describe and it texts with a space: "sums" and "adds up
            // wrongly" become "sums adds up wrongly".
            EXPECT_EQ(report.cases[c.failedCase], c.kind);
            // The added spec's failure must not spill over to the starter's test.
            EXPECT_EQ(report.cases["the main screen counts taps on the play button"], "");
        }
    }
}

// The terminal output names the failing spec, and the command's status is 1.
TEST_F(GameTestTest, CommandLineNamesTheFailingSpec) {
    fs::path project = Starter({{"spec/sums_spec.lua", "describe('sums', function() it('adds up wrongly', function() "
                                                       "assert.are.equal(3, 1 + 1) end) end)"}});
    // Starts the real program, so the parsing of arguments and the exit status of the process are
    // tested as well, which Run in the fixture bypasses.
    const std::string command = std::string(GS_GAMESHELL) + " test " + project.string() + " --data-dir " +
                                (dir.path() / "data").string() + " --prefs " + (dir.path() / "p.json").string() +
                                " --output TAP 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
    int status = pclose(pipe);
    // Asserted, since the exit code read next means nothing if a signal ended the process.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    // TAP numbers the tests in order: the starter's three come first, so the added one is number
    // 4.
    EXPECT_NE(output.find("not ok 4 - sums adds up wrongly"), std::string::npos) << output;
    EXPECT_NE(output.find("ok 1 - the main screen is on the screen after the start"), std::string::npos) << output;
}

// The filter runs only the matching tests.
TEST_F(GameTestTest, FilterSelectsTests) {
    // The added spec is bound to fail, so status 0 below shows that the filter kept it from
    // running.
    fs::path project = Starter({{"spec/sums_spec.lua", "describe('sums', function() it('adds up wrongly', function() "
                                                       "assert.are.equal(3, 1 + 1) end) end)"}});
    runner::Options o = TestOptions(project);
    // A part of the full name is enough: this matches "the main screen counts taps on the play
    // button" and leaves one test of four.
    o.test->filter = "counts taps";
    EXPECT_EQ(Run(o), 0) << err.str();
    JUnit report = Report();
    EXPECT_EQ(report.top["tests"], "1");
    EXPECT_EQ(report.cases.count("the main screen counts taps on the play button"), 1u);
}

// A golden picture of the screen catches a change of one colour, and writes
// the frame and a difference image beside it.
TEST_F(GameTestTest, GoldenComparisonCatchesOneColourChange) {
    const std::string spec = R"(
describe('screen', function()
    it('looks as before', function()
        WaitFrames(2)
        MatchesGolden('golden/main.png', 2)
    end)
end)
)";
    fs::path project = Starter({{"spec/screen_spec.lua", spec}});
    runner::Options o = TestOptions(project);
    o.test->filter = "looks as before";
    // The first run writes the golden picture instead of comparing with it. The flag is cleared
    // before the second run, which then compares the unchanged screen.
    o.test->updateGolden = true;
    ASSERT_EQ(Run(o), 0) << err.str();
    ASSERT_TRUE(fs::is_regular_file(project / "golden/main.png"));
    o.test->updateGolden = false;
    EXPECT_EQ(Run(o), 0) << err.str();  // the same pixels again
    EXPECT_FALSE(fs::exists(project / "golden/main.diff.png"));

    // The play button in another blue.
    std::string prefab = Read(project / "assets/ui/main/mainscreen.prefab.json");
    const std::string from = "[0.2, 0.6, 0.9, 1]";
    // Guards the replace below: with the colour not found, the position would be past the end and
    // replace would throw.
    ASSERT_NE(prefab.find(from), std::string::npos);
    // Only the third number changes, from 0.9 to 0.7, and only at the first place where the colour
    // occurs.
    prefab.replace(prefab.find(from), from.size(), "[0.2, 0.6, 0.7, 1]");
    Write(project / "assets/ui/main/mainscreen.prefab.json", prefab);
    EXPECT_EQ(Run(o), 1);
    JUnit report = Report();
    // A picture that differs is reported as an error, not as a failure, though the run's status is
    // 1 for both.
    EXPECT_EQ(report.cases["screen looks as before"], "error");
    EXPECT_NE(Read(dir.path() / "report.xml").find("pixels differ from"), std::string::npos);
    // Both pictures take the golden's name with a word put before the extension: main.png gives
    // main.diff.png and main.actual.png.
    EXPECT_TRUE(fs::is_regular_file(project / "golden/main.diff.png"));
    EXPECT_TRUE(fs::is_regular_file(project / "golden/main.actual.png"));
}

TEST(GameTestImages, CompareWithinTolerance) {
    struct Case {
        std::array<uint8_t, 4> a, b;
        int tolerance;
        long long differing;
    };
    // The tolerance applies to each channel and includes its limit: 10 against 12 passes at 2, 10
    // against 13 does not. In the last row only alpha differs, by 255 with 254 allowed, so alpha
    // counts too.
    const Case cases[] = {
        {{10, 20, 30, 255}, {10, 20, 30, 255}, 0, 0},
        {{10, 20, 30, 255}, {12, 20, 30, 255}, 2, 0},
        {{10, 20, 30, 255}, {13, 20, 30, 255}, 2, 1},
        {{10, 20, 30, 255}, {10, 20, 30, 0}, 254, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> a, b;
        // Six equal pixels of four bytes make a picture 3 wide and 2 high; only the one
        // overwritten below can differ.
        for (int i = 0; i < 6; ++i) {
            a.insert(a.end(), {1, 2, 3, 255});
            b.insert(b.end(), {1, 2, 3, 255});
        }
        // Two pixels of four bytes come before it, so it starts at byte 8.
        std::copy(c.a.begin(), c.a.end(), a.begin() + 8);  // the third pixel
        std::copy(c.b.begin(), c.b.end(), b.begin() + 8);
        devtools::ImageCompare r = devtools::CompareImages(a, b, 3, 2, c.tolerance);
        EXPECT_EQ(r.differing, c.differing);
        EXPECT_EQ(r.same, c.differing == 0);
        ASSERT_EQ(r.diff.size(), a.size());
        // A differing pixel is marked in the difference image with red 255 and green 0. The
        // equality also demands that a pixel within the tolerance is not marked so.
        EXPECT_EQ(r.diff[8] == 255 && r.diff[9] == 0, c.differing == 1);
    }
}

// Strict runs and Application.Quit(code) under `gameshell run`.
TEST_F(GameTestTest, StrictRunsAndQuitCodes) {
    struct Case {
        const char* name;
        const char* entry;  // LuaGame.Start's body
        bool strict;
        int status;
    };
    // The same failing update callback appears twice: without strict the run still ends with 0,
    // with strict it ends with 1. The empty callback shows that strict alone does not change the
    // status.
    const Case cases[] = {
        {"quit with a code", "Engine.Application.Quit(3)", false, 3},
        {"quit without one", "Engine.Application.Quit()", false, 0},
        {"an error in an update callback, not strict",
         "UpdateBeat:Add(function() error('tick failed') end)", false, 0},
        {"an error in an update callback, strict", "UpdateBeat:Add(function() error('tick failed') end)", true, 1},
        {"an error in a coroutine, strict",
         "coroutine.start(function() coroutine.step() error('routine failed') end)", true, 1},
        {"a clean strict run", "UpdateBeat:Add(function() end)", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "MyGame");
        // Replaces the starter's entry script whole. It defines the two global tables and puts the
        // case's code in LuaGame.Start; Destroy stays empty.
        fs::path project = Starter({{"assets/encodelua/lua/update/luagame.lua",
                                     std::string("LuaGame = {}\nLuaCGameManager = {}\nfunction LuaGame.Start() ") +
                                         c.entry + " end\nfunction LuaGame.Destroy() end\n"}});
        fs::path content = dir.path() / "content";
        fs::remove_all(content);
        // These runs use built content, not the project folder as the test runs do. The folder is
        // emptied first so that nothing from the previous case's build stays in it.
        gamepack::Build(project, content);
        runner::Options o;
        o.content = content.string();
        o.dataDir = (dir.path() / "data").string();
        o.prefsFile = (dir.path() / "p.json").string();
        o.step = 0.02;
        // Ends the cases that never call Quit.
        o.frames = 10;
        o.strict = c.strict;
        EXPECT_EQ(Run(o), c.status) << err.str();
        // Both cases with status 1 raise a text ending in " failed", "tick failed" and "routine
        // failed", so one search serves both.
        if (c.status == 1) {
            EXPECT_NE(err.str().find(" failed"), std::string::npos) << err.str();
            EXPECT_NE(err.str().find("during the run"), std::string::npos) << err.str();
        }
    }
}

// The demo's specs pass inside the demo; coverage lists its scripts.
TEST_F(GameTestTest, DemoSpecsPassWithCoverage) {
    // The run works on a copy, which leaves the demo in the source tree as it is.
    fs::path project = dir.path() / "demo";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    runner::Options o = TestOptions(project);
    o.settingsFile = (project / "settings.json").string();
    o.test->coverageFile = (dir.path() / "demo.lcov").string();
    EXPECT_EQ(Run(o), 0) << err.str();
    JUnit report = Report();
    ASSERT_TRUE(report.wellFormed);
    EXPECT_EQ(report.top["failures"], "0");
    EXPECT_EQ(report.top["errors"], "0");
    // A lower bound, so the demo can gain specs without a change here. A report without the
    // attribute makes stoi throw, which fails the test.
    EXPECT_GE(std::stoi(report.top["tests"]), 6);
    EXPECT_EQ(report.cases.count("the demo's screens taps the guide button through its node path"), 1u);

    const std::string lcov = Read(dir.path() / "demo.lcov");
    for (const char* script : {"assets/encodelua/lua/update/luagame.lua", "assets/encodelua/lua/game/demochat.lua",
                               "assets/encodelua/lua/game/demolist.lua", "assets/encodelua/luabase/ui/login/loginpanel.lua"}) {
        // In an lcov file a script's record opens with SF: and its path. The newline in the search
        // makes the path match to its end, not just as the beginning of a longer one.
        const std::string sf = "SF:" + (project / script).string() + "\n";
        size_t at = lcov.find(sf);
        ASSERT_NE(at, std::string::npos) << script << "\n" << lcov.substr(0, 2000);
        // Cuts out this script's record alone, so the checks below cannot be met by the lines of
        // another script.
        size_t end = lcov.find("end_of_record", at);
        const std::string record = lcov.substr(at, end - at);
        // Lines that ran and lines that did not.
        EXPECT_NE(record.find("LH:0\n"), 0u);
        // LH is the number of lines that ran; zero would mean the script was listed but never
        // executed.
        EXPECT_EQ(record.find("LH:0\n"), std::string::npos) << record;
        // A line's entry ends with its count of runs, as in DA:12,0 for one that never ran.
        // Finding such an entry shows that lines without a run are listed too.
        EXPECT_NE(record.find(",0\n"), std::string::npos) << record;
    }
    // Only the game's scripts: not busted's, not the specs.
    EXPECT_EQ(lcov.find("busted"), std::string::npos);
    EXPECT_EQ(lcov.find("_spec.lua"), std::string::npos);
}

}  // namespace
}  // namespace gs
