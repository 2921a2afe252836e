// gamepack build and list over small projects made in the test.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "bundle_fixtures.h"
#include "gamepack/gamepack.h"
#include "platform/bundle/bundle.h"
#include "platform/core/dispatcher.h"

namespace gs::gamepack {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Some names and patterns have capitals, while the build writes bundle names and asset paths in
// lower case. ui/login declares just lua/game; its dependency on ui/common comes from the sprites
// its prefab references.
const char* kBundles = R"({"bundles": [
  {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
  {"name": "lua/game", "assets": ["encodelua/lua/**"], "depends": ["lua/base"]},
  {"name": "UI/Common", "assets": ["UI/Common/*", "UI/Atlas/*"]},
  {"name": "ui/login", "assets": ["UI/Login/**"], "depends": ["lua/game"]},
  {"name": "misc", "assets": ["Config/settings.txt", "Sound/*.wav"]},
  {"name": "scenes/main", "assets": ["Scenes/*.scene.json"]}
]})";

// One line for each bundle that holds assets, in the order of bundles.json: stored names joined by
// commas, a bar, the bundle. There is no line feed at the end. Stored names are in lower case and
// change their endings: LuaGame.lua becomes luagame.lua.bytes, LoginPanel.prefab.json becomes
// loginpanel.prefab, Main.scene.json becomes main.scene. Commas, bars and line breaks separate the
// fields, so the error cases below refuse them in asset names.
const char* kRelation =
    "assets/encodelua/luabase/luabase.lua.bytes|lua/base\n"
    "assets/encodelua/lua/game/battle.lua.bytes,assets/encodelua/lua/update/luagame.lua.bytes|lua/game\n"
    "assets/ui/atlas/common.png,assets/ui/common/icon.png|ui/common\n"
    "assets/ui/login/loginpanel.prefab|ui/login\n"
    "assets/config/settings.txt,assets/sound/click.wav|misc\n"
    "assets/scenes/main.scene|scenes/main";

void Put(const fs::path& root, const std::string& rel, const std::vector<uint8_t>& bytes) {
    test::WriteFile(root / rel, bytes);
}
void Put(const fs::path& root, const std::string& rel, const std::string& text) { Put(root, rel, Bytes(text)); }

// A prefab whose images reference the project's sprites; `badgeSprite` is
// the atlas sprite of the second image.
std::string LoginPanel(const std::string& badgeSprite = "icon_02") {
    // The first reference is written in the project's case and the second in lower case, and both
    // have to resolve. badgeSprite is pasted in unescaped, so it must be a plain name without
    // quotes or backslashes.
    return R"({"root": {"name": "LoginPanel", "children": [
              {"name": "Icon", "components": [{"type": "SpriteRenderer",
                "fields": {"sprite": {"$asset": "UI/Common/Icon.png"}}}]},
              {"name": "Badge", "components": [{"type": "SpriteRenderer",
                "fields": {"sprite": {"$asset": "ui/atlas/common.png", "sprite": ")" +
           badgeSprite + R"("}}}]}]}})";
}

// Writes the sample project into `root`.
void MakeProject(const fs::path& root) {
    Put(root, "bundles.json", kBundles);
    Put(root, "assets/encodelua/lua/Update/LuaGame.lua", "return { start = true }\n");
    Put(root, "assets/encodelua/lua/Game/Battle.lua", "return {}\n");
    Put(root, "assets/encodelua/luabase/luabase.lua", "-- base\n");
    Put(root, "assets/UI/Common/Icon.png", test::MakePng(16, 8));
    Put(root, "assets/UI/Atlas/Common.png", test::MakePng(8, 8));
    // Sheet rectangles count y from the top edge of the 8x8 image. icon_02 alone sets a pivot; the
    // other two are left to the default.
    Put(root, "assets/UI/Atlas/Common.png.sheet.json",
        R"({"sprites": [{"name": "icon_01", "x": 0, "y": 0, "w": 4, "h": 4},
                        {"name": "icon_02", "x": 4, "y": 0, "w": 4, "h": 4, "pivot": [0, 1]},
                        {"name": "bar", "x": 0, "y": 6, "w": 8, "h": 2}]})");
    Put(root, "assets/UI/Login/LoginPanel.prefab.json", LoginPanel());
    Put(root, "assets/Config/settings.txt", "volume=3\n");
    Put(root, "assets/Sound/click.wav",
        test::EncodeAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, test::ToneSamples(1, 220)));
    Put(root, "assets/Scenes/Main.scene.json", R"({"nodes": [{"name": "Root"}]})");
    // No pattern of kBundles matches this file or the next, so neither may appear in the output or
    // its counts.
    Put(root, "assets/.hidden/secret.txt", "not packed");
    Put(root, "assets/Unbundled/readme.txt", "in no bundle");
}

