// Lua-level tests of the list family's widgets (tabs, radio button, the
// snapping carousel): screens from prefabs, driven by injected pointer
// input, seen through the scripts' callbacks.
#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/engine.h"

namespace gs {
namespace {

using test::AssetSpec;
using bundle_format::EntryType;

// Opens UI screens written as JSON prefabs in a booted 800 x 600 shell and checks what their
// widgets do and what they tell Lua. SetUp packs the seven prefabs into one bundle and opens the
// tab screen for each test; tests of other widgets open their own screen beside it. Input is
// injected through Lua in screen coordinates or made by calling the widget's handlers, and the
// results are read back from Lua globals that the scripts and callbacks fill. Tap points and
// expected values are worked out from the prefab numbers, so changing a size or a spacing there
// changes them too.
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

// A 500 x 320 carousel at screen x 150..650 (y 140..460) with 200-unit items.
const char* kCarouselPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Carousel", "components": [
      {"type": "UiRect", "fields": {"pivot": [0, 1], "sizeDelta": [500, 320], "anchoredPosition": [-250, 160]}},
      {"type": "UiImage"},
      {"type": "ScrollRectExtend", "fields": {"content": {"$node": "Screen/Carousel/Content", "component": "UiRect"},
                                              "vertical": false, "inertia": false, "movementType": 0}}],
     "children": [
      {"name": "Content", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [0, 320]}}]}]},
    {"name": "Item", "active": false, "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [200, 300]}},
      {"type": "UiImage"}]}]}})";

// A 300 x 100 horizontal paged list (screen x 250..550, y 250..350), one
// 300 x 100 cell per page, page icons under its "m_ObjNavigation" child.
const char* kPagesPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Pages", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 100]}},
      {"type": "UiImage"},
      {"type": "ScrollArea", "fields": {"content": {"$node": "Screen/Pages/Content", "component": "UiRect"},
                                        "vertical": false, "inertia": false, "movementType": 0}},
      {"type": "FlipPageLoopScrollView", "fields": {"m_Direction": 0, "m_IsOpenNavIcon": true, "m_IconSpacing": 30}}],
     "children": [
      {"name": "m_ObjNavigation", "components": [{"type": "UiRect"}]},
      {"name": "Content", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 0]}}],
       "children": [
        {"name": "Cell", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "sizeDelta": [300, 100]}},
          {"type": "UiImage"}, {"type": "Button"}]}]}]}]}})";

// A vertical 300 x 400 expandable list (screen x 250..550, y 100..500):
// headers 300 x 60, cells 300 x 100, spacing 10, groups start expanded.
const char* kGroupsPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Groups", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 400]}},
      {"type": "UiImage"},
      {"type": "ScrollArea", "fields": {"content": {"$node": "Screen/Groups/Content", "component": "UiRect"},
                                        "horizontal": false, "inertia": false}},
      {"type": "ExpandLoopScrollView", "fields": {"m_Direction": 1, "m_RowSpacing": 10, "m_IsExpand": true,
                                                  "m_CellSceneItem": {"$node": "Screen/Groups/Content/Cell"}}}],
     "children": [
      {"name": "Content", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [0, 400]}}],
       "children": [
        {"name": "Cell", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100]}},
          {"type": "UiImage"}, {"type": "Button"}]},
        {"name": "Button", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 60]}},
          {"type": "UiImage"}, {"type": "Button"}]}]}]}]}})";

// A vertical 300 x 400 tips list (screen x 250..550, y 100..500) of
// 100 x 100 cells three to a line, with a 200-unit tips panel.
const char* kTipsPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Tips", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 400]}},
      {"type": "UiImage"},
      {"type": "ScrollArea", "fields": {"content": {"$node": "Screen/Tips/Content", "component": "UiRect"},
                                        "horizontal": false, "inertia": false}},
      {"type": "ExpandTipsLoopScrollView", "fields": {"m_Direction": 1, "m_Row": 3, "m_RowSpacing": 10, "m_TipsSpacing": 20,
                                                      "m_CellSceneItem": {"$node": "Screen/Tips/Content/Cell"},
                                                      "m_ExpandTips": {"$node": "Screen/Tips/Content/Panel"}}}],
     "children": [
      {"name": "Content", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [0, 400]}}],
       "children": [
        {"name": "Cell", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [100, 100]}},
          {"type": "UiImage"}, {"type": "Button"}]},
        {"name": "Panel", "components": [{"type": "UiRect", "fields": {"sizeDelta": [0, 200]}}]}]}]}]}})";

