// Bundle: lookups, type filters, object identity, destroying single assets,
// Unload with and without destroying, detached assets.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "bundle_fixtures.h"
#include "platform/bundle/bundle.h"
#include "platform/core/dispatcher.h"

namespace gs {
namespace {

// Writes a sample bundle to a temporary folder, opens it for each test and follows the assets it
// hands out through loading, destruction and unloading. Loads return plain pointers to objects
// that the bundle keeps, so a repeated load gives the same object. Handles show when an object has
// been destroyed. Unload either destroys the loaded assets or passes them to DetachedAssets, and
// the closed bundle itself is freed when the main thread dispatcher is drained. Tests that still
// touch a closed bundle must do so before that drain.
class BundleTest : public ::testing::Test {
protected:
    // The folder has to exist before the writer opens the file. Files written with true are opened
    // at offset 8 throughout these tests, while images from Build are loaded without an offset.
    void SetUp() override {
        path = (dir / "ui" / "sample").string();
        std::filesystem::create_directories(dir / "ui");
        test::SampleBundle().WriteFile(path, true);
        bundle = Bundle::LoadFromFile(path, 8);
    }
    // Shutdown destroys what a test left open or detached, and Drain then runs work still queued
    // by an Unload, so nothing carries over to the next test. The temporary folder is a member and
    // is removed only after this.
    void TearDown() override {
        Bundle::Shutdown();
        MainThreadDispatcher::Instance().Drain();
    }
    test::TempDir dir;
    std::string path;
    Bundle* bundle = nullptr;
};

TEST_F(BundleTest, OpenReportsNameFlagsAndAssetNames) {
    EXPECT_EQ(bundle->GetName(), "ui/sample");
    EXPECT_EQ(bundle->GetBundleName(), "ui/sample");
    EXPECT_STREQ(bundle->TypeName(), "Bundle");
    EXPECT_EQ(bundle->GetPath(), path);
    EXPECT_EQ(bundle->GetOffset(), 8u);
    EXPECT_FALSE(bundle->IsStreamedSceneAssetBundle());
    // Paths are reported in lower case, although the loaded objects carry names such as
    // LuaGame.lua.
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"assets/encodelua/lua/update/luagame.lua.bytes", "assets/config/readme.txt",
                                        "assets/ui/common/icon.png", "assets/ui/atlas/common.png",
                                        "assets/sound/click.wav", "assets/ui/login/loginpanel.prefab"}));
    // Looks for this bundle in the list and does not demand that it is the only one open.
    auto open = Bundle::GetAllLoadedBundles();
    EXPECT_NE(std::find(open.begin(), open.end(), bundle), open.end());
}

TEST_F(BundleTest, LoadByFullPathOrFileNameInAnyCaseGivesTheSameObject) {
    Asset* a = bundle->LoadAsset("assets/encodelua/lua/update/luagame.lua.bytes", AssetType::TextAsset);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bundle->LoadAsset("ASSETS/EncodeLua/Lua/Update/LuaGame.lua.bytes", AssetType::TextAsset), a);
    EXPECT_EQ(bundle->LoadAsset("LuaGame.lua.bytes"), a);
    EXPECT_EQ(bundle->LoadAsset("luagame.LUA.bytes", AssetType::Any), a);
    EXPECT_TRUE(bundle->Contains("LUAGAME.lua.bytes"));
    // The end of a path is not enough: a name must be the full path or the bare file name.
    EXPECT_EQ(bundle->LoadAsset("update/luagame.lua.bytes"), nullptr);
    EXPECT_EQ(bundle->LoadAsset("missing.txt"), nullptr);
    // Four successful loads share one object, and the two failed ones add nothing.
    EXPECT_EQ(bundle->GetLoadedAssetCount(), 1u);
}

