// Lua-level tests of the UI: scripts build a list from a prefab, scroll it
// by injected pointer input and check their cell callbacks.
#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/engine.h"
#include "platform/scene/prefab.h"

namespace gs {
namespace {

using test::AssetSpec;
using bundle_format::EntryType;

// Turns prefab text into the byte vector an AssetSpec takes, without a terminating zero.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// An 800 x 600 screen; a 300 x 400 vertical list in its middle
// (screen x 250..550, y 100..500), 100 x 100 cells in rows of three.
const char* kListPrefab = R"({"root": {"name": "Screen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "List", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 400]}},
      {"type": "UiImage"},
      {"type": "RectMask2D"},
      {"type": "ScrollArea", "fields": {"content": {"$node": "Screen/List/Content", "component": "UiRect"},
                                        "horizontal": false, "inertia": false}},
      {"type": "UILoopScrollView", "fields": {"m_Direction": 1, "m_Row": 3,
                                              "m_PointingEndArrow": {"$node": "Screen/More"}}}],
     "children": [
      {"name": "Content", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1],
                                      "sizeDelta": [0, 400]}}],
       "children": [
        {"name": "Cell", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "sizeDelta": [100, 100]}},
          {"type": "UiImage"}, {"type": "Button"}]}]}]},
    {"name": "More", "components": [{"type": "UiRect"}]},
    {"name": "Progress", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [64, 64]}},
      {"type": "CircleImage", "fields": {"segements": 40, "fillPercent": 0.25}}]}]}})";

// Text effects and helpers, without a font (no glyphs: the story text
// completes at once, links have no boxes).
const char* kTextPrefab = R"({"root": {"name": "TextScreen",
  "components": [{"type": "Canvas"}, {"type": "UiRect"}],
  "children": [
    {"name": "Title", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 40]}},
      {"type": "UiText"}, {"type": "GradientColor"}, {"type": "GraphicOutline"}, {"type": "TextSpacing"},
      {"type": "TextNonBreakingSpace"}]},
    {"name": "Story", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 100]}}, {"type": "UiText"}, {"type": "CommonStoryText"}]},
    {"name": "Chat", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [300, 100]}}, {"type": "LinkImageText"}]},
    {"name": "Guide", "components": [
      {"type": "UiRect", "fields": {"sizeDelta": [800, 600]}}, {"type": "HollowOutMask"}]}]}})";

