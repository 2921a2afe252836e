// The bundle manager's hot paths against what they stand in for:
// GetAsset + UnloadAsset of a text asset in an open bundle (the bundle stays
// open: another asset holds it) and a cached GetAssetSprite, against a map
// lookup plus a copy of the same bytes held in memory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <random>

#include "../common/bench_ratio.h"

#include "assets/asset_manager.h"
#include "bundle_folder.h"
#include "platform/bundle/bundle_file.h"
#include "platform/core/engine.h"

namespace {

namespace fs = std::filesystem;

// A booted bundle manager over a package of `bundles` (and `relation` as
// its relation data, when given; else the one the bundle builder writes).
struct Fixture {
    fs::path dir;
    std::unique_ptr<gs::Engine> engine;
    explicit Fixture(const std::vector<gs::test::BundleSpec>& bundles, const std::string* relation = nullptr) {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("gs-bench-" + std::to_string(rd()));
        fs::create_directories(dir / "data");
        gs::test::WriteBundleFolder(dir / "package", bundles);
        if (relation) gs::test::WriteText(dir / "package" / "AssetRelateData.txt", *relation);
        gs::EngineConfig cfg;
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "package").string();
        cfg.realClock = [] { return 0.0; };
        engine = std::make_unique<gs::Engine>(cfg);
        gs::SceneNode::Create("GameMain")->AddComponent<gs::CAssetManager>();
        bool done = false;
        gs::CAssetManager::SetGameModule([&] { done = true; });
        for (int i = 0; i < 1000 && !done; ++i) {
            gs::AsyncOperation::WaitForWorkers(1.0);
            engine->Tick(0.02);
        }
    }
    ~Fixture() {
        gs::CAssetManager::ResetStaticState();
        engine.reset();
        gs::Bundle::Shutdown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The 4 KB text and an asset that holds its bundle open.
struct OpenBundle : Fixture {
    OpenBundle()
        : Fixture({{"ui/common", {{"assets/ui/common/a.txt", std::string(4096, 'x')}, {"assets/ui/common/keep.txt", "k"}}, {}}}) {
        gs::CAssetManager::GetAsset("ui/common/keep.txt");
    }
};

void BM_GetAssetUnloadAsset(benchmark::State& st) {
    OpenBundle f;
    for (auto _ : st) {
        auto* t = static_cast<gs::TextAsset*>(gs::CAssetManager::GetAsset("UI/Common/A.txt"));
        std::string copy(t->GetText());
        benchmark::DoNotOptimize(copy.data());
        gs::CAssetManager::UnloadAsset("UI/Common/A.txt");
    }
}
BENCHMARK(BM_GetAssetUnloadAsset);

void BM_CachedSprite(benchmark::State& st) {
    OpenBundle f;
    // A cached atlas map, as GetAssetSprite builds it on the first call.
    auto& cache = gs::CAssetManager::m_dicSpriteAtlas["assets/ui/atlas/common.png"];
    std::vector<std::unique_ptr<gs::Sprite>> owned;
    for (int i = 0; i < 64; ++i) {
        owned.push_back(std::make_unique<gs::Sprite>("icon_" + std::to_string(i), gs::Handle<gs::Texture2D>(),
                                                     gs::SpriteRect{0, 0, 8, 8}));
        cache["icon_" + std::to_string(i)] = gs::Handle<gs::Sprite>(owned.back().get());
    }
    gs::CAssetManager::dictAbName["assets/ui/atlas/common.png"] = "ui/common";
    for (auto _ : st) benchmark::DoNotOptimize(gs::CAssetManager::GetAssetSprite("icon_17", "UI/Atlas/Common.png"));
    gs::CAssetManager::m_dicSpriteAtlas.clear();
}
BENCHMARK(BM_CachedSprite);

// The first GetAsset of a bundle never opened before: the bundle file is
// mapped and its index made ready, the asset found and copied, the bundle
// closed again by UnloadAsset. For bundles of 10 and 10,000 assets whose
// relation data lists only the asset read: what an opened bundle's other
// names cost the bundle manager.
void BM_FirstGetAssetOfBundle(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    gs::test::BundleSpec big{"big", {}, {}};
    for (int i = 0; i < count; ++i)
        big.texts.emplace_back("assets/big/asset_" + std::to_string(i) + ".txt", std::string(64, 'x'));
    const std::string wanted = "assets/big/asset_" + std::to_string(count / 2) + ".txt";
    const std::string relation = wanted + "|big";
    Fixture f({big}, &relation);
    const std::string url = wanted.substr(7);
    for (auto _ : st) {
        auto* t = static_cast<gs::TextAsset*>(gs::CAssetManager::GetAsset(url));
        benchmark::DoNotOptimize(t->CopyBytes());
        gs::CAssetManager::UnloadAsset(url);
        st.PauseTiming();
        gs::CAssetManager::ClearAllBundle();
        gs::BundleFile::ForgetParsedFiles();
        gs::CAssetManager::dictAbName[wanted] = "big";  // the relation data, as read at boot
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstGetAssetOfBundle)->Arg(10)->Arg(10000);

// Baseline: the lower-case key, a map lookup and a copy of the bytes.
void BM_MapLookupAndCopy(benchmark::State& st) {
    std::map<std::string, std::string> store;
    store["assets/ui/common/a.txt"] = std::string(4096, 'x');
    for (int i = 0; i < 64; ++i) store["assets/ui/common/other" + std::to_string(i)] = "y";
    for (auto _ : st) {
        std::string key = "UI/Common/A.txt";
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = store.find("assets/" + key);
        std::string copy(it->second);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_MapLookupAndCopy);

// Baseline for the sprite: the key and a map lookup.
void BM_MapLookup(benchmark::State& st) {
    std::map<std::string, std::map<std::string, int>> store;
    for (int i = 0; i < 64; ++i) store["assets/ui/atlas/common.png"]["icon_" + std::to_string(i)] = i;
    for (auto _ : st) {
        std::string key = "UI/Atlas/Common.png";
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = store.find("assets/" + key);
        benchmark::DoNotOptimize(it->second.find("icon_17")->second);
    }
}
BENCHMARK(BM_MapLookup);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_GetAssetUnloadAsset", "BM_MapLookupAndCopy", "report"},
                                     {"BM_CachedSprite", "BM_MapLookup", "report"},
                                     {"BM_FirstGetAssetOfBundle/10000", "BM_FirstGetAssetOfBundle/10", "5"}});
}
