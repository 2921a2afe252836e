/*
 * Checks how a Lua script name becomes an asset path and an asset name, and how the script text is
 * read out of bundles. The fixture writes two small bundles to disk and boots the asset manager on
 * them, so the reads go through real files. The tests share the manager's static records: they
 * look up a bundle's record by name to see whether a read left the bundle open and which assets it
 * left loaded.
 */
#include "asset_fixture.h"

namespace gs {
namespace {

// The path is lowercased while the name keeps its case. A trailing ".lua" is dropped before
// ".lua.bytes" is added, but the name drops it in lower case only: "ui/Message.LUA" ends in
// "message.lua.bytes" as a path and in "Message.LUA.lua.bytes" as a name.
TEST(LuaScriptPaths, WorkedExamples) {
    struct Case {
        const char* input;
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"Update/LuaGame", "assets/encodelua/lua/update/luagame.lua.bytes", "LuaGame.lua.bytes"},
        {"luabase.lua", "assets/encodelua/luabase/luabase.lua.bytes", "luabase.lua.bytes"},
        {"update/x", "assets/encodelua/luabase/update/x.lua.bytes", "x.lua.bytes"},
        {"/x", "assets/encodelua/luabase//x.lua.bytes", "/x.lua.bytes"},
        {"Game/Battle/Unit", "assets/encodelua/lua/game/battle/unit.lua.bytes", "Unit.lua.bytes"},
        {"net/message_ids", "assets/encodelua/lua/net/message_ids.lua.bytes", "message_ids.lua.bytes"},
        {"ui/Message.LUA", "assets/encodelua/luabase/ui/message.lua.bytes", "Message.LUA.lua.bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(CAssetManager::ScriptAssetPath(c.input), c.path);
        EXPECT_EQ(CAssetManager::ScriptAssetName(c.input), c.name);
    }
}

class LuaScriptTest : public test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        // The bundles must be on disk before Boot runs. If Boot fails, the fatal assertion in
        // SetUp keeps the test body from running.
        test::WriteBundleFolder(
            package(),
            {{"lua/game",
              {{"assets/encodelua/lua/update/luagame.lua.bytes", "return 'game'"},
               {"assets/encodelua/lua/update/other.lua.bytes", "return 'other'"}},
              {}},
             {"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", "-- base"}}, {}}});
        ASSERT_TRUE(Boot());
    }
};

TEST_F(LuaScriptTest, ReadsScriptsAndKeepsTheirBundleOpen) {
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/LuaGame"), "return 'game'");
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/LuaGame.lua"), "return 'game'");
    EXPECT_EQ(CAssetManager::GetLuaScript("luabase.lua"), "-- base");
    AssetBundleData* record = CAssetManager::GetAssetBundleByName("lua/game");
    ASSERT_TRUE(record->assetBundle);
    EXPECT_TRUE(record->listUseBundleName.empty());  // scripts are not reference-counted
    EXPECT_EQ(record->assetBundle->GetLoadedAssetCount(), 0u);  // released at once
}

// A script's TextAsset that the game loaded itself (GetAsset) is read by the
// script reader and left alone: its holder keeps a live object.
TEST_F(LuaScriptTest, ReadingAScriptLeavesAGameLoadedTextAssetAlive) {
    Handle<Object> held(CAssetManager::GetAsset("EncodeLua/Lua/Update/LuaGame.lua.bytes", AssetType::TextAsset));
    ASSERT_FALSE(held.IsNull());
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/LuaGame"), "return 'game'");
    ASSERT_FALSE(held.IsNull());
    EXPECT_EQ(static_cast<TextAsset*>(held.Get())->GetText(), "return 'game'");
    EXPECT_EQ(CAssetManager::LuaScriptMissReason("Update/LuaGame"), "");
    ASSERT_FALSE(held.IsNull());
    AssetBundleData* record = CAssetManager::GetAssetBundleByName("lua/game");
    // One asset remains loaded, against none in the test above: the script reader releases what it
    // loaded itself, not what a holder got through GetAsset.
    EXPECT_EQ(record->assetBundle->GetLoadedAssetCount(), 1u);
    EXPECT_EQ(record->assetBundle->LoadAsset<TextAsset>("luagame.lua.bytes"), held.Get());
}

TEST_F(LuaScriptTest, ReopensABundleClosedEarlier) {
    ASSERT_TRUE(CAssetManager::GetLuaScript("Update/LuaGame"));
    AssetBundleData* record = CAssetManager::GetAssetBundleByName("lua/game");
    // Closes the bundle without telling the manager, whose record then holds a handle that tests
    // false.
    record->assetBundle->Unload(true);
    EXPECT_FALSE(record->assetBundle);
    // Asks for a different script of the same bundle, so the text cannot come from the earlier
    // read and the file has to be opened again.
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/Other"), "return 'other'");
    EXPECT_TRUE(record->assetBundle);
}

TEST_F(LuaScriptTest, MissesAreNullWithoutOpeningBundles) {
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/Missing"), std::nullopt);
    EXPECT_EQ(CAssetManager::GetLuaScript("nothing/here"), std::nullopt);
    // Has to come before the ghost case below, which names a bundle that does exist.
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
    // In the relation data, but the bundle file is gone.
    CAssetManager::dictAbName["assets/encodelua/lua/update/gone.lua.bytes"] = "lua/gone";
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/Gone"), std::nullopt);
    // Listed for a bundle that does not hold it.
    CAssetManager::dictAbName["assets/encodelua/lua/update/ghost.lua.bytes"] = "lua/game";
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/Ghost"), std::nullopt);
}

}  // namespace
}  // namespace gs