// Maps paths relative to the folder to file contents, so two builds can be compared byte for byte
// with ==. A missing folder gives an empty map, and folders without files leave no trace. Keys
// come out in byte order, capitals before small letters.
std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).generic_string()] = test::ReadFile(e.path());
    return files;
}

std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Each test gets a fresh sample project and an output path that does not exist yet. Build writes
// to out, and the tests then read the result either as raw files through Snapshot or as loaded
// assets through Bundle.
class GamepackTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir / "project";
        out = dir / "out";
        MakeProject(project);
    }
    // The tests keep no owner for the bundles they open, so this static call has to end them. It
    // runs while the temporary folder still exists, as dir is destroyed after TearDown.
    void TearDown() override {
        Bundle::Shutdown();
        MainThreadDispatcher::Instance().Drain();
    }
    // Everything in the folder that holds OUT, except the project.
    std::vector<std::string> BesideOut() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().filename() != "project") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempDir dir;
    fs::path project, out;
};

TEST_F(GamepackTest, BuildWritesCatalogueRelationDataAndBundles) {
    std::ostringstream log;
    BuildOptions options;
    options.log = &log;
    BuildSummary summary = Build(project, out, options);
    EXPECT_EQ(summary.bundles, 6u);
    EXPECT_EQ(summary.assets, 9u);
    EXPECT_NE(log.str().find("[1/6] packing lua/base"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("[6/6] packing scenes/main"), std::string::npos) << log.str();

    auto files = Snapshot(out);
    std::vector<std::string> names;
    for (auto& [name, bytes] : files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"AssetRelateData.txt", "StreamingAssets", "lua/base", "lua/game", "misc",
                                               "scenes/main", "ui/common", "ui/login"}));
    EXPECT_EQ(Text(files["AssetRelateData.txt"]), kRelation);
    for (const char* b : {"lua/base", "lua/game", "misc", "scenes/main", "ui/common", "ui/login"})
        EXPECT_EQ(Text(files[b]).substr(0, 4), "GSPF") << b;
    EXPECT_EQ(Text(files["StreamingAssets"]).substr(0, 4), "GSBN");
    EXPECT_EQ(BesideOut(), (std::vector<std::string>{"out"}));  // no temporary folder left
}

TEST_F(GamepackTest, BuiltBundlesOpenAndHoldTheAssets) {
    Build(project, out);
    Bundle* game = Bundle::LoadFromFile((out / "lua/game").string(), 8);
    EXPECT_EQ(game->GetName(), "lua/game");
    // Assets are found by bare file name as well as by the full stored path, as the lookup of
    // battle.lua.bytes below shows; the letter case of the bare name need not match the stored
    // one.
    auto* script = game->LoadAsset<TextAsset>("LuaGame.lua.bytes");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetText(), "return { start = true }\n");
    EXPECT_EQ(script->GetName(), "LuaGame.lua");
    EXPECT_NE(game->LoadAsset("assets/encodelua/lua/game/battle.lua.bytes", AssetType::TextAsset), nullptr);
    // Each asset records the file it was packed from, in the project's own case.
    EXPECT_EQ(game->SourcePathOf("LuaGame.lua.bytes"), "assets/encodelua/lua/Update/LuaGame.lua");
    EXPECT_EQ(game->SourcePathOf("assets/encodelua/lua/game/battle.lua.bytes"), "assets/encodelua/lua/Game/Battle.lua");
    EXPECT_EQ(game->SourcePathOf("missing.lua.bytes"), "");

    Bundle* ui = Bundle::LoadFromFile((out / "ui/common").string(), 8);
    auto* icon = ui->LoadAsset<Sprite>("assets/ui/common/icon.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetName(), "Icon");
    // An image without a sheet gives one sprite that covers the whole picture.
    EXPECT_EQ(icon->GetRect(), (SpriteRect{0, 0, 16, 8}));
    auto sprites = ui->LoadAssetWithSubAssets("Common.png", AssetType::Sprite);
    // Sub-assets come in sheet order, which the three casts below rely on. The assert must stay
    // fatal, since those lines index the vector.
    ASSERT_EQ(sprites.size(), 3u);
    auto* s1 = static_cast<Sprite*>(sprites[0]);
    auto* s2 = static_cast<Sprite*>(sprites[1]);
    auto* bar = static_cast<Sprite*>(sprites[2]);
    EXPECT_EQ(s1->GetName(), "icon_01");
    // The image is 8 high, so y is 8 - 0 - 4 = 4.
    EXPECT_EQ(s1->GetRect(), (SpriteRect{0, 4, 4, 4}));  // y from the top in the sheet, from the bottom here
    EXPECT_EQ(s2->GetRect(), (SpriteRect{4, 4, 4, 4}));
    EXPECT_EQ(s2->GetPivotX(), 0.0f);
    // The pivot is not turned over like y: 1 in the sheet stays 1. An entry without one gets 0.5.
    EXPECT_EQ(s2->GetPivotY(), 1.0f);
    EXPECT_EQ(s1->GetPivotX(), 0.5f);
    // With y 6 and h 2 in the sheet, y is 8 - 6 - 2 = 0, the bottom rows. The upper edge is then
    // at 2 / 8 = 0.25 of the image height, checked next.
    EXPECT_EQ(bar->GetRect(), (SpriteRect{0, 0, 8, 2}));
    EXPECT_FLOAT_EQ(bar->VMax(), 0.25f);
    for (const std::string& n : ui->GetAllAssetNames()) EXPECT_EQ(n.find(".sheet"), std::string::npos) << n;

    Bundle* login = Bundle::LoadFromFile((out / "ui/login").string(), 8);
    auto* prefab = login->LoadAsset<PrefabAsset>("LoginPanel.prefab");
    ASSERT_NE(prefab, nullptr);
    EXPECT_EQ(prefab->GetName(), "LoginPanel");
    EXPECT_EQ(login->SourcePathOf("LoginPanel.prefab"), "assets/UI/Login/LoginPanel.prefab.json");
    EXPECT_EQ(prefab->GetDocument()["root"]["children"][1]["components"][0]["fields"]["sprite"]["sprite"], "icon_02");

    Bundle* misc = Bundle::LoadFromFile((out / "misc").string(), 8);
    EXPECT_NE(misc->LoadAsset<AudioClip>("click.wav"), nullptr);
    EXPECT_EQ(misc->LoadAsset<TextAsset>("settings.txt")->GetText(), "volume=3\n");

    Bundle* scenes = Bundle::LoadFromFile((out / "scenes/main").string(), 8);
    EXPECT_TRUE(scenes->IsStreamedSceneAssetBundle());
    EXPECT_FALSE(misc->IsStreamedSceneAssetBundle());
    EXPECT_NE(scenes->LoadAsset<SceneAsset>("main.scene"), nullptr);
}

