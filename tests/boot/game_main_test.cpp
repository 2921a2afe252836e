/*
 * Runs the game's start sequence from a boot scene built in memory and checks what it leaves
 * behind: the Lua state, the SDK calls, the wiped local data and the recorded boot failure. A test
 * writes its bundles first, loads the boot scene, then ticks frames until the start is through.
 * Fake SDK parts and the Lua game both record what reaches them, in order, so a test can compare
 * whole sequences. Boot failure, Lua, preferences and the asset manager are static state that
 * outlives an engine, which is why the fixture and the restarts reset them explicitly.
 */
#include <gtest/gtest.h>

#include "boot/game_main.h"
#include "boot/project_setting.h"
#include "lua_fixture.h"
#include "platform/core/prefs.h"
#include "platform/scene/scene_data.h"
#include "platform/sdk/sdk.h"

namespace gs {
namespace {

// The fakes are handed over to Sdk, so they record through this pointer instead of holding the
// list. It is set from SetUp to the end of TearDown and null otherwise, and the fakes use it
// unchecked.
std::vector<std::string>* g_calls = nullptr;

struct FakeCrash : ICrashReport {
    void SetDebugMode(bool d) override { g_calls->push_back(std::string("debug:") + (d ? "true" : "false")); }
    void InitWithAppId(const std::string& id) override { g_calls->push_back("crash:" + id); }
    void EnableExceptionHandler() override { g_calls->push_back("handler"); }
};
struct FakeAnalytics : IAnalytics {
    void StartTracking(const std::string& id, const std::string& channel) override {
        g_calls->push_back("analytics:" + id + ":" + channel);
    }
};

// Each callback appends one entry to the global table events, which Events() joins with commas.
// The flags go through tostring, so a pause reads "pause:true".
const char* kGame = R"(
    LuaGame = {}
    LuaCGameManager = {}
    events = {}
    local function note(s) events[#events + 1] = s end
    function LuaGame.Start() note('start') end
    function LuaGame.Destroy() note('destroy') end
    function LuaCGameManager.OnApplicationPause(p) note('pause:' .. tostring(p)) end
    function LuaCGameManager.OnApplicationFocus(f) note('focus:' .. tostring(f)) end
)";

class GameMainTest : public test::LuaFixture {
protected:
    // g_calls is set before the fakes are installed, so they have a list to write to from their
    // first call.
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterBootComponents();
        RegisterAssetComponents();
        CGameMain::ClearBootFailure();
        g_calls = &calls;
        Sdk::SetCrashReport(std::make_unique<FakeCrash>());
        Sdk::SetAnalytics(std::make_unique<FakeAnalytics>());
        Prefs::Open((dir.path() / "prefs.json").string());
        // The fixture's own GameMain node is replaced by a boot scene.
        engine->LoadEmptyScene("Empty");
        CAssetManager::ResetStaticState();
    }
    // The base fixture is torn down first, while the fakes and g_calls still work, because ending
    // the game may still call into them. The pointer is cleared last.
    void TearDown() override {
        LuaFixture::TearDown();
        Sdk::Reset();
        Prefs::Close();
        g_calls = nullptr;
    }
    // Call it before the frames that start Lua. The code parameter replaces the luagame script,
    // while the base script stays the same.
    void WriteGame(const char* code = kGame) {
        test::WriteBundleFolder(
            package(), {{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}},
                        {"lua/game", {{"assets/encodelua/lua/update/luagame.lua.bytes", code}}, {}}});
    }
    // Loads a scene with the three boot components on one node. Loading does not run the start
    // sequence; that takes at least one tick. The node owns the returned component, so the pointer
    // is dead once the node is destroyed.
    CGameMain* LoadBoot(int packageVersion, bool showLog = false) {
        scene::Json settings = {{"packageVersion", packageVersion},
                                {"showLog", showLog},
                                {"unpackMode", "Tap"},
                                {"androidCrashReport", "crash-id"},
                                {"analyticsAppID", "ABCDEF0123456789ABCDEF0123456789"}};
        scene::Json boot = {{"nodes",
                             {{{"name", "GameMain"},
                               {"components",
                                {{{"type", "CAssetManager"}},
                                 {{"type", "CGameMain"}},
                                 {{"type", "ProjectSetting"}, {"fields", settings}}}}}}}};
        scene::LoadOptions o;
        o.sourceName = "boot";
        scene::LoadScene(boot, "Boot", o);
        return SceneNode::Find("GameMain")->GetComponent<CGameMain>();
    }
    // Waits for the worker threads before each tick, so that the number of frames a start needs
    // does not depend on how fast they happen to run.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            AsyncOperation::WaitForWorkers(2.0);
            Tick(0.02);
        }
    }
    // A fresh engine, as on the next start of the app (the folders stay).
    void Restart() {
        LuaManager::Shutdown();
        CAssetManager::ResetStaticState();
        Start(RuntimePlatform::LinuxPlayer);
    }
    // Gives a placeholder instead of evaluating when there is no Lua state, so a failed start
    // shows up as a readable mismatch.
    std::string Events() { return LuaManager::IsInit() && LuaManager::instance->lua ? Eval("table.concat(events, ',')") : "<no lua>"; }
    std::vector<std::string> calls;
};

