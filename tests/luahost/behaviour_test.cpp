/*
 * Runs the Lua behaviour components end to end, from prefab JSON to Lua calls and back. A test
 * hands its prefab to Pack, which writes the bundles and boots the shell; Spawn then instantiates
 * the prefab, and Tick steps the frames. The scripts do not assert anything themselves: they
 * append a line per call to global tables such as calls, statics and fx, and the tests compare the
 * joined text read through Eval. Pack must come before Spawn, and the tables keep growing within a
 * test unless it clears them.
 */
#include "lua_fixture.h"
#include "luahost/lua_behaviour.h"
#include "luahost/luahost.h"
#include "platform/input/input.h"
#include "platform/render/sprite_renderer.h"
#include "platform/scene/prefab.h"

namespace gs {
namespace {

using test::AssetSpec;
using bundle_format::EntryType;

// Copies the characters only, without a terminating zero, into the byte vector an AssetSpec is
// built from.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The calls table is global so that Eval can read it, while note stays local to the chunk. Awake
// guards tabs and target because not every prefab sets them: with only the title "T" on a node
// named Login it records "Awake:Login:T:nil::nil".
const char* kLoginPanel = R"(
    LoginPanel = {}
    LoginPanel.__index = LoginPanel
    calls = {}
    local function note(s) calls[#calls + 1] = s end
    function LoginPanel.New(class) note('New'); return setmetatable({}, class) end
    function LoginPanel:Awake(node)
        note('Awake:' .. node.name .. ':' .. tostring(self.title) .. ':' .. tostring(self.speed) .. ':' ..
             table.concat(self.tabs or {}, '/') .. ':' .. tostring(self.target and self.target.name))
    end
    function LoginPanel:Start() note('Start:' .. tostring(getmetatable(self) == LoginPanel)) end
    function LoginPanel:Destroy() note('Destroy') end
    function LoginPanel:OnMouseDown() note('down') end
    function LoginPanel:OnMouseUp() note('up') end
    function LoginPanel:OnMouseDrag() note('drag') end
    function LoginPanel:Ping(x) note('Ping:' .. tostring(x)) end
)";

// The functions are declared with a dot, so there is no self parameter. Start records how many
// arguments it got, which would turn "Start:0" into "Start:1" if the module table were passed
// along.
const char* kStaticPanel = R"(
    StaticPanel = {}
    statics = {}
    function StaticPanel.Awake(node) statics[#statics + 1] = 'Awake:' .. node.name .. ':' .. tostring(StaticPanel.title) end
    function StaticPanel.Start(...) statics[#statics + 1] = 'Start:' .. select('#', ...) end
    function StaticPanel.Destroy() statics[#statics + 1] = 'Destroy' end
)";

// A static-mode module whose functions come from a base through __index.
const char* kInheritedPanel = R"(
    PanelBase = {}
    inherited = {}
    function PanelBase.Awake(node) inherited[#inherited + 1] = 'Awake:' .. node.name end
    function PanelBase.Start() inherited[#inherited + 1] = 'Start' end
    function PanelBase.Destroy() inherited[#inherited + 1] = 'Destroy' end
    InheritedPanel = setmetatable({}, {__index = PanelBase})
)";

// A method that calls itself through the component, without end.
const char* kRecurser = R"(
    Recurser = {}
    Recurser.__index = Recurser
    function Recurser.New(class) return setmetatable({}, class) end
    function Recurser:Awake(node) self.comp = node:GetComponent('CLuaTableBehaviour'); recurser = self end
    function Recurser:Again() self.depth = (self.depth or 0) + 1; self.comp:CallFunc('Again') end
    function Recurser:Ping() pinged = true end
)";

// Fx is the class and fx, in lower case, the record of its calls. There is no Start or Destroy
// here, so those steps leave no entry and the expected strings hold only Awake, events and
// contacts.
const char* kFx = R"(
    Fx = {}
    Fx.__index = Fx
    fx = {}
    function Fx.New(class) return setmetatable({}, class) end
    function Fx:Awake() fx[#fx + 1] = 'Awake:' .. tostring(self.m_fEndDestroy) end
    function Fx:OnTriggerEvent(e) fx[#fx + 1] = e.functionName .. ':' .. e.stringParameter .. ':' .. e.intParameter end
    function Fx:OnTriggerEnter2D(other) fx[#fx + 1] = 'enter:' .. other.node.name end
    function Fx:OnTriggerExit2D(other) fx[#fx + 1] = 'exit:' .. other.node.name end
)";

class BehaviourTest : public test::LuaFixture {
protected:
    // Registration comes before the test body, so the component types are known by the time Pack
    // boots the shell and Spawn builds nodes from a prefab that names them.
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
    }
    // Puts all the scripts into one bundle and the given prefab into another, then boots. It
    // returns void because ASSERT_TRUE needs that, and a failed assertion leaves this function
    // only.
    void Pack(const std::string& prefabJson) {
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        // The string passed to ScriptAssetPath is the one a prefab gives in m_strLuaPathFileName;
        // the two must stay equal or the module is not found.
        base.texts.emplace_back(CAssetManager::ScriptAssetPath("UI/Login/LoginPanel"), kLoginPanel);
        base.texts.emplace_back(CAssetManager::ScriptAssetPath("UI/StaticPanel"), kStaticPanel);
        base.texts.emplace_back(CAssetManager::ScriptAssetPath("Fx"), kFx);
        base.texts.emplace_back(CAssetManager::ScriptAssetPath("UI/InheritedPanel"), kInheritedPanel);
        base.texts.emplace_back(CAssetManager::ScriptAssetPath("Recurser"), kRecurser);
        test::BundleSpec ui{"ui/panels", {}, {}, {AssetSpec{"assets/ui/panel.prefab", EntryType::Prefab, Bytes(prefabJson), {}}}};
        test::WriteBundleFolder(package(), {base, ui});
        ASSERT_TRUE(Boot());
        Manager();
    }
    // Asks for "UI/Panel.prefab", which Pack stored as "assets/ui/panel.prefab". A missing asset,
    // or one that is not a prefab, records a failure and gives null; EXPECT is used because ASSERT
    // cannot be used in a function that returns a value.
    SceneNode* Spawn() {
        auto* prefab = dynamic_cast<PrefabAsset*>(CAssetManager::GetAsset("UI/Panel.prefab"));
        EXPECT_NE(prefab, nullptr);
        return prefab ? scene::Instantiate(*prefab) : nullptr;
    }
};

// The title is given twice on purpose: the later entry wins, so Awake sees "Hello" and not
// "first". The target is a path from the prefab's root and arrives in Lua as a node.
TEST_F(BehaviourTest, InstanceModeMakesATableInjectsAndForwardsTheLifecycle) {
    Pack(R"({"root": {"name": "Login", "components": [{"type": "CLuaTableBehaviour", "fields": {
        "m_strLuaPathFileName": "UI/Login/LoginPanel",
        "stringParams": [{"name": "title", "value": "first"}, {"name": "title", "value": "Hello"}],
        "floatParams": [{"name": "speed", "value": 2.5}],
        "arrayStringParams": [{"name": "tabs", "value": ["a", "b"]}],
        "sceneItemParams": [{"name": "target", "value": {"$node": "Login/Target"}}]}}],
        "children": [{"name": "Target"}]}})");
    SceneNode* root = Spawn();
    ASSERT_NE(root, nullptr);
    auto* b = root->GetComponent<CLuaTableBehaviour>();
    // The file name is the last part of the path: "UI/Login/LoginPanel" gives "LoginPanel".
    EXPECT_EQ(b->m_strLuaFileName, "LoginPanel");
    // Read before any Tick, so New and Awake must have run inside Spawn, with the parameters
    // already set on the instance. Start is not there yet.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "New,Awake:Login:Hello:2.5:a/b:Target");
    // The first frame brings Start; its "true" shows that self is an instance whose metatable is
    // the module table.
    Tick(0.02);
    b->CallFunc("Ping", lua::LuaValue(7.0));
    b->CallFunc("Missing");  // absent: skipped
    // DestroyImmediate runs the Lua Destroy before it returns, so the entry can be checked without
    // another frame.
    Object::DestroyImmediate(root);
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "New,Awake:Login:Hello:2.5:a/b:Target,Start:true,Ping:7,Destroy");
}

// In static mode no instance is made, so the title parameter is written to the module table
// itself, where Awake reads it as StaticPanel.title.
TEST_F(BehaviourTest, StaticModeCallsTheModuleTableWithoutSelf) {
    Pack(R"({"root": {"name": "Static", "components": [{"type": "CLuaTableBehaviour", "fields": {
        "m_strLuaPathFileName": "UI/StaticPanel", "m_IsStatic": true,
        "stringParams": [{"name": "title", "value": "shared"}]}}]}})");
    SceneNode* root = Spawn();
    Tick(0.02);
    Object::DestroyImmediate(root);
    EXPECT_EQ(Eval("table.concat(statics, ',')"), "Awake:Static:shared,Start:0,Destroy");
}