TEST_F(GamepackTest, FontsArePackedAsFontAssets) {
    Put(project, "assets/Fonts/Body.ttc", test::ReadFile(GS_CJK_FONT));
    // Replaces the list, so this build packs the font bundle and nothing else of the sample
    // project.
    Put(project, "bundles.json", R"({"bundles": [{"name": "fonts", "assets": ["Fonts/*"]}]})");
    Build(project, out);
    Bundle* fonts = Bundle::LoadFromFile((out / "fonts").string(), 8);
    auto* font = fonts->LoadAsset<Font>("assets/fonts/body.ttc");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetName(), "Body");
    EXPECT_EQ(font->GetFamilyName(), "WenQuanYi Micro Hei");
    EXPECT_EQ(fonts->LoadAsset("body.ttc", AssetType::TextAsset), nullptr);  // a font, not bytes

    std::ostringstream listing;
    List(out / "fonts", listing);
    EXPECT_NE(listing.str().find("assets/fonts/body.ttc  Font  "), std::string::npos) << listing.str();
    EXPECT_NE(listing.str().find("WenQuanYi Micro Hei"), std::string::npos) << listing.str();
}

// Shader files: GLSL ES source under a shader name, loaded as Shader assets
// that the renderer finds by that name while they are loaded; bad files
// stop the build naming the file.
TEST_F(GamepackTest, ShadersArePackedAsShaderAssetsAndBadOnesStopTheBuild) {
    const std::string source = "#version 300 es\nprecision mediump float;\nout vec4 o_color;\n"
                               "void main() { o_color = vec4(1.0); }\n";
    // The first line names the shader and is taken off on the way: fragmentSource must equal
    // source, which starts with #version as GLSL ES requires.
    Put(project, "assets/Shaders/Wall.shader", "shader \"Custom/WallFade\"\n" + source);
    Put(project, "bundles.json", R"({"bundles": [{"name": "shaders", "assets": ["Shaders/*"]}]})");
    Build(project, out);
    Bundle* shaders = Bundle::LoadFromFile((out / "shaders").string(), 8);
    ASSERT_NE(shaders, nullptr);
    EXPECT_EQ(ShaderAsset::FindLoaded("Custom/WallFade"), nullptr) << "not before it is loaded";
    auto* shader = shaders->LoadAsset<ShaderAsset>("assets/shaders/wall.shader");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetName(), "Wall");
    EXPECT_EQ(shader->shaderName(), "Custom/WallFade");
    EXPECT_EQ(shader->fragmentSource(), source);
    EXPECT_EQ(ShaderAsset::FindLoaded("Custom/WallFade"), shader);
    EXPECT_EQ(shaders->LoadAsset("wall.shader", AssetType::TextAsset), nullptr);  // a shader, not text
    shaders->Unload(true);
    EXPECT_EQ(ShaderAsset::FindLoaded("Custom/WallFade"), nullptr) << "gone with its bundle";

    // The last entry passes its length, since a plain C string would end at the zero byte: 14
    // characters of name line, 16 of version line and the zero make 31.
    const std::string bad[] = {
        source,                                            // no name line
        "shader \"\"\n" + source,                           // empty name
        "shader \"A\"B\"\n" + source,                        // a quote in the name
        "shader \"Wall\"\n#version 100\nvoid main() {}\n",  // another language version
        std::string("shader \"Wall\"\n#version 300 es\n\0", 31),
    };
    for (const std::string& text : bad) {
        Put(project, "assets/Shaders/Wall.shader", text);
        try {
            Build(project, dir / "bad-out");
            // ADD_FAILURE goes on with the next text, where FAIL would leave the test at the first
            // one that builds.
            ADD_FAILURE() << "built: " << text;
        } catch (const GamepackError& e) {
            EXPECT_NE(std::string(e.what()).find("Wall.shader"), std::string::npos) << e.what();
        }
    }
}

// Protocol-buffer descriptor sets are binary: packed as they are, for pb.load.
TEST_F(GamepackTest, DescriptorSetsArePackedByteForByteAsBytesAssets) {
    const fs::path p = dir / "protos";
    Put(p, "bundles.json", R"({"bundles": [{"name": "proto", "assets": ["Proto/*.pb"]}]})");
    // The bytes include zeros and values that are not valid UTF-8, so a copy that stops at a zero
    // or converts text would come out different.
    const std::vector<uint8_t> set = {0x0a, 0x00, 0xff, 0x00, 0x12, 0x80};
    Put(p, "assets/Proto/Game.pb", set);
    Build(p, dir / "protos-out");
    Bundle* bundle = Bundle::LoadFromFile((dir / "protos-out/proto").string(), 8);
    ASSERT_NE(bundle, nullptr);
    auto* asset = bundle->LoadAsset<TextAsset>("assets/proto/game.pb");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetName(), "Game");
    EXPECT_EQ(asset->GetText(), Text(set));
}

TEST_F(GamepackTest, CatalogueHoldsDeclaredAndReferenceDependencies) {
    Build(project, out);
    Bundle* catalogue = Bundle::LoadFromFile((out / "StreamingAssets").string(), 0);
    EXPECT_EQ(catalogue->GetAllAssetNames(), (std::vector<std::string>{"AssetBundleManifest"}));
    auto* m = catalogue->LoadAsset<BundleManifest>("AssetBundleManifest");
    ASSERT_NE(m, nullptr);
    // Bundles keep the order of bundles.json and are not sorted: ui/login stands before misc.
    EXPECT_EQ(m->GetAllAssetBundles(),
              (std::vector<std::string>{"lua/base", "lua/game", "ui/common", "ui/login", "misc", "scenes/main"}));
    // lua/game is declared in bundles.json; ui/common is added because the prefab references its
    // sprites. The next check follows lua/game on to lua/base.
    EXPECT_EQ(m->GetDirectDependencies("ui/login"), (std::vector<std::string>{"lua/game", "ui/common"}));
    EXPECT_EQ(m->GetAllDependencies("ui/login"), (std::vector<std::string>{"lua/base", "lua/game", "ui/common"}));
    EXPECT_EQ(m->GetDirectDependencies("lua/game"), (std::vector<std::string>{"lua/base"}));
    EXPECT_TRUE(m->GetAllDependencies("misc").empty());
}

TEST_F(GamepackTest, BuildsAreReproducibleAndReplaceAnOlderOutput) {
    Build(project, out);
    auto first = Snapshot(out);
    // out is now a folder the build made itself, so it may be replaced whole, and the foreign file
    // has to vanish with the old content.
    Put(out, "stale-file", "from an older build");
    Build(project, out);
    EXPECT_EQ(Snapshot(out), first);
    EXPECT_EQ(BesideOut(), (std::vector<std::string>{"out"}));

    fs::remove(project / "assets/Config/settings.txt");
    // Removes 23 characters: the 19 of the path, two quotes, a comma and a space. A path without
    // wildcards must exist, so leaving it in the list would stop the build instead of dropping the
    // asset.
    Put(project, "bundles.json",
        std::string(kBundles).replace(std::string(kBundles).find("\"Config/settings.txt\", "), 23, ""));
    Build(project, out);
    EXPECT_EQ(Text(test::ReadFile(out / "AssetRelateData.txt")).find("settings"), std::string::npos);
}

// One way to break the sample project. damage edits a fresh project on disk, and Build must then
// throw a GamepackError whose text contains message; a fragment is enough, so temporary paths need
// not be known.
struct ErrorCase {
    const char* name;
    std::function<void(const fs::path& project)> damage;
    const char* message;  // a part of the error message
};

void SetBundles(const fs::path& p, const std::string& json) { Put(p, "bundles.json", json); }

const ErrorCase kErrorCases[] = {
    {"missing file",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/nothere.txt"]}]})"); },
     "nothere.txt: missing"},
    {"two bundles match one file",
     [](const fs::path& p) {
         SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*"]}, {"name": "b", "assets": ["**/*.txt"]}]})");
     },
     "settings.txt: matched by bundle \"a\" and by bundle \"b\""},
    {"same file name twice in a bundle",
     [](const fs::path& p) {
         // The full paths differ, but LoadAsset also takes a bare file name, which would then fit
         // two assets.
         Put(p, "assets/Other/settings.txt", "x");
         SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*", "Other/*"]}]})");
     },
     "have the same file name"},
    {"dependency cycle",
     [](const fs::path& p) {
         // c holds no assets and still counts as a link of the chain.
         SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*"], "depends": ["b"]},
                                        {"name": "b", "assets": ["Sound/*"], "depends": ["c"]},
                                        {"name": "c", "assets": [], "depends": ["a"]}]})");
     },
     "dependency cycle: a -> b -> c -> a"},
    {"cycle through a reference",
     [](const fs::path& p) {
         // ui/login declares nothing: its way back to ui/common comes from the prefab's sprites,
         // so the search for cycles has to cover both kinds of dependency.
         SetBundles(p, R"({"bundles": [{"name": "ui/common", "assets": ["UI/Common/*", "UI/Atlas/*"], "depends": ["ui/login"]},
                                        {"name": "ui/login", "assets": ["UI/Login/**"]}]})");
     },
     "dependency cycle: ui/common -> ui/login -> ui/common"},
    {"depends on itself",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*"], "depends": ["A"]}]})"); },
     "dependency cycle: a -> a"},
    {"unknown dependency",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*"], "depends": ["ghost"]}]})"); },
     "depends on unknown bundle \"ghost\""},
    {"reference to an asset in no bundle",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "ui/login", "assets": ["UI/Login/**"]}]})"); },
     "references \"UI/Common/Icon.png\", which is in no bundle"},
    {"reference to a missing sprite",
     [](const fs::path& p) {
         Put(p, "assets/UI/Login/LoginPanel.prefab.json", LoginPanel("icon_99"));
     },
     "sprite \"icon_99\""},
    {"unreadable file (broken link)",
     [](const fs::path& p) {
         // The name is still there in the folder, so the build finds the file and fails on reading
         // it, not with "missing".
         fs::remove(p / "assets/Config/settings.txt");
         fs::create_symlink(p / "assets/Config/gone.txt", p / "assets/Config/settings.txt");
     },
     "settings.txt: cannot read"},
    {"missing bundles.json", [](const fs::path& p) { fs::remove(p / "bundles.json"); }, "bundles.json: missing"},
    {"bundles.json is not JSON", [](const fs::path& p) { SetBundles(p, "{\"bundles\": ["); }, "bundles.json: invalid JSON"},
    {"bundles.json has another form", [](const fs::path& p) { SetBundles(p, R"({"bundle": []})"); }, "expected {\"bundles\""},
    {"bundle listed twice",
     [](const fs::path& p) {
         // Names that differ only in case are one bundle, as they would become the same lower-case
         // output path.
         SetBundles(p, R"({"bundles": [{"name": "a", "assets": []}, {"name": "A", "assets": []}]})");
     },
     "bundle \"a\" is listed twice"},
    {"bundle name leaves the folder",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "../evil", "assets": ["Config/*"]}]})"); },
     "contains \".\" or \"..\""},
    {"absolute bundle name",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "/etc/evil", "assets": ["Config/*"]}]})"); },
     "is not a relative path"},
    {"reserved bundle name",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "StreamingAssets", "assets": ["Config/*"]}]})"); },
     "is reserved"},
    {"bundle file and folder clash",
     [](const fs::path& p) {
         // The first bundle would be written as the file out/ui, the second needs out/ui as a
         // folder.
         SetBundles(p, R"({"bundles": [{"name": "ui", "assets": ["Config/*"]}, {"name": "ui/x", "assets": ["Sound/*"]}]})");
     },
     "both a file and the folder"},
    {"pattern leaves assets",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["../bundles.json"]}]})"); },
     "leaves assets/"},
    {"scenes mixed with other assets",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Scenes/*", "Config/*"]}]})"); },
     "scenes and other assets cannot share a bundle"},
    {"damaged image",
     [](const fs::path& p) { Put(p, "assets/UI/Common/Icon.png", "\x89PNG\r\n\x1a\n broken"); },
     "Icon.png: cannot read image"},
    {"sprite outside its image",
     [](const fs::path& p) {
         // Reaches from 6 to 6 + 4 = 10 in an image 8 wide.
         Put(p, "assets/UI/Atlas/Common.png.sheet.json", R"({"sprites": [{"name": "s", "x": 6, "y": 0, "w": 4, "h": 4}]})");
     },
     "does not fit the 8x8 image"},
    {"sprite sheet is not JSON",
     [](const fs::path& p) { Put(p, "assets/UI/Atlas/Common.png.sheet.json", "{"); }, "Common.png.sheet.json: invalid JSON"},
    {"damaged audio", [](const fs::path& p) { Put(p, "assets/Sound/click.wav", "RIFF...."); }, "click.wav: cannot read audio"},
    {"not a font",
     [](const fs::path& p) {
         Put(p, "assets/Fonts/Body.ttf", "volume=3\n");
         SetBundles(p, R"({"bundles": [{"name": "fonts", "assets": ["Fonts/*"]}]})");
     },
     "Body.ttf: not a TrueType or OpenType font"},
    {"damaged font",
     [](const fs::path& p) {
         // OTTO is the OpenType signature, so the file gets past the check that stops the case
         // above and fails when the font is read. The length 18 is 4 + 8 zero bytes + 6; without
         // it the string would end at the first zero.
         Put(p, "assets/Fonts/Body.otf", std::string("OTTO\0\0\0\0\0\0\0\0broken", 18));
         SetBundles(p, R"({"bundles": [{"name": "fonts", "assets": ["Fonts/*"]}]})");
     },
     "Body.otf: cannot read font"},
    {"damaged prefab JSON",
     [](const fs::path& p) { Put(p, "assets/UI/Login/LoginPanel.prefab.json", "{\"a\": "); }, "LoginPanel.prefab.json: invalid JSON"},
    {"asset name with a bar",
     [](const fs::path& p) { Put(p, "assets/UI/Common/a|b.txt", "x"); },
     "a|b.txt: the asset name contains \"|\""},
    {"asset name with a comma",
     [](const fs::path& p) { Put(p, "assets/UI/Common/a,b.txt", "x"); },
     "a,b.txt: the asset name contains \",\""},
    {"folder name with a comma",
     [](const fs::path& p) { Put(p, "assets/UI/Login/x,y/c.txt", "x"); },
     "x,y/c.txt: the asset name contains \",\""},
    {"asset name with a line feed",
     [](const fs::path& p) { Put(p, "assets/UI/Common/a\nb.txt", "x"); },
     "b.txt: the asset name contains a line break"},
    {"asset name with a carriage return",
     [](const fs::path& p) { Put(p, "assets/UI/Common/a\rb.txt", "x"); },
     "b.txt: the asset name contains a line break"},
    {"sprite coordinate that overflows",
     [](const fs::path& p) {
         // The largest signed 64-bit number: x + w does not fit that type, so the check of the
         // rectangle cannot depend on the sum. The message prints the value unchanged.
         Put(p, "assets/UI/Atlas/Common.png.sheet.json",
             R"({"sprites": [{"name": "s", "x": 9223372036854775807, "y": 0, "w": 1, "h": 1}]})");
     },
     "Common.png.sheet.json: sprite \"s\" (9223372036854775807,0 1x1) does not fit the 8x8 image"},
    {"sprite size that overflows",
     [](const fs::path& p) {
         Put(p, "assets/UI/Atlas/Common.png.sheet.json",
             R"({"sprites": [{"name": "s", "x": 0, "y": 4, "w": 1, "h": 9223372036854775807}]})");
     },
     "Common.png.sheet.json: sprite \"s\""},
    {"pivot beyond the float range",
     [](const fs::path& p) {
         // 1e39 fits a double but not a float, whose largest value is about 3.4e38.
         Put(p, "assets/UI/Atlas/Common.png.sheet.json",
             R"({"sprites": [{"name": "s", "x": 0, "y": 0, "w": 1, "h": 1, "pivot": [1e39, 0]}]})");
     },
     "Common.png.sheet.json: sprite \"s\": \"pivot\""},
    {"bundles.json is a folder",
     [](const fs::path& p) {
         // The path exists, so this must give another message than the missing file.
         fs::remove(p / "bundles.json");
         fs::create_directories(p / "bundles.json");
     },
     "bundles.json: is a folder"},
    {"pattern far too long",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": [")" + std::string(200000, '*') + "\"]}]}"); },
     "bundles.json: bundle \"a\": pattern \"****"},
    {"unknown key in a bundle",
     [](const fs::path& p) {
         // A misspelt key is an error, as ignoring it would silently lose the dependency. Bundles
         // are numbered from 1 in the message, so b is bundle 2.
         SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*"]}, {"name": "b", "assets": ["Sound/*"], "dependz": ["a"]}]})");
     },
     "bundles.json: bundle 2 (\"b\"): unknown key \"dependz\" (known: name, assets, depends)"},
    {"unknown top-level key",
     [](const fs::path& p) { SetBundles(p, R"({"bundles": [{"name": "a", "assets": ["Config/*"]}], "bundel": []})"); },
     "bundles.json: unknown key \"bundel\" at the top level (known: bundles)"},
    {"Lua syntax error",
     [](const fs::path& p) { Put(p, "assets/encodelua/lua/Game/Battle.lua", "local t = {}\nreturn t +\n"); },
     "assets/encodelua/lua/Game/Battle.lua:3: unexpected symbol near '<eof>'"},
    {"Lua syntax error in a base script",
     [](const fs::path& p) { Put(p, "assets/encodelua/luabase/luabase.lua", "function f(\n"); },
     "assets/encodelua/luabase/luabase.lua:2:"},
    {"two files stored under one name",
     [](const fs::path& p) { Put(p, "assets/encodelua/lua/Update/LuaGame.lua.bytes", "x"); },
     "would both be stored as assets/encodelua/lua/update/luagame.lua.bytes"},
};

// Joins the project fixture with one ErrorCase as parameter. Both tests below run for every case,
// one without and one with an older output in place.
class GamepackErrors : public GamepackTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(GamepackErrors, StopTheBuildAndLeaveNoOutput) {
    const ErrorCase& c = GetParam();
    c.damage(project);
    try {
        Build(project, out);
        FAIL() << "the build succeeded";
    } catch (const GamepackError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(out));
    // front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(BesideOut().empty()) << BesideOut().front();
}

// The good build has to come before the damage, so that out holds a complete older output to
// compare with. The message is not checked again here.
TEST_P(GamepackErrors, LeaveAnOlderOutputUnchanged) {
    Build(project, out);
    const auto before = Snapshot(out);
    GetParam().damage(project);
    EXPECT_THROW(Build(project, out), GamepackError);
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_EQ(BesideOut(), (std::vector<std::string>{"out"}));
}

// GoogleTest allows just letters, digits and underscores in these names, so "bundles.json is a
// folder" becomes bundles_json_is_a_folder. Two case names must still differ after this, as
// duplicate names are refused.
INSTANTIATE_TEST_SUITE_P(Cases, GamepackErrors, ::testing::ValuesIn(kErrorCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST_F(GamepackTest, FileWithoutReadPermissionStopsTheBuild) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; the broken-link case covers unreadable files";
    fs::permissions(project / "assets/Config/settings.txt", fs::perms::none);
    try {
        Build(project, out);
        FAIL() << "the build succeeded";
    } catch (const GamepackError& e) {
        EXPECT_NE(std::string(e.what()).find("settings.txt: cannot read"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(GamepackTest, RefusesToReplaceAFolderThatIsNoBundleFolder) {
    // Nothing in out marks it as the result of a build, so it must be left as it is.
    Put(out, "my-notes.txt", "precious");
    try {
        Build(project, out);
        FAIL() << "replaced a foreign folder";
    } catch (const GamepackError& e) {
        EXPECT_NE(std::string(e.what()).find("refusing to replace it"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Text(test::ReadFile(out / "my-notes.txt")), "precious");
    // The output may be neither the project, nor a folder that holds it, nor a folder inside its
    // assets: replacing the first two would delete the sources, and the third would put bundles
    // among them.
    EXPECT_THROW(Build(project, project), GamepackError);
    EXPECT_THROW(Build(project, dir.Path()), GamepackError);
    EXPECT_THROW(Build(project, project / "assets" / "out"), GamepackError);
    EXPECT_TRUE(fs::exists(project / "bundles.json"));
    fs::remove_all(out);
    fs::create_directories(out);  // an empty folder may be replaced
    EXPECT_NO_THROW(Build(project, out));
}

TEST_F(GamepackTest, WildcardMatchingNothingWarnsAndEmptyBundleIsKeptOutOfRelationData) {
    SetBundles(project, R"({"bundles": [{"name": "a", "assets": ["Config/*"]}, {"name": "b", "assets": ["Nothing/*"]}]})");
    BuildSummary s = Build(project, out);
    ASSERT_EQ(s.warnings.size(), 2u);
    EXPECT_NE(s.warnings[0].find("matches no file"), std::string::npos);
    EXPECT_NE(s.warnings[1].find("holds no assets"), std::string::npos);
    EXPECT_EQ(Text(test::ReadFile(out / "AssetRelateData.txt")), "assets/config/settings.txt|a");
    // An empty bundle is still written as a file, though no line in the relation data names it.
    EXPECT_TRUE(fs::exists(out / "b"));
}

// Scripts among the game's modules that require can never find are named.
TEST_F(GamepackTest, AGameScriptWithoutAModuleMarkerWarns) {
    Put(project, "assets/encodelua/lua/ui/shopgame.lua", "return 1\n");  // "game": require('ui/shopGame') finds it
    Put(project, "assets/encodelua/lua/ui/shop.lua", "return 1\n");
    Put(project, "assets/encodelua/luabase/helpers.lua", "return 1\n");
    // shop.lua alone draws a warning: helpers.lua lies outside encodelua/lua, and the sample
    // scripts have game in their paths.
    BuildSummary s = Build(project, out);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find("encodelua/lua/ui/shop.lua: require('ui/shop') never finds this script"),
              std::string::npos)
        << s.warnings[0];
}

TEST_F(GamepackTest, CommandLine) {
    auto run = [](std::vector<std::string> args, std::string& out, std::string& err) {
        // argv holds pointers into args, so the program name goes in first: inserting later could
        // move the strings and leave the pointers dangling.
        args.insert(args.begin(), "gamepack");
        std::vector<const char*> argv;
        for (auto& a : args) argv.push_back(a.c_str());
        std::ostringstream o, e;
        int rc = Main(static_cast<int>(argv.size()), argv.data(), o, e);
        out = o.str();
        err = e.str();
        return rc;
    };
    std::string o, e;
    EXPECT_EQ(run({"--help"}, o, e), 0);
    EXPECT_NE(o.find("gamepack build PROJECT OUT"), std::string::npos);
    EXPECT_NE(o.find("gamepack list FILE"), std::string::npos);
    // 2 is for a command line that cannot be run, 1 for a command that was understood but failed,
    // as the junk file and the missing x.txt show at the end.
    EXPECT_EQ(run({}, o, e), 2);
    EXPECT_EQ(run({"frobnicate"}, o, e), 2);
    EXPECT_EQ(run({"build", project.string()}, o, e), 2);

    EXPECT_EQ(run({"build", project.string(), out.string()}, o, e), 0) << e;
    EXPECT_NE(e.find("[4/6] packing ui/login"), std::string::npos) << e;
    // Progress goes to the error stream, so --quiet leaves it empty. This second build also
    // replaces the output of the first.
    EXPECT_EQ(run({"build", "--quiet", project.string(), out.string()}, o, e), 0) << e;
    EXPECT_TRUE(e.empty()) << e;

    EXPECT_EQ(run({"list", (out / "ui/login").string()}, o, e), 0) << e;
    EXPECT_NE(o.find("bundle: ui/login"), std::string::npos) << o;
    EXPECT_NE(o.find("flags: none"), std::string::npos) << o;
    EXPECT_NE(o.find("assets/ui/login/loginpanel.prefab  Prefab"), std::string::npos) << o;
    EXPECT_NE(o.find("dependencies: lua/game, ui/common"), std::string::npos) << o;
    EXPECT_NE(o.find("all dependencies: lua/base, lua/game, ui/common"), std::string::npos) << o;

    EXPECT_EQ(run({"list", (out / "ui/common").string()}, o, e), 0) << e;
    EXPECT_NE(o.find("assets/ui/atlas/common.png  Texture2D"), std::string::npos) << o;
    EXPECT_NE(o.find("8x8"), std::string::npos) << o;
    // The listing gives y from the bottom, like GetRect: 8 - 0 - 4 = 4.
    EXPECT_NE(o.find("sprite icon_02  x 4 y 4 w 4 h 4  pivot 0,1"), std::string::npos) << o;

    EXPECT_EQ(run({"list", (out / "scenes/main").string()}, o, e), 0) << e;
    EXPECT_NE(o.find("flags: scene bundle"), std::string::npos) << o;

    EXPECT_EQ(run({"list", (out / "StreamingAssets").string()}, o, e), 0) << e;
    EXPECT_NE(o.find("bundle: StreamingAssets"), std::string::npos) << o;
    EXPECT_NE(o.find("catalogue: 6 bundles"), std::string::npos) << o;
    EXPECT_NE(o.find("ui/login  depends: lua/game, ui/common"), std::string::npos) << o;

    // Starts with the mark of a bundle, so it takes more than a look at the first four bytes to
    // refuse it. The error has to name the path.
    test::WriteFile(dir / "junk", Bytes("GSPFjunkjunk"));
    EXPECT_EQ(run({"list", (dir / "junk").string()}, o, e), 1);
    EXPECT_NE(e.find((dir / "junk").string()), std::string::npos) << e;

    SetBundles(project, R"({"bundles": [{"name": "a", "assets": ["Config/x.txt"]}]})");
    EXPECT_EQ(run({"build", project.string(), out.string()}, o, e), 1);
    EXPECT_NE(e.find("x.txt: missing"), std::string::npos) << e;
}

}  // namespace
}  // namespace gs::gamepack