TEST_F(BundleTest, TypeFilterOfSingleLoads) {
    struct Case {
        const char* name;
        AssetType type;
        const char* typeName;  // null: no asset
    };
    const Case cases[] = {
        {"readme.txt", AssetType::TextAsset, "TextAsset"},
        {"readme.txt", AssetType::Texture2D, nullptr},
        {"readme.txt", AssetType::Sprite, nullptr},
        {"icon.png", AssetType::Any, "Texture2D"},
        {"icon.png", AssetType::Texture2D, "Texture2D"},
        {"icon.png", AssetType::Sprite, "Sprite"},
        {"icon.png", AssetType::TextAsset, nullptr},
        {"click.wav", AssetType::AudioClip, "AudioClip"},
        {"click.wav", AssetType::Prefab, nullptr},
        {"loginpanel.prefab", AssetType::Prefab, "PrefabAsset"},
        {"loginpanel.prefab", AssetType::Scene, nullptr},
        {"loginpanel.prefab", AssetType::Manifest, nullptr},
    };
    for (const Case& c : cases) {
        // The rows share one bundle, so the filter must also hold for assets that are already
        // loaded. After the first row readme.txt is loaded as a text asset, and asking for it as a
        // Texture2D must still give null. An image answers to two types: icon.png gives its
        // texture for Any and its sprite only when asked for one.
        Asset* a = bundle->LoadAsset(c.name, c.type);
        if (!c.typeName) {
            EXPECT_EQ(a, nullptr) << c.name << " as " << AssetTypeName(c.type);
        } else {
            ASSERT_NE(a, nullptr) << c.name << " as " << AssetTypeName(c.type);
            EXPECT_STREQ(a->TypeName(), c.typeName);
        }
    }
}

TEST_F(BundleTest, SpriteOfAnAtlasIsItsFirstSpriteAndSubAssetsListThemAll) {
    auto* first = bundle->LoadAsset<Sprite>("assets/ui/atlas/common.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "icon_01");
    auto withSubs = bundle->LoadAssetWithSubAssets("common.png");
    // The texture comes first, followed by its three sprites.
    ASSERT_EQ(withSubs.size(), 4u);
    EXPECT_STREQ(withSubs[0]->TypeName(), "Texture2D");
    EXPECT_EQ(withSubs[1], first);
    EXPECT_EQ(withSubs[3]->GetName(), "icon_03");
    // An asset without sub-assets gives a list holding just itself.
    EXPECT_EQ(bundle->LoadAssetWithSubAssets("readme.txt"), (std::vector<Asset*>{bundle->LoadAsset("readme.txt")}));
    EXPECT_TRUE(bundle->LoadAssetWithSubAssets("readme.txt", AssetType::Sprite).empty());
}

TEST_F(BundleTest, LoadAllOfAType) {
    // Keeps the order of the result, so the comparisons below check the order as well as the
    // content.
    auto names = [](const std::vector<Asset*>& assets) {
        std::vector<std::string> out;
        for (Asset* a : assets) out.push_back(a->GetName());
        return out;
    };
    // One sprite from icon.png and three from the atlas.
    EXPECT_EQ(names(bundle->LoadAllAssets(AssetType::Sprite)),
              (std::vector<std::string>{"Icon", "icon_01", "icon_02", "icon_03"}));
    EXPECT_EQ(names(bundle->LoadAllAssets(AssetType::TextAsset)), (std::vector<std::string>{"LuaGame.lua", "readme"}));
    EXPECT_EQ(names(bundle->LoadAllAssets(AssetType::Texture2D)), (std::vector<std::string>{"Icon", "Common"}));
    EXPECT_EQ(names(bundle->LoadAllAssets(AssetType::AudioClip)), (std::vector<std::string>{"Click"}));
    EXPECT_TRUE(bundle->LoadAllAssets(AssetType::Scene).empty());
    // With no filter each texture is followed by its sprites, so Icon appears twice: first the
    // texture, then the sprite.
    auto all = bundle->LoadAllAssets();
    EXPECT_EQ(names(all), (std::vector<std::string>{"LuaGame.lua", "readme", "Icon", "Icon", "Common", "icon_01",
                                                     "icon_02", "icon_03", "Click", "LoginPanel"}));
    // Ten objects in all. The filtered loads above made some of them already, and those must not
    // be counted or created a second time.
    EXPECT_EQ(bundle->GetLoadedAssetCount(), all.size());
}

TEST_F(BundleTest, DestroyingOneAssetFreesItAndTheNextLoadMakesANewOne) {
    auto* text = bundle->LoadAsset<TextAsset>("LuaGame.lua.bytes");
    Handle<TextAsset> handle(text);
    // The copy owns its bytes and stays readable after the asset is destroyed.
    std::vector<uint8_t> copy = text->CopyBytes();
    // Read now because the object is about to go. The ids are compared instead of the addresses,
    // since a new object may be placed where the old one was.
    const uint64_t oldId = text->GetInstanceID();
    DestroyAsset(text);
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(bundle->GetLoadedAssetCount(), 0u);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), "return { start = 1 }\n");
    auto* again = bundle->LoadAsset<TextAsset>("LuaGame.lua.bytes");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetInstanceID(), oldId);
    EXPECT_EQ(again->GetText(), "return { start = 1 }\n");
}

