// Lua-level tests of the widgets: a script reads a scaled canvas and its
// safe area, drives a slider, a scrollbar, a dropdown and a text input
// field by injected input, and hears their events.
#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/engine.h"

namespace gs {
namespace {




// Copies the characters without a terminating zero, so the asset holds exactly the JSON text.
std::vector<uint8_t> WidgetPrefabBytes(const std::string& s) { return {s.begin(), s.end()}; }

// A 1600 x 1200 screen over an 800 x 600 reference: every unit is 2 pixels.
const char* kWidgetsPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"},
                 {"type": "UiCanvasScaler", "fields": {"uiScaleMode": 1, "referenceResolution": [800, 600]}}],
  "children": [
    {"name": "Volume", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [200, 20], "anchoredPosition": [0, 200]}},
      {"type": "UiImage"},
      {"type": "Slider", "fields": {"handleRect": {"$node": "Screen/Volume/Handle", "component": "UiRect"},
                                    "maxValue": 10, "wholeNumbers": true}}],
     "children": [{"name": "Handle", "components": [{"type": "UiRect", "fields": {"sizeDelta": [10, 0]}}]}]},
    {"name": "Level", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [200, 30], "anchoredPosition": [0, 100]}},
      {"type": "UiImage"},
      {"type": "Dropdown", "fields": {"captionText": {"$node": "Screen/Level/Label", "component": "UiText"},
                                      "templateRect": {"$node": "Screen/Level/Template", "component": "UiRect"},
                                      "itemText": {"$node": "Screen/Level/Template/Item/Label", "component": "UiText"},
                                      "options": ["Easy", "Normal", "Hard"]}}],
     "children": [
      {"name": "Label", "components": [{"type": "UiRect"}, {"type": "UiText"}]},
      {"name": "Template", "active": false, "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 1], "sizeDelta": [0, 30]}},
        {"type": "UiImage"}],
       "children": [{"name": "Item", "components": [
         {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 30]}},
         {"type": "UiImage"}, {"type": "Toggle"}],
        "children": [{"name": "Label", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
          {"type": "UiText", "fields": {"raycastTarget": false}}]}]}]}]},
    {"name": "Name", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 40], "anchoredPosition": [0, -100]}},
      {"type": "UiImage"},
      {"type": "UiInputField", "fields": {"textComponent": {"$node": "Screen/Name/Text", "component": "UiText"},
                                          "placeholder": {"$node": "Screen/Name/Hint", "component": "UiText"},
                                          "characterLimit": 5}}],
     "children": [
      {"name": "Text", "components": [{"type": "UiRect"}, {"type": "UiText"}]},
      {"name": "Hint", "components": [{"type": "UiRect"}, {"type": "UiText", "fields": {"text": "Your name"}}]}]}]}})";

// Boots a Lua host with the prefab above and keeps the widgets in Lua globals. Tests act through
// tap() and key(), advance a frame with Tick, then read values back with Eval and the collected
// events with Heard().
class WidgetsLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        // Set before the prefab is instantiated. Both axes give the same factor, 1600 / 800 and
        // 1200 / 600, so the pixel positions in the tests are units times 2 from the centre at
        // (800, 600).
        Screen::SetResolution(1600, 1200);
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        test::BundleSpec ui{"ui/widgets", {}, {}, {test::AssetSpec{"assets/ui/widgets.prefab", bundle_format::EntryType::Prefab,
                                                             WidgetPrefabBytes(kWidgetsPrefab), {}}}};
        test::WriteBundleFolder(package(), {base, ui});
        ASSERT_TRUE(Boot());
        Manager();
        // Everything the tests need later is a Lua global, because a local would end with this
        // chunk and each Run or Eval is a chunk of its own. Only the helper `hear` is local; the
        // listeners it returns keep what they need.
        Run(R"(
            screen = Engine.Instantiate(CAssetManager.GetAsset("UI/Widgets.prefab", "Prefab"))
            heard = {}
            local function hear(what) return function(v) heard[#heard + 1] = what .. " " .. tostring(v) end end
            slider = screen:Find("Volume"):GetComponent("Slider")
            slider.onValueChanged:AddListener(hear("volume"))
            level = screen:Find("Level"):GetComponent("Dropdown")
            level.onValueChanged:AddListener(hear("level"))
            name = screen:Find("Name"):GetComponent("UiInputField")
            name.onValueChanged:AddListener(hear("name"))
            name.onSubmit:AddListener(hear("submit"))
            function tap(x, y)
                Engine.Input.InjectPointerDown(Vector2.New(x, y))
                Engine.Input.InjectPointerUp(Vector2.New(x, y))
            end
            function key(k)
                Engine.Input.InjectKeyDown(k)
                Engine.Input.InjectKeyUp(k)
            end
        )");
        // Gives the new screen a frame before a test reads its layout or taps on it.
        Tick(0.02);
    }
    // The resolution is set through a static call and would carry over into later tests. The safe
    // area is reset by a script, so this has to happen before the base class takes the Lua state
    // down.
    void TearDown() override {
        Screen::SetResolution(1280, 720);
        Run("Engine.Screen.safeArea = Rect.New(0, 0, 0, 0)");
        LuaFixture::TearDown();
    }
    // Joins the events in the order they came. Comparing the whole string also catches an event
    // that fired twice or should not have fired.
    std::string Heard() { return Eval("table.concat(heard, ', ')"); }
};

