// The Engine module as scripts see it.
#include <unistd.h>

#include "lua_fixture.h"

namespace gs::lua::test {
namespace {

// Engine services are checked from both sides: a Lua chunk writes and the C++ object is read, or
// C++ sets up a state and Lua reads it. The tests run directly on the LuaTest fixture, which
// supplies the engine, the captured log and a real-time clock set by hand. They cover application
// data, time, stored preferences, logging, the screen, and the scene tree with its components.
TEST_F(LuaTest, ApplicationPathsPlatformAndQuit) {
    EXPECT_EQ(Str("Engine.Application.persistentDataPath"), engine->config().persistentDataPath);
    EXPECT_EQ(Str("Engine.Application.streamingAssetsPath"), engine->config().streamingAssetsPath);
    EXPECT_EQ(Str("Engine.Application.platform"), "LinuxPlayer");
    // Checked first so that the later true can be put down to the script's Quit call.
    EXPECT_FALSE(engine->QuitRequested());
    Run("Engine.Application.Quit()");
    EXPECT_TRUE(engine->QuitRequested());
    EXPECT_NE(ErrorOf("Engine.Application.platform = 'x'").find("no static property 'platform'"),
              std::string::npos);
}

TEST_F(LuaTest, TimeFollowsTheEngineClock) {
    engine->Tick(0.02);
    engine->Tick(0.02);
    // Real time comes from this fixture value and not from the ticks, so it reads 1.5 while game
    // time stands at two steps of 0.02, that is 0.04.
    m_realTime = 1.5;
    EXPECT_EQ(Num("Engine.Time.frameCount"), 2);
    EXPECT_NEAR(Num("Engine.Time.time"), 0.04, 1e-12);
    EXPECT_NEAR(Num("Engine.Time.deltaTime"), 0.02, 1e-12);
    EXPECT_NEAR(Num("Engine.Time.unscaledDeltaTime"), 0.02, 1e-12);
    EXPECT_NEAR(Num("Engine.Time.fixedDeltaTime"), 0.02, 1e-12);
    EXPECT_NEAR(Num("Engine.Time.realtimeSinceStartup"), 1.5, 1e-12);
    // Writing from Lua must reach the engine itself, which the C++ getters confirm.
    Run("Engine.Time.timeScale = 0.25; Engine.Time.fixedDeltaTime = 0.01");
    EXPECT_DOUBLE_EQ(engine->timeScale(), 0.25);
    EXPECT_DOUBLE_EQ(engine->fixedDeltaTime(), 0.01);
    EXPECT_EQ(Num("Engine.Time.timeScale"), 0.25);
    EXPECT_NE(ErrorOf("Engine.Time.frameCount = 3").find("no static property 'frameCount'"), std::string::npos);
    // A static property has no self, so the assigned value is argument 1.
    EXPECT_NE(ErrorOf("Engine.Time.timeScale = 'fast'").find("bad argument #1 (number expected, got string)"),
              std::string::npos);
}

// Not-a-number, negative and infinite values are refused with an error that names the setting.
// Zero is refused for fixedDeltaTime but is a valid timeScale.
TEST_F(LuaTest, TimeSettingsRefuseBadValuesWithAnError) {
    const std::pair<const char*, const char*> cases[] = {
        {"Engine.Time.timeScale = 0/0", "timeScale: "},
        {"Engine.Time.timeScale = -1", "timeScale: "},
        {"Engine.Time.timeScale = math.huge", "timeScale: "},
        {"Engine.Time.fixedDeltaTime = 0", "fixedDeltaTime: "},
        {"Engine.Time.fixedDeltaTime = -math.huge", "fixedDeltaTime: "},
        {"Engine.Time.maximumDeltaTime = 0/0", "maximumDeltaTime: "},
    };
    for (auto [code, prefix] : cases) {
        const std::string e = ErrorOf(code);
        EXPECT_NE(e.find(prefix), std::string::npos) << code << " -> " << e;
    }
    // After the refused assignments the engine must still hold 1.0 and 0.02; a setter that stored
    // first and checked later would fail here.
    EXPECT_DOUBLE_EQ(engine->timeScale(), 1.0);
    EXPECT_DOUBLE_EQ(engine->fixedDeltaTime(), 0.02);
    // 0 pauses game time; the frame counter and real time go on.
    Run("Engine.Time.timeScale = 0; Engine.Time.maximumDeltaTime = 0.25");
    // At scale 0 a step of 0.02 adds nothing, so time stays exactly 0.
    engine->Tick(0.02);
    EXPECT_EQ(Num("Engine.Time.time"), 0.0);
    EXPECT_EQ(Num("Engine.Time.maximumDeltaTime"), 0.25);
}

TEST_F(LuaTest, PrefsRoundTrip) {
    Run(R"(
        local P = Engine.Prefs
        P.SetString('name', 'hero')
        P.SetInt('level', 12)
        P.SetFloat('volume', 0.5)
    )");
    // Read from C++ to show that scripts and engine code share one store.
    EXPECT_EQ(Prefs::GetString("name"), "hero");
    EXPECT_EQ(Str("Engine.Prefs.GetString('name')"), "hero");
    EXPECT_EQ(Str("Engine.Prefs.GetString('missing', 'dflt')"), "dflt");
    // Without a default, a missing string reads as empty text, not as nil.
    EXPECT_EQ(Str("Engine.Prefs.GetString('missing')"), "");
    EXPECT_EQ(Num("Engine.Prefs.GetInt('level')"), 12);
    EXPECT_EQ(Num("Engine.Prefs.GetInt('missing', 7)"), 7);
    EXPECT_EQ(Num("Engine.Prefs.GetFloat('volume')"), 0.5);
    EXPECT_TRUE(Bool("Engine.Prefs.HasKey('level')"));
    Run("Engine.Prefs.DeleteKey('level')");
    EXPECT_FALSE(Bool("Engine.Prefs.HasKey('level')"));
    EXPECT_TRUE(Bool("Engine.Prefs.Save()"));
    Run("Engine.Prefs.DeleteAll()");
    EXPECT_FALSE(Prefs::HasKey("name"));
}

TEST_F(LuaTest, PrefsKeepEveryValueAScriptCanStore) {
    // An integer the store cannot hold is refused when set, not wrapped later.
    for (const char* value : {"2^31", "-2^31 - 1", "2^53", "0/0", "math.huge"}) {
        // A stored integer has 32 bits, so 2^31 = 2147483648 is one too large and -2^31 - 1 one
        // too small. The exact limits are accepted below.
        const std::string e = ErrorOf(std::string("Engine.Prefs.SetInt('n', ") + value + ")");
        EXPECT_NE(e.find("Prefs.SetInt: bad argument #2 (number out of integer range)"), std::string::npos)
            << value << " -> " << e;
        // A refused value must not leave a key behind.
        EXPECT_FALSE(Prefs::HasKey("n")) << value;
    }
    Run(R"(
        local P = Engine.Prefs
        P.SetInt('low', -2^31)
        P.SetInt('high', 2^31 - 1)
        P.SetFloat('nan', 0/0)
        P.SetFloat('inf', math.huge)
        P.SetString('bytes', '\0\255\128')
    )");
    ASSERT_TRUE(Bool("Engine.Prefs.Save()"));
    // Closing and reopening makes the checks below read what was saved to the file rather than
    // values still in memory.
    Prefs::Close();
    Prefs::Open(engine->config().prefsPath);
    EXPECT_EQ(Num("Engine.Prefs.GetInt('low')"), -2147483648.0);
    EXPECT_EQ(Num("Engine.Prefs.GetInt('high')"), 2147483647.0);
    // Not-a-number is unequal to itself, so an inequality is the way to show that it survived.
    EXPECT_TRUE(Bool("Engine.Prefs.GetFloat('nan') ~= Engine.Prefs.GetFloat('nan')"));
    EXPECT_TRUE(Bool("Engine.Prefs.GetFloat('inf') == math.huge"));
    // Zero, 255 and 128 check that a string is stored as raw bytes: it is neither cut at the zero
    // nor required to be valid text.
    EXPECT_TRUE(Bool("Engine.Prefs.GetString('bytes') == '\\0\\255\\128'"));
}

TEST_F(LuaTest, DebugWritesEachLevel) {
    // Arguments are joined by tabs, and values that aren't strings are converted, so the
    // comparison is logged as "true".
    Run("Engine.Debug.Log('info', 1) Engine.Debug.LogWarning('warn') Engine.Debug.LogError({} ~= nil)");
    EXPECT_TRUE(Logged(LogLevel::Log, "info\t1"));
    EXPECT_TRUE(Logged(LogLevel::Warning, "warn"));
    EXPECT_TRUE(Logged(LogLevel::Error, "true"));
}

TEST_F(LuaTest, ScreenSleepTimeout) {
    Run("Engine.Screen.sleepTimeout = Engine.SleepTimeout.NeverSleep");
    EXPECT_EQ(Screen::sleepTimeout(), SleepTimeout::NeverSleep);
    EXPECT_EQ(Num("Engine.Screen.sleepTimeout"), -1);
}

// Builds Root with the children A and B, and Deep under A, then walks the tree from Lua. Later
// steps depend on the state left by earlier ones, so their order matters.
TEST_F(LuaTest, SceneNodeBasics) {
    SceneNode* root = SceneNode::Create("Root");
    SceneNode* a = SceneNode::Create("A", root);
    SceneNode::Create("B", root);
    SceneNode::Create("Deep", a);
    Run("root = Engine.SceneNode.Find('Root')");
    EXPECT_EQ(Str("root.name"), "Root");
    EXPECT_EQ(Num("root.childCount"), 2);
    EXPECT_EQ(Str("root:GetChild(0).name"), "A");
    EXPECT_EQ(Str("root:GetChild(1).name"), "B");
    // An index past the end or below zero gives nil rather than an error.
    EXPECT_TRUE(Bool("root:GetChild(2) == nil"));
    EXPECT_TRUE(Bool("root:GetChild(-1) == nil"));
    // The method Find takes a path relative to the node, while Engine.SceneNode.Find below starts
    // from the root's name.
    EXPECT_EQ(Str("root:Find('A/Deep').name"), "Deep");
    EXPECT_TRUE(Bool("root:Find('A/Nope') == nil"));
    EXPECT_EQ(Str("Engine.SceneNode.Find('Root/A/Deep'):GetPath()"), "Root/A/Deep");
    EXPECT_TRUE(Bool("Engine.SceneNode.Find('Nobody') == nil"));
    EXPECT_TRUE(Bool("root.parent == nil"));
    EXPECT_TRUE(Bool("root:GetChild(0).parent == root"));

    Run("n = Engine.SceneNode.New('Made', root); n.name = 'Renamed'; n.layer = 5; n.tag = 'Player'");
    // Looking it up under the new name proves that the parent passed to New and the rename both
    // reached the engine.
    SceneNode* made = SceneNode::Find("Root/Renamed");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->layer(), 5);
    EXPECT_EQ(made->tag(), "Player");
    EXPECT_TRUE(Bool("n:CompareTag('Player')"));
    EXPECT_EQ(Num("root.childCount"), 3);

