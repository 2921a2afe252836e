// The base script's events from Lua: adding and removing many handlers of
// one event (the per-frame handlers of a wave of entities appearing and
// dying), and the cost of a dispatch per handler against a plain Lua loop
// calling the same handlers.
//
// GS_BENCH_LUABASE, when set, names another base script to measure (an
// older one, for a before-and-after figure).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>

#include "bench_ratio.h"
#include "platform/lua/lua_state.h"

namespace {

using gs::lua::LuaState;

// Reads the whole file in binary mode, so the bytes reach Lua unchanged. A path that cannot be
// opened yields an empty string, not an error.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One Lua state holding all the data the cases share: 100,000 entities, a fixed shuffled order,
// and one event with 10,000 handlers. The cases call the chunk's global functions by name, so a
// rename there must be repeated in the C++ below.
struct World {
    LuaState lua;
    World() {
        const char* other = std::getenv("GS_BENCH_LUABASE");
        // A variable that is set but empty counts as unset and falls back to the built-in path.
        const std::string path = other && *other ? other : GS_LUABASE_PATH;
        // The path is captured by value because the reader outlives this constructor's locals.
        lua.SetReader([path](const std::string& p) -> std::optional<std::string> {
            if (p == "luabase.lua") return ReadFile(path.c_str());
            return std::nullopt;
        });
        // Must precede the chunk below, which already calls event() while it loads, to build the
        // dispatched event.
        lua.Start();
        // Every handler is the same function paired with a different entity, so a removal has to
        // match on the object too. The fixed seed repeats the same shuffle on each run with the
        // same Lua. Counts above 100,000 would run past the entities table.
        lua.DoString(R"(
            -- Entities with an update method, as game code registers them.
            local Entity = {}
            Entity.__index = Entity
            function Entity:Update(dt) self.t = self.t + dt end
            entities = {}
            for i = 1, 100000 do entities[i] = setmetatable({t = 0}, Entity) end
            local update = Entity.Update

            function addAll(n)
              local e = event("Wave")
              for i = 1, n do e:Add(update, entities[i]) end
              return e
            end
            function removeAll(e, n)
              for i = 1, n do e:Remove(update, entities[i]) end
            end
            shuffled = {}
            for i = 1, 100000 do shuffled[i] = i end
            math.randomseed(7)
            for i = 100000, 2, -1 do
              local j = math.random(i)
              shuffled[i], shuffled[j] = shuffled[j], shuffled[i]
            end
            function removeShuffled(e, n)
              local s = shuffled
              for i = 1, 100000 do
                local k = s[i]
                if k <= n then e:Remove(update, entities[k]) end
              end
            end

            -- 10,000 handlers for the dispatch cases.
            dispatched = addAll(10000)
            handlers = {}
            for i = 1, 10000 do handlers[i] = {fn = update, obj = entities[i]} end
            function plainLoop(dt)
              local list = handlers
              for i = 1, #list do
                local h = list[i]
                h.fn(h.obj, dt)
              end
            end
            local xpcall, traceback = xpcall, debug.traceback
            function protectedLoop(dt)
              local list = handlers
              for i = 1, #list do
                local h = list[i]
                xpcall(h.fn, traceback, h.obj, dt)
              end
            end
        )");
    }
};

// Built on first use and shared by all cases, so entity fields keep growing from one case to the
// next.
World& TheWorld() {
    static World* w = new World;  // kept to the end of the process
    return *w;
}

void BM_EventAdd(benchmark::State& st) {
    World& w = TheWorld();
    lua_State* L = w.lua.L();
    const int n = static_cast<int>(st.range(0));
    // Each iteration fills a new event, which becomes garbage at the pop, so creating it is part
    // of the measured time.
    for (auto _ : st) {
        lua_getglobal(L, "addAll");
        lua_pushinteger(L, n);
        lua_call(L, 1, 1);
        lua_pop(L, 1);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

template <bool kShuffled>
void RemoveCase(benchmark::State& st) {
    World& w = TheWorld();
    lua_State* L = w.lua.L();
    const int n = static_cast<int>(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        // The remove function is pushed before addAll runs, so the untimed setup leaves the stack
        // as remove function, event, n. The timed part is then just the call with two arguments.
        lua_getglobal(L, kShuffled ? "removeShuffled" : "removeAll");
        lua_getglobal(L, "addAll");
        lua_pushinteger(L, n);
        lua_call(L, 1, 1);
        lua_pushinteger(L, n);
        st.ResumeTiming();
        lua_call(L, 2, 0);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_EventRemove(benchmark::State& st) { RemoveCase<false>(st); }
void BM_EventRemoveShuffled(benchmark::State& st) { RemoveCase<true>(st); }

// One dispatch of 10,000 handlers; items are handlers.
void BM_EventDispatch(benchmark::State& st) {
    World& w = TheWorld();
    lua_State* L = w.lua.L();
    lua_getglobal(L, "dispatched");
    lua_getfield(L, -1, "Dispatch");
    // The event and its method stay on the stack during the loop. On an empty stack they sit at 1
    // and 2, so dispatch - 1 is the event, passed as self.
    const int dispatch = lua_gettop(L);
    for (auto _ : st) {
        lua_pushvalue(L, dispatch);
        lua_pushvalue(L, dispatch - 1);
        lua_pushnumber(L, 0.016);
        lua_call(L, 2, 0);
    }
    lua_pop(L, 2);
    // Must match the number of handlers the chunk adds to the dispatched event.
    st.SetItemsProcessed(st.iterations() * 10000);
}

// Looks the loop function up once, outside the timing, and pushes a copy per call. Both loops
// visit the same 10,000 entities as the dispatched event, so their times compare directly.
void LoopCase(benchmark::State& st, const char* loop) {
    World& w = TheWorld();
    lua_State* L = w.lua.L();
    lua_getglobal(L, loop);
    const int fn = lua_gettop(L);
    for (auto _ : st) {
        lua_pushvalue(L, fn);
        lua_pushnumber(L, 0.016);
        lua_call(L, 1, 0);
    }
    lua_pop(L, 1);
    st.SetItemsProcessed(st.iterations() * 10000);
}
void BM_PlainLoop(benchmark::State& st) { LoopCase(st, "plainLoop"); }
void BM_ProtectedLoop(benchmark::State& st) { LoopCase(st, "protectedLoop"); }

BENCHMARK(BM_EventAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventRemove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Only the full size is used: removeShuffled always walks all 100,000 slots, so with n = 1000 it
// would mostly time 99,000 skipped ones.
BENCHMARK(BM_EventRemoveShuffled)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProtectedLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Names carry the Arg value as a suffix, so a changed size above must be changed here too.
    // Paired cases handle equal numbers of handlers, which makes the time ratio a per-handler
    // ratio as well.
    return gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_EventRemove/100000", "BM_EventAdd/100000", "<= 2"},
                                     {"BM_EventRemove/10000", "BM_EventAdd/10000", "(reported)"},
                                     {"BM_EventRemove/1000", "BM_EventAdd/1000", "(reported)"},
                                     {"BM_EventRemoveShuffled/100000", "BM_EventAdd/100000", "(reported)"},
                                     {"BM_EventDispatch", "BM_PlainLoop", "(reported)"},
                                     {"BM_ProtectedLoop", "BM_PlainLoop", "(one protected call per handler)"}});
}