TEST_F(BundleTest, DestroyedTextureIsLoadedAgainAndItsSpritesFollow) {
    auto* sprite = bundle->LoadAsset<Sprite>("icon.png");
    Handle<Texture2D> oldTexture = sprite->GetTexture();
    DestroyAsset(oldTexture.Get());
    EXPECT_TRUE(oldTexture.IsNull());
    // The sprite outlives its texture and is left with a null link until it is loaded again.
    EXPECT_TRUE(sprite->GetTexture().IsNull());
    EXPECT_EQ(bundle->LoadAsset<Sprite>("icon.png"), sprite);  // same sprite, relinked
    ASSERT_FALSE(sprite->GetTexture().IsNull());
    // The relinked texture is the one the bundle now holds, not a second copy.
    EXPECT_EQ(sprite->GetTexture().Get(), bundle->LoadAsset<Texture2D>("icon.png"));
}

TEST_F(BundleTest, UnloadTrueDestroysEverythingLoaded) {
    // Handles are taken before Unload because the plain pointers can no longer be used to ask
    // whether the objects exist.
    Handle<Bundle> bh(bundle);
    Handle<Asset> text(bundle->LoadAsset("readme.txt"));
    Handle<Asset> sprite(bundle->LoadAsset("common.png", AssetType::Sprite));
    Handle<Asset> clip(bundle->LoadAsset("click.wav"));
    bundle->Unload(true);
    EXPECT_TRUE(bh.IsNull());
    EXPECT_TRUE(text.IsNull());
    EXPECT_TRUE(sprite.IsNull());
    EXPECT_TRUE(clip.IsNull());
    // Assets destroyed together with the bundle must not turn up among the detached ones.
    EXPECT_EQ(DetachedAssets::Count(), 0u);
    auto open = Bundle::GetAllLoadedBundles();
    // Only the pointer's value is compared; the bundle is not dereferenced after Unload.
    EXPECT_EQ(std::find(open.begin(), open.end(), bundle), open.end());
}

TEST_F(BundleTest, UnloadedBundleRefusesLoadsUntilItIsFreed) {
    Bundle* raw = bundle;
    // The object stays in memory until the Drain at the end, which is what allows the calls in
    // between.
    raw->Unload(false);
    EXPECT_TRUE(raw->IsUnloaded());
    // Caught by hand so that the message and the file can be checked: both must name the bundle's
    // path.
    try {
        raw->LoadAsset("readme.txt");
        FAIL() << "load after Unload succeeded";
    } catch (const BundleError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_EQ(e.File(), path);
    }
    EXPECT_THROW(raw->LoadAllAssets(), BundleError);
    EXPECT_THROW(raw->LoadAssetWithSubAssets("readme.txt"), BundleError);
    try {
        raw->ReadText("readme.txt");
        FAIL() << "ReadText after Unload succeeded";
    } catch (const BundleError& e) {
        EXPECT_EQ(e.File(), path);
    }
    // Queries that load nothing answer with an empty list or false where the loads throw.
    EXPECT_TRUE(raw->GetAllAssetNames().empty());
    EXPECT_FALSE(raw->Contains("readme.txt"));
    raw->Unload(true);  // twice is harmless
    MainThreadDispatcher::Instance().Drain();  // frees the closed bundle
}

