// Frame loop overhead: 1,000, 10,000 and 100,000 components with an update hook, one frame per
// iteration, against a plain loop of virtual calls over the same objects.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../common/bench_ratio.h"
#include "platform/core/engine.h"

namespace {


struct Counter : gs::Component {
    long long n = 0;
    void Update() override { benchmark::DoNotOptimize(++n); }
};

struct Fixture {
    std::unique_ptr<gs::Engine> engine;
    std::vector<Counter*> comps;
    explicit Fixture(int kComponents) {
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        engine = std::make_unique<gs::Engine>(cfg);
        // Spread over nodes the way a scene would: 100 parents of 100 children.
        for (int p = 0; p < kComponents / 100; ++p) {
            gs::SceneNode* parent = gs::SceneNode::Create("p");
            for (int c = 0; c < 100; ++c)
                comps.push_back(gs::SceneNode::Create("c", parent)->AddComponent<Counter>());
        }
        engine->SetFixedDeltaTime(1000.0);  // no fixed steps in the measured frames
        engine->Tick(0.0);                  // runs Start once
    }
};

void BM_FrameLoop(benchmark::State& state) {
    const int kComponents = static_cast<int>(state.range(0));
    Fixture f(kComponents);
    for (auto _ : state) f.engine->Tick(0.016);
    state.SetItemsProcessed(state.iterations() * kComponents);
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kComponents),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoop)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(10000)->Arg(100000);

// Baseline: the same objects, one virtual Update each.
void BM_VirtualCallLoop(benchmark::State& state) {
    const int kComponents = static_cast<int>(state.range(0));
    Fixture f(kComponents);
    std::vector<gs::Component*> all(f.comps.begin(), f.comps.end());
    for (auto _ : state) {
        for (gs::Component* c : all) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kComponents),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VirtualCallLoop)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
    std::vector<gs::bench::RatioPair> pairs;
    for (const char* n : {"1000", "10000", "100000"})
        pairs.push_back({std::string("BM_FrameLoop/") + n, std::string("BM_VirtualCallLoop/") + n, "<= 2x"});
    return gs::bench::RunWithRatios(argc, argv, pairs);
}