// InheritedPanel has no fields of its own, so a raw lookup would find none of the three functions.
// The entries appear only if the lookup follows __index to PanelBase.
TEST_F(BehaviourTest, StaticModeFindsFunctionsThroughTheModulesMetatable) {
    Pack(R"({"root": {"name": "Inherited", "components": [{"type": "CLuaTableBehaviour", "fields": {
        "m_strLuaPathFileName": "UI/InheritedPanel", "m_IsStatic": true}}]}})");
    SceneNode* root = Spawn();
    Tick(0.02);
    Object::DestroyImmediate(root);
    EXPECT_EQ(Eval("table.concat(inherited, ',')"), "Awake:Inherited,Start,Destroy");
}

// Awake stores the component in self.comp and the instance in the global recurser. Each Again then
// goes through CallFunc back into Again, so every level crosses from Lua to C++ and back to Lua.
TEST_F(BehaviourTest, ACallFuncThatCallsItselfEndsInAStackOverflowError) {
    Pack(R"({"root": {"name": "R", "components": [{"type": "CLuaTableBehaviour", "fields": {
        "m_strLuaPathFileName": "Recurser"}}]}})");
    SceneNode* root = Spawn();
    auto* b = root->GetComponent<CLuaTableBehaviour>();
    // From C++ and from Lua: an error, not a crash, and the state goes on.
    try {
        b->CallFunc("Again");
        ADD_FAILURE() << "no error";
    } catch (const lua::LuaError& e) {
        // Only the first 200 characters are printed, which keeps a failure readable when the
        // message carries a long trace.
        EXPECT_NE(e.message().find("stack overflow"), std::string::npos) << e.message().substr(0, 200);
    }
    // Nothing may be left on the Lua stack after the error has unwound through all the nested
    // calls.
    EXPECT_EQ(lua_gettop(L()), 0);
    // The first run left its count in depth, so it is reset before the second. This time the error
    // has to stop at pcall and come back as a value.
    Run("recurser.depth = 0; ok, err = pcall(recurser.Again, recurser)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("err").find("stack overflow"), std::string::npos);
    // Again adds one to depth before it calls on, so the value left behind is the number of levels
    // reached.
    EXPECT_EQ(Eval("recurser.depth <= 201"), "true");
    // A plain call after two overflows shows that the component and the Lua state still work.
    b->CallFunc("Ping");
    EXPECT_EQ(Eval("pinged"), "true");
    Object::DestroyImmediate(root);
}