// A vertical 300 x 400 wrap-around scroller with its pivot at the top-left
// corner (screen x 250..550, y 100..500): five 300 x 100 children 10 apart.
const char* kLoopPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Scroll", "components": [
      {"type": "UiRect", "fields": {"pivot": [0, 1], "sizeDelta": [300, 400], "anchoredPosition": [-150, 200]}},
      {"type": "UiImage"},
      {"type": "ScrollArea", "fields": {"content": {"$node": "Screen/Scroll/View/Content", "component": "UiRect"},
                                        "horizontal": false, "inertia": false, "movementType": 0}}],
     "children": [
      {"name": "View", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [0, 0]}}],
       "children": [
        {"name": "Content", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [0, 550]}},
          {"type": "GridLayoutGroup", "fields": {"cellSize": [300, 100], "spacing": [0, 10], "constraint": 1,
                                                 "constraintCount": 1}},
          {"type": "ContentSizeFitter"},
          {"type": "CInfinityLoopComponent", "fields": {"m_nAmount": 50}}],
         "children": [
          {"name": "c0", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100], "anchoredPosition": [0, 0]}}]},
          {"name": "c1", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100], "anchoredPosition": [0, -110]}}]},
          {"name": "c2", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100], "anchoredPosition": [0, -220]}}]},
          {"name": "c3", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100], "anchoredPosition": [0, -330]}}]},
          {"name": "c4", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100], "anchoredPosition": [0, -440]}}]}]}]}]}]}})";

// A vertical 300 x 400 recycling list (screen x 250..550, y 100..500) of
// 300 x 100 cells.
const char* kListPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "List", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 400]}},
      {"type": "UiImage"},
      {"type": "ScrollArea", "fields": {"content": {"$node": "Screen/List/Content", "component": "UiRect"},
                                        "horizontal": false, "inertia": false, "movementType": 0}},
      {"type": "UILoopScrollView", "fields": {"m_Direction": 1}}],
     "children": [
      {"name": "Content", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [0, 400]}}],
       "children": [
        {"name": "Cell", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [300, 100]}},
          {"type": "UiImage"}, {"type": "Button"}]}]}]}]}})";

// Index bases differ between the checks. The list callbacks and script arguments count from 1,
// while cell names and m_NowIndex count from 0; the wrap-around scroller counts both slots and
// items from 0. The tab screen stays open in each test, but its tappable widgets lie at y 0..100,
// below the rects of the other screens, so taps meant for those do not land on it.
class ListWidgetsLuaTest : public test::LuaFixture {
protected:
    // The resolution is set before a screen is instantiated, because the tap points assume 800 x
    // 600. Bundles are written before Boot, and a failed Boot ends SetUp, in which case GoogleTest
    // skips the test body.
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        Screen::SetResolution(800, 600);
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        // All seven prefabs go into the bundle even though a test opens two screens at most at a
        // time. A new screen needs an entry here before a script can ask for it.
        test::BundleSpec ui{"ui/tabs", {}, {}, {AssetSpec{"assets/ui/tabs.prefab", EntryType::Prefab, Bytes(kTabsPrefab), {}},
                                             AssetSpec{"assets/ui/carousel.prefab", EntryType::Prefab,
                                                       Bytes(kCarouselPrefab), {}},
                                             AssetSpec{"assets/ui/pages.prefab", EntryType::Prefab,
                                                       Bytes(kPagesPrefab), {}},
                                             AssetSpec{"assets/ui/groups.prefab", EntryType::Prefab,
                                                       Bytes(kGroupsPrefab), {}},
                                             AssetSpec{"assets/ui/tips.prefab", EntryType::Prefab,
                                                       Bytes(kTipsPrefab), {}},
                                             AssetSpec{"assets/ui/loop.prefab", EntryType::Prefab,
                                                       Bytes(kLoopPrefab), {}},
                                             AssetSpec{"assets/ui/list.prefab", EntryType::Prefab,
                                                       Bytes(kListPrefab), {}}}};
        test::WriteBundleFolder(package(), {base, ui});
        ASSERT_TRUE(Boot());
        Manager();
        // The names are Lua globals on purpose: later Run and Eval calls are separate chunks and
        // would not see locals. The radio callback looks up `seen` each time it runs, so a test
        // that assigns a new table to that name redirects it.
        Run(R"(
            screen = Engine.Instantiate(CAssetManager.GetAsset("UI/Tabs.prefab", "Prefab"))
            group = screen:Find("Tabs"):GetComponent("TabGroup")
            tabA = screen:Find("A"):GetComponent("Tab")
            tabB = screen:Find("B"):GetComponent("Tab")
            radio = screen:Find("Sound"):GetComponent("RadioButton")
            seen = {}
            radio.OnValueChanged = function(v) seen[#seen + 1] = tostring(v) end
        )");
        // Gives the new screen a frame to be laid out before a test taps it.
        Tick(0.02);
    }
    void TearDown() override {
        // The resolution is global state that would otherwise carry over into the next test of the
        // process.
        Screen::SetResolution(1280, 720);
        LuaFixture::TearDown();
    }
    // Press and release go in at the same point within one chunk, with no frame between them, so
    // they make a click and not a drag. The frame that follows lets the widgets handle it. y
    // counts up from the bottom of the screen: Tap(200, 50) hits the middle of tab B, which covers
    // x 150..250 and y 0..100.
    void Tap(int x, int y) {
        Run("Engine.Input.InjectPointerDown(Vector2.New(" + std::to_string(x) + ", " + std::to_string(y) +
            ")); Engine.Input.InjectPointerUp(Vector2.New(" + std::to_string(x) + ", " + std::to_string(y) + "))");
        Tick(0.02);
    }
};