TEST_F(GameMainTest, BootsLuaAndRelaysTheLifecycle) {
    WriteGame();
    CGameMain* main = LoadBoot(1, true);
    // Checked before the first tick: the setting is already in place when the scene has loaded.
    EXPECT_EQ(Screen::sleepTimeout(), SleepTimeout::NeverSleep);
    Frames(5);
    ASSERT_TRUE(main->Init);
    ASSERT_TRUE(main->LuaStarted());
    // The order counts as well as the content. The "Tap" at the end of the analytics entry is the
    // unpackMode from LoadBoot's settings, used as the channel.
    EXPECT_EQ(calls, (std::vector<std::string>{"debug:true", "crash:crash-id",
                                               "analytics:ABCDEF0123456789ABCDEF0123456789:Tap", "handler"}));
    engine->SetApplicationPaused(true);
    engine->SetApplicationFocus(false);
    // Destroyed at once rather than at the end of a frame. The Lua state outlives the node, so
    // Events() can still read the "destroy" entry.
    Object::DestroyImmediate(main->node());
    EXPECT_EQ(Events(), "start,pause:true,focus:false,destroy");
    EXPECT_TRUE(CGameMain::BootFailure().empty());
}

// LuaGame.Destroy is optional: a game without it ends without an error.
TEST_F(GameMainTest, AGameWithoutDestroyEndsWithoutAnError) {
    WriteGame("LuaGame = {}\nfunction LuaGame.Start() end\n");
    CGameMain* main = LoadBoot(1);
    Frames(5);
    ASSERT_TRUE(main->LuaStarted());
    // Drops the lines of the start, so that the checks below see just what the destruction logged.
    logs.clear();
    Object::DestroyImmediate(main->node());
    for (const std::string& line : logs) EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
    EXPECT_TRUE(Logged("LuaGame.Destroy is not defined")) << ::testing::PrintToString(logs);
}

TEST_F(GameMainTest, FirstRunOfAPackageVersionWipesLocalDataOnce) {
    WriteGame();
    Prefs::SetString("keep?", "x");
    test::WriteText(persistent() / "saves" / "slot1.dat", "old");
    test::WriteText(persistent() / "top.txt", "old");
    LoadBoot(1);
    Frames(1);
    EXPECT_FALSE(Prefs::HasKey("keep?"));
    // The marker is "Clear" plus the package version. It survives although the wipe deletes the
    // preferences, so it has to be written after them.
    EXPECT_EQ(Prefs::GetString("Clear1"), "1");
    EXPECT_TRUE(std::filesystem::exists(persistent()));
    EXPECT_TRUE(std::filesystem::is_empty(persistent()));

    // Second start, same version: nothing is wiped.
    Prefs::SetString("progress", "7");
    test::WriteText(persistent() / "saves" / "slot1.dat", "new");
    Restart();
    LoadBoot(1);
    Frames(1);
    EXPECT_EQ(Prefs::GetString("progress"), "7");
    EXPECT_TRUE(std::filesystem::exists(persistent() / "saves" / "slot1.dat"));

    // A new package version wipes again, although "Clear1" is present.
    Restart();
    LoadBoot(2);
    Frames(1);
    EXPECT_FALSE(Prefs::HasKey("progress"));
    // The marker of version 1 went with the other preferences, which leaves the marker of version
    // 2.
    EXPECT_FALSE(Prefs::HasKey("Clear1"));
    EXPECT_EQ(Prefs::GetString("Clear2"), "1");
    EXPECT_FALSE(std::filesystem::exists(persistent() / "saves"));
}

TEST_F(GameMainTest, AFailedWipeStopsTheStartAndIsTriedAgainOnTheNextStart) {
    // Entries of this folder cannot be deleted by anyone, root included.
    const std::string undeletable = "/proc/self/fdinfo";
    if (!std::filesystem::is_directory(undeletable)) GTEST_SKIP() << "no " << undeletable;
    WriteGame();
    const std::filesystem::path data = persistent();
    test::WriteText(data / "saves" / "slot1.dat", "old");
    {
        // Builds an engine on the folder that cannot be emptied. The configuration is copied out
        // before reset() destroys its owner, and the old engine is gone before the new one is
        // constructed; a plain assignment would have both alive for a moment.
        LuaManager::Shutdown();
        CAssetManager::ResetStaticState();
        EngineConfig cfg = engine->config();
        cfg.persistentDataPath = undeletable;
        engine.reset();
        engine = std::make_unique<Engine>(cfg);
    }
    CGameMain* main = LoadBoot(1);
    Frames(3);
    EXPECT_FALSE(main->Init);
    EXPECT_FALSE(main->LuaStarted());
    EXPECT_FALSE(LuaManager::IsInit());
    EXPECT_TRUE(calls.empty());  // no SDK was started
    EXPECT_FALSE(Prefs::HasKey("Clear1")) << "the version counts as wiped although it is not";
    // rfind with position 0 tests for a prefix. The rest of the message names an entry of the
    // folder, and that name is not fixed.
    EXPECT_EQ(CGameMain::BootFailure().rfind("ClearFolder: cannot delete " + undeletable + "/", 0), 0u)
        << CGameMain::BootFailure();
    EXPECT_TRUE(Logged("ClearFolder: cannot delete"));

    // The next start, on a folder that can be emptied, wipes and starts.
    CGameMain::ClearBootFailure();
    Restart();
    main = LoadBoot(1);
    Frames(5);
    EXPECT_TRUE(main->Init);
    EXPECT_TRUE(main->LuaStarted());
    EXPECT_EQ(Prefs::GetString("Clear1"), "1");
    EXPECT_TRUE(std::filesystem::is_empty(data));
    EXPECT_TRUE(CGameMain::BootFailure().empty()) << CGameMain::BootFailure();
}