// The first component has no script path and the second names a module that no bundle holds. Both
// end up without a table, and the failed load must not keep Spawn from returning the root.
TEST_F(BehaviourTest, UnboundAndBrokenBindingsStayQuiet) {
    Pack(R"({"root": {"name": "P", "components": [
        {"type": "CLuaTableBehaviour"},
        {"type": "CLuaTableBehaviour", "fields": {"m_strLuaPathFileName": "UI/Nowhere/Missing"}}]}})");
    SceneNode* root = Spawn();
    ASSERT_NE(root, nullptr);
    auto comps = root->GetComponents<CLuaTableBehaviour>();
    // An ASSERT, because the next lines index the vector.
    ASSERT_EQ(comps.size(), 2u);
    EXPECT_FALSE(comps[0]->GetLuaTable());
    EXPECT_FALSE(comps[1]->GetLuaTable());
    EXPECT_TRUE(Logged("Exception: CLuaTableBehaviour.Awake"));  // the failed require is logged
    Tick(0.02);
    Object::DestroyImmediate(root);  // no calls, no crash
}

// The name m_fEndDestroy is given both as the component's own field (2.5) and as a float parameter
// (9); Awake must see 2.5.
TEST_F(BehaviourTest, EffectHandsItsEndTimeAndAnimationEventsToLua) {
    Pack(R"({"root": {"name": "Fx", "components": [
        {"type": "CEffect", "fields": {"m_strLuaPathFileName": "Fx", "m_fEndDestroy": 2.5,
            "floatParams": [{"name": "m_fEndDestroy", "value": 9}]}},
        {"type": "Animation", "fields": {"clip": "burst", "clips": [{"name": "burst", "length": 0.5,
            "events": [{"time": 0.1, "functionName": "OnTriggerEvent", "stringParameter": "spark", "intParameter": 3}]}]}}]}})");
    Spawn();
    // Ten frames of 0.02 s make 0.2 s: past the event at 0.1 s and short of the clip's end at 0.5
    // s, so the event is due once.
    for (int i = 0; i < 10; ++i) Tick(0.02);
    EXPECT_EQ(Eval("table.concat(fx, ',')"), "Awake:2.5,OnTriggerEvent:spark:3");
}

