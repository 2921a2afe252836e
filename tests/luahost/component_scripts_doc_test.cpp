// The complete example of docs/component-scripts.md, packed and run as the
// docs show it: the prefab and the module come from the page itself.
#include <regex>

#include "lua_fixture.h"
#include "luahost/luahost.h"

namespace gs {
namespace {

// The first fenced block of the language in the page.
std::string FirstBlock(const std::string& page, const std::string& language) {
    const std::string open = "```" + language + "\n";
    const size_t from = page.find(open);
    if (from == std::string::npos) return {};
    const size_t start = from + open.size();
    return page.substr(start, page.find("```", start) - start);
}

class ComponentScriptDocsTest : public test::LuaFixture {};

TEST_F(ComponentScriptDocsTest, TheShopPanelExampleBindsAndRunsInOrder) {
    RegisterLuaHostComponents();
    const std::string page = test::ReadSource("docs/component-scripts.md");
    const std::string prefab = FirstBlock(page, "json"), module = FirstBlock(page, "lua");
    ASSERT_FALSE(prefab.empty());
    ASSERT_FALSE(module.empty());
    test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
    test::BundleSpec game{"lua/game", {{"assets/encodelua/lua/game/shoppanel.lua.bytes", module}}, {}};
    test::BundleSpec ui{"ui/shop",
                        {},
                        {},
                        {test::AssetSpec{"assets/ui/shop/shoppanel.prefab", bundle_format::EntryType::Prefab,
                                         std::vector<uint8_t>(prefab.begin(), prefab.end()), {}}}};
    test::WriteBundleFolder(package(), {base, game, ui});
    ASSERT_TRUE(Boot());
    Run("handlers = UpdateBeat:Count()");
    // The script of the page.
    Run("panel = Engine.Instantiate(CAssetManager.GetAsset('ui/shop/shoppanel.prefab', 'Prefab'))");
    EXPECT_TRUE(Logged("ShopPanel awake: Title costs 120 gold, 2 items, first discount 0.10")) << testing::PrintToString(logs);
    for (int i = 0; i < 3; ++i) Tick(0.02);
    Run("panel:GetComponent('CLuaTableBehaviour'):CallFunc('Buy', 'sword')");
    // Start ran on the first frame and added the handler: three updates.
    EXPECT_TRUE(Logged("ShopPanel buys sword after 3 frames")) << testing::PrintToString(logs);
    EXPECT_EQ(Eval("UpdateBeat:Count() - handlers"), "1");
    Run("Engine.Object.Destroy(panel)");
    Tick(0.02);
    EXPECT_EQ(Eval("UpdateBeat:Count() - handlers"), "0");  // Destroy let go
    for (const std::string& l : logs) EXPECT_EQ(l.rfind("Error", 0), std::string::npos) << l;
}

}  // namespace
}  // namespace gs
