// Cost of the test tools when they are on, against the same work without
// them, in the same run:
//   - line coverage (a line hook through the hook owner) on game code
//     against the same code with no hook, compiled and interpreted (a line
//     hook makes LuaJIT interpret);
//   - recording a 1 KiB server message into a session against copying the
//     same bytes into a growing buffer (the least a recording must do).
// Off, neither costs anything: no hook is installed, and the network's
// seam is one null check.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <luajit.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/bench_ratio.h"
#include "devtools/gametest/coverage.h"
#include "devtools/hooks/lua_hook.h"
#include "devtools/replay/session_file.h"
#include "platform/lua/lua_state.h"

namespace {

using gs::lua::LuaState;

// Game-like code: a loop over a small table, arithmetic and a call.
constexpr const char* kGame = R"lua(
local M = {}
local function weight(i) return (i * 7) % 16 + 1 end
function M.Step(n)
    local t, s = {}, 0
    for i = 1, n do
        t[i % 16 + 1] = i
        s = s + (t[weight(i)] or 0)
    end
    return s
end
return M
)lua";

struct Game {
    LuaState state;
    std::unique_ptr<gs::devtools::LineCoverage> coverage;
    int step = LUA_NOREF;
    explicit Game(bool withCoverage, bool jit = true) {
        state.SetReader([](const std::string& path) -> std::optional<std::string> {
            if (path == "Game/Bench") return std::string(kGame);
            return std::nullopt;
        });
        // Named as in test runs: after the script's file in the project.
        state.SetChunkNamer([](const std::string& path) { return "@assets/encodelua/lua/" + path + ".lua"; });
        if (withCoverage) {
            coverage = std::make_unique<gs::devtools::LineCoverage>();
            coverage->Start(state);
        }
        lua_State* L = state.L();
        if (!jit) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        state.DoString("GameBench = require('Game/Bench')");
        lua_getglobal(L, "GameBench");
        lua_getfield(L, -1, "Step");
        step = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
    }
    ~Game() { coverage.reset(); }
    double Run(int n) {
        lua_State* L = state.L();
        lua_rawgeti(L, LUA_REGISTRYINDEX, step);
        lua_pushinteger(L, n);
        lua_call(L, 1, 1);
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
};

constexpr int kLoop = 10000;

void BM_GameCode(benchmark::State& st) {
    static Game game(false);
    for (auto _ : st) benchmark::DoNotOptimize(game.Run(kLoop));
}
BENCHMARK(BM_GameCode);

// The interpreter alone: what the line hook costs besides turning the JIT off.
void BM_GameCodeInterpreted(benchmark::State& st) {
    static Game game(false, false);
    for (auto _ : st) benchmark::DoNotOptimize(game.Run(kLoop));
}
BENCHMARK(BM_GameCodeInterpreted);

void BM_GameCodeWithCoverage(benchmark::State& st) {
    static Game game(true);
    for (auto _ : st) benchmark::DoNotOptimize(game.Run(kLoop));
}
BENCHMARK(BM_GameCodeWithCoverage);

// The floor under coverage: a client of the hook owner that only counts its
// line events (LuaJIT's hook call and the owner's dispatch, no lookup).
struct LineCounter : gs::devtools::LuaHook::Client {
    uint64_t events = 0;
    void OnLuaHook(lua_State*, lua_Debug*) override { ++events; }
};

void BM_GameCodeWithLineCounter(benchmark::State& st) {
    static Game game(false);
    static LineCounter counter;
    gs::devtools::LuaHook& hook = gs::devtools::LuaHook::For(game.state.L());
    const gs::devtools::LuaHook::Id id = hook.Add(&counter);
    hook.SetMask(id, LUA_MASKLINE);
    for (auto _ : st) benchmark::DoNotOptimize(game.Run(kLoop));
    hook.Remove(id);
    st.counters["events"] = benchmark::Counter(static_cast<double>(counter.events) / static_cast<double>(st.iterations()));
    counter.events = 0;
}
BENCHMARK(BM_GameCodeWithLineCounter);

constexpr size_t kMessage = 1024;
constexpr int kPerBuffer = 4096;  // both sides start a new buffer this often

void BM_CopyMessage(benchmark::State& st) {
    std::vector<uint8_t> body(kMessage, 0x5a);
    std::vector<uint8_t> out;
    int n = 0;
    for (auto _ : st) {
        if (++n == kPerBuffer) {
            out = std::vector<uint8_t>();  // a new buffer, as the writer side gets
            n = 0;
        }
        out.insert(out.end(), body.begin(), body.end());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CopyMessage);

void BM_RecordMessage(benchmark::State& st) {
    gs::devtools::SessionRecord r;
    r.type = gs::devtools::RecordType::Event;
    r.b = 2;
    r.s = 3;
    r.bytes.assign(kMessage, 0x5a);
    auto writer = std::make_unique<gs::devtools::SessionWriter>();
    int n = 0;
    for (auto _ : st) {
        if (++n == kPerBuffer) {
            writer = std::make_unique<gs::devtools::SessionWriter>();
            n = 0;
        }
        ++r.frame;
        writer->Add(r);
        benchmark::DoNotOptimize(writer->bytes().data());
    }
}
BENCHMARK(BM_RecordMessage);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_GameCodeWithCoverage", "BM_GameCode", "reported"},
                                     {"BM_GameCodeWithCoverage", "BM_GameCodeInterpreted", "<= 10"},
                                     {"BM_GameCodeWithLineCounter", "BM_GameCodeInterpreted", "reported (the floor)"},
                                     {"BM_RecordMessage", "BM_CopyMessage", "<= 1.5"}});
}