TEST_F(WidgetsLuaTest, TheScaledCanvasAndItsSafeAreaFromLua) {
    EXPECT_EQ(Eval("screen:GetComponent('UiCanvasScaler').currentScaleFactor"), "2");
    // In units, not pixels: 1600 / 2.
    EXPECT_EQ(Eval("screen:GetComponent('UiRect').width"), "800");
    Run("Engine.Screen.safeArea = Rect.New(100, 0, 1400, 1200)");
    // The scaler reports units, so the pixel rect (100, 0, 1400, 1200) is halved. Both sides go
    // through tostring, which keeps the test independent of how a Rect is printed.
    EXPECT_EQ(Eval("tostring(screen:GetComponent('UiCanvasScaler').safeArea)"),
              Eval("tostring(Rect.New(50, 0, 700, 600))"));
    // `ok` and `err` are globals so that the next Eval can read them. The "(string):1:" in the
    // message is the place in this chunk where the assignment failed.
    Run("ok, err = pcall(function() screen:GetComponent('UiCanvasScaler').uiScaleMode = 3 end)");
    EXPECT_EQ(Eval("err"), "(string):1: UiCanvasScaler.uiScaleMode: scale mode must be 0 to 2") << Eval("err");
}

TEST_F(WidgetsLuaTest, SliderAndDropdownByPointerAndKeys) {
    // The slider spans x 600..1000 on screen (200 units at 2 px), y 1000.
    Run("tap(900, 1000)");
    Tick(0.02);
    // x 900 is 300 of the 400 pixels along, which makes 7.5 before rounding.
    EXPECT_EQ(Eval("slider.value"), "8") << "three quarters of 10, to a whole number";
    // The test never selects the slider; the tap before must have made it the receiver of keys.
    // One press moves it by one whole step.
    Run("key(Engine.KeyCode.LeftArrow)");
    Tick(0.02);
    EXPECT_EQ(Eval("slider.value"), "7");
    // The dropdown at y 800; its second item hangs 30..60 units below it.
    Run("tap(800, 800)");
    Tick(0.02);
    EXPECT_EQ(Eval("level.isExpanded"), "true");
    // The dropdown is 60 pixels high around y 800, so its list starts at 770 and hangs down. Items
    // are 60 pixels each: the first covers 710 to 770, the second 650 to 710, and 670 falls into
    // the second.
    Run("tap(800, 670)");
    Tick(0.02);
    EXPECT_EQ(Eval("level.value"), "2") << "1-based in Lua";
    EXPECT_EQ(Eval("screen:Find('Level/Label'):GetComponent('UiText').text"), "Normal");
    // Opening the list adds no entry; only the choice does.
    EXPECT_EQ(Heard(), "volume 8, volume 7, level 2");
    Run("ok, err = pcall(function() level.value = 4 end)");
    EXPECT_EQ(Eval("err"), "(string):1: Dropdown.value: option 4 is outside 1 to 3") << Eval("err");
}

TEST_F(WidgetsLuaTest, AnInputFieldTakesInjectedTextAndSubmits) {
    // Focus is taken by a call instead of a tap, and the frame after it lets the field become
    // active before text is injected.
    Run("name:ActivateInputField()");
    Tick(0.02);
    EXPECT_EQ(Eval("name.isFocused"), "true");
    EXPECT_EQ(Eval("Engine.Input.textInputActive"), "true");
    Run("Engine.Input.InjectText('Ada L.')");  // cut to five characters
    Tick(0.02);
    EXPECT_EQ(Eval("name.text"), "Ada L");
    // The hint is the placeholder, which has to be hidden once the field has text.
    EXPECT_EQ(Eval("screen:Find('Name/Hint').activeSelf"), "false");
    // Backspace takes the "L" and leaves "Ada " with its space at the end; Return then submits
    // that text and ends the focus.
    Run("key(Engine.KeyCode.Backspace); key(Engine.KeyCode.Return)");
    Tick(0.02);
    // The space before the comma and the one at the very end belong to the text "Ada ".
    EXPECT_EQ(Heard(), "name Ada L, name Ada , submit Ada ");
    EXPECT_EQ(Eval("name.isFocused"), "false");
    // The doubled backslash leaves the escape to Lua, which makes it the byte 0xFF, never valid in
    // UTF-8. pcall calls the native function directly, with no Lua line in between, so this
    // message has no "(string):1:" in front.
    Run("ok, err = pcall(Engine.Input.InjectText, '\\255')");
    EXPECT_EQ(Eval("err"), "Input.InjectText: the text is not valid UTF-8") << Eval("err");
    Run("ok, err = pcall(function() name.contentType = 9 end)");
    EXPECT_EQ(Eval("err"), "(string):1: UiInputField.contentType: content type must be 0 to 4") << Eval("err");
    // The calls above, failed ones included, must leave the Lua stack balanced.
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace gs
