#include "asset_fixture.h"
#include "platform/scene/prefab.h"

namespace gs::test {
// From the bundle test fixtures (their header has a TempDir of its own).
std::vector<uint8_t> MakePng(int width, int height);
std::vector<uint8_t> Bytes(const std::string& s);
}  // namespace gs::test

namespace gs {
namespace {

using test::AssetSpec;
using test::BundleSpec;
using bundle_format::EntryType;

// Three bundles in a chain: ui/panel -> ui/common -> base; an atlas bundle;
// a scene bundle.
class LoadingTest : public test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        std::vector<BundleSpec> bundles{
            {"ui/panel", {{"assets/ui/panel/a.txt", "A"}, {"assets/ui/panel/b.txt", "B"}}, {"ui/common"}},
            {"ui/common", {{"assets/ui/common/c.txt", "C"}}, {"base"}},
            {"base", {{"assets/base/d.txt", "D"}}, {}},
            {"ui/atlas",
             {},
             {},
             {AssetSpec{"assets/ui/atlas/common.png",
                        EntryType::Texture,
                        test::MakePng(64, 32),
                        {{"icon_01", 0, 0, 32, 32}, {"icon_02", 32, 0, 32, 32}}},
              AssetSpec{"assets/ui/atlas/single.png", EntryType::Texture, test::MakePng(8, 8), {{"single", 0, 0, 8, 8}}}}},
            {"scenes/main", {}, {}, {AssetSpec{"assets/scenes/main.scene", EntryType::Scene,
                test::Bytes(R"({"nodes": [{"name": "Level", "children": [{"name": "Spawn"}]}]})"), {}}}, true},
        };
        test::WriteBundleFolder(package(), bundles);
        ASSERT_TRUE(Boot());
    }
    AssetBundleData* Record(const std::string& name) {
        auto it = CAssetManager::m_dicAssetBundle.find(name);
        return it == CAssetManager::m_dicAssetBundle.end() ? nullptr : it->second.get();
    }
    bool Open(const std::string& name) {
        AssetBundleData* r = Record(name);
        return r && r->assetBundle;
    }
    std::vector<std::string> Users(const std::string& name) {
        AssetBundleData* r = Record(name);
        return r ? r->listUseBundleName : std::vector<std::string>{"<no record>"};
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            AsyncOperation::WaitForWorkers(2.0);
            Tick(0.02);
        }
    }
};

TEST_F(LoadingTest, RequestPathsIgnoreCaseAndUsersAreASet) {
    Handle<Object> a(CAssetManager::GetAsset("UI/Panel/A.txt"));
    ASSERT_TRUE(a);
    EXPECT_EQ(static_cast<TextAsset*>(a.Get())->GetText(), "A");
    EXPECT_EQ(CAssetManager::GetAsset("ui/panel/a.txt"), a.Get());
    EXPECT_EQ(Users("ui/panel"), (std::vector<std::string>{"assets/ui/panel/a.txt"}));
    // Dependencies down the chain: assets for the first level, bundle names below.
    EXPECT_EQ(Users("ui/common"), (std::vector<std::string>{"assets/ui/panel/a.txt"}));
    EXPECT_EQ(Users("base"), (std::vector<std::string>{"assets/ui/panel/a.txt"}));
    // Loaded twice, unloaded once: the only user is gone, so is the bundle.
    CAssetManager::UnloadAsset("UI/PANEL/A.TXT");
    EXPECT_FALSE(Open("ui/panel"));
    EXPECT_FALSE(a);  // destroyed with its bundle
    EXPECT_FALSE(Open("ui/common"));
    EXPECT_FALSE(Open("base"));
    // A closed bundle keeps its record and opens again on the next request.
    ASSERT_NE(Record("ui/panel"), nullptr);
    EXPECT_NE(CAssetManager::GetAsset("ui/panel/b.txt"), nullptr);
    EXPECT_TRUE(Open("ui/panel"));
    EXPECT_TRUE(Open("base"));
}

TEST_F(LoadingTest, TwoAssetsOfABundleWithADependency) {
    CAssetManager::GetAsset("ui/panel/a.txt");
    CAssetManager::GetAsset("ui/panel/b.txt");
    CAssetManager::UnloadAsset("ui/panel/a.txt");
    EXPECT_TRUE(Open("ui/panel"));  // b still uses it
    EXPECT_EQ(Users("ui/common"), (std::vector<std::string>{"assets/ui/panel/a.txt", "assets/ui/panel/b.txt"}));
    CAssetManager::UnloadAsset("ui/panel/b.txt");
    EXPECT_FALSE(Open("ui/panel"));
    // The dependency keeps A as a user and stays open: only the last
    // user's unload walks the dependencies.
    EXPECT_EQ(Users("ui/common"), (std::vector<std::string>{"assets/ui/panel/a.txt"}));
    EXPECT_TRUE(Open("ui/common"));
}