// Boots a game from two bundles and builds the list screen before each test. The Lua globals
// `screen`, `listNode`, `list`, `bound` and `clicks` are ready when the test body starts; the list
// has its callbacks but no items until a test calls ShowList.
class UiLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        // Done before any prefab is instantiated, since the prefabs name their components by type.
        RegisterLuaHostComponents();
        // The prefab layout and the injected pointer positions in these tests are worked out for
        // this size. The setting is global, so TearDown puts 1280 x 720 back.
        Screen::SetResolution(800, 600);
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        // The asset paths are lower case, while the scripts ask for "UI/List.prefab" and
        // "UI/Text.prefab"; the lookups here rely on both spellings reaching the same asset.
        test::BundleSpec ui{"ui/list", {}, {}, {AssetSpec{"assets/ui/list.prefab", EntryType::Prefab, Bytes(kListPrefab), {}},
                                            AssetSpec{"assets/ui/text.prefab", EntryType::Prefab, Bytes(kTextPrefab), {}}}};
        test::WriteBundleFolder(package(), {base, ui});
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a game
        // that didn't boot.
        ASSERT_TRUE(Boot());
        Manager();
        // Names without `local` are globals on purpose, because later Run and Eval calls are
        // separate chunks and couldn't see locals. Each bind is logged as index@cellname, so a
        // test can check both the item and the cell it went to.
        Run(R"(
            local prefab = CAssetManager.GetAsset("UI/List.prefab", "Prefab")
            screen = Engine.Instantiate(prefab)
            listNode = screen:Find("List")
            list = listNode:GetComponent("UILoopScrollView")
            bound, clicks = {}, {}
            list:Init(function(cell, index) bound[#bound + 1] = index .. "@" .. cell.name end,
                      function(cell, index) clicks[#clicks + 1] = index end)
        )");
        Tick(0.02);
    }
    void TearDown() override {
        Screen::SetResolution(1280, 720);
        LuaFixture::TearDown();
    }
    // A script drags from (x, y) by dy per frame; the test runs the frames.
    void ScriptDrag(float x, float y, float dy, int steps) {
        // The press gets a frame of its own before the first move, and each move gets one too, so
        // the input is seen as a drag over several frames.
        Run("Engine.Input.InjectPointerDown(Vector2.New(" + std::to_string(x) + ", " + std::to_string(y) + "))");
        Tick(0.02);
        // Each position is computed from the start, y + dy * i, so steps don't accumulate
        // rounding. From y = 150 with dy = 20, twelve steps end at 390.
        for (int i = 1; i <= steps; ++i) {
            Run("Engine.Input.InjectPointerMove(Vector2.New(" + std::to_string(x) + ", " +
                std::to_string(y + dy * i) + "))");
            Tick(0.02);
        }
        // Released where the last move ended, so the release adds no movement.
        Run("Engine.Input.InjectPointerUp(Vector2.New(" + std::to_string(x) + ", " +
            std::to_string(y + dy * steps) + "))");
        Tick(0.02);
    }
};

TEST_F(UiLuaTest, AScriptScrollsAListFromAPrefabAndSeesItsCellsBound) {
    // `bound` is emptied after the first fill so that the check after the drag sees only cells
    // bound by scrolling.
    Run("list:ShowList(300); first = table.concat(bound, ' '); bound = {}");
    // The view is 400 high and holds four lines of 100; the list fills five, so 5 x 3 = 15 cells.
    // Item indices start at 1 and cell names at 0.
    EXPECT_EQ(Eval("first"), "1@0 2@1 3@2 4@3 5@4 6@5 7@6 8@7 9@8 10@9 11@10 12@11 13@12 14@13 15@14");
    EXPECT_EQ(Eval("list.cellCount"), "15");
    EXPECT_EQ(Eval("screen:Find('More').activeSelf"), "true");
    // Two lines up: the first line leaves, lines six and seven come in.
    ScriptDrag(400, 150, 20, 12);
    // Only the items that came into view are bound; those still visible aren't bound again. Names
    // follow the item, not the object: cell "20" exists although just 18 cells were made.
    EXPECT_EQ(Eval("table.concat(bound, ' ')"), "16@15 17@16 18@17 19@18 20@19 21@20");
    // The pointer travelled 12 x 20 = 240, and the content followed for 220, one step less.
    EXPECT_EQ(Eval("listNode:GetComponent('ScrollArea').content.anchoredPosition.y"), "220");
    // Line six came in before line one left: 18 cells, three of them idle.
    EXPECT_EQ(Eval("list.cellCount"), "18") << "cells made = visible + idle";
    // At offset 220 the view covers 220 to 620 of the content, which touches lines three to seven.
    // That is 15 cells in use, leaving 3 of the 18 idle.
    EXPECT_EQ(Eval("list.idleCount"), "3");
    // Tapping the first cell of the first visible line: item 7.
    Run("Engine.Input.InjectPointerDown(Vector2.New(290, 450)); Engine.Input.InjectPointerUp(Vector2.New(290, 450))");
    // Press and release were both injected before this frame, so a single Tick has to handle the
    // whole tap.
    Tick(0.02);
    // The tap is 50 below the list's top edge at y = 500, so it lies at 50 + 220 = 270 in the
    // content, in the third line. It is 40 from the left edge, in the first column: item 2 x 3 + 1
    // = 7.
    EXPECT_EQ(Eval("table.concat(clicks, ' ')"), "7");
    // Neither the callbacks nor the fixture's Run and Eval may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(UiLuaTest, ListMisuseRaisesErrorsNamedAfterTheFunction) {
    // No ShowList has run yet, so there is no cell to update and the call must raise an error.
    // pcall takes the function itself, so `list` is passed by hand as self.
    Run("ok, err = pcall(list.UpdateCell, list, 1)");
    EXPECT_EQ(Eval("ok"), "false");
    // The final `true` makes string.find search for plain text; otherwise the dot would match any
    // character.
    EXPECT_EQ(Eval("string.find(err, 'UILoopScrollView.UpdateCell', 1, true) ~= nil"), "true") << Eval("err");
    // A valid ShowList goes first, so the error can only come from the negative count.
    Run("list:ShowList(3); ok, err = pcall(list.ShowList, list, -1)");
    EXPECT_EQ(Eval("string.find(err, 'UILoopScrollView.ShowList', 1, true) ~= nil"), "true") << Eval("err");
    // An assignment isn't a function, so it is wrapped in one for pcall. A row size of 0 has to be
    // refused when it is set.
    Run("ok, err = pcall(function() list.m_Row = 0 end)");
    EXPECT_EQ(Eval("ok"), "false");
}

TEST_F(UiLuaTest, ShapeImagesAndHandlersFromLua) {
    // Reads the circle's vertex count at three moments: as loaded, after FillPercent changes, and
    // after the image is also marked dirty. The button part keeps its listener in `fn`, because
    // RemoveListener needs the same function value that AddListener got.
    Run(R"(
        local img = screen:Find("Progress"):GetComponent("CircleImage")
        Engine.UI.Canvas.ForceUpdateCanvases()
        before = img.vertexCount
        img.FillPercent = 0.75
        Engine.UI.Canvas.ForceUpdateCanvases()
        stale = img.vertexCount
        img:SetVerticesDirty()
        Engine.UI.Canvas.ForceUpdateCanvases()
        after = img.vertexCount

        pressed = 0
        list:ShowList(3)
        local button = listNode:Find("Content/0"):GetComponent("Button")
        local fn = function() pressed = pressed + 1 end
        button.onClick:AddListener(fn)
        button:Press()
        button.onClick:RemoveListener(fn)
        button:Press()
    )");
    // The prefab asks for 40 segments filled to 0.25: 40 x 0.25 + 1 = 11 vertices.
    EXPECT_EQ(Eval("before"), "11");
    // Changing FillPercent alone doesn't rebuild the mesh, even through a forced canvas update;
    // the old count stays until SetVerticesDirty.
    EXPECT_EQ(Eval("stale"), "11");
    // After SetVerticesDirty the new fill counts: 40 x 0.75 + 1 = 31.
    EXPECT_EQ(Eval("after"), "31");
    // One press with the listener attached and one after its removal.
    EXPECT_EQ(Eval("pressed"), "1");
}

TEST_F(UiLuaTest, TextEffectsLinkTextAndStoryTextFromLua) {
    // One long script stores its findings in globals, and the checks below read them. `select(2,
    // pcall(...))` keeps just the error message of a call that is meant to fail.
    Run(R"(
        local text = Engine.Instantiate(CAssetManager.GetAsset("UI/Text.prefab", "Prefab"))
        local title = text:Find("Title")
        local g = title:GetComponent("GradientColor")
        g.Direction = GradientColor.DIRECTION.Vertical
        g.ColorTop = Color.New(1, 0, 0, 1)
        g.IsGradientAlpha = false
        g:Refresh()
        gradient = tostring(g.Direction) .. " " .. tostring(g.ColorTop.r) .. " " .. tostring(g.IsGradientAlpha)
        badDirection = select(2, pcall(function() g.Direction = 5 end))
        local o = title:GetComponent("GraphicOutline")
        o.bevelAngleCoefficient = 0.5
        o.effectDistance = Vector2.New(2, 2)
        outline = o.bevelAngleCoefficient
        -- The mesh step by hand, on a builder the script fills.
        local vh = Engine.UI.MeshBuilder.New()
        vh:AddVert(Vector3.New(0, 0, 0), Color.New(1, 1, 1, 1))
        vh:AddVert(Vector3.New(0, 10, 0), Color.New(1, 1, 1, 1))
        vh:AddVert(Vector3.New(10, 10, 0), Color.New(1, 1, 1, 1))
        vh:AddTriangle(0, 1, 2)
        badTriangle = select(2, pcall(vh.AddTriangle, vh, 0, 1, 3))
        o:ModifyMesh(vh)
        outlined = vh.currentVertCount .. " " .. vh:GetPosition(0).x .. " " .. vh:GetPosition(26).x
        g:ModifyMesh(vh)
        topColour = string.format("%.2f %.2f %.2f", vh:GetColor(1).r, vh:GetColor(0).r, vh:GetColor(0).g)
        local sp = title:GetComponent("TextSpacing")
        sp.Spacing = 3
        spacing = sp.Spacing .. " " .. TextSpacing.HorizontalAligmentType.Right
        local t = title:GetComponent("UiText")
        t.text = "a b"
        nbsp = (t.text == "a" .. TextNonBreakingSpace.no_breaking_space .. "b")

        local chat = text:Find("Chat"):GetComponent("LinkImageText")
        loaded = {}
        LinkImageText.funLoadSprite = function(name) loaded[#loaded + 1] = name return nil end
        chat.text = "hi <a href=shop>shop</a> <quad name=smile size=20 width=1 />"
        output = chat.outputText
        taps = {}
        chat.onHrefClick = HrefClickEvent(function(self, name) taps[#taps + 1] = self.tag .. name end, {tag = "t:"})
        sameCallback = chat.onHrefClick ~= nil
        chat:OnPointerClick(Vector2.New(0, 0))
        badCallback = select(2, pcall(function() chat.onHrefClick = 5 end))
        chat:SetVerticesDirty()
        LinkImageText.funLoadSprite = nil

        -- The guide mask through the reflection access only.
        local mask = text:Find("Guide"):GetComponent("HollowOutMask")
        maskSet = pcall(Reflection.InvokeStatic, "HollowOutMask", "SetTarget", mask, title:GetComponent("UiRect"))
        guideNode = text:Find("Guide")
        Reflection.InvokeStatic("HollowOutMask", "ClearTargetList", mask)
        badMask = select(2, pcall(Reflection.InvokeStatic, "HollowOutMask", "SetTarget", g, title:GetComponent("UiRect")))
        maskGlobal = tostring(rawget(_G, "HollowOutMask"))

        story = text:Find("Story"):GetComponent("CommonStoryText")
        done = 0
        story:PlayAni("", function() done = done + 1 end)
        story:ShowText()
        story:StopAni()
        story.m_fInterval = 0.1
    )");
    // The enum value reads back as its number, 0 for Vertical, and the whole-number red component
    // prints as 1.
    EXPECT_EQ(Eval("gradient"), "0 1 false");
    EXPECT_NE(Eval("badDirection").find("Direction must be 0"), std::string::npos) << Eval("badDirection");
    EXPECT_EQ(Eval("maskSet"), "true");
    Run("Engine.UI.Canvas.ForceUpdateCanvases()");
    EXPECT_EQ(Eval("guideNode:GetComponent('HollowOutMask') ~= nil"), "true");
    // The first argument was the GradientColor, so InvokeStatic has to check the component's type
    // and not merely that it got an object.
    EXPECT_NE(Eval("badMask").find("SetTarget: a HollowOutMask expected"), std::string::npos) << Eval("badMask");
    // rawget skips metamethods, so this shows that the class has no global of its own while
    // Reflection still reaches it by name.
    EXPECT_EQ(Eval("maskGlobal"), "nil");
    EXPECT_EQ(Eval("outline"), "0.5");
    // Three input vertices and eight copies make 9 x 3 = 27. Vertex 0 belongs to the first copy,
    // moved from x = 0 by the effect distance of 2; vertex 26 is the last input vertex, still at x
    // = 10.
    EXPECT_EQ(Eval("outlined"), "27 2 10") << "eight copies, then the input";
    // The builder held vertices 0 to 2 at that point, so index 3 is out of range and must raise an
    // error.
    EXPECT_NE(Eval("badTriangle").find("AddTriangle"), std::string::npos) << Eval("badTriangle");
    // Vertical gradient from a red top (y = 12) to the default black bottom (y = -2).
    EXPECT_EQ(Eval("topColour"), "1.00 0.29 0.00") << "the outline copies are part of the extent";
    EXPECT_EQ(Eval("spacing"), "3 2");
    // The text was set with a plain space and reads back with the non-breaking one, so the
    // replacement shows in the property itself.
    EXPECT_EQ(Eval("nbsp"), "true");
    // The link tag is turned into a colour tag around its text, while the quad tag stays in the
    // output.
    EXPECT_EQ(Eval("output"), "hi <color=blue>shop</color> <quad name=smile size=20 width=1 />");
    // No sprite came back: each rebuild request asks the loader again.
    EXPECT_EQ(Eval("table.concat(loaded, ' ')"), "smile smile");
    EXPECT_EQ(Eval("sameCallback"), "true");
    EXPECT_EQ(Eval("#taps"), "0") << "no glyphs, no link boxes";
    EXPECT_NE(Eval("badCallback").find("onHrefClick"), std::string::npos) << Eval("badCallback");
    // The loader is set on the class, not on one component, so the script clears it again once it
    // is done.
    EXPECT_EQ(Eval("LinkImageText.funLoadSprite"), "nil");

    // PlayAni, ShowText and StopAni ran in one chunk with no frame between them. These frames give
    // a completion that was wrongly left pending the chance to fire.
    for (int i = 0; i < 3; ++i) Tick(0.02);
    EXPECT_EQ(Eval("done"), "0") << "stopped: no completion";
    Run(R"(story:PlayAni("", function() done = done + 1 end))");
    for (int i = 0; i < 3; ++i) Tick(0.02);
    // Without StopAni the callback does fire, and just once over the three frames.
    EXPECT_EQ(Eval("done"), "1");
}

// A script hands the gradient a list of vertex records and reads the
// colours back from the same records.
TEST_F(UiLuaTest, AGradientTintsAScriptsVertexRecordsInPlace) {
    // The script lists vertices with and without a colour, keeps a reference to the first record
    // to test identity, and leaves IsGradientAlpha at its default for the first call. `rgba` is a
    // global so that the checks below can call it.
    Run(R"(
        local text = Engine.Instantiate(CAssetManager.GetAsset("UI/Text.prefab", "Prefab"))
        local g = text:Find("Title"):GetComponent("GradientColor")
        g.Direction = GradientColor.DIRECTION.Vertical
        g.ColorTop = Color.New(1, 0, 0, 1)
        g.ColorBottom = Color.New(0, 0, 1, 0.5)
        verts = {{position = Vector3.New(0, 0, 0), color = Color.New(1, 1, 1, 1), uv0 = Vector2.New(0.25, 0)},
                 {position = Vector3.New(0, 10, 0)},
                 {position = Vector3.New(0, 5, 0), color = Color.New(0, 1, 0, 1)}}
        local first = verts[1]
        g:ModifyVertices(verts)
        same = rawequal(first, verts[1])
        function rgba(c) return string.format("%.2f %.2f %.2f %.2f", c.r, c.g, c.b, c.a) end
        g.IsGradientAlpha = false
        local kept = {{position = Vector3.New(0, 0, 0), color = Color.New(1, 1, 1, 0.2)}}
        g:ModifyVertices(kept)
        keptAlpha = string.format("%.2f", kept[1].color.a)
        bad = select(2, pcall(g.ModifyVertices, g, {{color = Color.New(1, 1, 1, 1)}}))
        empty = {}
        g:ModifyVertices(empty)
    )");
    // The lowest vertex, y = 0, takes ColorBottom whole, including its alpha of 0.5.
    EXPECT_EQ(Eval("rgba(verts[1].color)"), "0.00 0.00 1.00 0.50");
    // This record came without a colour, so the call has to add the field; at y = 10 it takes
    // ColorTop.
    EXPECT_EQ(Eval("rgba(verts[2].color)"), "1.00 0.00 0.00 1.00");
    // At y = 5, halfway up, each component is the mean of the two ends: red 0.5, blue 0.5, alpha
    // (1 + 0.5) / 2 = 0.75. The vertex's own green is gone.
    EXPECT_EQ(Eval("rgba(verts[3].color)"), "0.50 0.00 0.50 0.75");
    EXPECT_EQ(Eval("same and verts[1].uv0.x == 0.25"), "true") << "the records themselves, other fields kept";
    // With IsGradientAlpha off, the vertex keeps its own alpha of 0.2 and only the colour is taken
    // from the gradient.
    EXPECT_EQ(Eval("keptAlpha"), "0.20");
    // The record in this call has no position, which the gradient can't do without, so the error
    // must name the function.
    EXPECT_NE(Eval("bad").find("GradientColor.ModifyVertices"), std::string::npos) << Eval("bad");
    // An empty list is accepted and stays empty.
    EXPECT_EQ(Eval("#empty"), "0");
    // The stack must be level even after the call that raised an error halfway through reading its
    // records.
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace gs
