// Cost of the debugger on a frame of game Lua, against the same frame
// without it, measured in the same run (subject and baseline interleaved).
//
// A frame is one protected call of a Lua update that does what game updates
// do: a loop over a table of entities with arithmetic and field writes, a few
// calls across functions. Cases:
//   - baseline: no debugger;
//   - a client attached, no breakpoints: the runner's per-frame Poll and
//     nothing else (no Lua hook is set);
//   - a client attached and one breakpoint in another script, never hit: the
//     line hook is set, LuaJIT runs the update through it;
//   - for reference, the frame with the JIT off and no hook.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "../common/bench_ratio.h"
#include "devtools/debugger/dap_transport.h"
#include "devtools/debugger/debugger.h"
#include "platform/lua/lua_state.h"

namespace {

using gs::devtools::DapFramer;
using gs::devtools::Debugger;
using gs::lua::LuaState;

const char* kUpdate = R"(
local M = {}
local entities = {}
for i = 1, 500 do entities[i] = {x = i, y = -i, vx = 1.5, vy = -0.5, hp = 100} end
local function step(e, dt)
  e.x = e.x + e.vx * dt
  e.y = e.y + e.vy * dt
  if e.x > 1000 then e.x = 0 end
  return e.hp > 0
end
function M.Update(dt)
  local alive = 0
  for i = 1, #entities do
    if step(entities[i], dt) then alive = alive + 1 end
  end
  return alive
end
return M
)";
const char* kOther = "local O = {}\nfunction O.Never()\n  return 1\nend\nreturn O\n";

struct Game {
    std::unique_ptr<LuaState> state;
    int update = LUA_NOREF;
    Game() {
        state = std::make_unique<LuaState>();
        state->SetReader([](const std::string& path) -> std::optional<std::string> {
            if (path == "Game/Update") return std::string(kUpdate);
            if (path == "Game/Other") return std::string(kOther);
            return std::nullopt;
        });
        state->SetChunkNamer([](const std::string& path) { return "@assets/encodelua/lua/" + path + ".lua"; });
    }
    void Load() {
        state->Require("Game/Update");
        state->Require("Game/Other");
        lua_State* L = state->L();
        lua_getglobal(L, "require");
        lua_pushstring(L, "Game/Update");
        lua_call(L, 1, 1);
        lua_getfield(L, -1, "Update");
        update = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
    }
    void Frame() {
        lua_State* L = state->L();
        lua_rawgeti(L, LUA_REGISTRYINDEX, update);
        lua_pushnumber(L, 0.016);
        if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
};

// An attached client: initialize, attach, configurationDone, and optionally
// one breakpoint in Game/Other.
struct Session {
    Game game;
    Debugger debugger;
    int fd = -1;
    int seq = 1;
    explicit Session(bool breakpoint) {
        debugger.Start({"127.0.0.1", 0, false});
        debugger.Attach(*game.state);
        game.Load();
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(debugger.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        Request("initialize", nlohmann::json::object());
        Request("attach", nlohmann::json::object());
        if (breakpoint)
            Request("setBreakpoints", {{"source", {{"path", "assets/encodelua/lua/Game/Other.lua"}}},
                                       {"breakpoints", nlohmann::json::array({{{"line", 3}}})}});
        Request("configurationDone", nlohmann::json::object());
        for (int i = 0; i < 50; ++i) {
            debugger.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~Session() {
        debugger.Detach();
        ::close(fd);
    }
    void Request(const char* command, const nlohmann::json& args) {
        const std::string m = DapFramer::Frame(
            nlohmann::json{{"seq", seq++}, {"type", "request"}, {"command", command}, {"arguments", args}}.dump());
        if (::send(fd, m.data(), m.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m.size())) std::abort();
    }
};

void BM_FrameWithoutDebugger(benchmark::State& st) {
    Game game;
    game.Load();
    for (auto _ : st) game.Frame();
}

// The same frame with LuaJIT's compiler off and no hook: what the
// interpreter alone costs, to tell it from what the hook adds.
void BM_FrameInterpreted(benchmark::State& st) {
    Game game;
    luaJIT_setmode(game.state->L(), 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    game.Load();
    for (auto _ : st) game.Frame();
}

void BM_FrameClientAttached(benchmark::State& st) {
    Session s(false);
    for (auto _ : st) {
        s.debugger.Poll();
        s.game.Frame();
    }
}

void BM_FrameBreakpointElsewhere(benchmark::State& st) {
    Session s(true);
    for (auto _ : st) {
        s.debugger.Poll();
        s.game.Frame();
    }
}

BENCHMARK(BM_FrameWithoutDebugger);
BENCHMARK(BM_FrameInterpreted);
BENCHMARK(BM_FrameClientAttached);
BENCHMARK(BM_FrameBreakpointElsewhere);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(
        argc, argv,
        {{"BM_FrameClientAttached", "BM_FrameWithoutDebugger", "<= 1.1"},
         {"BM_FrameBreakpointElsewhere", "BM_FrameWithoutDebugger", "reported (line hook set)"},
         {"BM_FrameInterpreted", "BM_FrameWithoutDebugger", "reported (JIT off, no hook)"},
         {"BM_FrameBreakpointElsewhere", "BM_FrameInterpreted", "reported (what the hook adds)"}});
}