TEST_F(LoadingTest, TypedLoadsMissesAndSceneBundles) {
    EXPECT_EQ(CAssetManager::GetAsset("ui/panel/a.txt", AssetType::Texture2D), nullptr);
    EXPECT_NE(CAssetManager::GetAsset("ui/atlas/single.png", AssetType::Texture2D), nullptr);
    EXPECT_EQ(CAssetManager::GetAsset("nowhere/x.txt"), nullptr);
    CAssetManager::UnloadAsset("nowhere/x.txt");  // nothing to do
    // Listed for a bundle that does not hold it.
    CAssetManager::dictAbName["assets/ui/panel/ghost.txt"] = "ui/panel";
    EXPECT_EQ(CAssetManager::GetAsset("ui/panel/ghost.txt"), nullptr);
    // The untyped load on a scene bundle opens it, registers the user, returns null.
    EXPECT_EQ(CAssetManager::GetAsset("scenes/main.scene"), nullptr);
    EXPECT_TRUE(Open("scenes/main"));
    EXPECT_EQ(Users("scenes/main"), (std::vector<std::string>{"assets/scenes/main.scene"}));
    // The caller then loads the scene by name; what survives scene changes stays.
    SceneNode* keep = SceneNode::Create("Keep");
    DontDestroyOnLoad(keep);
    ASSERT_TRUE(scene::LoadSceneFromOpenBundles("Main"));
    EXPECT_NE(SceneNode::Find("Level/Spawn"), nullptr);
    EXPECT_NE(SceneNode::Find("Keep"), nullptr);
    EXPECT_EQ(SceneNode::Find("GameMain"), nullptr);  // the old active scene is gone
    EXPECT_FALSE(scene::LoadSceneFromOpenBundles("nowhere"));
    // A bundle file that cannot be opened: an error, and no record remains.
    CAssetManager::dictAbName["assets/gone/x.txt"] = "gone";
    EXPECT_THROW(CAssetManager::GetAsset("gone/x.txt"), BundleError);
    EXPECT_EQ(Record("gone"), nullptr);
}

TEST_F(LoadingTest, AtlasSpritesAreCachedPerAtlasUntilTheLastUserLeaves) {
    Sprite* icon = CAssetManager::GetAssetSprite("icon_01", "UI/Atlas/Common.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetName(), "icon_01");
    EXPECT_TRUE(Users("ui/atlas").empty());  // no user is registered
    ASSERT_TRUE(CAssetManager::m_dicSpriteAtlas.count("assets/ui/atlas/common.png"));
    // The second call is a map access: no sprite is loaded again (a closed
    // bundle is reopened first, as every sprite request does).
    size_t loaded = Record("ui/atlas")->assetBundle->GetLoadedAssetCount();
    EXPECT_EQ(CAssetManager::GetAssetSprite("icon_01", "UI/Atlas/Common.png"), icon);
    EXPECT_EQ(Record("ui/atlas")->assetBundle->GetLoadedAssetCount(), loaded);
    EXPECT_EQ(CAssetManager::GetAssetSprite("ICON_01", "UI/Atlas/Common.png"), nullptr);  // names as given
    // Without an atlas: the sprite of the image itself.
    Sprite* single = CAssetManager::GetAssetSprite("ui/atlas/single.png", "");
    ASSERT_NE(single, nullptr);
    // The last user's unload drops the cached map.
    CAssetManager::GetAsset("ui/atlas/common.png");
    CAssetManager::UnloadAsset("ui/atlas/common.png");
    EXPECT_FALSE(CAssetManager::m_dicSpriteAtlas.count("assets/ui/atlas/common.png"));
}

TEST_F(LoadingTest, QueuedLoadsRunOneAfterAnother) {
    std::vector<std::string> order;
    auto note = [&](const char* tag) {
        return [&order, tag](Object* o) {
            order.push_back(std::string(tag) + (o ? "+" : "-") + "@" + std::to_string(Engine::Current()->frameCount()));
        };
    };
    long long f0 = engine->frameCount();
    CAssetManager::LoadResAsync("ui/panel/a.txt", note("a"));
    CAssetManager::LoadResAsync("base/d.txt", note("d"));
    CAssetManager::LoadResAsync("ui/common/c.txt", note("c"));
    EXPECT_TRUE(CAssetManager::m_bIsLoading);
    EXPECT_EQ(CAssetManager::m_listLoadData.size(), 2u);
    Frames(20);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].substr(0, 2), "a+");
    EXPECT_EQ(order[1].substr(0, 2), "d+");
    EXPECT_EQ(order[2].substr(0, 2), "c+");
    // a's bundle has two dependencies: at least two frames pass before its load.
    EXPECT_GE(std::stoll(order[0].substr(3)), f0 + 2);
    EXPECT_FALSE(CAssetManager::m_bIsLoading);
    EXPECT_EQ(Users("ui/panel"), (std::vector<std::string>{"assets/ui/panel/a.txt"}));
    // The queue's users are released by the same unload.
    CAssetManager::UnloadAsset("ui/panel/a.txt");
    EXPECT_FALSE(Open("ui/panel"));
}