TEST_F(GameMainTest, AMissingCatalogueLeavesInitFalseAndLuaUnstarted) {
    // WriteGame is not called, so the start finds no catalogue.
    CGameMain* main = LoadBoot(1);
    Frames(3);
    EXPECT_FALSE(main->Init);
    EXPECT_FALSE(LuaManager::IsInit());
    EXPECT_TRUE(calls.empty());  // no SDK was started
    EXPECT_NE(CGameMain::BootFailure().find("StreamingAssets"), std::string::npos);
    EXPECT_TRUE(Logged("Exception: CGameMain.Start"));
    // Pause and focus do nothing; destruction has no Lua game to tell.
    engine->SetApplicationPaused(true);
    Object::DestroyImmediate(main->node());
    EXPECT_FALSE(LuaManager::IsInit());
}

TEST_F(GameMainTest, APauseBeforeLuaHasStartedIsDropped) {
    WriteGame();
    CGameMain* main = LoadBoot(1);
    engine->SetApplicationPaused(true);  // before the first frame: Init is false
    // A single tick stops between Init and LuaStarted, which is the window the second pause has to
    // hit.
    Tick(0.02);                          // start sequence ran; relation data not read yet
    ASSERT_TRUE(main->Init);
    ASSERT_FALSE(main->LuaStarted());
    engine->SetApplicationPaused(true);  // dropped: the state would start without the relation data
    EXPECT_FALSE(LuaManager::IsInit());
    EXPECT_TRUE(Logged("pause(true) dropped"));
    Frames(5);
    ASSERT_TRUE(main->LuaStarted());
    engine->SetApplicationPaused(false);
    // Two pauses were sent before Lua ran and neither is replayed later, so the list begins with
    // "start" and holds just the resume.
    EXPECT_EQ(Events(), "start,pause:false");
}

TEST_F(GameMainTest, AnErrorInLuaGameStartIsReported) {
    WriteGame("LuaGame = {}\nfunction LuaGame.Start() error('no start today') end");
    CGameMain* main = LoadBoot(1);
    Frames(5);
    // Init stands for the native part of the start, so it is true even though the Lua part failed.
    EXPECT_TRUE(main->Init);
    EXPECT_NE(CGameMain::BootFailure().find("no start today"), std::string::npos) << CGameMain::BootFailure();
    EXPECT_TRUE(Logged("Exception: LuaGame.Start: ")) << ::testing::PrintToString(logs);
    EXPECT_TRUE(Logged("no start today"));
    for (const std::string& line : logs) EXPECT_EQ(line.find("routine:"), std::string::npos) << line;
}

TEST(GetOpenGL, FormatsTheVersionInBase16OrFailsWithZero) {
    auto bridge = std::make_unique<DesktopDeviceBridge>();
    // Sdk owns the bridge after the move; the raw pointer is good until Sdk::Reset at the end.
    DesktopDeviceBridge* raw = bridge.get();
    Sdk::SetDeviceBridge(std::move(bridge));
    // Hexadecimal without prefix or padding: 0x30002 gives "30002".
    raw->SetReqGlEsVersion(0x30002);
    EXPECT_EQ(CGameMain::GetOpenGL(), "30002");
    raw->SetReqGlEsVersion(0x20000);
    EXPECT_EQ(CGameMain::GetOpenGL(), "20000");
    std::vector<std::string> logged;
    // The callback holds a reference to the local list, so it has to be unsubscribed before the
    // test returns.
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) { logged.push_back(m); });
    raw->SetFailure("java.lang.SecurityException: denied");
    EXPECT_EQ(CGameMain::GetOpenGL(), "0");
    Log::Unsubscribe(sub);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], ", GetOpenGL, Exception: java.lang.SecurityException: denied");
    Sdk::Reset();
    // A negative number is written as a sign and its magnitude: 255 is ff, so -255 is "-ff" and
    // not a two's complement pattern.
    EXPECT_EQ(IntToStringBase(-255, 16), "-ff");
    EXPECT_EQ(IntToStringBase(0, 16), "0");
}

}  // namespace
}  // namespace gs
