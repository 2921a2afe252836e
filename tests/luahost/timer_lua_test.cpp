// Timers from Lua: once and looped, game and real time, the per-frame
// callback, pause, cancel, and timers registered from a callback.
#include "lua_fixture.h"
#include "platform/core/engine.h"
#include "platform/timer/timer.h"

namespace gs {
namespace {

// Drives Lua timers with fixed frames of 0.1 s and reads their effects from Lua globals. Each test
// registers timers, advances a known number of frames and checks counters, flags or the timer
// count. Timers are static state, so teardown cancels them before the Lua fixture that holds their
// callbacks goes away.
class TimerLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        SetUpWithModules({});
        Manager();
    }
    void TearDown() override {
        Timer::CancelAll();
        LuaFixture::TearDown();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Tick(0.1);
    }
};

TEST_F(TimerLuaTest, ACallbackAfterTheDurationOnceOrLooped) {
    // With 0.1 s frames, the 0.25 s timer is due on frame 3, at 0.3 s, and the looped 0.2 s timer
    // on frames 2, 4 and 6.
    Run(R"(
        fired, loops, updates = 0, 0, {}
        once = Timer.Register(0.25, function() fired = fired + 1 end,
                              function(elapsed) updates[#updates + 1] = string.format("%.2f", elapsed) end)
        looped = Timer.Register(0.2, function() loops = loops + 1 end, nil, true)
    )");
    EXPECT_EQ(Eval("Timer.Count"), "2");
    Frames(2);
    EXPECT_EQ(Eval("fired"), "0");
    EXPECT_EQ(Eval("once:GetTimeRemaining() > 0"), "true");
    Frames(1);
    EXPECT_EQ(Eval("fired"), "1");
    EXPECT_EQ(Eval("once.isDone"), "true");
    EXPECT_EQ(Eval("table.concat(updates, ' ')"), "0.10 0.20 0.25");  // the last one stops at the duration
    Frames(3);
    EXPECT_EQ(Eval("fired"), "1");
    // Six frames make 0.6 s, which is three loops of 0.2 s.
    EXPECT_EQ(Eval("loops"), "3");
    EXPECT_EQ(Eval("looped.isDone"), "false");
    Run("looped:Cancel()");
    Frames(4);
    EXPECT_EQ(Eval("loops"), "3");
    EXPECT_EQ(Eval("looped.isCancelled"), "true");
    EXPECT_EQ(Eval("Timer.Count"), "0");
}

TEST_F(TimerLuaTest, PausedTimersAndTheTimeScale) {
    // The last argument puts r on real time, so a time scale of 0 stops only g.
    Run(R"(
        game, real = 0, 0
        g = Timer.Register(0.3, function() game = game + 1 end)
        r = Timer.Register(0.3, function() real = real + 1 end, nil, false, true)
        Engine.Time.timeScale = 0
    )");
    Frames(4);
    EXPECT_EQ(Eval("game"), "0");  // game time stands still
    EXPECT_EQ(Eval("real"), "1");
    // With the scale back at 1, only the pause holds g; four frames would otherwise pass its 0.3
    // s.
    Run("Engine.Time.timeScale = 1; g:Pause()");
    Frames(4);
    EXPECT_EQ(Eval("game"), "0");
    EXPECT_EQ(Eval("g.isPaused"), "true");
    Run("g:Resume()");
    // Paused time was not counted, so g needs its full three frames.
    Frames(3);
    EXPECT_EQ(Eval("game"), "1");
}

TEST_F(TimerLuaTest, ACallbackMayRegisterAndCancelTimers) {
    // On frame 1 "first" runs and registers "second", while another callback cancels victim, which
    // was due on frame 2.
    Run(R"(
        order = {}
        Timer.Register(0.1, function()
            order[#order + 1] = "first"
            Timer.Register(0.1, function() order[#order + 1] = "second" end)
        end)
        victim = Timer.Register(0.2, function() order[#order + 1] = "never" end)
        Timer.Register(0.1, function() victim:Cancel() end)
    )");
    Frames(3);
    EXPECT_EQ(Eval("table.concat(order, ',')"), "first,second");
}

TEST_F(TimerLuaTest, ABadDurationIsAnErrorNamingTheFunction) {
    // Negative, NaN and infinite durations, in that order.
    for (const char* bad : {"-1", "0/0", "math.huge"}) {
        try {
            Run(std::string("Timer.Register(") + bad + ", function() end)");
            // Reached only if no error was thrown; the failure is not fatal, so the remaining
            // values are still tried.
            ADD_FAILURE() << bad;
        } catch (const lua::LuaError& e) {
            EXPECT_NE(std::string(e.what()).find("Timer.Register: duration must be a finite number"), std::string::npos)
                << e.what();
        }
    }
    // A rejected call must leave no timer registered.
    EXPECT_EQ(Eval("Timer.Count"), "0");
}

}  // namespace
}  // namespace gs