TEST_F(LoadingTest, AMissingAssetCallsBackBeforeLoadResAsyncReturns) {
    bool called = false;
    Object* got = reinterpret_cast<Object*>(1);
    CAssetManager::LoadResAsync("nowhere/x.txt", [&](Object* o) {
        called = true;
        got = o;
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(got, nullptr);
    EXPECT_FALSE(CAssetManager::m_bIsLoading);
    // A bundle that cannot be opened ends the same way, and the queue moves on.
    CAssetManager::dictAbName["assets/gone/x.txt"] = "gone";
    called = false;
    CAssetManager::LoadResAsync("gone/x.txt", [&](Object* o) { called = (o == nullptr); });
    EXPECT_TRUE(called);
    EXPECT_FALSE(CAssetManager::m_bIsLoading);
    EXPECT_TRUE(Logged("Error: LoadResAsync: "));
}

TEST_F(LoadingTest, ClearAsyncLoadingTaskDropsQueuedRequests) {
    int queuedCalls = 0;
    CAssetManager::LoadResAsync("base/d.txt", [](Object*) {});
    CAssetManager::LoadResAsync("ui/common/c.txt", [&](Object*) { ++queuedCalls; });
    CAssetManager::ClearAsyncLoadingTask();
    EXPECT_TRUE(CAssetManager::m_listLoadData.empty());
    EXPECT_FALSE(CAssetManager::m_bIsLoading);
    Frames(10);
    EXPECT_EQ(queuedCalls, 0);
}

TEST_F(LoadingTest, ALoadStartedFromACallbackStartsAtOnce) {
    std::vector<std::string> order;
    CAssetManager::LoadResAsync("base/d.txt", [&](Object*) {
        order.push_back("d");
        CAssetManager::LoadResAsync("ui/common/c.txt", [&](Object*) { order.push_back("c"); });
        EXPECT_TRUE(CAssetManager::m_bIsLoading);  // started inside the callback
    });
    CAssetManager::LoadResAsync("ui/panel/b.txt", [&](Object*) { order.push_back("b"); });
    Frames(20);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "d");
}

TEST_F(LoadingTest, AsyncSpriteFromAnAtlasIsTheNamedSprite) {
    Sprite* got = nullptr;
    bool called = false;
    CAssetManager::GetAssetSpriteAsync("icon_02", "ui/atlas/common.png", [&](Sprite* s) {
        called = true;
        got = s;
    });
    Frames(10);
    ASSERT_TRUE(called);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetName(), "icon_02");
    called = false;
    CAssetManager::GetAssetSpriteAsync("ui/atlas/single.png", "", [&](Sprite* s) {
        called = true;
        got = s;
    });
    Frames(10);
    EXPECT_TRUE(called);
    EXPECT_NE(got, nullptr);
}

TEST_F(LoadingTest, SoakLoadsAndReleasesEndWithEverythingClosed) {
    const char* paths[] = {"ui/panel/a.txt", "ui/panel/b.txt", "ui/common/c.txt", "base/d.txt", "ui/atlas/common.png"};
    std::vector<Handle<Object>> kept;
    for (int i = 0; i < 10000; ++i) {
        const char* p = paths[i % 5];
        Object* o = CAssetManager::GetAsset(p);
        ASSERT_NE(o, nullptr);
        if (i % 97 == 0) kept.emplace_back(o);
        if (i % 3 != 0) CAssetManager::UnloadAsset(p);
    }
    for (const char* p : paths) CAssetManager::UnloadAsset(p);
    for (auto& [name, record] : CAssetManager::m_dicAssetBundle) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(record->assetBundle) << "still open";
        EXPECT_TRUE(record->listUseBundleName.empty() || name == "ui/common" || name == "base");
    }
    for (auto& h : kept) EXPECT_FALSE(h);
}

