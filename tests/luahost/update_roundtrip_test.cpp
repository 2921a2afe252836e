// An update made by gamepack update, applied by CLuaFunction.UnpackUpdateFile
// into the persistent data folder, is what the bundle manager serves after
// ClearAllBundle and SetGameModule.
#include <fstream>

#include "asset_fixture.h"
#include "gamepack/gamepack.h"
#include "luahost/lua_function.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Writes in binary mode, so that line ends reach the disk unchanged and the scripts can be
// compared byte for byte.
void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The two versions differ in the game script and, with withExtra, in an added config bundle.
// lua/base is the same in both, which is what lets the test see unchanged files being left out.
void MakeProject(const fs::path& root, const std::string& game, bool withExtra) {
    Put(root / "bundles.json", std::string(R"({"bundles": [
        {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
        {"name": "lua/game", "assets": ["encodelua/lua/**"], "depends": ["lua/base"]})") +
                                   (withExtra ? R"(, {"name": "config", "assets": ["config/*"]})" : "") + "]}");
    Put(root / "assets/encodelua/luabase/luabase.lua", "-- base\n");
    Put(root / "assets/encodelua/lua/Update/LuaGame.lua", game);
    if (withExtra) Put(root / "assets/config/news.txt", "new in v2");
}

class UpdateRoundTrip : public test::AssetFixture {};

TEST_F(UpdateRoundTrip, TheManagerServesTheUnpackedFiles) {
    const fs::path v1 = dir.path() / "v1", v2 = dir.path() / "v2";
    MakeProject(v1, "return 'v1'\n", false);
    MakeProject(v2, "return 'v2'\n", true);
    gamepack::Build(v1, package());
    gamepack::Build(v2, dir.path() / "out2");
    const fs::path pkg = dir.path() / "download/update.pkg";
    gamepack::UpdateSummary s = gamepack::Update(package(), dir.path() / "out2", pkg);
    // lua/base is missing because its content did not change. The list holds the changed and new
    // bundles and the two index files.
    EXPECT_EQ(s.files, (std::vector<std::string>{"AssetRelateData.txt", "StreamingAssets", "config", "lua/game"}));

    ASSERT_TRUE(Boot());
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/LuaGame").value_or(""), "return 'v1'\n");
    // The asset is new in v2, so it must not be found before the update.
    EXPECT_EQ(CAssetManager::GetAsset("config/news.txt"), nullptr);

    CLuaFunction::UnpackUpdateFile(pkg.string(), persistent().string());
    // Bundles already loaded would go on serving v1, so they are dropped after unpacking and
    // before the second Boot.
    CAssetManager::ClearAllBundle();
    ASSERT_TRUE(Boot());
    EXPECT_EQ(CAssetManager::GetLuaScript("Update/LuaGame").value_or(""), "return 'v2'\n");
    auto* news = dynamic_cast<TextAsset*>(CAssetManager::GetAsset("config/news.txt"));
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->GetText(), "new in v2");
    // A bundle that was not in the update still comes from the package folder, next to updated
    // ones from the persistent folder.
    EXPECT_EQ(CAssetManager::GetAssetBundleByName("lua/base")->strAssetPath, package().string() + "/lua/base");
}

}  // namespace
}  // namespace gs