// Follows one selection through a real click, a scripted click and a scripted click that fails,
// checking the tabs, their pages and the group's record.
TEST_F(ListWidgetsLuaTest, TabClicksSwitchPagesAndTheGroupRecordsThem) {
    EXPECT_EQ(Eval("tabA.TargetPage.activeSelf and not tabB.TargetPage.activeSelf"), "true");
    // Tab A is on from the prefab and its page is showing, yet the group has nothing recorded: the
    // record starts with the first click.
    EXPECT_EQ(Eval("group.CurrentSelectTab == nil"), "true");
    Tap(200, 50);
    EXPECT_EQ(Eval("tabB.isOn and not tabA.isOn"), "true");
    EXPECT_EQ(Eval("screen:Find('PageB').activeSelf and not screen:Find('PageA').activeSelf"), "true");
    EXPECT_EQ(Eval("group.CurrentSelectTab == tabB"), "true");
    EXPECT_EQ(Eval("group.CurrentActivityPage.name"), "PageB");
    // A click from a script goes through the same handling.
    Run("tabA:OnPointerClick()");
    // The scripted call needs no event argument and moves both the page and the on state back to
    // A.
    EXPECT_EQ(Eval("group.CurrentActivityPage.name .. ' ' .. tostring(tabA.isOn)"), "PageA true");
    Run("tabA.IsChangeActive = true; ok, err = pcall(tabA.OnPointerClick, tabA)");
    // Without check and target graphics: a script's call fails with an error naming the function.
    EXPECT_EQ(Eval("ok"), "false");
    // The fourth argument of string.find turns patterns off, so the dot in the name is matched
    // literally.
    EXPECT_EQ(Eval("string.find(err, 'Tab.OnPointerClick', 1, true) ~= nil"), "true") << Eval("err");
    // Each call has to leave the Lua stack as it found it, including one that raised an error. A
    // value left behind by a binding would show up here as a count above 0.
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The callback follows assignments, not changes of value, so a script that assigns the same value
// again hears of it again.
TEST_F(ListWidgetsLuaTest, RadioButtonCallsBackOnEveryAssignment) {
    // The button starts false, with the "Off" child shown and the "On" child hidden.
    EXPECT_EQ(Eval("radio.IsTrue"), "false");
    EXPECT_EQ(Eval("tostring(radio.TrueOption.activeSelf) .. ' ' .. tostring(radio.FalseOption.activeSelf)"),
              "false true");
    // The middle of the button, which covers x 300..400. This first flip adds the first "true" to
    // `seen`.
    Tap(350, 50);
    EXPECT_EQ(Eval("tostring(radio.TrueOption.activeSelf) .. ' ' .. tostring(radio.FalseOption.activeSelf)"),
              "true false");
    // The button is already true after the tap, so this assignment changes nothing but still calls
    // back. The log becomes "true" from the tap, "true" from the assignment and "false" from
    // SetValue.
    Run("radio.IsTrue = true; radio:SetValue(false)");
    EXPECT_EQ(Eval("table.concat(seen, ' ')"), "true true false");
    // The options are nodes. A TabGroup component is refused with an error.
    Run("ok, err = pcall(function() radio.TrueOption = group end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Neighbouring items stand 170 units apart, and the positions follow from that step: one item
// along puts the content at -170, three at -510.
TEST_F(ListWidgetsLuaTest, ACarouselSnapsAndCallsBackWithOneBasedIndices) {
    Run(R"(
        local prefab = CAssetManager.GetAsset("UI/Carousel.prefab", "Prefab")
        carouselScreen = Engine.Instantiate(prefab)
        carousel = carouselScreen:Find("Carousel"):GetComponent("ScrollRectExtend")
        content = carouselScreen:Find("Carousel/Content"):GetComponent("UiRect")
        items, calls = {}, {}
        carousel:Init(carouselScreen:Find("Item"), function(cell, index) items[#items + 1] = index end)
        carousel:SetDragBeginCallBack(OnDragBegin(function(self) calls[#calls + 1] = self.name .. " begin" end,
                                                  {name = "carousel"}))
        carousel:SetDragEndCallBack(function() calls[#calls + 1] = "end" end)
        ended = 0
        carousel.onAutoMoveEnd:AddListener(function() ended = ended + 1 end)
        cells = carousel:ShowList({10, 20, 30, 40, 50})
    )");
    // The distance from one item to the next. It is less than the item width of 200, so neighbours
    // overlap.
    EXPECT_EQ(Eval("carousel.effectLength"), "170");
    // The table has an entry for each of the five items, but only those in view have a cell: the
    // fourth has no obj. The first cell is named "0" although its index is 1.
    EXPECT_EQ(Eval("#cells .. ' ' .. cells[1].pos.x .. ' ' .. cells[1].obj.name .. ' ' .. tostring(cells[4].obj)"),
              "5 106 0 nil");
    // The fill callback ran just for the three items that received a cell, with indices from 1.
    EXPECT_EQ(Eval("table.concat(items, ' ')"), "1 2 3");
    Tick(0.02);  // the new screen is laid out
    // Drag 86 units to the left (after the 20-unit threshold) and release.
    Run("Engine.Input.InjectPointerDown(Vector2.New(400, 300))");
    Tick(0.02);
    // The first move covers the 20-unit threshold, and the rest, 380 to 294, drags the content by
    // 86 units. That is just over half of the 170-unit step, 85, so the release snaps on to the
    // next item instead of back. Each move has a frame of its own.
    for (int x : {380, 350, 320, 294}) {
        Run("Engine.Input.InjectPointerMove(Vector2.New(" + std::to_string(x) + ", 300))");
        Tick(0.02);
    }
    Run("Engine.Input.InjectPointerUp(Vector2.New(294, 300))");
    Tick(0.02);
    // The begin callback was given as a delegate with a self table, from which it takes the name;
    // the end callback is a plain function. Both forms are accepted.
    EXPECT_EQ(Eval("table.concat(calls, ', ')"), "carousel begin, end");
    // Gives the snap five frames, 0.1 s, to finish before the resting position is read.
    for (int i = 0; i < 5; ++i) Tick(0.02);
    EXPECT_EQ(Eval("content.anchoredPosition.x"), "-170");
    EXPECT_EQ(Eval("carousel.m_isMoveComplete"), "true");
    EXPECT_EQ(Eval("ended"), "0") << "the carousel never raises onAutoMoveEnd";
    Run("carousel:SetRectPosByChooseIndex(5)");
    // Item 5 is four steps from the first, but the content stops after three: 3 x 170 = 510.
    EXPECT_EQ(Eval("content.anchoredPosition.x"), "-510");
    // The list has five items, so index 6 is out of range, and the error names the function that
    // was called.
    Run("ok, err = pcall(carousel.UpdateCell, carousel, 6)");
    EXPECT_EQ(Eval("string.find(err, 'ScrollRectExtend.UpdateCell', 1, true) ~= nil"), "true") << Eval("err");
    // ShowList without its data raises an error instead of showing an empty list.
    Run("ok, err = pcall(carousel.ShowList, carousel)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Works in normalized scroll positions from 0 to 1. With five pages of 300 units in a 300-unit
// viewport the content can move 1200 units, so page 2 at 0.25 means an offset of 300.
TEST_F(ListWidgetsLuaTest, APagedListFlipsOnePageAndShowsItsIcon) {
    Run(R"(
        pagesScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Pages.prefab", "Prefab"))
        pages = pagesScreen:Find("Pages"):GetComponent("FlipPageLoopScrollView")
        shown = {}
        pages:Init(function(cell, index) shown[#shown + 1] = index end)
        pages:ShowList(5)
    )");
    // Page i of n, counted from 0, sits at i / (n - 1): five pages give steps of a quarter.
    EXPECT_EQ(Eval("table.concat(pages.m_ListPageValue, ' ')"), "0 0.25 0.5 0.75 1");
    // One icon to a page, 30 units apart and centred as a row: the first is at -(5 - 1) x 30 / 2 =
    // -60.
    EXPECT_EQ(Eval("#pages.m_NavigationList .. ' ' .. pages.m_NavigationList[1].node.localPosition.x"), "5 -60");
    Tick(0.02);
    // A short drag to the left: the next page.
    Run("Engine.Input.InjectPointerDown(Vector2.New(400, 300))");
    Tick(0.02);
    // Thirty units in all, of which 20 go to the threshold. The remaining 10 are far less than
    // half a page, and the list still turns, so the direction of the drag decides and not its
    // length.
    for (int x : {380, 370}) {
        Run("Engine.Input.InjectPointerMove(Vector2.New(" + std::to_string(x) + ", 300))");
        Tick(0.02);
    }
    Run("Engine.Input.InjectPointerUp(Vector2.New(370, 300))");
    Tick(0.02);
    // The target is set on release, while the content still has to travel there. Index 1 is the
    // second page, counted from 0.
    EXPECT_EQ(Eval("pages.m_NowIndex .. ' ' .. pages.m_TargetPos"), "1 0.25");
    // Three hundred frames, 6 s, let the movement come to rest. The check after it rounds to the
    // nearest unit, so a tiny remainder does not matter.
    for (int i = 0; i < 300; ++i) Tick(0.02);
    EXPECT_EQ(Eval("math.floor(-pagesScreen:Find('Pages/Content'):GetComponent('UiRect').anchoredPosition.x + 0.5)"),
              "300");
    // Only the two pages that came into view were filled, each of them once.
    EXPECT_EQ(Eval("table.concat(shown, ' ')"), "1 2");
    // The argument counts from 1 and the field from 0, so page 5 is stored as 4. The call with 6
    // that follows is past the last page and must fail.
    Run("pages:SetToPageIndex(5)");
    EXPECT_EQ(Eval("pages.m_NowIndex"), "4");
    Run("ok, err = pcall(pages.SetToPageIndex, pages, 6)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(Eval("string.find(err, 'SetToPageIndex', 1, true) ~= nil"), "true") << Eval("err");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The text "2|3" makes two groups, of two and three items. Each header and each cell has a gap of
// 10 before it: header 1 lies at content y -10..-70, its items at -80..-180 and -190..-290, header
// 2 at -300..-360 and its first item at -370..-470. The second item of group 2 would start at
// -480, outside the 400-unit viewport.
TEST_F(ListWidgetsLuaTest, AnExpandableListReportsGroupsAndItemsOneBased) {
    Run(R"(
        groupsScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Groups.prefab", "Prefab"))
        groups = groupsScreen:Find("Groups"):GetComponent("ExpandLoopScrollView")
        seen, tapped, toggled = {}, {}, {}
        groups:Init(function(header, cell, g, i) seen[#seen + 1] = g .. ":" .. i .. (cell and "" or "h") end,
                    function(header, cell, g, i) tapped[#tapped + 1] = header.name .. "/" .. cell.name .. "=" .. g .. ":" .. i end,
                    function(g, expanded, header) toggled[#toggled + 1] = g .. tostring(expanded) end)
        groups:ShowList("2|3")
    )");
    // A header is reported after the visible items of its group, with item index -1 and no cell,
    // which the script marks with "h".
    EXPECT_EQ(Eval("table.concat(seen, ' ')"), "1:1 1:2 1:-1h 2:1 2:-1h");
    Tick(0.02);
    // Tap item 2 of group 1 (content y -190 .. -290: screen y 310 .. 210), then header 1.
    Run("Engine.Input.InjectPointerDown(Vector2.New(400, 260)); Engine.Input.InjectPointerUp(Vector2.New(400, 260))");
    Tick(0.02);
    // Names count from 0 and arguments from 1: header "0" and cell "0-1" belong to group 1, item
    // 2.
    EXPECT_EQ(Eval("table.concat(tapped, ' ')"), "0/0-1=1:2");
    // Header 1 covers screen y 430..490, since content y 0 is at screen y 500.
    Run("Engine.Input.InjectPointerDown(Vector2.New(400, 470)); Engine.Input.InjectPointerUp(Vector2.New(400, 470))");
    Tick(0.02);
    EXPECT_EQ(Eval("table.concat(toggled, ' ')"), "1false");
    // Group 1 is closed, which leaves two headers and the three items of group 2: 2 x (60 + 10) +
    // 3 x (100 + 10) = 470.
    EXPECT_EQ(Eval("groupsScreen:Find('Groups/Content'):GetComponent('UiRect').sizeDelta.y"), "470");
    // Opening the group again from a script fills its cells and header anew, but does not raise
    // the toggle callback: the count stays at the one entry from the tap.
    Run("seen = {}; groups:OnClickExpand(1)");
    EXPECT_EQ(Eval("table.concat(seen, ' ') .. ' ' .. #toggled"), "1:1 1:2 1:-1h 1");
    // A count that is not a number raises an error naming the function. The call after it fails
    // because there are only two groups.
    Run("ok, err = pcall(groups.ShowList, groups, '2|x')");
    EXPECT_EQ(Eval("string.find(err, 'ExpandLoopScrollView.ShowList', 1, true) ~= nil"), "true") << Eval("err");
    Run("ok, err = pcall(groups.OnClickExpand, groups, 3)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(ListWidgetsLuaTest, ATipsListOpensItsPanelUnderTheTappedLine) {
    Run(R"(
        tipsScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Tips.prefab", "Prefab"))
        tips = tipsScreen:Find("Tips"):GetComponent("ExpandTipsLoopScrollView")
        taps = {}
        tips:Init(function(cell, index) end, function(cell, index) taps[#taps + 1] = cell.name .. ":" .. index end)
        tips:ShowList(12)
    )");
    Tick(0.02);
    // Item 5 (1-based): line 1, slot 1 (content x 110..210, y -110..-210).
    Run("Engine.Input.InjectPointerDown(Vector2.New(410, 340)); Engine.Input.InjectPointerUp(Vector2.New(410, 340))");
    Tick(0.02);
    // The cell name counts from 0 and the callback index from 1. The tap both reaches the script
    // and opens the panel.
    EXPECT_EQ(Eval("table.concat(taps, ' ') .. ' ' .. tostring(tips.m_IsExpand)"), "4:5 true");
    // Two lines of 100 + 10 take 220 units, and the tips spacing of 20 brings the panel to -240.
    // With the panel hidden the expression would give "false" instead of a number.
    EXPECT_EQ(Eval("tips.m_ExpandTips.activeSelf and tips.m_ExpandTips.localPosition.y"), "-240");
    // The panel field takes a node. The list component assigned here is refused.
    Run("ok, err = pcall(function() tips.m_ExpandTips = tips end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Five children stand in for fifty items. A child scrolled out at one end is moved to the other
// and given a new item, and the script learns which one as a slot and an item, both counted from
// 0.
TEST_F(ListWidgetsLuaTest, AWrapAroundScrollerTellsTheScriptWhichSlotShowsWhichItem) {
    Run(R"(
        loopScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Loop.prefab", "Prefab"))
        loop = loopScreen:Find("Scroll/View/Content"):GetComponent("CInfinityLoopComponent")
        moved, jumped = {}, nil
        loop.onDragMove:AddListener(function(slot, item) moved[#moved + 1] = slot .. "=" .. item end)
        loop.onAutoMoveTo:AddListener(function(items) jumped = table.concat(items, " ") end)
    )");
    Tick(0.02);
    Run("loop:SetAmount(50)");
    Run("Engine.Input.InjectPointerDown(Vector2.New(400, 300))");
    Tick(0.02);
    // The first move uses up the 20-unit threshold, and the others drag the content up by 450 -
    // 320 = 130. A child with its gap takes 110, so one child leaves at the top, and the second
    // would need 220.
    for (int y = 320; y <= 450; y += 10) {
        Run("Engine.Input.InjectPointerMove(Vector2.New(400, " + std::to_string(y) + "))");
        Tick(0.02);
    }
    Run("Engine.Input.InjectPointerUp(Vector2.New(400, 450))");
    Tick(0.02);
    // Slots 0 to 4 began with items 0 to 4, so the child that wrapped to the bottom carries item
    // 5.
    EXPECT_EQ(Eval("table.concat(moved, ' ')"), "0=5");
    Run("loop:AutoMoveTo(7)");
    // Items 7 to 11 are now shown, and each goes to the slot equal to its number modulo 5: 10 and
    // 11 to slots 0 and 1, then 7, 8 and 9 to slots 2 to 4. The last number is m_nRealIndex, the
    // highest item shown.
    EXPECT_EQ(Eval("jumped .. ' ' .. loop.m_nRealIndex"), "10 11 7 8 9 11");
    // Equal to the number of children.
    EXPECT_EQ(Eval("loop.m_nMinAmount"), "5");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// A script's drag calls reach the paged list's own handlers, as a real
// pointer's do.
TEST_F(ListWidgetsLuaTest, AScriptDrivenDragFlipsAPagedList) {
    // No frame passes between the begin and end of either drag below, so the list's own movement
    // cannot change the scroll position that the script sets.
    Run(R"(
        pagesScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Pages.prefab", "Prefab"))
        pages = pagesScreen:Find("Pages"):GetComponent("FlipPageLoopScrollView")
        scroll = pagesScreen:Find("Pages"):GetComponent("ScrollArea")
        pages:Init(function(cell, index) end)
        pages:ShowList(5)
    )");
    Tick(0.02);
    Run("pages:OnBeginDrag()");
    EXPECT_EQ(Eval("pages.m_IsDrag"), "true");
    // Setting the position stands in for the movement of a drag. From page 0, ending at 0.3 is a
    // step forward, so the target is page 1 at 0.25.
    Run("scroll.horizontalNormalizedPosition = 0.3; pages:OnEndDrag()");
    EXPECT_EQ(Eval("tostring(pages.m_IsDrag) .. ' ' .. pages.m_NowIndex .. ' ' .. pages.m_TargetPos"), "false 1 0.25");
    // With a screen point, as a pointer event would carry.
    Run("pages:OnBeginDrag(Vector2.New(400, 300)); pages:OnDrag(Vector2.New(390, 300))");
    Run("scroll.horizontalNormalizedPosition = 0.6; pages:OnEndDrag(Vector2.New(390, 300))");
    // The second drag starts from page 1 and ends at 0.6, past 0.25, so it goes one page on, to
    // 0.5.
    EXPECT_EQ(Eval("pages.m_NowIndex .. ' ' .. pages.m_TargetPos"), "2 0.5");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The page number and page count are the scripts' to set.
TEST_F(ListWidgetsLuaTest, APagedListsPageFieldsAreWritable) {
    // Five pages are shown, so the page positions remain 0 to 1 in quarters even after the script
    // writes 7 into the page count.
    Run(R"(
        pagesScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Pages.prefab", "Prefab"))
        pages = pagesScreen:Find("Pages"):GetComponent("FlipPageLoopScrollView")
        scroll = pagesScreen:Find("Pages"):GetComponent("ScrollArea")
        pages:Init(function(cell, index) end)
        pages:ShowList(5)
        pages.m_NowIndex = 3
        pages.m_AllPageCount = 7
    )");
    EXPECT_EQ(Eval("pages.m_NowIndex .. ' ' .. pages.m_AllPageCount"), "3 7");
    // A step from page 3 (0.75): past it goes to page 4.
    Run("pages:OnBeginDrag(); scroll.horizontalNormalizedPosition = 0.8; pages:OnEndDrag()");
    EXPECT_EQ(Eval("pages.m_NowIndex .. ' ' .. pages.m_TargetPos"), "4 1");
    // A page number past the list is clamped where a page is read.
    Run("pages.m_NowIndex = 40; pages:OnBeginDrag(); scroll.horizontalNormalizedPosition = 0.1; pages:OnEndDrag()");
    // 40 is taken as the last page, 4 at position 1. Ending at 0.1 is a step back from there, and
    // the list turns a single page, to 3 at 0.75, although 0.1 is nearer to page 0.
    EXPECT_EQ(Eval("pages.m_NowIndex .. ' ' .. pages.m_TargetPos"), "3 0.75");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The table ShowList returns is the carousel's own: after a scroll its
// entries name the cells bound now, and the drag handlers are the scripts'
// to call.
TEST_F(ListWidgetsLuaTest, ACarouselsCellTableIsLiveAndItsDragHandlersAreReachable) {
    // `cells` and `first` are read once, right after ShowList; the checks below then look at the
    // same `cells` table without fetching it again.
    Run(R"(
        carouselScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/Carousel.prefab", "Prefab"))
        carousel = carouselScreen:Find("Carousel"):GetComponent("ScrollRectExtend")
        content = carouselScreen:Find("Carousel/Content"):GetComponent("UiRect")
        calls = {}
        carousel:Init(carouselScreen:Find("Item"), function(cell, index) end)
        carousel:SetDragBeginCallBack(function() calls[#calls + 1] = "begin" end)
        carousel:SetDragCallBack(function() calls[#calls + 1] = "drag" end)
        carousel:SetDragEndCallBack(function() calls[#calls + 1] = "end" end)
        cells = carousel:ShowList({1, 2, 3, 4, 5, 6, 7, 8})
        first = cells[1].obj
    )");
    Tick(0.02);
    EXPECT_EQ(Eval("cells[1].obj.name .. ' ' .. tostring(cells[6].obj)"), "0 nil");
    // 850 is five steps of 170, so item 6 takes the place on the screen that item 1 had. The next
    // frame rebinds the cells.
    Run("content.anchoredPosition = Vector2.New(-850, 0)");
    Tick(0.02);
    // Item 1 left the viewport; item 6 is on screen.
    EXPECT_EQ(Eval("tostring(cells[1].obj) .. ' ' .. cells[6].obj.name"), "nil 5");
    // The position is in the content and does not depend on the scroll: 106 for the first item
    // plus 5 x 170.
    EXPECT_EQ(Eval("cells[6].pos.x"), "956");
    // The three handlers work without an event argument, and each raises its own callback.
    Run("carousel:OnBeginDrag(); carousel:OnDrag(); carousel:OnEndDrag()");
    EXPECT_EQ(Eval("table.concat(calls, ' ')"), "begin drag end");
    // The result of this ShowList is dropped on purpose. The table kept from the first call now
    // describes two items, so cells[6] is nil and reading its obj raises an error.
    Run("carousel:ShowList({1, 2}); ok, err = pcall(function() return cells[6].obj end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// btnList is the widget's own list, readable and writable.
TEST_F(ListWidgetsLuaTest, ALoopListsButtonListIsLiveAndWritable) {
    // The same button is used for each entry, which also shows that the list keeps duplicates.
    Run(R"(
        listScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/List.prefab", "Prefab"))
        list = listScreen:Find("List"):GetComponent("UILoopScrollView")
        button = listScreen:Find("List/Content/Cell"):GetComponent("Button")
        list.btnList:Add(button)
    )");
    // Get counts from 1 and gives back the same object that was added.
    EXPECT_EQ(Eval("list.btnList.Count .. ' ' .. tostring(list.btnList:Get(1) == button)"), "1 true");
    // Assigning a plain Lua table replaces the contents: the count is 2, not 3, although one
    // button was there before.
    Run("list.btnList = {button, button}");
    EXPECT_EQ(Eval("list.btnList.Count .. ' ' .. #list.btnList:ToTable()"), "2 2");
    Run("list.btnList:Clear()");
    EXPECT_EQ(Eval("list.btnList.Count"), "0");
    // An element that is not a Button is refused.
    Run("ok, err = pcall(function() list.btnList = {list} end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The flip does not depend on `interactable`: a scripted click turns the value over even with the
// button disabled.
TEST_F(ListWidgetsLuaTest, ARadioButtonFlipsOnEveryClickAndGivesItsCallbackBack) {
    Run(R"(
        radio.interactable = false
        radio:OnPointerClick()
        handler = function(v) end
    )");
    // The first word is the state and the second is the whole log: one click, one callback.
    EXPECT_EQ(Eval("tostring(radio.IsTrue) .. ' ' .. table.concat(seen, ' ')"), "true true");
    EXPECT_EQ(Eval("type(radio.OnValueChanged)"), "function");
    Run("radio.OnValueChanged = handler");
    // Reading the property returns the very function that was assigned, so a script can save a
    // handler and put it back later.
    EXPECT_EQ(Eval("radio.OnValueChanged == handler"), "true");
    Run("radio.OnValueChanged = nil");
    EXPECT_EQ(Eval("radio.OnValueChanged == nil"), "true");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// A list jumped to an item while its screen opens shows that item's cells
// at once, whether the jump is made in the opening frame or the next.
TEST_F(ListWidgetsLuaTest, AListJumpedToAnItemOnOpeningShowsItsCells) {
    // With 0 the jump comes before the list has had a frame since ShowList; with 1 it comes after
    // the first. The cells have to be the same in both cases.
    for (int framesBeforeJump : {0, 1}) {
        SCOPED_TRACE(framesBeforeJump);
        Run(R"(
            listScreen = Engine.Instantiate(CAssetManager.GetAsset("UI/List.prefab", "Prefab"))
            list = listScreen:Find("List"):GetComponent("UILoopScrollView")
            listContent = listScreen:Find("List/Content"):GetComponent("UiRect")
            list:Init(function(cell, index) end)
            list:ShowList(50)
        )");
        for (int i = 0; i < framesBeforeJump; ++i) Tick(0.02);
        // Item 30 (1-based) at the top: items 29 to 34 meet the viewport.
        Run("listContent.anchoredPosition = Vector2.New(0, 2900)");
        Tick(0.02);
        // Names count from 0, hence the + 1. Inactive children are skipped because they show no
        // item, and the result is sorted because recycled cells need not stand in item order.
        Run(R"(
            bound = {}
            for i = 0, listContent.node.childCount - 1 do
                local c = listContent.node:GetChild(i)
                if c.activeSelf then bound[#bound + 1] = tonumber(c.name) + 1 end
            end
            table.sort(bound)
        )");
        // Cells are 100 high without a gap, so the viewport covers 2900..3300. Items 29
        // (2800..2900) and 34 (3300..3400) only touch its edges and still count as visible, which
        // makes six cells for a height of four.
        EXPECT_EQ(Eval("table.concat(bound, ' ')"), "29 30 31 32 33 34");
        // Removes the screen and lets a frame pass, so the second round starts without the first
        // list.
        Run("listScreen:Destroy()");
        Tick(0.02);
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace gs