TEST_F(LoadingTest, StopCurAsyncLoadingStopsTheLoadNotAReloadOfTheRelationData) {
    bool loaded = false;
    CAssetManager::LoadResAsync("base/d.txt", [&](Object*) { loaded = true; });
    ASSERT_TRUE(CAssetManager::m_bIsLoading);
    RoutineHandle load = CAssetManager::m_coroutine;
    bool reloaded = false;
    CAssetManager::SetGameModule([&] { reloaded = true; });
    // The running load keeps its handle; the reload is no load of the queue.
    EXPECT_TRUE(CAssetManager::m_coroutine == load);
    CAssetManager::StopCurAsyncLoading();
    Frames(20);
    EXPECT_TRUE(reloaded);
    EXPECT_FALSE(loaded);
}

TEST_F(LoadingTest, AFileHoldingAnotherBundlesNameKeepsTheOpenRecord) {
    // "copy" is a second file whose stored name is "base".
    BundleWriter w("base");
    w.AddAsset("assets/base/d.txt", EntryType::Text, {'D'});
    w.WriteFile((package() / "copy").string(), true);
    ASSERT_NE(CAssetManager::GetAsset("base/d.txt"), nullptr);
    AssetBundleData* base = Record("base");
    Handle<Bundle> open = base->assetBundle;
    AssetBundleData* got = CAssetManager::GetAssetBundleByName("copy");
    EXPECT_EQ(got, base);
    EXPECT_EQ(Users("base"), (std::vector<std::string>{"assets/base/d.txt"}));
    EXPECT_TRUE(open);
    EXPECT_EQ(Record("base")->assetBundle, open);
    EXPECT_TRUE(Logged("copy holds the bundle \"base\""));
    // Reported once per file.
    logs.clear();
    CAssetManager::GetAssetBundleByName("copy");
    EXPECT_FALSE(Logged("holds the bundle"));
    // The last user's release still closes it.
    CAssetManager::UnloadAsset("base/d.txt");
    EXPECT_FALSE(open);
}

// Dependency cycles: a relation entry named like a bundle chains the
// dependency walk back to where it started, or the catalogue lists a cycle.
// Every case must load once, log the cycle once and release everything.
class DependencyCycleTest : public test::AssetFixture {
protected:
    // A fresh manager over a fresh package folder.
    void Reset() {
        CAssetManager::ResetStaticState();
        Bundle::Shutdown();
        std::filesystem::remove_all(package());
        std::filesystem::create_directories(package());
        SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
        logs.clear();
    }
};

TEST_F(DependencyCycleTest, LoadOnceLogOnceAndReleaseEverything) {
    struct Case {
        const char* name;
        std::vector<BundleSpec> bundles;
        std::string extraRelation;  // lines added to the relation file
    };
    const Case cases[] = {
        {"entry named like a dependency",
         {{"t/txt", {{"assets/t/a.txt", "A"}}, {"t/img"}}, {"t/img", {{"assets/t/b.txt", "B"}}, {}}},
         "\nt/img|t/txt"},
        {"entry leading back to the asset's bundle",
         {{"t/txt", {{"assets/t/a.txt", "A"}}, {"t/img"}}, {"t/img", {{"assets/t/b.txt", "B"}}, {}},
          {"t/back", {{"assets/t/c.txt", "C"}}, {"t/txt"}}},
         "\nt/img|t/back"},
        {"catalogue cycle",
         {{"t/txt", {{"assets/t/a.txt", "A"}}, {"t/img"}}, {"t/img", {{"assets/t/b.txt", "B"}}, {"t/txt"}}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        test::WriteBundleFolder(package(), c.bundles);
        test::WriteText(package() / "AssetRelateData.txt", test::RelationText(c.bundles) + c.extraRelation);
        ASSERT_TRUE(Boot());
        for (int round = 0; round < 2; ++round) {
            auto* text = dynamic_cast<TextAsset*>(CAssetManager::GetAsset("t/a.txt"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->GetText(), "A");
            CAssetManager::UnloadAsset("t/a.txt");
            bool called = false;
            CAssetManager::LoadResAsync("t/a.txt", [&](Object* o) { called = o != nullptr; });
            for (int i = 0; i < 10 && !called; ++i) {
                AsyncOperation::WaitForWorkers(2.0);
                Tick(0.02);
            }
            EXPECT_TRUE(called);
            CAssetManager::UnloadAsset("t/a.txt");
            for (auto& [name, record] : CAssetManager::m_dicAssetBundle) {
                SCOPED_TRACE(name);
                EXPECT_FALSE(record->assetBundle) << "still open";
                EXPECT_TRUE(record->listUseBundleName.empty());
            }
        }
        size_t reports = 0;
        for (auto& l : logs) reports += l.find("is a cycle") != std::string::npos;
        EXPECT_GE(reports, 1u);
        EXPECT_LE(reports, 2u);  // once per cycle: some cases close two
    }
}

}  // namespace
}  // namespace gs