    Run("n:SetActive(false)");
    EXPECT_FALSE(made->activeSelf());
    EXPECT_FALSE(Bool("n.activeSelf"));
    // activeSelf is the node's own switch; activeInHierarchy also needs its ancestors to be
    // active. With root off, n keeps the first and loses the second.
    Run("n:SetActive(true); root:SetActive(false)");
    EXPECT_TRUE(Bool("n.activeSelf"));
    EXPECT_FALSE(Bool("n.activeInHierarchy"));
    Run("root:SetActive(true)");

    // Assigning nil to parent detaches the node and makes it a root.
    Run("n.parent = nil");
    EXPECT_EQ(made->parent(), nullptr);
    Run("ok = n:SetParent(root, false)");
    EXPECT_EQ(made->parent(), root);
    EXPECT_FALSE(Bool("root:SetParent(n)")) << "a node cannot become its own ancestor";

    Run("n.localPosition = Vector3.New(1, 2, 3)");
    EXPECT_EQ(made->localPosition(), Vector3(1, 2, 3));
    // Moving the parent to x = 10 shifts the child's world position to 10 + 1 = 11, while its
    // local position stays as set.
    root->SetLocalPosition(Vector3(10, 0, 0));
    EXPECT_EQ(Str("n.position"), "(11.00, 2.00, 3.00)");
    EXPECT_TRUE(Bool("getmetatable(n.position) == Vector3"));
    Run("n.position = Vector3.zero");
    // World position zero under a parent at x = 10 needs a local x of -10.
    EXPECT_EQ(made->localPosition(), Vector3(-10, 0, 0));
    Run("n.localEulerAngles = Vector3.New(0, 90, 0)");
    EXPECT_NEAR(made->localEulerAngles().y, 90, 1e-3);

    Run("n:Destroy()");  // outside a frame: at once
    EXPECT_EQ(SceneNode::Find("Root/Renamed"), nullptr);
    EXPECT_TRUE(Bool("IsNull(n)"));
}

TEST_F(LuaTest, ComponentsThroughTheirNode) {
    SceneNode* n = SceneNode::Create("Holder");
    n->AddComponent<HostComponent>();
    Run("c = Engine.SceneNode.Find('Holder'):GetComponent('HostComponent')");
    EXPECT_TRUE(Bool("getmetatable(c) == Engine.Component")) << "an unregistered type is seen as its bound base";
    EXPECT_EQ(Str("c.node.name"), "Holder");
    Run("c.enabled = false");
    // The write from Lua has to show on the C++ component that the node still owns.
    EXPECT_FALSE(n->GetComponent<HostComponent>()->enabled());
    EXPECT_TRUE(Bool("Engine.SceneNode.Find('Holder'):GetComponent('Nothing') == nil"));
}

}  // namespace
}  // namespace gs::lua::test