// The boxes are one unit wide, so two of them overlap while their centres are less than 1 apart on
// x. Ally at 0.5 overlaps Hero from the start, and Enemy at 20 does not.
TEST_F(BehaviourTest, TriggerContactsAreForwardedBetweenDifferentTags) {
    Pack(R"({"root": {"name": "World", "children": [
        {"name": "Hero", "tag": "Player", "components": [
            {"type": "BoxCollider2D", "fields": {"size": [1, 1], "isTrigger": true}},
            {"type": "CLuaTableEntityBehaviour", "fields": {"m_strLuaPathFileName": "Fx", "m_IsTrigger": true}}]},
        {"name": "Ally", "tag": "Player", "position": [0.5, 0, 0], "components": [
            {"type": "BoxCollider2D", "fields": {"size": [1, 1], "isTrigger": true}}]},
        {"name": "Enemy", "tag": "Enemy", "position": [20, 0, 0], "components": [
            {"type": "BoxCollider2D", "fields": {"size": [1, 1], "isTrigger": true}}]}]}})");
    SceneNode* world = Spawn();
    Tick(0.02);
    // Awake records "nil" because this component, unlike CEffect, sets no m_fEndDestroy on the
    // instance.
    EXPECT_EQ(Eval("table.concat(fx, ',')"), "Awake:nil");  // the ally shares the tag: nothing
    SceneNode* enemy = world->FindChild("Enemy");
    // At 0.2 Enemy overlaps Hero, which gives the enter entry; moving back to 20 gives the exit.
    // Each move needs its own Tick for the contact to be noticed.
    enemy->SetPosition({0.2f, 0, 0});
    Tick(0.02);
    enemy->SetPosition({20, 0, 0});
    Tick(0.02);
    EXPECT_EQ(Eval("table.concat(fx, ',')"), "Awake:nil,enter:Enemy,exit:Enemy");
    // With the switch off, contacts are not forwarded.
    world->FindChild("Hero")->GetComponent<CLuaTableEntityBehaviour>()->SetTrigger(false);
    enemy->SetPosition({0.2f, 0, 0});
    Tick(0.02);
    // The three entries are Awake, enter and exit from before; the new overlap must not add a
    // fourth.
    EXPECT_EQ(Eval("#fx"), "3");
}

// Both buttons send to the behaviour on Login. Plain has no SpriteRenderer, so its presses must
// reach Lua without a sprite to tint, while Tinted shows the colour change.
TEST_F(BehaviourTest, ASpriteButtonWithoutARendererStillCallsLua) {
    Pack(R"({"root": {"name": "Login", "components": [{"type": "CLuaTableBehaviour", "fields": {
        "m_strLuaPathFileName": "UI/Login/LoginPanel"}}],
        "children": [
          {"name": "Plain", "position": [0, 0, 0], "components": [
            {"type": "BoxCollider2D", "fields": {"size": [2, 2]}},
            {"type": "CButtonSprite", "fields": {"luatable": {"$node": "Login", "component": "CLuaTableBehaviour"}}}]},
          {"name": "Tinted", "position": [10, 0, 0], "components": [
            {"type": "SpriteRenderer"},
            {"type": "BoxCollider2D", "fields": {"size": [2, 2]}},
            {"type": "CButtonSprite", "fields": {"luatable": {"$node": "Login", "component": "CLuaTableBehaviour"},
              "normalColor": [1, 1, 1, 1], "downColor": [0.5, 0.5, 0.5, 1]}}]}]}})");
    SceneNode* root = Spawn();
    Tick(0.02);
    // Drops the New, Awake and Start entries, so the sequence checked below begins with the press.
    Run("calls = {}");
    Input::InjectPointerDown({0, 0});  // no camera: screen points are world points
    Tick(0.02);
    Input::InjectPointerMove({0.5f, 0});
    Tick(0.02);
    // The release at (5, 5) is outside Plain's box, which reaches from -1 to 1, yet the button
    // that took the press must still get its up call.
    Input::InjectPointerUp({5, 5});
    Tick(0.02);
    std::string seq = Eval("table.concat(calls, ',')");
    EXPECT_EQ(seq.substr(0, 4), "down");
    // Only the first and last entries and the presence of a drag are checked, so the number of
    // drag calls is left open.
    EXPECT_NE(seq.find("drag"), std::string::npos);
    EXPECT_EQ(seq.substr(seq.size() - 2), "up");

    auto* renderer = root->FindChild("Tinted")->GetComponent<SpriteRenderer>();
    // Tinted's box covers x from 9 to 11, clear of Plain's, so this press belongs to Tinted alone.
    Input::InjectPointerDown({10, 0});
    Tick(0.02);
    EXPECT_EQ(renderer->color, Color(0.5f, 0.5f, 0.5f, 1));
    Input::InjectPointerUp({10, 0});
    Tick(0.02);
    EXPECT_EQ(renderer->color, Color(1, 1, 1, 1));
}