TEST_F(BundleTest, UnloadFalseKeepsLoadedAssetsAliveAndUsable) {
    auto* text = bundle->LoadAsset<TextAsset>("readme.txt");
    auto* sprite = bundle->LoadAsset<Sprite>("common.png");
    Handle<TextAsset> th(text);
    Handle<Sprite> sh(sprite);
    Handle<Texture2D> texh = sprite->GetTexture();
    bundle->Unload(false);
    // Frees the bundle itself, so the checks below show that the assets do not depend on it.
    MainThreadDispatcher::Instance().Drain();
    ASSERT_FALSE(th.IsNull());
    ASSERT_FALSE(sh.IsNull());
    EXPECT_EQ(th->GetText(), "hello bundle");  // bytes stay mapped while the text asset lives
    EXPECT_EQ(sh->GetTexture().Get(), texh.Get());
    // The text asset, the sprite, and the texture that came in with the sprite.
    EXPECT_EQ(DetachedAssets::Count(), 3u);

    // Detached assets can still be destroyed one by one.
    DestroyAsset(th.Get());
    EXPECT_TRUE(th.IsNull());
    EXPECT_EQ(DetachedAssets::Count(), 2u);

    // Referenced by handles: kept. The texture is referenced by its sprite.
    texh.Reset();
    EXPECT_EQ(DetachedAssets::UnloadUnused(), 0u);
    EXPECT_FALSE(sh.IsNull());
    // A plain pointer is no reference and does not keep the sprite alive. It must not be
    // dereferenced once UnloadUnused has run.
    Sprite* keep = sh.Get();
    sh.Reset();
    // Nothing refers to the sprite now, and then nothing to the texture.
    EXPECT_EQ(DetachedAssets::UnloadUnused(), 2u);
    EXPECT_EQ(DetachedAssets::Count(), 0u);
    (void)keep;
}

TEST_F(BundleTest, ShutdownFreesDetachedAssetsAndOpenBundles) {
    // Leaves one asset detached, while the scene bundle opened next stays open with an asset
    // loaded. Shutdown has to reach both kinds.
    Handle<Asset> detached(bundle->LoadAsset("readme.txt"));
    bundle->Unload(false);
    test::SampleSceneBundle().WriteFile((dir / "scenes").string(), true);
    Handle<Bundle> other(Bundle::LoadFromFile((dir / "scenes").string(), 8));
    Handle<Asset> scene(other->LoadAsset("main.scene"));
    Bundle::Shutdown();
    EXPECT_TRUE(detached.IsNull());
    EXPECT_TRUE(other.IsNull());
    EXPECT_TRUE(scene.IsNull());
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
    // Usable again afterwards.
    Bundle* again = Bundle::LoadFromFile(path, 8);
    // TearDown calls Shutdown once more, which frees this bundle.
    EXPECT_NE(again->LoadAsset("readme.txt"), nullptr);
}

TEST_F(BundleTest, SameFileMayBeOpenedTwiceIndependently) {
    Bundle* second = Bundle::LoadFromFile(path, 8);
    Asset* a = bundle->LoadAsset("readme.txt");
    Asset* b = second->LoadAsset("readme.txt");
    // Each opening has its own objects, even for the same entry of the same file.
    EXPECT_NE(a, b);
    second->Unload(true);
    // Unloading the second bundle destroyed only its own asset, so the first still returns the
    // object it made earlier.
    EXPECT_EQ(bundle->LoadAsset("readme.txt"), a);
}

