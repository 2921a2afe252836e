// An update unpacked while the game runs: the bundles it replaces are open
// (memory-mapped) and in use. They keep serving their old bytes (a later
// require, a font drawing glyphs it has not drawn yet) until the game
// switches with ClearAllBundle + SetGameModule, which serves the new ones.
#include "gamepack/gamepack.h"
#include "lua_fixture.h"
#include "luahost/lua_function.h"
#include "platform/ui/text/text_generator.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> LiveFontBytes() {
    std::ifstream in(GS_CJK_FONT, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A version of the game: its modules, and a font bundle whose font sits
// behind `padding` bytes of another asset.
std::vector<test::BundleSpec> Version(const std::string& v, size_t moduleSize, size_t padding) {
    auto module = [&](const std::string& name) {
        std::string text = "return '" + v + " " + name + " ";
        text.append(moduleSize, v[1]);
        return text + "'\n";
    };
    test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
    test::BundleSpec game{"lua/game",
                          {{CAssetManager::ScriptAssetPath("Update/LuaGame"), module("game")},
                           {CAssetManager::ScriptAssetPath("Update/Other"), module("other")}},
                          {"lua/base"}};
    test::BundleSpec fonts{"fonts", {}, {}};
    if (padding) fonts.texts.push_back({"assets/fonts/a-padding.txt", std::string(padding, 'p')});
    fonts.assets.push_back({"assets/fonts/body.ttc", bundle_format::EntryType::Font, LiveFontBytes(), {}});
    return {base, game, fonts};
}

class UpdateWhileRunning : public test::LuaFixture {
protected:
    // Lays out `text` with the font; returns how many quads have glyph pixels.
    size_t Draw(const Font* font, const std::string& text) {
        text::TextGenerationSettings s;
        s.font = font;
        s.fontSize = 31;
        s.width = 4000;
        s.height = 400;
        text::TextGenerator gen;
        text::TextLayout layout;
        gen.Populate(text, s, layout);
        size_t drawn = 0;
        for (size_t i = 0; i + 3 < layout.vertices.size(); i += 4)
            if (layout.vertices[i].u != 0 || layout.vertices[i + 2].u != 0) ++drawn;
        return drawn;
    }
};

TEST_F(UpdateWhileRunning, OpenBundlesKeepTheirOldBytesUntilTheGameSwitches) {
    const fs::path v2 = dir.path() / "v2";
    // v1 is what the package holds; v2 has larger modules and a smaller
    // font bundle (the font moved to the front of its file).
    test::WriteBundleFolder(package(), Version("v1", 20000, 3 << 20));
    // An earlier update brought v1 to the data folder: the files the next
    // update replaces are the ones the game has open.
    test::WriteBundleFolder(persistent(), Version("v1", 20000, 3 << 20));
    test::WriteBundleFolder(v2, Version("v2", 90000, 0));
    const fs::path pkg = dir.path() / "download/update.pkg";
    gamepack::Update(package(), v2, pkg);
    ASSERT_TRUE(Boot());
    ASSERT_EQ(CAssetManager::GetAssetBundleByName("fonts")->strAssetPath, (persistent() / "fonts").string());

    Run("game = require('Update/LuaGame')");
    EXPECT_EQ(Eval("game:sub(1, 7)"), "v1 game");
    auto* font = dynamic_cast<Font*>(CAssetManager::GetAsset("fonts/body.ttc", AssetType::Font));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Draw(font, "AB"), 2u);

    CLuaFunction::UnpackUpdateFile(pkg.string(), persistent().string());
    EXPECT_TRUE(fs::exists(persistent() / "lua/game"));

    // Still the running version: the module read now, and glyphs drawn for
    // the first time from the open font.
    Run("other = require('Update/Other')");
    EXPECT_EQ(Eval("type(other)"), "string");
    EXPECT_EQ(Eval("other:sub(1, 8)"), "v1 other");
    EXPECT_EQ(Eval("#other"), "20009");
    const std::string cjk = "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xbd\x93\xe6\xb8\xb2\xe6\x9f\x93\xe6\xb5\x8b\xe8\xaf\x95"
                            "\xe9\xbe\x99\xe9\xb8\x9f\xe9\xb1\xbc\xe9\xb9\xbf\xe9\xbc\xa0";
    EXPECT_EQ(Draw(font, cjk), 13u);

    // The switch: the next SetGameModule serves the update.
    CAssetManager::ClearAllBundle();
    ASSERT_TRUE(Boot());
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/Other").value_or("").substr(8, 8), "v2 other");
    auto* newFont = dynamic_cast<Font*>(CAssetManager::GetAsset("fonts/body.ttc", AssetType::Font));
    ASSERT_NE(newFont, nullptr);
    EXPECT_EQ(Draw(newFont, cjk + "AB"), 15u);
}

}  // namespace
}  // namespace gs
