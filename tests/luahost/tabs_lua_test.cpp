// Lua-level tests of the tabs and the radio button: a screen from a prefab,
// clicked by injected pointer input, seen through the scripts' callbacks.
#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/engine.h"

namespace gs {
namespace {

using test::AssetSpec;
using bundle_format::EntryType;

// Checks tabs and a radio button through their Lua bindings. The fixture writes a prefab into a
// bundle, boots Lua, instantiates the screen and keeps its components in Lua globals, which the
// tests then read with Eval. Input arrives either as injected pointer events followed by a frame,
// or as direct script calls, and the tests compare page visibility, group state and callback
// values after each.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// An 800 x 600 screen; tabs of 100 x 100 at screen x 0..100 and 150..250
// (y 0..100), a radio button at x 300..400.
const char* kTabsPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Tabs", "components": [{"type": "UiRect"}, {"type": "TabGroup"}]},
    {"name": "A", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]}},
      {"type": "UiImage"},
      {"type": "Tab", "fields": {"isOn": true, "group": {"$node": "Screen/Tabs", "component": "TabGroup"},
                                 "targetPage": {"$node": "Screen/PageA"}}}]},
    {"name": "B", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100],
                                    "anchoredPosition": [150, 0]}},
      {"type": "UiImage"},
      {"type": "Tab", "fields": {"group": {"$node": "Screen/Tabs", "component": "TabGroup"},
                                 "targetPage": {"$node": "Screen/PageB"}}}]},
    {"name": "PageA", "components": [{"type": "UiRect"}]},
    {"name": "PageB", "components": [{"type": "UiRect"}]},
    {"name": "Sound", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100],
                                    "anchoredPosition": [300, 0]}},
      {"type": "UiImage"},
      {"type": "RadioButton", "fields": {"trueOption": {"$node": "Screen/Sound/On"},
                                         "falseOption": {"$node": "Screen/Sound/Off"}}}],
     "children": [{"name": "On", "components": [{"type": "UiRect"}]},
                  {"name": "Off", "components": [{"type": "UiRect"}]}]}]}})";

class TabsLuaTest : public test::LuaFixture {
protected:
    // The bundle folder has to be written before Boot, and the component types are registered
    // before the prefab that names them is instantiated. The globals set at the end (group, tabA,
    // tabB, radio, seen) are what every test body works on.
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        // Tap coordinates are pixels, so the resolution must match the 800 x 600 layout the prefab
        // positions assume.
        Screen::SetResolution(800, 600);
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        test::BundleSpec ui{"ui/tabs", {}, {}, {AssetSpec{"assets/ui/tabs.prefab", EntryType::Prefab, Bytes(kTabsPrefab), {}}}};
        test::WriteBundleFolder(package(), {base, ui});
        ASSERT_TRUE(Boot());
        Manager();
        Run(R"(
            screen = Engine.Instantiate(CAssetManager.GetAsset("UI/Tabs.prefab", "Prefab"))
            group = screen:Find("Tabs"):GetComponent("TabGroup")
            tabA = screen:Find("A"):GetComponent("Tab")
            tabB = screen:Find("B"):GetComponent("Tab")
            radio = screen:Find("Sound"):GetComponent("RadioButton")
            seen = {}
            radio.OnValueChanged = function(v) seen[#seen + 1] = tostring(v) end
        )");
        Tick(0.02);
    }
    // The resolution is static state that outlives the fixture, so it is set to 1280 x 720 again
    // for whatever runs next.
    void TearDown() override {
        Screen::SetResolution(1280, 720);
        LuaFixture::TearDown();
    }
    // Press and release are injected in one chunk at the same point, then a single frame handles
    // both as a click.
    void Tap(int x, int y) {
        Run("Engine.Input.InjectPointerDown(Vector2.New(" + std::to_string(x) + ", " + std::to_string(y) +
            ")); Engine.Input.InjectPointerUp(Vector2.New(" + std::to_string(x) + ", " + std::to_string(y) + "))");
        Tick(0.02);
    }
};

TEST_F(TabsLuaTest, TabClicksSwitchPagesAndTheGroupRecordsThem) {
    EXPECT_EQ(Eval("tabA.TargetPage.activeSelf and not tabB.TargetPage.activeSelf"), "true");
    // Tab A starts on from its prefab field, yet the group has recorded no selection, because no
    // click has happened.
    EXPECT_EQ(Eval("group.CurrentSelectTab == nil"), "true");
    // x = 200 lies inside tab B, which covers 150..250.
    Tap(200, 50);
    EXPECT_EQ(Eval("tabB.isOn and not tabA.isOn"), "true");
    EXPECT_EQ(Eval("screen:Find('PageB').activeSelf and not screen:Find('PageA').activeSelf"), "true");
    EXPECT_EQ(Eval("group.CurrentSelectTab == tabB"), "true");
    EXPECT_EQ(Eval("group.CurrentActivityPage.name"), "PageB");
    // A click from a script goes through the same handling.
    Run("tabA:OnPointerClick()");
    EXPECT_EQ(Eval("group.CurrentActivityPage.name .. ' ' .. tostring(tabA.isOn)"), "PageA true");
    // pcall keeps the error inside Lua, so ok and err stay readable as globals afterwards.
    Run("tabA.IsChangeActive = true; ok, err = pcall(tabA.OnPointerClick, tabA)");
    // Without check and target graphics: a script's call fails with an error naming the function.
    EXPECT_EQ(Eval("ok"), "false");
    // The final true makes string.find match plain text; otherwise the dot would match any
    // character.
    EXPECT_EQ(Eval("string.find(err, 'Tab.OnPointerClick', 1, true) ~= nil"), "true") << Eval("err");
    // The Lua stack must be balanced even after a call that failed.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(TabsLuaTest, RadioButtonCallsBackOnEveryAssignment) {
    EXPECT_EQ(Eval("radio.IsTrue"), "false");
    EXPECT_EQ(Eval("tostring(radio.TrueOption.activeSelf) .. ' ' .. tostring(radio.FalseOption.activeSelf)"),
              "false true");
    // x = 350 falls inside the button's 300..400, and the click flips the value from false to
    // true.
    Tap(350, 50);
    EXPECT_EQ(Eval("tostring(radio.TrueOption.activeSelf) .. ' ' .. tostring(radio.FalseOption.activeSelf)"),
              "true false");
    // The first assignment repeats the value the tap already set and still calls back. Together
    // with the tap this gives "true true false".
    Run("radio.IsTrue = true; radio:SetValue(false)");
    EXPECT_EQ(Eval("table.concat(seen, ' ')"), "true true false");
    // group is a TabGroup component, not a node like the prefab's options, so the assignment must
    // raise an error.
    Run("ok, err = pcall(function() radio.TrueOption = group end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace gs
