// Engine log lines written on several threads reach the crash-report
// agent's Lua callback on the main thread, each once and in order per
// thread, while the main thread keeps draining its dispatcher (as the frame
// loop does once per frame).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatcher.h"
#include "platform/core/log.h"
#include "platform/lua/lua_state.h"
#include "platform/sdk/crash_report_lua.h"

namespace gs {
namespace {

double Number(lua::LuaState& state, const std::string& expr) {
    state.DoString("__n = " + expr);
    lua_getglobal(state.L(), "__n");
    double v = lua_tonumber(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
}

TEST(CrashReportThreadedTest, LinesFromWorkersArriveOnTheMainThreadOnceAndInOrder) {
    lua::LuaState state;
    RegisterCrashReportLua(state);
    state.DoString(R"(
        seen, bad, mainLines = {}, 0, 0
        CrashReportAgent.RegisterLogCallback(function(condition)
            if condition == "from the main thread" then mainLines = mainLines + 1 return end
            local t, i = condition:match("^worker (%d+) line (%d+)$")
            if t then
                t, i = tonumber(t), tonumber(i)
                if i ~= (seen[t] or 0) + 1 then bad = bad + 1 end
                seen[t] = i
            end
        end)
    )");
    constexpr int kThreads = 4, kLines = 200;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 1; t <= kThreads; ++t)
        workers.emplace_back([t, &done] {
            for (int i = 1; i <= kLines; ++i) Log::Info("worker " + std::to_string(t) + " line " + std::to_string(i));
            ++done;
        });
    // The main thread drains while the workers write, and logs itself (at
    // least once, even when the workers are done before it gets here).
    do {
        MainThreadDispatcher::Instance().Drain();
        Log::Info("from the main thread");
    } while (done.load() < kThreads);
    for (auto& w : workers) w.join();
    MainThreadDispatcher::Instance().Drain();
    EXPECT_EQ(Number(state, "bad"), 0);
    EXPECT_GE(Number(state, "mainLines"), 1);
    for (int t = 1; t <= kThreads; ++t) EXPECT_EQ(Number(state, "seen[" + std::to_string(t) + "]"), kLines) << t;
    ClearCrashReportLogCallback();
}

}  // namespace
}  // namespace gs
