/*
 * Runs the Lua manager against a real Lua state whose scripts and assets come from bundles that
 * the tests write into a package folder. A test first writes its bundles, through SetUpWithModules
 * or by hand followed by Boot, and then touches the manager, which starts the state on first
 * access. From there it drives scripts with Run, Eval, LuaRequire or CallFunction, moves the
 * engine clock with Tick, and compares results, error texts and captured log lines. Bundles and
 * static switches have to be in place before the state starts, because chunks are found and named
 * while they load.
 */
#include <functional>
#include "lua_fixture.h"

#include "boot/project_setting.h"

namespace gs {
namespace test {
// Declared in gs::test, outside the unnamed namespace below, so that it links to the definition
// elsewhere. Inside the unnamed namespace it would be a different function with no body.
std::vector<uint8_t> MakePng(int width, int height);  // bundle test fixtures
}
namespace {

class LuaManagerTest : public test::LuaFixture {};

TEST_F(LuaManagerTest, InitialisationBuildsTheStateTheScriptsExpect) {
    SetUpWithModules({});
    // Setting up the bundles does not create the manager; the Manager() call on the next line
    // does.
    EXPECT_FALSE(LuaManager::IsInit());
    LuaManager& m = Manager();
    EXPECT_TRUE(LuaManager::IsInit());
    EXPECT_EQ(LuaManager::GetInstance(), &m);
    // Starting the state must leave the Lua stack empty. Later tests rely on this zero to show
    // that calls clean up after themselves.
    EXPECT_EQ(lua_gettop(L()), 0);
    // The shell's classes and the values of the base script.
    for (const char* global : {"CAssetManager", "UnpackMode", "MonoSingleton_ProjectSetting", "ProjectSetting",
                               "AppConst", "Vector3", "UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat",
                               "WaitForSeconds", "WaitForFixedUpdate", "WaitForEndOfFrame", "Yield",
                               "StopCoroutine", "WrapLuaCoroutine"}) {
        SCOPED_TRACE(global);
        EXPECT_NE(Eval(global), "nil");
    }
    // Scripts see these modes as plain numbers, so the numbers are pinned along with the names.
    const std::pair<const char*, int> modes[] = {{"Debug", 0}, {"Release", 1}, {"Tap", 2},
                                                  {"HaoYou", 3}, {"SiShan", 4}, {"Ios", 5}};
    for (auto& [name, value] : modes) EXPECT_EQ(Eval(std::string("UnpackMode.") + name), std::to_string(value));
    // Native libraries, reachable at once without any loader.
    EXPECT_EQ(Eval("require('cjson').encode({1, 2})"), "[1,2]");
    // cjson.safe returns nil plus a message where cjson would raise an error. select(2, ...) picks
    // that message, so a value other than nil means the bad text was reported.
    EXPECT_EQ(Eval("select(2, require('cjson.safe').decode('{bad'))") != "nil", true);
    // 6 is 110 and 3 is 011 in binary; the shared bit gives 010, which is 2.
    EXPECT_EQ(Eval("require('bit').band(6, 3)"), "2");
    EXPECT_EQ(Eval("type(require('pb'))"), "table");
    // The driver's node lives across scene changes.
    SceneNode* node = SceneNode::Find("LuaManger");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->scene(), engine->persistentScene());
    // The final true makes string.find compare plain text. Without it, characters such as '-' or
    // '.' in the folder path would act as pattern symbols.
    EXPECT_NE(Eval("string.find(package.path, '" + persistent().string() + "/Android/Lua', 1, true)"), "nil");
}

TEST_F(LuaManagerTest, ModulesLoadOnceFromBundlesAsNamedChunks) {
    // The chunk counts how often its body runs and returns the name it was loaded under, wrapped
    // in a table so that identity can be compared as well.
    SetUpWithModules({{"Game/Counter", "loads = (loads or 0) + 1\nreturn {where = debug.getinfo(1, 'S').source}"}});
    Run("a = require('Game/Counter'); b = require('Game/Counter')");
    EXPECT_EQ(Eval("loads"), "1");
    EXPECT_EQ(Eval("a.where"), "@Game/Counter");
    EXPECT_EQ(Eval("rawequal(a, b)"), "true");
    // The dotted name reads the same script (require caches by the name given).
    Run("c = require('Game.Counter')");
    // The check of loads has to come before this require: under the new name the body runs again
    // and the counter moves on to 2. The chunk name still uses the slash.
    EXPECT_EQ(Eval("c.where"), "@Game/Counter");
    try {
        // A missing module must throw. If the call returns, the next line fails the test.
        Manager().LuaRequire("Game/Missing");
        ADD_FAILURE() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("Game/Missing"), std::string::npos);
    }
}

