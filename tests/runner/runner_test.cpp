/*
 * Runs whole games in-process through runner::Run and judges them by exit status, captured log
 * text, and the files and pictures they leave behind. A typical test builds a project into bundles
 * under its temporary folder, points an Options at the result, runs it and then reads the streams.
 * The fixture's streams are emptied before each run, so text needed later has to be copied first.
 * The data folder is not emptied, and the update test depends on that: its second start runs what
 * the first one unpacked. One test ticks an Engine itself instead of using the runner, and the
 * last one covers argument parsing and default paths without a game.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gamepack/gamepack.h"
#include "assets/asset_manager.h"
#include "gameshell/runner.h"
#include "platform/core/async_operation.h"
#include "platform/render/frame_renderer.h"
#include "runner_files.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are created on the way, so a test can write straight into a project tree
// that does not exist yet.
void Write(const fs::path& p, const std::string& text) { test::WriteProjectFile(p, text); }
// A file that cannot be opened gives an empty string, not an error, so a wrong path shows up only
// in whatever uses the text.
std::string ReadSource(const std::string& relative) { return test::ReadSourceFile(relative); }

// Keeps content, data, Prefs and pictures of a test under one temporary folder. Pack makes the
// content, Options describes a run of it, and Run performs the run and leaves its output in `out`
// and `err`.
class RunnerTest : public ::testing::Test {
protected:
    // Packs a project whose entry module is `game`; returns the bundle folder.
    fs::path Pack(const std::string& game) {
        // The folder names are fixed, so a second Pack in one test would build over the first.
        // Tests that need two versions lay out their own folders.
        fs::path project = dir.path() / "project";
        Write(project / "assets/encodelua/luabase/luabase.lua", ReadSource("demo/assets/encodelua/luabase/luabase.lua"));
        Write(project / "assets/encodelua/lua/update/luagame.lua", game);
        // The patterns do not overlap, since `luabase` and `lua` are sibling folders: the base
        // scripts go into one bundle and the game's into the other.
        Write(project / "bundles.json", R"({"bundles": [
            {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
            {"name": "lua/game", "assets": ["encodelua/lua/**"]}]})");
        // This path hides the fixture's stream of the same name inside Pack.
        fs::path out = dir.path() / "content";
        gamepack::Build(project, out);
        return out;
    }
    // The Prefs file lies beside the data folder, not in it, so emptying the data folder leaves
    // the Prefs alone.
    runner::Options Options(const fs::path& content) {
        runner::Options o;
        o.content = content.string();
        o.dataDir = (dir.path() / "data").string();
        o.prefsFile = (dir.path() / "config" / "prefs.json").string();
        o.step = 0.02;
        // A ceiling for a game that never quits: 500 frames of 0.02 s are 10 s of game time. Tests
        // whose game stops by itself end sooner.
        o.frames = 500;
        return o;
    }
    // The tests expect status 0 for a finished run, 1 for unusable settings or a screenshot that
    // was not written, and 2 for a failed boot. The streams are emptied first, so a second run in
    // the same test cannot pass on the first one's text.
    int Run(const runner::Options& o) {
        out.str("");
        err.str("");
        return runner::Run(o, out, err);
    }
    test::TempDir dir;
    std::stringstream out, err;
};

// Counts its own updates and quits on the tenth, far below the 500-frame ceiling, so a log line
// with 10 frames shows that the quit ended the run and not the limit.
const char* kGame = R"(
LuaGame = {}
local frames = 0
function LuaGame.Start()
    print("started on " .. Engine.Application.platform)
    UpdateBeat:Add(function()
        frames = frames + 1
        if frames == 10 then Engine.Application.Quit() end
    end)
    Engine.Prefs.SetString("last", "run")
end
function LuaGame.Destroy() print("destroyed after " .. frames .. " frames") end
)";

// Follows one run from start to finish: Start, ten updates, the quit, Destroy, and last the Prefs
// on disk.
TEST_F(RunnerTest, RunsTheGameUntilItQuitsThenDestroysAndSaves) {
    runner::Options o = Options(Pack(kGame));
    EXPECT_EQ(Run(o), 0) << err.str();
    const std::string log = out.str();
    EXPECT_NE(log.find("[Log] started on LinuxPlayer\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Log] destroyed after 10 frames\n"), std::string::npos) << log;
    // Compares the positions of the two lines in the log, which shows that Destroy ran after
    // Start.
    EXPECT_LT(log.find("started"), log.find("destroyed"));
    EXPECT_TRUE(err.str().empty());
    // Prefs were saved at the end, outside the data folder.
    std::ifstream prefs(o.prefsFile);
    std::stringstream p;
    p << prefs.rdbuf();
    EXPECT_NE(p.str().find("\"last\""), std::string::npos);
    // The script sets only "last". "Clear1" comes from the start itself, which looks for it next
    // time and then leaves the data folder unwiped.
    EXPECT_NE(p.str().find("\"Clear1\""), std::string::npos);
}

// This game never asks to quit, so each limit has to end the run by itself. The goodbye line shows
// that Destroy is called in both cases.
TEST_F(RunnerTest, FramesAndSecondsEndTheRun) {
    fs::path content = Pack("LuaGame = {}\nfunction LuaGame.Start() end\nfunction LuaGame.Destroy() print('bye') end");
    runner::Options o = Options(content);
    o.frames = 3;
    EXPECT_EQ(Run(o), 0);
    EXPECT_NE(out.str().find("[Log] bye"), std::string::npos);
    // With the frame limit removed only the seconds can stop the run: 0.5 s at 0.02 s a step is
    // about 25 frames.
    o.frames.reset();
    o.seconds = 0.5;
    EXPECT_EQ(Run(o), 0);
    EXPECT_NE(out.str().find("[Log] bye"), std::string::npos);
}

// The game itself runs without fault here; the picture that could not be taken is what turns the
// status into 1.
TEST_F(RunnerTest, AScreenshotOfAFrameTheRunNeverReachedFailsTheRun) {
    runner::Options o = Options(Pack("LuaGame = {}\nfunction LuaGame.Start() end"));
    o.frames = 3;
    // Frame 2 lies within the 3 frames of the run and frame 5 does not. The picture already taken
    // is kept even though the run fails.
    o.screenshots = {{2, (dir.path() / "two.png").string()}, {5, (dir.path() / "five.png").string()}};
    EXPECT_EQ(Run(o), 1);
    EXPECT_TRUE(fs::exists(dir.path() / "two.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "five.png"));
    EXPECT_NE(err.str().find("gameshell: screenshot of frame 5 not written to " + (dir.path() / "five.png").string() +
                             ": the run ended after 3 frames"),
              std::string::npos)
        << err.str();
}

TEST_F(RunnerTest, BootFailuresExitWithStatus2AndTheReason) {
    // The folder exists but holds no bundles, so the boot fails on its content and not on a
    // missing path.
    fs::create_directories(dir.path() / "empty");
    EXPECT_EQ(Run(Options(dir.path() / "empty")), 2);
    EXPECT_NE(err.str().find("boot failed"), std::string::npos);
    EXPECT_NE(err.str().find("StreamingAssets"), std::string::npos);

    // An error raised in the script's Start counts as a failed boot too: same status 2, with the
    // Lua message passed on.
    runner::Options o = Options(Pack("LuaGame = {}\nfunction LuaGame.Start() error('cannot start') end"));
    EXPECT_EQ(Run(o), 2);
    EXPECT_NE(err.str().find("cannot start"), std::string::npos) << err.str();
}

// A good settings file reaches the script through ProjectSetting. A wrong type, a wrong top-level
// value and a missing file each give status 1.
TEST_F(RunnerTest, SettingsFileSetsProjectSettings) {
    runner::Options o = Options(
        Pack("LuaGame = {}\nfunction LuaGame.Start() print('mode ' .. ProjectSetting.instance:GetUnpackMode())"
             " Engine.Application.Quit() end"));
    Write(dir.path() / "settings.json", R"({"unpackMode": "SiShan", "packageVersion": 3})");
    o.settingsFile = (dir.path() / "settings.json").string();
    EXPECT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(out.str().find("[Log] mode SiShan"), std::string::npos);

    // The field is known but its value is a string where a number belongs, and the message has to
    // name the field.
    Write(dir.path() / "bad.json", R"({"packageVersion": "three"})");
    o.settingsFile = (dir.path() / "bad.json").string();
    EXPECT_EQ(Run(o), 1);
    EXPECT_NE(err.str().find("packageVersion"), std::string::npos);
    // Well-formed JSON, but a list at the top where an object of fields is needed.
    Write(dir.path() / "bad.json", "[1, 2]");
    EXPECT_EQ(Run(o), 1);
    // A settings file that was asked for and does not exist is an error; the run does not fall
    // back to defaults.
    o.settingsFile = (dir.path() / "missing.json").string();
    EXPECT_EQ(Run(o), 1);
}

// The fields hold 32-bit signed integers, so a number beyond -2147483648 to 2147483647 must be
// refused instead of being cut to fit. The limits themselves are accepted and have to reach the
// script unchanged.
TEST_F(RunnerTest, AnIntegerSettingOutOfRangeIsRefusedNamingTheFieldAndTheFile) {
    runner::Options o = Options(
        Pack("LuaGame = {}\nfunction LuaGame.Start() print('version ' .. ProjectSetting.instance.packageVersion)"
             " Engine.Application.Quit() end"));
    struct Case {
        const char* json;
        const char* field;  // nullptr: accepted
    };
    // The refused rows include one past each limit, the largest unsigned 64-bit number and a
    // number in exponent form. Accepted rows must use packageVersion, because the check below cuts
    // the number out at a fixed offset.
    const Case cases[] = {
        {R"({"packageVersion": 4294967296})", "packageVersion"},  // would wrap to 0
        {R"({"packageVersion": 2147483648})", "packageVersion"},
        {R"({"packageVersion": -2147483649})", "packageVersion"},
        {R"({"commonResVer": 18446744073709551615})", "commonResVer"},
        {R"({"androidBuild": 1e12})", "androidBuild"},
        {R"({"packageVersion": 2147483647})", nullptr},
        {R"({"packageVersion": -2147483648})", nullptr},
    };
    for (const Case& c : cases) {
        // The index comes from the address of `c` within `cases`, so the loop has to bind by
        // reference; with a copy the subtraction would mean nothing.
        const fs::path file = dir.path() / (std::string("ints-") + std::to_string(&c - cases) + ".json");
        Write(file, c.json);
        o.settingsFile = file.string();
        if (!c.field) {
            EXPECT_EQ(Run(o), 0) << c.json << ": " << err.str();
            // The text before the number is 19 characters long and a closing brace follows it. For
            // 2147483647 the whole is 30 characters, so 30 - 20 leaves the 10 digits.
            const std::string value(c.json + 19, std::strlen(c.json) - 20);  // the number alone
            EXPECT_NE(out.str().find("[Log] version " + value + "\n"), std::string::npos) << out.str();
            // An accepted row is done here; the checks below are for refusals, where the message
            // must name the field, the file and the reason.
            continue;
        }
        EXPECT_EQ(Run(o), 1) << c.json;
        EXPECT_NE(err.str().find(c.field), std::string::npos) << c.json << ": " << err.str();
        EXPECT_NE(err.str().find(file.string()), std::string::npos) << c.json << ": " << err.str();
        EXPECT_NE(err.str().find("out of range"), std::string::npos) << c.json << ": " << err.str();
    }
}

// The script reads the app ID back from the manager, which shows that the settings arrived there.
// For the key the log may give the length only.
TEST_F(RunnerTest, TheAdManagersCredentialsComeFromTheSettingsAndTheKeyIsNotLogged) {
    runner::Options o = Options(
        Pack("LuaGame = {}\nfunction LuaGame.Start() print('id ' .. MediationAdManager.instance.androidMediationAppID)"
             " Engine.Application.Quit() end"));
    Write(dir.path() / "settings.json",
          R"({"MediationAdManager": {"androidMediationAppID": "app-7", "androidMediationAppKey": "c0ffeec0ffeec0ffee"}})");
    o.settingsFile = (dir.path() / "settings.json").string();
    EXPECT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(out.str().find("[Log] id app-7"), std::string::npos) << out.str();
    // The key in the settings is three times the same 6 characters, hence 18.
    EXPECT_NE(out.str().find("app key of 18 characters"), std::string::npos) << out.str();
    // Searches for the repeated piece instead of the whole key, so a partly printed key would fail
    // the test as well.
    EXPECT_EQ(out.str().find("c0ffee"), std::string::npos) << out.str();

    // The section must be an object of fields; a plain string in its place ends the run with
    // status 1.
    Write(dir.path() / "settings.json", R"({"MediationAdManager": "key"})");
    EXPECT_EQ(Run(o), 1);
    EXPECT_NE(err.str().find("MediationAdManager: a JSON object of fields expected"), std::string::npos) << err.str();
}

// The message must carry the path of the settings file and the reason, whatever kept the file from
// being used.
TEST_F(RunnerTest, ASettingsFileThatCannotBeUsedIsAClearErrorNamingIt) {
    runner::Options o = Options(Pack("LuaGame = {}\nfunction LuaGame.Start() Engine.Application.Quit() end"));
    // Far beyond the limit of 64, so a parser that recursed without a limit would be going 10,000
    // calls deep.
    const int deep = 10000;
    struct Case {
        const char* what;
        std::string text;  // empty: the settings path is a folder
        const char* message;
    };
    // Both nested texts close every bracket they open, so depth is the only thing wrong with them.
    // The first repeats an opening `"a": {` 10,000 times and then adds as many closing braces, all
    // inside one outer object.
    const Case cases[] = {
        {"objects nested 10,000 deep", std::string("{") + [&] {
             std::string t;
             for (int i = 0; i < deep; ++i) t += "\"a\": {";
             return t + std::string(deep, '}');
         }() + "}", "nested deeper than 64 levels"},
        {"arrays nested 10,000 deep", "{\"a\": " + std::string(deep, '[') + std::string(deep, ']') + "}",
         "nested deeper than 64 levels"},
        {"a folder", "", "is a folder"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / (std::string("settings-") + std::to_string(&c - cases) + ".json");
        // An empty text marks the folder case: a folder is made at the path where a file is
        // expected.
        if (c.text.empty())
            fs::create_directories(file);
        else
            Write(file, c.text);
        o.settingsFile = file.string();
        EXPECT_EQ(Run(o), 1) << c.what;
        EXPECT_NE(err.str().find(file.string()), std::string::npos) << c.what << ": " << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.what << ": " << err.str();
    }
}

// Drives the Engine and the asset manager directly, without the runner, and compares each served
// script with its source text.
TEST_F(RunnerTest, TheDemoProjectPacksAndServesItsScripts) {
    fs::path out = dir.path() / "demo-content";
    gamepack::Build(fs::path(GS_SOURCE_DIR) / "demo", out);
    EngineConfig cfg;
    cfg.persistentDataPath = (dir.path() / "data").string();
    cfg.streamingAssetsPath = out.string();
    // The real clock stands still at 0, so game time moves only by the 0.02 s passed to each Tick.
    cfg.realClock = [] { return 0.0; };
    fs::create_directories(cfg.persistentDataPath);
    {
        // The inner block ends the engine's life before Bundle::Shutdown is called below. The
        // manager's static state would outlive the engine, so it is reset inside the block.
        Engine engine(cfg);
        SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
        bool done = false;
        CAssetManager::SetGameModule([&] { done = true; });
        // Loading is spread over frames: worker threads get time to finish before each tick, and
        // the callback sets `done` during one of them. The cap of 500 turns a load that never ends
        // into a failed assertion instead of a hang.
        for (int i = 0; i < 500 && !done; ++i) {
            AsyncOperation::WaitForWorkers(1.0);
            engine.Tick(0.02);
        }
        ASSERT_TRUE(done);
        // A script name may differ from the path in case and may leave out the extension, as here,
        // or keep it, as in the next check.
        EXPECT_EQ(CAssetManager::GetLuaScript("Update/LuaGame"), ReadSource("demo/assets/encodelua/lua/update/luagame.lua"));
        EXPECT_EQ(CAssetManager::GetLuaScript("luabase.lua"), ReadSource("demo/assets/encodelua/luabase/luabase.lua"));
        // Found below `luabase` although the name does not say so: the caller gives no bundle or
        // root folder.
        EXPECT_EQ(CAssetManager::GetLuaScript("UI/Login/LoginPanel"),
                  ReadSource("demo/assets/encodelua/luabase/ui/login/loginpanel.lua"));
        // An unknown script gives no value, which a caller can tell from a script that is empty.
        EXPECT_EQ(CAssetManager::GetLuaScript("Game/Missing"), std::nullopt);
        CAssetManager::ResetStaticState();
    }
    Bundle::Shutdown();
}

// The demo game applies an update package made by gamepack update; the
// next start runs the updated scripts from the persistent data folder.
TEST_F(RunnerTest, TheDemoAppliesAnUpdateThatTheNextStartRuns) {
    const fs::path v1 = dir.path() / "demo-1", v2 = dir.path() / "demo-2", pkg = dir.path() / "update.pkg";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", v1, fs::copy_options::recursive);
    // The demo looks for its update at this path. The file must be written before the copy below,
    // so that both versions carry it.
    Write(v1 / "assets/encodelua/lua/game/updateconfig.lua",
          "return { path = \"" + pkg.string() + "\", version = 2 }\n");
    // Version 2 is a copy of the prepared version 1 with one script replaced, so the version
    // number is the only difference between the two source trees.
    fs::copy(v1, v2, fs::copy_options::recursive);
    Write(v2 / "assets/encodelua/lua/game/version.lua", "return 2\n");
    gamepack::Build(v1, dir.path() / "content-1");
    gamepack::Build(v2, dir.path() / "content-2");
    // The package is made from the two built contents, not from the projects, so both builds have
    // to be finished by now.
    gamepack::Update(dir.path() / "content-1", dir.path() / "content-2", pkg);

    runner::Options o = Options(dir.path() / "content-1");
    o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
    o.frames = 300;
    ASSERT_EQ(Run(o), 0) << err.str();
    // Copied out because the second Run empties `out`.
    const std::string first = out.str();
    EXPECT_NE(first.find("[demo] demo scripts, version 1"), std::string::npos) << first;
    EXPECT_NE(first.find("[demo] update package applied to the persistent data folder; the next start runs version 2"),
              std::string::npos) << first;
    EXPECT_NE(first.find("[demo] language text login_title: \xE6\xAC\xA2\xE8\xBF\x8E\xE5\x9B\x9E\xE6\x9D\xA5"),
              std::string::npos) << first;
    EXPECT_NE(first.find("[demo] built-in config text loading: "), std::string::npos) << first;
    EXPECT_NE(first.find("[demo] config XML: gameshell demo, max level 30, level 2 is Harbour"), std::string::npos);
    EXPECT_NE(first.find("[logo] heard the play button through NotifySystem (press 1)"), std::string::npos) << first;
    // The chat screen's guide overlay passes the tap in its hole only.
    EXPECT_NE(first.find("[demo] [chat] guide taps: 1 of 2 reached the button"), std::string::npos) << first;
    // The update's scripts have been unpacked into the data folder.
    EXPECT_TRUE(fs::exists(dir.path() / "data/lua/game"));

    fs::remove(pkg);  // the second start has nothing more to apply
    // The options still point at content-1, so the version 2 line can only come from scripts in
    // the data folder.
    ASSERT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(out.str().find("[demo] demo scripts, version 2"), std::string::npos) << out.str();
}

// Screenshots of the demo: PNGs of the screen's size, the same pixels on two
// runs of the same content.
TEST_F(RunnerTest, DemoScreenshotsAreTheSameOnTwoRuns) {
    const fs::path project = dir.path() / "demo";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    fs::create_directories(project / "assets/fonts");
    // The font has to be in the project before Build, which packs what it finds there.
    fs::copy(GS_CJK_FONT, project / "assets/fonts/wqy-microhei.ttc");
    gamepack::Build(project, dir.path() / "content");
    // Runs the demo once and returns the pixels of frame 60. Each name gets its own data folder,
    // so files unpacked by one run are not there for the other.
    auto shoot = [&](const std::string& name) {
        runner::Options o = Options(dir.path() / "content");
        o.dataDir = (dir.path() / ("data-" + name)).string();
        o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
        o.step.reset();  // screenshots put the run on the virtual clock
        // One more than the last picture's frame, so that frame 60 is reached.
        o.frames = 61;
        o.width = 1280;  // the screen the demo's list is laid out for
        o.height = 720;
        // The later frame is listed first on purpose of the check: both files must appear whatever
        // the order of the requests.
        o.screenshots = {{60, (dir.path() / (name + ".png")).string()}, {1, (dir.path() / (name + "-1.png")).string()}};
        EXPECT_EQ(Run(o), 0) << err.str();
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        std::string error;
        EXPECT_TRUE(ReadPng((dir.path() / (name + ".png")).string(), rgba, w, h, error)) << error;
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        EXPECT_TRUE(fs::exists(dir.path() / (name + "-1.png")));
        return rgba;
    };
    std::vector<uint8_t> first = shoot("a"), second = shoot("b");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "two runs gave different pixels";
    // Identical blank frames would pass the comparison above, so the picture must also have
    // content. A pixel counts once if its red or blue differs from the first pixel's; more than a
    // tenth of the 921,600 pixels, 92,160, have to.
    size_t differing = 0;
    for (size_t i = 4; i < first.size(); i += 4) differing += first[i] != first[0] || first[i + 2] != first[2];
    EXPECT_GT(differing, first.size() / 4 / 10) << "the frame shows more than a background";

    runner::Options o = Options(dir.path() / "content");
    o.frames = 2;
    // Frame 1 is reached, but its file lies in a folder that does not exist. A picture that cannot
    // be written fails the run just like a frame that never came.
    o.screenshots = {{1, (dir.path() / "no-such-folder" / "x.png").string()}};
    EXPECT_EQ(Run(o), 1);
    EXPECT_NE(err.str().find("screenshot of frame 1"), std::string::npos) << err.str();
}

// The demo's grey-scale button is drawn grey (next to its coloured twin),
// and its capture of the screen is a PNG file in the persistent data folder
// that decodes to the screen's size and shows the same grey button.
TEST_F(RunnerTest, DemoDrawsAGreyButtonAndSavesACaptureOfTheScreen) {
    const fs::path project = dir.path() / "demo";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    gamepack::Build(project, dir.path() / "content");
    runner::Options o = Options(dir.path() / "content");
    o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
    o.step.reset();
    // The demo takes its own capture at the end of frame 30 and the runner takes one at frame 32,
    // so both fall inside the run.
    o.frames = 33;
    o.width = 1280;
    o.height = 720;
    o.screenshots = {{32, (dir.path() / "shot.png").string()}};
    ASSERT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(out.str().find("[demo] [uiutils] screen captured at the end of frame 30: 1280x720"), std::string::npos)
        << out.str();
    // The grey button covers screen pixels x 1108..1171, y 48..111 (from the
    // bottom), its twin x 1018..1081.
    auto check = [](const std::vector<uint8_t>& rgba, int w, int h, const std::string& what) {
        // Takes the counts over two boxes, since single pixels would depend on the exact edges of
        // the logo.
        int bright = 0, coloured = 0, yellow = 0;
        // This box lies 4 pixels inside the grey button on every side, which keeps blended edge
        // pixels out: 56 x 56 = 3136 pixels.
        for (int y = 52; y < 108; ++y)
            for (int x = 1112; x < 1168; ++x) {
                // The picture's rows run from the top while y counts from the bottom, so y 52 in a
                // picture 720 high is row 667.
                const uint8_t* p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
                // Grey means equal red, green and blue; a difference of up to 2 is allowed for
                // rounding.
                coloured += std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2;
                bright += p[0] > 120;
            }
        // The same test on the coloured twin, over 40 x 40 pixels. Without it, a frame in which
        // everything had lost its colour would pass.
        for (int y = 60; y < 100; ++y)
            for (int x = 1030; x < 1070; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
                yellow += p[0] > 150 && p[1] > 150 && p[2] < 80;
            }
        EXPECT_EQ(coloured, 0) << what << ": the button is grey";
        EXPECT_GT(bright, 200) << what << ": the logo's light stripes show, in grey";
        EXPECT_GT(yellow, 200) << what << ": the twin keeps its colours";
    };
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(ReadPng((dir.path() / "shot.png").string(), rgba, w, h, error)) << error;
    check(rgba, w, h, "screenshot");
    // Written by the demo itself into the data folder, which Options places under the temporary
    // folder.
    const fs::path capture = dir.path() / "data" / "screen_capture.png";
    ASSERT_TRUE(fs::exists(capture));
    // The runner's picture and the demo's capture go through the same checks, so both must have
    // the same orientation and size.
    ASSERT_TRUE(ReadPng(capture.string(), rgba, w, h, error)) << error;
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    check(rgba, w, h, "capture");
}

// The demo's 3D corner draws the same picture after its meshes and skinned
// parts are combined (at frame 60), in 3 draws instead of 40; its posters
// use a shader from the demo's shaders bundle.
TEST_F(RunnerTest, DemoCombinesItsCornerIntoFewerDrawsWithTheSamePicture) {
    const fs::path project = dir.path() / "demo";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    gamepack::Build(project, dir.path() / "content");
    runner::Options o = Options(dir.path() / "content");
    o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
    o.step.reset();
    o.frames = 65;
    o.width = 1280;
    o.height = 720;
    // One picture from each side of the combining at frame 60.
    o.screenshots = {{56, (dir.path() / "before.png").string()}, {64, (dir.path() / "after.png").string()}};
    ASSERT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(out.str().find("[corner] shader from content: Demo/Sepia"), std::string::npos) << out.str();
    // One draw for each part before the merge: 37 + 3 = 40.
    EXPECT_NE(out.str().find("[corner] before combining: 37 static renderers and 3 skinned parts, 40 draws"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("[corner] after combining: 3 draws (one per shader and one skinned mesh of 3 bones)"),
              std::string::npos)
        << out.str();
    std::vector<uint8_t> before, after;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(ReadPng((dir.path() / "before.png").string(), before, w, h, error)) << error;
    ASSERT_TRUE(ReadPng((dir.path() / "after.png").string(), after, w, h, error)) << error;
    // The corner's viewport: x 947..1266, y 302..560 from the bottom.
    int off = 0, textured = 0;
    // Stays a few pixels inside the viewport, so its border does not count. The box is 312 x 250 =
    // 78,000 pixels.
    for (int y = 306; y < 556; ++y)
        for (int x = 950; x < 1262; ++x) {
            size_t i = (static_cast<size_t>(h - 1 - y) * w + x) * 4;
            int d = 0;
            // The largest difference over red, green and blue; alpha is left out. The bytes are
            // widened to int before the subtraction, so a negative difference is handled.
            for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(before[i + c] - after[i + c]));
            off += d > 3;
            // Counts the pixels that differ from one fixed colour. Two equally empty pictures
            // would also match each other, so more than half of the box has to differ from it.
            textured += before[i] != 38 || before[i + 1] != 46 || before[i + 2] != 56;
        }
    EXPECT_EQ(off, 0) << "the merged corner looks as it did";
    EXPECT_GT(textured, 40000) << "the corner is drawn";
}

// The demo opens the debug console with a scripted back-quote key at frame
// 150: it is over the game in a screenshot while the settings' showLog is
// set (and not otherwise), headless and in gameshell play.
TEST_F(RunnerTest, DemoOpensTheDebugConsoleWithTheBackQuoteKey) {
    const fs::path project = dir.path() / "demo";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    fs::create_directories(project / "assets/fonts");
    fs::copy(GS_CJK_FONT, project / "assets/fonts/wqy-microhei.ttc");
    gamepack::Build(project, dir.path() / "content");
    std::string settings = ReadSource("demo/settings.json");
    const std::string on = "\"showLog\": true";
    // Must stop the test if the text is absent: the replace below would otherwise be given npos as
    // its position and throw.
    ASSERT_NE(settings.find(on), std::string::npos);
    // Written before the next line, whose replace changes `settings` in place.
    Write(dir.path() / "settings-on.json", settings);
    Write(dir.path() / "settings-off.json", settings.replace(settings.find(on), on.size(), "\"showLog\": false"));
    // Runs the demo past the key press at frame 150 and returns the pixels of frame 160. Only the
    // name "off" selects the settings without the console; "on" and "play" share the others.
    auto shoot = [&](const std::string& name, bool play) {
        runner::Options o = Options(dir.path() / "content");
        o.dataDir = (dir.path() / ("data-" + name)).string();
        o.settingsFile = (dir.path() / (name == "off" ? "settings-off.json" : "settings-on.json")).string();
        o.step.reset();
        o.play = play;
        o.fps = 1000;  // play: as fast as the window goes
        o.frames = 161;
        o.width = 1280;
        o.height = 720;
        o.screenshots = {{160, (dir.path() / (name + ".png")).string()}};
        EXPECT_EQ(Run(o), 0) << err.str();
        // Expected for all three runs. The key is handled with showLog off too, so the setting
        // alone accounts for the difference between the pictures.
        EXPECT_NE(out.str().find("[demo] debug console toggled with the back-quote key"), std::string::npos) << name;
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        std::string error;
        EXPECT_TRUE(ReadPng((dir.path() / (name + ".png")).string(), rgba, w, h, error)) << error;
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        return rgba;
    };
    const std::vector<uint8_t> shown = shoot("on", false), hidden = shoot("off", false);
    ASSERT_EQ(shown.size(), hidden.size());
    ASSERT_FALSE(shown.empty());
    // The window's title bar (y 20 to about 46 from the top, x 20 to 1260)
    // covers the game in the first picture only.
    auto row = [](const std::vector<uint8_t>& px, int y, int x) { return &px[(static_cast<size_t>(y) * 1280 + x) * 4]; };
    // Counts the pixels of a row, out of the 1220 from x 30 to 1249, whose red, green and blue are
    // equal in both pictures. Here y counts from the top, so no row is flipped.
    auto sameRow = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int y) {
        int same = 0;
        for (int x = 30; x < 1250; ++x) same += std::equal(row(a, y, x), row(a, y, x) + 3, row(b, y, x));
        return same;
    };
    // Row 23 runs through the title bar. Fewer than 122 of its 1220 pixels may match the game
    // picture by chance.
    EXPECT_LT(sameRow(shown, hidden, 23), 1220 / 10);
    // One colour along the title bar above its text.
    int plain = 0;
    // Takes the pixel at x 30 as the reference colour; more than 1098 of the 1220 must equal it. A
    // row of the game scene alone could differ from the other picture without being a bar.
    for (int x = 30; x < 1250; ++x) plain += std::equal(row(shown, 23, x), row(shown, 23, x) + 3, row(shown, 23, 30));
    EXPECT_GT(plain, 1220 * 9 / 10);

    const char* old = std::getenv("SDL_VIDEODRIVER");
    // A copy, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const std::vector<uint8_t> played = shoot("play", true);
    // A variable that was not set before is removed again, since an empty value is not the same as
    // none.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(played.size(), shown.size());
    // The window run must show the same bar as the headless run, again on more than nine tenths of
    // the row.
    EXPECT_GT(sameRow(played, shown, 23), 1220 * 9 / 10) << "the console's title bar in the window";
}

// The demo's form screen, drawn on a canvas scaled from 1600 x 900 to the
// 1280 x 720 screen (0.8): the open level list at frame 560 and, at frame
// 600, the pick, the selected last word of the name, the masked password,
// the slider at 70 and the notes scrolled halfway by their scrollbar.
TEST_F(RunnerTest, DemoDrawsItsFormWidgets) {
    const fs::path project = dir.path() / "demo";
    fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    fs::create_directories(project / "assets/fonts");
    fs::copy(GS_CJK_FONT, project / "assets/fonts/wqy-microhei.ttc");
    gamepack::Build(project, dir.path() / "content");
    runner::Options o = Options(dir.path() / "content");
    o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
    o.step.reset();
    o.frames = 601;
    o.width = 1280;
    o.height = 720;
    // The list is still open at frame 560; the pick and the selection have happened by frame 600.
    o.screenshots = {{560, (dir.path() / "open.png").string()}, {600, (dir.path() / "done.png").string()}};
    ASSERT_EQ(Run(o), 0) << err.str();
    // Each line is searched for separately, so their order in the log does not matter. The scale
    // follows from 1280 / 1600 = 720 / 900 = 0.8.
    for (const char* line : {
             "[demo] [form] canvas scaled by 0.80: 1600 x 900 units, safe area (x:0.00, y:0.00, width:1600.00, "
             "height:900.00)",
             "[demo] [form] composing: the field shows \"Ada la\" while the text is \"Ada \"",
             "[demo] [form] name entered: Ada Lovelace",
             "[demo] [form] password of 7 characters, shown as *******",
             "[demo] [form] volume 70",
             "[demo] [form] notes scrollbar of size 0.50 at 0.50: the list at 0.50",
             "[demo] [form] level list open: true",
             "[demo] [form] level 3: Hard",
             "[demo] [form] selected \"Lovelace\" in the name at frame 574 (list opened at frame 490)",
         })
        EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
    std::vector<uint8_t> open, done;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(ReadPng((dir.path() / "open.png").string(), open, w, h, error)) << error;
    ASSERT_TRUE(ReadPng((dir.path() / "done.png").string(), done, w, h, error)) << error;
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    // A pixel by screen coordinates from the lower-left corner.
    auto px = [&](const std::vector<uint8_t>& img, int x, int y) {
        // Turns the row over, because the picture is stored from the top. The channels are
        // returned as int so that they can be subtracted.
        const size_t i = (static_cast<size_t>(h - 1 - y) * w + x) * 4;
        return std::vector<int>{img[i], img[i + 1], img[i + 2]};
    };
    // Allows 3 steps in each channel, enough for rounding but not for a different widget colour.
    auto near = [](const std::vector<int>& a, std::vector<int> b) {
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 3) return false;
        return true;
    };
    // Counts the pixels of a box that pass `test`.
    auto count = [&](const std::vector<uint8_t>& img, int x0, int y0, int x1, int y1, auto test) {
        // The upper bounds are exclusive: a box from 280 to 380 is 100 pixels wide.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(px(img, x, y));
        return n;
    };
    const std::vector<int> panel{31, 41, 66}, item{217, 222, 235}, fill{77, 204, 102}, track{77, 82, 102};
    // The list's third item (Hard) hangs below the level dropdown while open.
    EXPECT_TRUE(near(px(open, 650, 130), item)) << "the open list's last item";
    // The same point in both pictures: the list's item while it is open, the panel behind it once
    // it has closed.
    EXPECT_TRUE(near(px(done, 650, 130), panel)) << "closed after the pick";
    // The volume's fill reaches 70 % of the track (x 236 to 692 for the
    // handle's travel): green left of x 555, the track after the handle.
    EXPECT_TRUE(near(px(done, 400, 368), fill));
    // At 70 the handle is at 236 + 0.7 x (692 - 236), about 555, so x 400 lies well within the
    // fill and x 680 well beyond the handle.
    EXPECT_TRUE(near(px(done, 680, 368), track));
    // The name's selection: light blue behind "Lovelace" only when selected.
    auto blue = [](const std::vector<int>& c) { return c[2] > 240 && c[0] < 200 && c[1] > 190; };
    // The box holds 100 x 25 = 2500 pixels. Asking for 600 leaves room for the letters drawn over
    // the selection.
    EXPECT_GT(count(done, 280, 500, 380, 525, blue), 600) << "the selection box";
    // The whole name field is searched here, and the picture is from before the selection made at
    // frame 574.
    EXPECT_EQ(count(open, 230, 490, 700, 530, blue), 0) << "no selection while the list is open";
    // The password shows seven dark asterisks in its field.
    auto dark = [](const std::vector<int>& c) { return c[0] < 100 && c[1] < 100 && c[2] < 100; };
    // The asterisks take up only the left part of the field; the next check finds the rest of it
    // empty, so the mask is no longer than the password.
    EXPECT_GT(count(done, 230, 425, 330, 455, dark), 40);
    EXPECT_EQ(count(done, 340, 425, 700, 455, dark), 0) << "nothing past the seventh";
    // Halfway down the notes, the third note tops the view.
    EXPECT_TRUE(near(px(done, 960, 550), {93, 76, 120})) << "note 3's colour";
}

// gameshell play draws every frame into its window (SDL's offscreen video
// driver stands in for a display here).
TEST_F(RunnerTest, PlayRunsTheGameInAWindow) {
    // The driver is set for this run only and restored right after it, before any assertion that
    // could leave the test early.
    const char* old = std::getenv("SDL_VIDEODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    runner::Options o = Options(Pack(kGame));
    o.play = true;
    o.width = 320;
    o.height = 200;
    // Frame 5 falls before the game's quit on its tenth update, so the picture is taken while the
    // window is open.
    o.screenshots = {{5, (dir.path() / "play.png").string()}};
    EXPECT_EQ(Run(o), 0) << err.str();
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    EXPECT_NE(out.str().find("(window)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("destroyed after 10 frames"), std::string::npos) << out.str();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(ReadPng((dir.path() / "play.png").string(), rgba, w, h, error)) << error;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // The script creates no camera and so draws nothing. The check reads the red channel of the
    // first pixel.
    EXPECT_EQ(rgba[0], 0) << "no camera: black";
}

// Needs no fixture, as no game is run. It covers the parser's messages, then the debug endpoints,
// then the folders chosen when none are given.
TEST(RunnerArguments, ParseAndDefaults) {
    struct Case {
        std::vector<const char*> args;
        std::string error;  // empty: accepted
    };
    // The messages are matched in part only. The rows set these rules: sizes are two whole numbers
    // above zero, screenshot frames count from 1 and need a file name, a debug port must be at
    // most 65535 but may be 0, a colon needs a host before it, and --debug-wait works only
    // together with --debug.
    const Case cases[] = {
        {{"gameshell", "run", "content"}, ""},
        {{"gameshell", "run", "content", "--frames", "10", "--step", "0.02", "--fps", "30"}, ""},
        {{"gameshell"}, "missing command"},
        {{"gameshell", "play", "x"}, ""},
        {{"gameshell", "walk", "x"}, "unknown command"},
        {{"gameshell", "run"}, "missing CONTENT"},
        {{"gameshell", "run", "c", "--frames"}, "--frames needs a value"},
        {{"gameshell", "run", "c", "--frames", "1.5"}, "whole number"},
        {{"gameshell", "run", "c", "--fps", "0"}, "--fps"},
        {{"gameshell", "run", "c", "--step", "-1"}, "--step"},
        {{"gameshell", "run", "c", "--size", "800x600"}, ""},
        {{"gameshell", "run", "c", "--size", "800"}, "--size needs WIDTHxHEIGHT"},
        {{"gameshell", "run", "c", "--size", "0x600"}, "--size needs WIDTHxHEIGHT"},
        {{"gameshell", "run", "c", "--size", "800x600.5"}, "--size needs WIDTHxHEIGHT"},
        {{"gameshell", "run", "c", "--screenshot", "120:demo.png", "--screenshot", "1:a.png"}, ""},
        {{"gameshell", "run", "c", "--screenshot", "demo.png"}, "--screenshot needs FRAME:FILE.png"},
        {{"gameshell", "run", "c", "--screenshot", "0:a.png"}, "--screenshot needs FRAME:FILE.png"},
        {{"gameshell", "run", "c", "--screenshot", "2.5:a.png"}, "--screenshot needs FRAME:FILE.png"},
        {{"gameshell", "run", "c", "--screenshot", "3:"}, "--screenshot needs FRAME:FILE.png"},
        {{"gameshell", "run", "c", "--debug", "4711", "--debug-wait"}, ""},
        {{"gameshell", "play", "c", "--debug", "0.0.0.0:0"}, ""},
        {{"gameshell", "run", "c", "--debug", "[::1]:4711"}, ""},
        {{"gameshell", "run", "c", "--debug", "70000"}, "--debug needs [HOST:]PORT"},
        {{"gameshell", "run", "c", "--debug", "host:port"}, "--debug needs [HOST:]PORT"},
        {{"gameshell", "run", "c", "--debug", ":4711"}, "--debug needs [HOST:]PORT"},
        {{"gameshell", "run", "c", "--debug-wait"}, "--debug-wait needs --debug"},
        {{"gameshell", "run", "c", "--bogus"}, "unknown option"},
        {{"gameshell", "run", "c", "d"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        runner::Options o;
        // The parser takes the char** that main receives, hence the cast. The strings are
        // literals, so it must not write to them.
        std::string e = runner::ParseArguments(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()), o);
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : c.args.back());
        if (c.error.empty())
            EXPECT_EQ(e, "");
        else
            EXPECT_NE(e.find(c.error), std::string::npos) << e;
    }
    // Loopback unless a host is given; an IPv6 address may stand in brackets.
    const std::pair<const char*, std::pair<const char*, int>> endpoints[] = {
        {"4711", {"127.0.0.1", 4711}}, {"0.0.0.0:0", {"0.0.0.0", 0}}, {"[::1]:4711", {"::1", 4711}}};
    for (const auto& [arg, want] : endpoints) {
        const char* args[] = {"gameshell", "run", "c", "--debug", arg};
        runner::Options d;
        ASSERT_EQ(runner::ParseArguments(5, const_cast<char**>(args), d), "") << arg;
        // Has to stop the test when no endpoint was parsed, because the next lines read through
        // it.
        ASSERT_TRUE(d.debug);
        EXPECT_EQ(d.debug->host, want.first) << arg;
        EXPECT_EQ(d.debug->port, want.second) << arg;
    }
    runner::Options o;
    o.content = "/games/demo-content";
    // Set before ApplyDefaults, which places the data folder under the first path and the Prefs
    // under the second.
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    runner::ApplyDefaults(o);
    // Keyed by the folder's name and a hash of its real path.
    ASSERT_EQ(o.dataDir.rfind("/xdg/data/gameshell/demo-content-", 0), 0u) << o.dataDir;
    // What follows the common prefix is the project's key: the folder name, a dash and 8
    // characters of hash. The Prefs path below must use the same key.
    const std::string key = o.dataDir.substr(std::string("/xdg/data/gameshell/").size());
    EXPECT_EQ(key.size(), std::string("demo-content-").size() + 8);
    EXPECT_EQ(o.prefsFile, "/xdg/config/gameshell/" + key + "/prefs.json");
    // Two projects with one folder name never share their folders.
    runner::Options other;
    other.content = "/elsewhere/demo-content";
    runner::ApplyDefaults(other);
    EXPECT_NE(other.dataDir, o.dataDir);
    EXPECT_NE(other.prefsFile, o.prefsFile);
    runner::Options same;
    // Another spelling of the first path. The `.` and the final slash must not change the key, or
    // the game would lose its saved data when started with a different spelling.
    same.content = "/games/./demo-content/";
    runner::ApplyDefaults(same);
    EXPECT_EQ(same.dataDir, o.dataDir);
    // The settings' product name, when given, is the key.
    test::TempDir dir;
    const std::string settings = (dir.path() / "settings.json").string();
    // The space and the slash in the name both become underscores, so the key stays a single
    // folder name, and no hash is added to it.
    std::ofstream(settings) << R"({"productName": "Shop Game/2", "packageVersion": 2})";
    runner::Options named;
    named.content = "/games/demo-content";
    named.settingsFile = settings;
    runner::ApplyDefaults(named);
    EXPECT_EQ(named.dataDir, "/xdg/data/gameshell/Shop_Game_2");
    EXPECT_EQ(named.prefsFile, "/xdg/config/gameshell/Shop_Game_2/prefs.json");
    // A line break inside a message is written as a backslash and an n, so one log entry stays on
    // one line.
    EXPECT_EQ(runner::FormatLogLine("Error", "a\nb"), "[Error] a\\nb");
}

}  // namespace
}  // namespace gs
