// Hot reload (--watch): from a file's save to the new code running, and the
// re-pack of one changed bundle in projects of different sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "assets/asset_manager.h"
#include "bench_ratio.h"
#include "devtools/hotreload/file_watcher.h"
#include "devtools/hotreload/hot_reload.h"
#include "gamepack/gamepack.h"
#include "platform/bundle/bundle.h"
#include "platform/core/async_operation.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/lua_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Each benchmark builds a throwaway project of generated Lua modules, then rewrites one script per
// iteration with a higher version number, so every save really changes the file. The first runs an
// engine, a Lua state and the reloader together, and ends an iteration when a call into Lua
// returns the version just written. The second stops at the watcher's first report, which gives
// the first its baseline. The third leaves out watcher and engine and times only the pack build.
// Main then compares the results in pairs by their registered names.
constexpr int kScriptsPerBundle = 10;
constexpr auto kFrame = std::chrono::microseconds(16667);  // the runner's default 60 fps

// The stream is a temporary, so it is flushed and closed before the function returns, and a poll
// or build that follows sees the whole text.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The version is the return value of Value(), so calling the function tells which text is running.
std::string Module(int bundle, int script, int version) {
    return "local M = {}\nlocal calls = 0\nfunction M.Value() calls = calls + 1; return " + std::to_string(version) +
           " end\nfunction M.Name() return 'b" + std::to_string(bundle) + "s" + std::to_string(script) +
           "' end\nreturn M\n";
}

// A project of `bundles` bundles of kScriptsPerBundle game modules each
// ("Game/B3/Script7"), in a fresh folder.
struct Project {
    fs::path root;
    explicit Project(int bundles) {
        std::random_device rd;
        root = fs::temp_directory_path() / ("gs-bench-hotreload-" + std::to_string(rd()));
        std::string list = R"({"bundles": [)";
        for (int b = 0; b < bundles; ++b) {
            const std::string n = std::to_string(b);
            if (b) list += ",";
            list += R"({"name": "game/b)";
            list += n;
            list += R"(", "assets": ["encodelua/lua/game/b)";
            list += n;
            list += R"(/*"]})";
            for (int s = 0; s < kScriptsPerBundle; ++s) WriteText(Script(b, s), Module(b, s, 0));
        }
        list += "]}";
        WriteText(root / "bundles.json", list);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor. Folders
    // named root plus a suffix are siblings of root, so the benchmarks remove those themselves.
    ~Project() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path Script(int b, int s) const {
        // Built by appending (GCC's -O3 restrict check misreads "b" + a temporary).
        std::string folder = "b", file = "script";
        folder += std::to_string(b);
        file += std::to_string(s);
        file += ".lua";
        return root / "assets/encodelua/lua/game" / folder / file;
    }
};

std::string ModuleName(int b, int s) { return "Game/b" + std::to_string(b) + "/script" + std::to_string(s); }

struct Host final : gs::Component {
    const char* TypeName() const override { return "BenchHost"; }
};