// ReadText finds what LoadAsset<TextAsset> finds, in every format version,
// gives its bytes, and leaves nothing loaded.
TEST_F(BundleTest, ReadTextGivesWhatATextAssetHoldsWithoutLoadingOne) {
    const char* names[] = {
        "assets/encodelua/lua/update/luagame.lua.bytes",
        "ASSETS/EncodeLua/Lua/Update/LuaGame.lua.bytes",
        "LuaGame.lua.bytes",
        "README.TXT",
        "assets/config/empty.txt",
        "empty.txt",
        "update/luagame.lua.bytes",  // a partial path is neither form
        "missing.txt",
        "",
        "icon.png",           // a texture
        "loginpanel.prefab",  // a prefab
        "click.wav",          // audio
    };
    for (uint16_t version : {bundle_format::kVersionWithoutSourcePaths, bundle_format::kVersionWithoutLookup,
                             bundle_format::kVersion}) {
        BundleWriter writer = test::SampleBundle();
        // An empty entry tells a text that was found but has no bytes from one that was not found.
        writer.AddAsset("assets/config/empty.txt", bundle_format::EntryType::Text, {});
        writer.SetFormatVersion(version);
        // Two bundles are built from the same content because ReadText uses a text asset that is
        // already loaded. Loading into the subject would hide whether it can read the entry by
        // itself, and would spoil the loaded count checked below.
        Bundle* reference = Bundle::LoadFromMemory(writer.Build(), "mem:reference");
        Bundle* subject = Bundle::LoadFromMemory(writer.Build(), "mem:subject");
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + ", version " + std::to_string(version));
            auto* text = reference->LoadAsset<TextAsset>(name);
            const std::optional<std::string> read = subject->ReadText(name);
            // Both ways must agree on what exists: names of textures, prefabs and audio give no
            // text, just like missing ones.
            ASSERT_EQ(read.has_value(), text != nullptr);
            if (text) {
                EXPECT_EQ(*read, text->GetText());
            }
        }
        EXPECT_EQ(subject->GetLoadedAssetCount(), 0u);
        // Compares an optional with a string, so a result without a value would fail here.
        EXPECT_EQ(subject->ReadText("empty.txt"), "");
        EXPECT_EQ(subject->ReadText("readme.txt"), "hello bundle");
    }
}

// A text asset that is loaded is read (its content may have been replaced
// since it was made from the file) and stays loaded for its holder.
TEST_F(BundleTest, ReadTextReadsALoadedTextAssetAndLeavesItToItsHolder) {
    Handle<TextAsset> held(bundle->LoadAsset<TextAsset>("readme.txt"));
    ASSERT_FALSE(held.IsNull());
    // Changes the loaded object in place and leaves the file as it was, so "hello again" can only
    // come from the object.
    held->ReplaceContent(TextAsset("hello again"));
    EXPECT_EQ(bundle->ReadText("Assets/Config/ReadMe.txt"), "hello again");
    EXPECT_EQ(bundle->ReadText("readme.txt"), "hello again");
    ASSERT_FALSE(held.IsNull());
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("readme.txt"), held.Get());
    // The reads neither released the held asset nor added another.
    EXPECT_EQ(bundle->GetLoadedAssetCount(), 1u);
    // Destroyed by its holder: the file's bytes again.
    DestroyAsset(held.Get());
    EXPECT_EQ(bundle->ReadText("readme.txt"), "hello bundle");
}

// Hot reload: the fresh bundle that took the text asset over reads the new
// content, and the holder keeps its object.
TEST_F(BundleTest, ReadTextAfterAHandOverReadsTheNewVersion) {
    Handle<TextAsset> held(bundle->LoadAsset<TextAsset>("readme.txt"));
    BundleWriter v2("ui/sample");
    v2.AddAsset("assets/config/readme.txt", bundle_format::EntryType::Text, test::Bytes("hello v2"));
    // The new version gets a file of its own, since the old bundle is still open and is read again
    // at the end.
    const std::string path2 = (dir / "ui" / "sample_v2").string();
    v2.WriteFile(path2, true);
    Bundle* fresh = Bundle::LoadFromFile(path2, 8);
    // Only readme.txt was loaded, so one asset is handed over. The same object now belongs to the
    // fresh bundle and has taken on its content.
    ASSERT_EQ(bundle->HandOverLoadedAssets(*fresh).size(), 1u);
    EXPECT_EQ(fresh->ReadText("readme.txt"), "hello v2");
    ASSERT_FALSE(held.IsNull());
    EXPECT_EQ(held->GetText(), "hello v2");
    EXPECT_EQ(fresh->LoadAsset<TextAsset>("readme.txt"), held.Get());
    EXPECT_EQ(bundle->ReadText("readme.txt"), "hello bundle");  // the old file, no longer holding the asset
}

TEST_F(BundleTest, LoadFromMemoryWorksLikeAFile) {
    Bundle* mem = Bundle::LoadFromMemory(test::SampleBundle().Build(), "mem:sample");
    // The name comes from the bundle's content, not from the label given to LoadFromMemory.
    EXPECT_EQ(mem->GetName(), "ui/sample");
    EXPECT_EQ(mem->LoadAsset<TextAsset>("readme.txt")->GetText(), "hello bundle");
}

}  // namespace
}  // namespace gs