// Covers Engine.Instantiate with a prefab and a parent, with a live node and no parent, and with
// something that can be neither, which must raise an error.
TEST_F(BehaviourTest, ScriptsInstantiatePrefabsAndCopyNodes) {
    Pack(R"({"root": {"name": "Login", "components": [{"type": "CLuaTableBehaviour", "fields": {
        "m_strLuaPathFileName": "UI/Login/LoginPanel", "stringParams": [{"name": "title", "value": "T"}]}}],
        "children": [{"name": "Target"}]}})");
    Run(R"(
        local prefab = CAssetManager.GetAsset("UI/Panel.prefab", "Prefab")
        assert(prefab ~= nil)
        parent = Engine.SceneNode.New("Holder")
        first = Engine.Instantiate(prefab, parent)
        second = Engine.Instantiate(first)
        ok, err = pcall(Engine.Instantiate, CAssetManager)
    )");
    EXPECT_EQ(Eval("first.parent.name"), "Holder");
    // The copy does not take over the parent of its source: first sits under Holder, second is a
    // root.
    EXPECT_EQ(Eval("second.parent"), "nil");
    EXPECT_EQ(Eval("second:Find('Target') ~= nil"), "true");
    // Copying a node runs New and Awake again, and the copy's Awake sees the same title "T", so
    // the component's parameters are copied along with the children.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "New,Awake:Login:T:nil::nil,New,Awake:Login:T:nil::nil");
    EXPECT_EQ(Eval("ok"), "false");
}

// Loads and unloads the prefab 10000 times and keeps every thousandth reference, ten in all. Each
// kept one outlives its asset, so IsNull must hold for all ten.
TEST_F(BehaviourTest, AssetsKeptByLuaReadAsDestroyedAfterTheirBundleCloses) {
    Pack(R"({"root": {"name": "P"}})");
    Run(R"(
        kept = {}
        for i = 1, 10000 do
            local p = CAssetManager.GetAsset("UI/Panel.prefab")
            if i % 1000 == 0 then kept[#kept + 1] = p end
            CAssetManager.UnloadAsset("UI/Panel.prefab")
        end
        alive = 0
        for _, p in ipairs(kept) do if not Engine.Object.IsNull(p) then alive = alive + 1 end end
    )");
    EXPECT_EQ(Eval("#kept"), "10");
    EXPECT_EQ(Eval("alive"), "0");
    // The entry for the bundle stays in the map, but it no longer holds an open bundle.
    EXPECT_FALSE(CAssetManager::m_dicAssetBundle.at("ui/panels")->assetBundle);
    try {
        Run("return kept[1].name");
        ADD_FAILURE() << "no error";
    } catch (const lua::LuaError& e) {
        // No Tick runs between the release and this read, so the current frame count is also the
        // frame named in the message.
        EXPECT_NE(e.message().find("attempt to use a destroyed PrefabAsset 'panel' (destroyed in frame " +
                                   std::to_string(engine->frameCount()) + " by its bundle's release)"),
                  std::string::npos)
            << e.message() << " frame " << engine->frameCount();
    }
}

}  // namespace
}  // namespace gs