// Save to new code: 50 bundles, 500 modules, all required; one module is
// saved and the frame loop (60 fps: poll the watcher, tick) runs until the
// module's function returns the new value.
void BM_SaveToNewCode(benchmark::State& state) {
    const int bundles = static_cast<int>(state.range(0));
    Project project(bundles);
    const fs::path content = project.root.string() + "-content";
    gs::EngineConfig cfg;
    cfg.streamingAssetsPath = content.string();
    cfg.persistentDataPath = project.root.string() + "-data";
    cfg.prefsPath = project.root.string() + "-prefs.json";
    fs::create_directories(cfg.persistentDataPath);
    // Held by pointer so that it can be destroyed by hand below, while the engine and the Lua
    // state of the inner block still exist.
    auto reload = std::make_unique<gs::devtools::HotReload>(project.root, content);
    {
        gs::Engine engine(cfg);
        gs::CAssetManager::ResetStaticState();
        gs::SceneNode::Create("GameMain")->AddComponent<gs::CAssetManager>();
        bool ready = false;
        gs::CAssetManager::SetGameModule([&] { ready = true; });
        for (int i = 0; i < 1000 && !ready; ++i) {
            gs::AsyncOperation::WaitForWorkers(2.0);  // the relation data is read by a worker
            engine.Tick(0.016);
        }
        if (!ready) {
            state.SkipWithError("the relation data was not read");
            return;
        }
        gs::lua::LuaState lua;
        // The reader and the reloader are both set up before the first Require, so all the modules
        // load with them in place.
        lua.SetReader([](const std::string& path) { return gs::CAssetManager::GetLuaScript(path); });
        reload->Attach(lua);
        for (int b = 0; b < bundles; ++b)
            for (int s = 0; s < kScriptsPerBundle; ++s) lua.Require(ModuleName(b, s));
        int version = 0;
        const int target = bundles / 2;
        // Probe keeps the module table it got once and never calls require again. It returns the
        // new value only if the reload reaches the table already in use, as game code holding a
        // module would need.
        lua.DoString("local m = require('" + ModuleName(target, 3) + "')\nfunction Probe() return m.Value() end");
        for (auto _ : state) {
            // Counting starts at 1 because the project was written with version 0, which Probe
            // would return before any reload.
            ++version;
            WriteText(project.Script(target, 3), Module(target, 3, version));
            // The cap is 600 frames of 16.667 ms, about 10 s. Sleeping comes first, so a result is
            // at least one frame long and grows in steps of a frame.
            for (int frame = 0; frame < 600; ++frame) {
                std::this_thread::sleep_for(kFrame);
                reload->Poll();
                // Tick takes seconds: 16667 / 1e6 = 0.016667.
                engine.Tick(kFrame.count() / 1e6);
                auto value = lua.CallFunction("Probe", {});
                if (value && !value->empty() && std::get_if<double>(&value->front()) &&
                    std::get<double>(value->front()) == version)
                    break;
            }
        }
        // The reloader goes first, then the asset manager's static state, then the bundles, all
        // before the block destroys the Lua state and the engine.
        reload.reset();
        gs::CAssetManager::ResetStaticState();
        gs::Bundle::Shutdown();
    }
    std::error_code ec;
    fs::remove_all(content, ec);
    fs::remove_all(cfg.persistentDataPath, ec);
    fs::remove(cfg.prefsPath, ec);
    state.counters["modules"] = bundles * kScriptsPerBundle;
}

// The baseline of the same mechanism: the save until the watcher reports it
// (the kernel's event, the quiet period, the frame that polls).
void BM_SaveToWatcherEvent(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    // Declared after the project, so the watcher is destroyed before its folder is deleted.
    gs::devtools::FileWatcher watcher(project.root);
    int version = 0;
    for (auto _ : state) {
        WriteText(project.Script(0, 3), Module(0, 3, ++version));
        for (int frame = 0; frame < 600; ++frame) {
            std::this_thread::sleep_for(kFrame);
            if (!watcher.Poll().empty()) break;
        }
    }
}

// The re-pack after one script of one bundle changed (incremental build),
// in projects of `bundles` bundles.
void BM_RepackOneBundle(benchmark::State& state) {
    const int bundles = static_cast<int>(state.range(0));
    Project project(bundles);
    const fs::path content = project.root.string() + "-content";
    gs::gamepack::BuildOptions options;
    options.cache = std::make_shared<gs::gamepack::PackCache>();
    // This full build fills the cache and the output folder outside the timed loop, so the
    // iterations measure only incremental builds.
    gs::gamepack::Build(project.root, content, options);
    int version = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteText(project.Script(0, 3), Module(0, 3, ++version));
        // Relative to the project root, and it must name the file that Script(0, 3) has just
        // rewritten.
        options.touched = {"assets/encodelua/lua/game/b0/script3.lua"};
        options.onlyTouched = true;
        state.ResumeTiming();
        const auto summary = gs::gamepack::Build(project.root, content, options);
        // Exactly one bundle must be written: zero is an error too, since the timing would then
        // not cover a re-pack.
        if (summary.written.size() != 1) state.SkipWithError("more than the changed bundle was written");
    }
    std::error_code ec;
    fs::remove_all(content, ec);
}

// Real time is needed because the iterations mostly sleep, which CPU time would not count.
BENCHMARK(BM_SaveToNewCode)->Arg(50)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToWatcherEvent)->Arg(50)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepackOneBundle)->Arg(5)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registrations above, including argument, iteration count and
    // real_time suffix. The last pair allows ten times the bundles (50 against 5) to cost at most
    // twice the time.
    return gs::bench::RunWithRatios(
        argc, argv,
        {{"BM_SaveToNewCode/50/iterations:5/real_time", "BM_SaveToWatcherEvent/50/iterations:5/real_time",
          "reported; the absolute figure: <= 300 ms"},
         {"BM_RepackOneBundle/50/real_time", "BM_RepackOneBundle/5/real_time", "<= 2"}});
}
