// The cost of profiling when on: the demo's frame time with a trace, Lua
// sampling every millisecond and folded stacks, against the same run with
// profiling off. Both sides run the packed demo on the virtual clock for the
// same frames; the time measured is Engine::Tick's, per frame, after the
// boot frames (files are written after the last frame and are not counted).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../common/bench_ratio.h"
#include "devtools/profiler/profiler.h"
#include "gamepack/gamepack.h"
#include "gameshell/runner.h"
#include "platform/core/profile_zone.h"

namespace {

namespace fs = std::filesystem;

constexpr long long kFrames = 300;
constexpr long long kSkipped = 30;  // boot and the first screen's loads

const fs::path& Folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("gs-bench-profiler-" + std::to_string(::getpid()));
        fs::create_directories(d);
        gs::gamepack::Build(fs::path(GS_SOURCE_DIR) / "demo", d / "content");
        return d;
    }();
    return dir;
}

double DemoFrameSeconds(bool profiling) {
    gs::runner::Options o;
    o.content = (Folder() / "content").string();
    o.dataDir = (Folder() / "data").string();
    o.prefsFile = (Folder() / "prefs.json").string();
    o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
    o.step = 1.0 / 60;
    o.frames = kFrames;
    if (profiling) {
        o.profile = (Folder() / "trace.json").string();
        o.profileFolded = (Folder() / "stacks.txt").string();
    }
    double total = 0;
    o.onFrameTimed = [&](long long frame, double seconds) {
        if (frame > kSkipped) total += seconds;
    };
    std::stringstream out, err;
    if (gs::runner::Run(o, out, err) != 0) return -1;
    return total / static_cast<double>(kFrames - kSkipped);
}

void Measure(benchmark::State& state, bool profiling) {
    for (auto _ : state) {
        const double s = DemoFrameSeconds(profiling);
        if (s < 0) {
            state.SkipWithError("the demo did not run");
            return;
        }
        state.SetIterationTime(s);
    }
}

void BM_DemoFrameProfiled(benchmark::State& state) { Measure(state, true); }
void BM_DemoFrameUnprofiled(benchmark::State& state) { Measure(state, false); }
BENCHMARK(BM_DemoFrameProfiled)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoFrameUnprofiled)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// One zone (begin and end) with the profiler recording, against reading the
// profiler's clock twice, which any zone must do.
void BM_ZoneRecorded(benchmark::State& state) {
    gs::devtools::Profiler& p = gs::devtools::Profiler::Get();
    p.Start();
    size_t n = 0;
    for (auto _ : state) {
        GS_ZONE("Bench zone");
        if (++n == (1u << 16)) {  // bounded memory: start again every 65,536 zones
            state.PauseTiming();
            p.Start();
            n = 0;
            state.ResumeTiming();
        }
    }
    p.Stop();
}
void BM_TwoClockReads(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(gs::devtools::Profiler::Ticks());
        benchmark::DoNotOptimize(gs::devtools::Profiler::Ticks());
    }
}
// A zone while the profiler is off: the flag test alone.
void BM_ZoneOff(benchmark::State& state) {
    gs::devtools::Profiler::Get().Stop();
    for (auto _ : state) {
        GS_ZONE("Bench zone");
        benchmark::ClobberMemory();
    }
}
void BM_NoZone(benchmark::State& state) {
    for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_ZoneRecorded);
BENCHMARK(BM_TwoClockReads);
BENCHMARK(BM_ZoneOff);
BENCHMARK(BM_NoZone);

}  // namespace

int main(int argc, char** argv) {
    const int status = gs::bench::RunWithRatios(
        argc, argv,
        {{"BM_DemoFrameProfiled/iterations:1/manual_time", "BM_DemoFrameUnprofiled/iterations:1/manual_time", "<= 1.05x"},
         {"BM_ZoneRecorded", "BM_TwoClockReads", "reported"},
         {"BM_ZoneOff", "BM_NoZone", "~1x"}});
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return status;
}
