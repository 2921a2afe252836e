// Removing one listener from a long notification chain: the cost per
// removal must not grow with the chain. Each iteration removes one listener
// of a message and registers it again (at the end), so the chain keeps its
// length. The subject runs on a chain of 200,000 listeners; the baselines
// are the same on a chain of 2,000 (the growth) and an erase + insert of the
// same listener in a hash set (the fastest sound keyed removal, which keeps
// no order).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "bench_ratio.h"
#include "luahost/notify_center.h"

namespace {

using Listener = gs::NotifyListener<int>;

std::vector<Listener> MakeListeners(size_t n) {
    std::vector<Listener> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.emplace_back([](const int&) {});
    return out;
}

void BM_RemoveAndRegister(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<Listener> listeners = MakeListeners(n);
    gs::NotifyCenter<int, int> center;
    for (const Listener& l : listeners) center.Register(1, l);
    size_t k = 0;
    for (auto _ : state) {
        center.RemoveNotify(1, listeners[k]);
        center.Register(1, listeners[k]);
        k = (k + 7919) % n;  // all over the chain
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RemoveAndRegister)->Arg(2000)->Arg(200000);

struct ListenerHash {
    size_t operator()(const Listener& l) const { return l.Hash(); }
};

void BM_HashSetEraseInsert(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<Listener> listeners = MakeListeners(n);
    std::unordered_set<Listener, ListenerHash> set(listeners.begin(), listeners.end());
    size_t k = 0;
    for (auto _ : state) {
        set.erase(listeners[k]);
        set.insert(listeners[k]);
        k = (k + 7919) % n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HashSetEraseInsert)->Arg(200000);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(
        argc, argv,
        {{"BM_RemoveAndRegister/200000", "BM_RemoveAndRegister/2000", "<= 12 (a scan of the chain: 47)"},
         {"BM_RemoveAndRegister/200000", "BM_HashSetEraseInsert/200000", "<= 8 (a scan of the chain: 620)"}});
}