// A script's TextAsset that the game holds (GetAsset from Lua) stays alive
// through require of the same script, which reads its bytes.
TEST_F(LuaManagerTest, RequireLeavesAScriptTextAssetHeldByTheGameAlive) {
    SetUpWithModules({{"Game/Counter", "return 7"}});
    // held is a global because each later Eval is a separate piece of Lua and has to see the same
    // handle.
    Run("held = CAssetManager.GetAsset('EncodeLua/Lua/Game/Counter.lua.bytes', 'TextAsset')");
    // Stops the test here if the asset did not load, since the later checks would say nothing
    // about its lifetime.
    ASSERT_EQ(Eval("Engine.Object.IsNull(held)"), "false");
    EXPECT_EQ(Eval("require('Game/Counter')"), "7");
    EXPECT_EQ(Eval("Engine.Object.IsNull(held)"), "false");
    // GetLuaScript is a second way to read the same script's bytes, so it must leave the held
    // asset alone too.
    EXPECT_EQ(Eval("CAssetManager.GetLuaScript('Game/Counter')"), "return 7");
    EXPECT_EQ(Eval("Engine.Object.IsNull(held)"), "false");
}

// A name without the game-module markers goes to the base scripts; the
// error says so, and says when the script is packed among the game's.
TEST_F(LuaManagerTest, AMissedModuleNameWithoutMarkersExplainsTheRule) {
    // Bundles are written by hand because the test needs a script packed among the game's under a
    // name that has no marker.
    test::WriteBundleFolder(package(), {{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}},
                                        {"lua/game", {{"assets/encodelua/lua/ui/shopgame.lua.bytes", "return 1"}}, {}}});
    ASSERT_TRUE(Boot());
    // The error must contain each fragment in expect and none of those in absent.
    struct Case {
        const char* module;
        std::vector<std::string> expect;
        std::vector<std::string> absent;
    };
    // Markers are matched with case: "ui/shopgame" contains "game" but not "Game", so it is sent
    // to the base scripts although lua/game packs it, and it gets the extra hint. "helpers/none"
    // is packed nowhere, so the hint must be absent. "Game/None" has a marker, so its error speaks
    // of the relation data instead of the rule.
    const Case cases[] = {
        {"ui/shopgame",
         {"module 'ui/shopgame' was looked up in lua/base (luabase/ui/shopgame.lua) because its name contains none "
          "of Update, Game, message; a game module must contain one of them",
          "assets/encodelua/lua/ui/shopgame.lua is packed but can never be found under this name"},
         {}},
        {"helpers/none",
         {"module 'helpers/none' was looked up in lua/base (luabase/helpers/none.lua) because its name contains "
          "none of Update, Game, message"},
         {"is packed"}},
        {"Game/None", {"assets/encodelua/lua/game/none.lua.bytes is not listed in the relation data"}, {"looked up in"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Stays empty if nothing is thrown, and then the expected fragments are not found and the
        // case fails.
        std::string error;
        try {
            Manager().LuaRequire(c.module);
        } catch (const lua::LuaError& e) {
            error = e.what();
        }
        for (const std::string& part : c.expect) EXPECT_NE(error.find(part), std::string::npos) << error;
        for (const std::string& part : c.absent) EXPECT_EQ(error.find(part), std::string::npos) << error;
    }
}

// A script's miss stays nil and is logged once per distinct name, with the
// nearest packed name.
TEST_F(LuaManagerTest, MissingAssetsAreNilAndNamedOnceWithTheNearestName) {
    using bundle_format::EntryType;
    // The atlas is 16 by 8 pixels and holds two 8 by 8 sprites side by side: sword starts at x 0
    // and shield at x 8.
    test::WriteBundleFolder(
        package(), {{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}},
                    {"ui/shop",
                     {{"assets/ui/shop/prices.txt", "1,2"}},
                     {},
                     {test::AssetSpec{"assets/ui/shop/icons.png", EntryType::Texture, test::MakePng(16, 8),
                                      {{"sword", 0, 0, 8, 8}, {"shield", 8, 0, 8, 8}}}}}});
    ASSERT_TRUE(Boot());
    struct Case {
        const char* call;
        const char* warning;
    };
    // "price.txt" and "swrd" are each one letter away from a packed name, so a suggestion follows.
    // "nothing/like/it.bin" resembles nothing packed and gets none. The AudioClip case names an
    // asset that exists, so the warning is about its type and not about a missing name.
    const Case cases[] = {
        {"CAssetManager.GetAsset('ui/shop/price.txt')",
         "Warning: GetAsset: no bundle holds \"ui/shop/price.txt\" (assets/ui/shop/price.txt is not in the relation "
         "data); did you mean \"ui/shop/prices.txt\"?"},
        {"CAssetManager.GetAsset('nothing/like/it.bin')",
         "Warning: GetAsset: no bundle holds \"nothing/like/it.bin\" (assets/nothing/like/it.bin is not in the "
         "relation data)"},
        {"CAssetManager.GetAsset('ui/shop/prices.txt', 'AudioClip')",
         "Warning: GetAsset: the bundle ui/shop holds \"ui/shop/prices.txt\", but not as a AudioClip"},
        {"CAssetManager.GetAssetSprite('swrd', 'ui/shop/icons.png')",
         "Warning: GetAssetSprite: the atlas \"ui/shop/icons.png\" of the bundle ui/shop has no sprite \"swrd\"; did "
         "you mean \"sword\"?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared for each case so that the count below covers this call alone.
        logs.clear();
        EXPECT_EQ(Eval(c.call), "nil");
        EXPECT_EQ(Eval(c.call), "nil");  // the same miss again: no second line
        int lines = 0;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test
        // whose true or false adds 1 or 0. The prefix covers both GetAsset and GetAssetSprite.
        for (const std::string& line : logs) lines += line.rfind("Warning: Get", 0) == 0;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(Logged(c.warning)) << (logs.empty() ? "" : logs.back());
    }
    // The counterpart: lookups that succeed must not log any warning.
    logs.clear();
    EXPECT_NE(Eval("CAssetManager.GetAssetSprite('sword', 'ui/shop/icons.png')"), "nil");
    EXPECT_NE(Eval("CAssetManager.GetAsset('ui/shop/prices.txt')"), "nil");
    for (const std::string& line : logs) EXPECT_EQ(line.rfind("Warning", 0), std::string::npos) << line;
}

// With the development switch on, chunks carry the file in the project that
// gamepack recorded, so errors and tracebacks point at the file to edit;
// scripts whose bundle records none keep the module path.
struct ChunkNameCase {
    // Copied into LuaConst::openLuaDebugger before the state starts.
    bool debugger;
    const char* recorded;  // "" when the bundle records no source path
    // The full chunk source with its leading '@', which the error position check skips.
    const char* expected;
};

// Adds the parameter to the fixture and puts the switch back after each case.
class ChunkNames : public LuaManagerTest, public ::testing::WithParamInterface<ChunkNameCase> {
protected:
    void TearDown() override {
        // The switch is static and outlives the test, so leaving it on would change chunk names in
        // tests that run later.
        LuaConst::openLuaDebugger = false;
        LuaManagerTest::TearDown();
    }
};

TEST_P(ChunkNames, FollowTheDevelopmentSwitch) {
    const ChunkNameCase& c = GetParam();
    // The same string keys both the script and its recorded source path; the two must agree for
    // the record to be found.
    const std::string asset = CAssetManager::ScriptAssetPath("Game/Where");
    test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
    test::BundleSpec game{
        "lua/game",
        {{asset, "local t = {where = debug.getinfo(1, 'S').source}\nfunction t.Fail() error('x') end\nreturn t"}},
        {}};
    // Reads the first character, so recorded may be empty but not null. An empty one leaves the
    // bundle without a record.
    if (*c.recorded) game.sourcePaths.emplace_back(asset, c.recorded);
    test::WriteBundleFolder(package(), {base, game});
    // Must be set before the require below, because a chunk gets its name when it is loaded.
    LuaConst::openLuaDebugger = c.debugger;
    ASSERT_TRUE(Boot());
    Run("w = require('Game/Where')");
    EXPECT_EQ(Eval("w.where"), c.expected);
    // The recorded path is reported whatever the switch says: the first case has the switch off
    // and still gets it. Without a record the result is empty.
    EXPECT_EQ(CAssetManager::GetLuaScriptSourcePath("Game/Where"), c.recorded);
    // Lua puts the chunk name without '@' and the line in front of an error text, hence expected +
    // 1. Fail stands on the script's second line, so the first case gives "Game/Where:2: x".
    EXPECT_EQ(Eval("select(2, pcall(w.Fail))"), std::string(c.expected + 1) + ":2: x");
}

// Switch off with a record keeps the module path, switch on with a record uses the project file,
// and switch on without a record falls back to the module path.
INSTANTIATE_TEST_SUITE_P(Cases, ChunkNames,
                         ::testing::Values(ChunkNameCase{false, "assets/encodelua/lua/Game/Where.lua", "@Game/Where"},
                                           ChunkNameCase{true, "assets/encodelua/lua/Game/Where.lua",
                                                         "@assets/encodelua/lua/Game/Where.lua"},
                                           ChunkNameCase{true, "", "@Game/Where"}));

TEST_F(LuaManagerTest, CallFunctionByDottedPath) {
    // Sum also returns how many arguments it got, Echo returns its arguments in reverse so that
    // positions and nil can be checked, and Count would reveal a call that should not happen.
    SetUpWithModules({{"Game/Api", R"(
        Api = { value = 5, nested = {} }
        function Api.Sum(...) local s = 0; for _, v in ipairs({...}) do s = s + v end; return s, select('#', ...) end
        function Api.nested.Echo(a, b, c) return c, b, a end
        function Api.Fail() error('broken on purpose') end
        called = 0
        function Api.Count() called = called + 1 end
    )"}});
    Manager().LuaRequire("Game/Api");
    // 1 + 2 + 3.5 gives 6.5 and the count gives 3. Both arrive as double.
    auto sum = Manager().CallFunction("Api.Sum", {1.0, 2.0, 3.5});
    ASSERT_TRUE(sum);
    ASSERT_EQ(sum->size(), 2u);
    EXPECT_EQ(std::get<double>((*sum)[0]), 6.5);
    EXPECT_EQ(std::get<double>((*sum)[1]), 3.0);
    auto none = Manager().CallFunction("Api.Sum", {});
    ASSERT_TRUE(none);
    // An empty list must not turn into a single nil argument, for which select('#') would give 1.
    EXPECT_EQ(std::get<double>((*none)[1]), 0.0);  // called with no arguments
    // Reversed, the results are nil, "s" and true. nil comes back as std::monostate and keeps its
    // place in the list.
    auto echo = Manager().CallFunction("Api.nested.Echo", {true, std::string("s"), lua::LuaValue()});
    ASSERT_TRUE(echo);
    EXPECT_TRUE(std::holds_alternative<std::monostate>((*echo)[0]));
    EXPECT_EQ(std::get<std::string>((*echo)[1]), "s");
    EXPECT_EQ(std::get<bool>((*echo)[2]), true);
    // Missing parts and non-functions: nothing is called.
    for (const char* path : {"Api.Nope", "Nope.Sum", "Api.value", "Api.nested", "Api.Count.x", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Manager().CallFunction(path, {}));
    }
    EXPECT_EQ(Eval("called"), "0");
    try {
        Manager().CallFunction("Api.Fail", {});
        ADD_FAILURE() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(e.message().find("broken on purpose"), std::string::npos);
        EXPECT_NE(e.traceback().find("stack traceback"), std::string::npos);
    }
    // The stack must be level again after calls that worked, paths that missed and a function that
    // raised.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaManagerTest, DottedPathsAreReadAsLuaCodeReadsThem) {
    // Derived finds names only through its metatable, Lazy makes a table on the spot for whatever
    // key is asked, and Broken raises during the lookup itself. Reading the tables raw would miss
    // all of these.
    SetUpWithModules({{"Game/Meta", R"(
        Base = { Hello = function() return 'hello' end, Inner = { x = 1 } }
        Derived = setmetatable({}, {__index = Base})
        Lazy = setmetatable({}, {__index = function(t, k) return { Name = function() return k end } end})
        Broken = setmetatable({}, {__index = function() error('no lookups here') end})
    )"}});
    Manager().LuaRequire("Game/Meta");
    struct Case {
        const char* path;
        const char* result;  // nullptr: a miss
    };
    // For "Lazy.Thing.Name", Lazy has no Thing, so __index builds a table whose Name returns the
    // key, "Thing". "Derived.Inner.x.y" reaches x, which is 1, and stops there as a miss.
    const Case cases[] = {
        {"Derived.Hello", "hello"},
        {"Lazy.Thing.Name", "Thing"},
        {"Derived.Nope", nullptr},
        {"Derived.Inner.x.y", nullptr},  // a number is not indexable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = Manager().CallFunction(c.path, {});
        if (!c.result) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(std::get<std::string>(got->at(0)), c.result);
    }
    // Table lookup follows metatables as well, including a table that exists only because it was
    // asked for.
    EXPECT_TRUE(Manager().GetLuaTable("Derived.Inner"));
    EXPECT_TRUE(Manager().GetLuaTable("Lazy.Any"));
    try {
        // An error raised inside __index reaches the caller as a LuaError and is not taken for a
        // miss.
        Manager().CallFunction("Broken.Go", {});
        ADD_FAILURE() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(e.message().find("no lookups here"), std::string::npos) << e.message();
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaManagerTest, AFailedInitialisationIsNotRepeated) {
    // No base script in the bundles: starting the state fails.
    test::WriteBundleFolder(package(), {{"lua/game", {{"assets/encodelua/lua/update/luagame.lua.bytes", ""}}, {}}});
    ASSERT_TRUE(Boot());
    EXPECT_ANY_THROW(LuaManager::GetInstance());
    // IsInit is true even though the start threw, so it tells that an instance exists, not that
    // its state works.
    EXPECT_TRUE(LuaManager::IsInit());
    LuaManager* again = nullptr;
    // A later call hands back the stored instance without trying again. Not throwing is therefore
    // no sign that the start succeeded.
    EXPECT_NO_THROW(again = LuaManager::GetInstance());
    EXPECT_EQ(again, LuaManager::instance);
}

// A base script that cannot be read: the start's error says why.
TEST_F(LuaManagerTest, AnUnreadableBaseScriptSaysWhy) {
    struct Case {
        const char* name;
        // Runs after intact bundles are written and before Boot.
        std::function<void(const std::filesystem::path& package)> damage;
        std::vector<std::string> expect;  // in the error and in the log
    };
    const Case cases[] = {
        {"truncated bundle",
         [](const std::filesystem::path& p) { std::filesystem::resize_file(p / "lua/base", 40); },
         {"no file 'luabase.lua' in bundles", "lua/base", "/lua/base: "}},
        {"missing relation file",
         [](const std::filesystem::path& p) { std::filesystem::remove(p / "AssetRelateData.txt"); },
         {"no file 'luabase.lua' in bundles", "not listed in the relation data, which could not be read from",
          "AssetRelateData.txt"}},
        {"script missing from its bundle",
         [](const std::filesystem::path& p) {
             // The line maps an asset to its bundle, separated by '|'. It sends the base script to
             // lua/other, which holds just x.lua.bytes, so the bundle opens but the asset is not
             // in it.
             test::WriteText(p / "AssetRelateData.txt", "assets/encodelua/luabase/luabase.lua.bytes|lua/other");
             test::WriteContentBundle(p, {"lua/other", {{"assets/encodelua/luabase/x.lua.bytes", ""}}, {}});
         },
         {"holds no asset luabase.lua.bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh start. Without this Shutdown, GetInstance would return the
        // failed instance of the case before and throw nothing.
        LuaManager::Shutdown();
        CAssetManager::ResetStaticState();
        Bundle::Shutdown();
        SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
        // Writes good files again, so that damage from the previous case does not carry over.
        test::WriteBundleFolder(package(), {{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}}});
        c.damage(package());
        logs.clear();
        // Boot succeeds despite the damage; the failure shows when the Lua state starts.
        ASSERT_TRUE(Boot());
        std::string error;
        try {
            LuaManager::GetInstance();
        } catch (const std::exception& e) {
            error = e.what();
        }
        for (const std::string& part : c.expect) EXPECT_NE(error.find(part), std::string::npos) << error;
        if (std::string(c.name) == "missing relation file") {
            EXPECT_TRUE(Logged("the relation data could not be read from file:///" + package().string() +
                               "/AssetRelateData.txt"));
        }
    }
}

TEST_F(LuaManagerTest, BeatsRunInFrameOrderAndErrorsDoNotStopTheLoop) {
    // The failing handler shares UpdateBeat with a working one and counts itself before it raises,
    // so the count shows whether it is called again after an error.
    SetUpWithModules({{"Game/Beats", R"(
        order = {}
        local function note(s) order[#order + 1] = s end
        UpdateBeat:Add(function(dt, udt) note('update') end)
        LateUpdateBeat:Add(function() note('late') end)
        FixedUpdateBeat:Add(function(step) note('fixed') end)
        failing = 0
        UpdateBeat:Add(function() failing = failing + 1; error('handler failed') end)
    )"}});
    Manager().LuaRequire("Game/Beats");
    logs.clear();
    Tick(0.02);  // one fixed step
    Tick(0.01);  // none
    // The first tick gives fixed, update, late and the second gives update, late. The late entries
    // appear although an update handler raised earlier in the same frame.
    EXPECT_EQ(Eval("table.concat(order, ',')"), "fixed,update,late,update,late");
    // One call per tick: a handler that raises stays registered.
    EXPECT_EQ(Eval("failing"), "2");
    EXPECT_TRUE(Logged("handler failed"));
    EXPECT_TRUE(Logged("stack traceback"));
}

TEST_F(LuaManagerTest, CoroutineWaitsFollowTheEngineClock) {
    SetUpWithModules({{"Game/Waits", R"(
        marks = {}
        coroutine.start(function()
            coroutine.wait(0.1)
            marks[#marks + 1] = 'wait@' .. Engine.Time.frameCount
            coroutine.step()
            marks[#marks + 1] = 'step@' .. Engine.Time.frameCount
        end)
    )"}});
    // Read before the module loads, because loading it starts the coroutine.
    long long start = engine->frameCount();
    Manager().LuaRequire("Game/Waits");
    for (int i = 0; i < 8; ++i) Tick(0.02);
    // Five ticks of 0.02 make up the 0.1 wait, so it ends in frame start + 5, and step resumes one
    // frame later. Eight ticks leave two to spare.
    EXPECT_EQ(Eval("table.concat(marks, ',')"),
              "wait@" + std::to_string(start + 5) + ",step@" + std::to_string(start + 6));
}

// A stale handle names the object and where it was destroyed.
TEST_F(LuaManagerTest, ADestroyedNodeUsedFromLuaSaysWhichAndWhere) {
    SetUpWithModules({});
    Manager();
    for (int i = 0; i < 3; ++i) Tick(0.02);
    // The first two cases destroy the node without ticking, so this number still holds when they
    // run.
    const std::string frame = std::to_string(engine->frameCount());
    struct Case {
        const char* name;
        std::function<void()> destroy;
        std::string expect;
    };
    auto script = [this](const std::string& code) { Manager().GetLuaState()->DoString(code, "@Update/LuaGame"); };
    const Case cases[] = {
        {"from C++", [&] { Object::DestroyImmediate(SceneNode::Find("Hero")); },
         "'Hero' (destroyed in frame " + frame + ")"},
        {"from Lua, at once", [&] { script("\n\nEngine.Object.DestroyImmediate(n)"); },
         "'Hero' (destroyed in frame " + frame + " at Update/LuaGame:3)"},
        {"from Lua, deferred to the end of the frame",
         [&] {
             // killed lets the handler destroy the node once, even though it stays registered. The
             // error must name the line that called Destroy, not the later point where the node
             // went away. The tick explains the frame number one higher.
             script("UpdateBeat:Add(function() if n and not killed then killed = true; n:Destroy() end end)");
             Tick(0.02);
         },
         "'Hero' (destroyed in frame " + std::to_string(engine->frameCount() + 1) + " at Update/LuaGame:1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node and a cleared flag for each case. n is global so that the handle outlives the
        // node.
        Run("killed = false; n = Engine.SceneNode.New('Hero')");
        c.destroy();
        try {
            Run("n:SetActive(false)");
            ADD_FAILURE() << "no error";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(e.message().find("SetActive: attempt to use a destroyed SceneNode " + c.expect), std::string::npos)
                << e.message();
        }
        // The handle is still a Lua value after the node is gone; IsNull is how a script can ask
        // before using it.
        EXPECT_EQ(Eval("Engine.Object.IsNull(n)"), "true");
    }
}

TEST_F(LuaManagerTest, SettingsAreReachableFromLua) {
    SetUpWithModules({});
    Manager();
    EXPECT_EQ(Eval("ProjectSetting.instance:GetUnpackMode()"), "Debug");
    EXPECT_EQ(Eval("MonoSingleton_ProjectSetting.instance.packageVersion"), "1");
    // Written from Lua and read back in C++, which shows that both sides reach the same settings
    // object.
    Run("ProjectSetting.instance.unpackMode = UnpackMode.Tap");
    EXPECT_EQ(ProjectSetting::instance()->GetUnpackMode(), "Tap");
    EXPECT_EQ(Eval("AppConst.ExtName"), ".gamepak");
    EXPECT_EQ(Eval("AppConst.IsAndroid"), "true");
    EXPECT_EQ(Eval("GameResVerData.New(4, 'm').Version"), "4");
    // This name has no marker and is found among the base scripts. "Update/None" has one, and its
    // miss gives nil where LuaRequire would throw.
    EXPECT_EQ(Eval("CAssetManager.GetLuaScript('luabase.lua') ~= nil"), "true");
    EXPECT_EQ(Eval("CAssetManager.GetLuaScript('Update/None')"), "nil");
}

}  // namespace
}  // namespace gs
