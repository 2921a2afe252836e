// Callbacks into Lua, coroutine waits on the deterministic clock, and the
// per-frame driver.
#include <unistd.h>

#include <thread>

#include "lua_fixture.h"
#include "platform/core/async_operation.h"

namespace gs::lua::test {
namespace {

// Native object that stores callbacks coming from Lua. One returns a value to C++, the other
// receives a shared pointer, so both directions of conversion are covered.
struct Emitter {
    std::function<int(int, const std::string&)> handler;
    std::function<void(std::shared_ptr<Emitter>)> onSelf;
};
// Globals because the bound lambdas are template arguments and therefore cannot capture anything.
// SetUp replaces both objects for every test.
std::shared_ptr<Emitter> g_emitter;
std::shared_ptr<AsyncOperation> g_op;

// Tests build a trace in Lua, advance the engine by whole frames with Tick and compare the trace.
// Entries carry the frame number, as in U1 for the update of frame 1, so the expected strings show
// both order and timing.
class RuntimeTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        g_emitter = std::make_shared<Emitter>();
        g_op = std::make_shared<AsyncOperation>();
        Module g = lua->Global();
        g.Class<Emitter>("Emitter")
            .Static<[] { return g_emitter; }>("Get")
            .Method<[](Emitter& e, std::function<int(int, const std::string&)> f) { e.handler = std::move(f); }>(
                "SetHandler")
            .Method<[](Emitter& e, std::function<void(std::shared_ptr<Emitter>)> f) { e.onSelf = std::move(f); }>(
                "SetSelfHandler")
            .Method<[](Emitter& e) { return e.handler ? e.handler(2, "xy") : -1; }>("Fire");
        // Makes OnValue a Lua function that wraps a handler, with an optional table to pass as its
        // self.
        g.CallbackType("OnValue");
        g.Function<[] { return g_op; }>("TheOperation");
    }
    // Lua closes while the emitter still holds its handlers, which are released afterwards.
    // Callbacks must therefore cope with outliving their state.
    void TearDown() override {
        LuaTest::TearDown();
        g_emitter.reset();
        g_op.reset();
    }
    // The default step equals the 0.02 fixed step, so at normal time scale a frame runs one fixed
    // update.
    void Tick(int frames, double dt = 0.02) {
        for (int i = 0; i < frames; ++i) engine->Tick(dt);
    }
    std::string Trace() {
        Run("__t = table.concat(trace, ' ')");
        lua_getglobal(L, "__t");
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    // Fills trace from the three beats; they fire only if a driver has been added. The global
    // mark_ lets coroutines in the tests write to the same trace.
    void TraceBeats() {
        Run(R"(
            trace = {}
            local function mark(s) trace[#trace + 1] = s .. Engine.Time.frameCount end
            UpdateBeat:Add(function() mark('U') end)
            LateUpdateBeat:Add(function() mark('L') end)
            FixedUpdateBeat:Add(function() mark('F') end)
            function mark_(s) mark(s) end
        )");
    }
};

// ---------------------------------------------------------------- callbacks

TEST_F(RuntimeTest, PlainFunctionCallback) {
    Run("Emitter.Get():SetHandler(function(n, s) return n * #s end)");
    ASSERT_TRUE(g_emitter->handler);
    EXPECT_EQ(g_emitter->handler(3, "abcd"), 12);
    // Here Lua calls C++, which calls back into Lua: Fire passes 2 and 'xy', and 2 times the
    // length 2 gives 4.
    EXPECT_EQ(Num("Emitter.Get():Fire()"), 4) << "called from inside a bound function too";
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(RuntimeTest, CallbackWithABoundSelf) {
    Run(R"(
        panel = { base = 10 }
        function panel:OnValue(n, s) self.last = s; return self.base + n end
        Emitter.Get():SetHandler(OnValue(panel.OnValue, panel))
    )");
    // The bound panel arrives as self, so the result is its base 10 plus 5.
    EXPECT_EQ(g_emitter->handler(5, "hi"), 15);
    EXPECT_EQ(Str("panel.last"), "hi");
    EXPECT_TRUE(Bool("tostring(OnValue(print)):find('LuaCallback') ~= nil"));
    // The pointer handed to the callback must compare equal to the one Get returns, although it
    // crosses the border separately.
    Run("Emitter.Get():SetSelfHandler(function(e) seen = (e == Emitter.Get()) end)");
    g_emitter->onSelf(g_emitter);
    EXPECT_TRUE(Bool("seen"));
}

// Passing nil yields an empty std::function, which C++ can test before calling. In the message the
// handler is argument 2, because the emitter before the colon counts as argument 1.
TEST_F(RuntimeTest, NilClearsACallbackAndOtherValuesAreRefused) {
    Run("Emitter.Get():SetHandler(function() return 1 end)");
    Run("Emitter.Get():SetHandler(nil)");
    EXPECT_FALSE(g_emitter->handler);
    std::string err = ErrorOf("Emitter.Get():SetHandler(42)");
    EXPECT_NE(err.find("Emitter.SetHandler: bad argument #2 (function expected, got number)"), std::string::npos)
        << err;
    err = ErrorOf("OnValue(1)");
    EXPECT_NE(err.find("OnValue: bad argument #1 (function expected, got number)"), std::string::npos) << err;
}

// An error inside a callback must not travel into the C++ caller. It is logged and the caller gets
// 0; a result of the wrong type is treated the same way.
TEST_F(RuntimeTest, CallbackErrorIsLoggedWithATraceback) {
    Run(R"(
        local function explode() error('handler exploded') end
        Emitter.Get():SetHandler(function() explode() end)
    )");
    EXPECT_EQ(g_emitter->handler(1, ""), 0);
    EXPECT_TRUE(Logged(LogLevel::Error, "handler exploded"));
    EXPECT_TRUE(Logged(LogLevel::Error, "stack traceback:"));
    EXPECT_TRUE(Logged(LogLevel::Error, "explode"));
    EXPECT_EQ(lua_gettop(L), 0);
    Run("Emitter.Get():SetHandler(function() return 'not a number' end)");
    EXPECT_EQ(g_emitter->handler(1, ""), 0);
    EXPECT_TRUE(Logged(LogLevel::Error, "unexpected result of type string"));
}

// A Lua state must not be entered from a second thread, so such a call is dropped and logged, and
// the counter stays at 0. After Close a handler still held by C++ also returns 0.
TEST_F(RuntimeTest, CallbacksAreDroppedOffTheLuaThreadAndAfterClose) {
    Run("calls = 0; Emitter.Get():SetHandler(function() calls = calls + 1; return 1 end)");
    // Starts at -1 so that the 0 below proves the dropped call did return a value.
    int result = -1;
    std::thread([&] { result = g_emitter->handler(1, ""); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Num("calls"), 0);
    EXPECT_TRUE(Logged(LogLevel::Error, "off the Lua thread"));
    // A copy, so the callback is held by C++ independently of the emitter when the state closes.
    auto handler = g_emitter->handler;
    lua->Close();
    EXPECT_EQ(handler(1, ""), 0);
}

// ------------------------------------------------------------ the driver

TEST_F(RuntimeTest, DriverOrderUpdateThenLateAndFixedPerStep) {
    AddDriver();
    TraceBeats();
    Tick(1, 0.05);  // two fixed steps of 0.02, 0.01 left over
    Tick(1, 0.05);  // 0.06: three fixed steps
    // Fixed steps come before the update of the same frame and already see that frame's number.
    EXPECT_EQ(Trace(), "F1 F1 U1 L1 F2 F2 F2 U2 L2");
}

TEST_F(RuntimeTest, DriverPassesFrameTimes) {
    AddDriver();
    Run(R"(
        UpdateBeat:Add(function(dt, udt) gotDt, gotUdt = dt, udt end)
        FixedUpdateBeat:Add(function(fdt) gotFixed = fdt end)
        Engine.Time.timeScale = 0.5
    )");
    Tick(1, 0.05);
    EXPECT_NEAR(Num("gotDt"), 0.025, 1e-12);
    EXPECT_NEAR(Num("gotUdt"), 0.05, 1e-12);
    EXPECT_NEAR(Num("gotFixed"), 0.02, 1e-12);
}

// The failing handler stays registered: it fails in frame 1 and runs again in frame 2, and the
// error is logged once.
TEST_F(RuntimeTest, HandlerErrorIsLoggedAndTheNextFrameStillRuns) {
    AddDriver();
    Run(R"(
        frames, others = 0, 0
        UpdateBeat:Add(function()
            frames = frames + 1
            if frames == 1 then error('first frame fails') end
        end)
        UpdateBeat:Add(function() others = others + 1 end)
    )");
    Tick(2);
    EXPECT_EQ(Num("frames"), 2);
    EXPECT_EQ(Num("others"), 2) << "the other handler runs in the failing frame too";
    EXPECT_EQ(CountLogged(LogLevel::Error, "first frame fails"), 1u);
    EXPECT_TRUE(Logged(LogLevel::Error, "stack traceback:"));
}

TEST_F(RuntimeTest, BrokenEventTableIsLoggedEveryFrameWithoutStoppingTheLoop) {
    AddDriver();
    // Changes the table the driver is already bound to, so the dispatch itself fails and not just
    // one handler. Two frames give two log entries, and the frame count still advances.
    Run("setmetatable(UpdateBeat, { __call = function() error('dispatcher broke') end })");
    Tick(2);
    EXPECT_EQ(CountLogged(LogLevel::Error, "dispatcher broke"), 2u);
    EXPECT_EQ(engine->frameCount(), 2);
}

// Bind needs all three beats. It throws an error naming the absent one, leaves the driver unbound
// and puts nothing on the Lua stack.
TEST_F(RuntimeTest, MissingEventTableIsAnErrorWhenTheDriverStarts) {
    for (const char* name : {"UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat"}) {
        Run(std::string("saved = ") + name + "; " + name + " = nil");
        auto* d = SceneNode::Create("D")->AddComponent<LuaFrameDriver>();
        try {
            d->Bind(*lua);
            ADD_FAILURE() << "Bind succeeded without " << name;
        } catch (const LuaError& e) {
            EXPECT_NE(e.message().find(name), std::string::npos) << e.message();
        }
        EXPECT_FALSE(d->IsBound());
        // Put back before the next round, so each round lacks exactly one table.
        Run(std::string(name) + " = saved");
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

// ---------------------------------------------------------------- waits

TEST_F(RuntimeTest, WaitForSecondsOnGameTime) {
    Run(R"(
        trace = {}
        co = coroutine.start(function()
            trace[#trace + 1] = 'start' .. Engine.Time.frameCount
            coroutine.wait(0.1)
            trace[#trace + 1] = 'after' .. Engine.Time.frameCount
            WaitForSeconds(0.05)
            trace[#trace + 1] = 'again' .. Engine.Time.frameCount
        end)
    )");
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 1u);
    Tick(4);
    EXPECT_EQ(Trace(), "start0");
    Tick(1);
    EXPECT_EQ(Trace(), "start0 after5");
    Tick(3);
    EXPECT_EQ(Trace(), "start0 after5 again8");
    EXPECT_EQ(Str("coroutine.status(co)"), "dead");
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 0u);
}

// At half speed a 0.02 frame advances game time by 0.01, so 0.1 seconds take ten frames instead of
// five.
TEST_F(RuntimeTest, WaitForSecondsFollowsTimeScale) {
    Run(R"(
        trace = {}
        Engine.Time.timeScale = 0.5
        coroutine.start(function() coroutine.wait(0.1) trace[#trace + 1] = 'done' .. Engine.Time.frameCount end)
    )");
    Tick(9);
    EXPECT_EQ(Trace(), "");
    Tick(1);
    EXPECT_EQ(Trace(), "done10");
}

// The coroutine starts during the update of frame 1, after that frame's fixed step. It therefore
// resumes in frame 2, after the fixed beat and before the update.
TEST_F(RuntimeTest, WaitForFixedUpdateResumesAfterTheNextFixedStep) {
    AddDriver();
    TraceBeats();
    Run(R"(
        UpdateBeat:Add(function()
            if Engine.Time.frameCount == 1 then
                coroutine.start(function()
                    mark_('w')
                    coroutine.waitforfixedupdate()
                    mark_('r')
                end)
            end
        end)
    )");
    Tick(2);
    EXPECT_EQ(Trace(), "F1 U1 w1 L1 F2 r2 U2 L2");
}

// Unlike the other waits, this one can end in the frame it began: e1 follows the late update of
// frame 1.
TEST_F(RuntimeTest, WaitForEndOfFrameResumesAfterLateUpdate) {
    AddDriver();
    TraceBeats();
    Run(R"(
        UpdateBeat:Add(function()
            if Engine.Time.frameCount == 1 then
                coroutine.start(function() mark_('w') coroutine.waitforendofframe() mark_('e') end)
            end
        end)
    )");
    Tick(2);
    EXPECT_EQ(Trace(), "F1 U1 w1 L1 e1 F2 U2 L2");
}

// A one-frame wait resumes between the update and the late update of the next frame. The step(2)
// begun in frame 2 ends at the same point in frame 4.
TEST_F(RuntimeTest, YieldWaitsOneFrame) {
    AddDriver();
    TraceBeats();
    Run(R"(
        UpdateBeat:Add(function()
            if Engine.Time.frameCount == 1 then
                coroutine.start(function() mark_('a') Yield() mark_('b') coroutine.step(2) mark_('c') end)
            end
        end)
    )");
    Tick(4);
    EXPECT_EQ(Trace(), "F1 U1 a1 L1 F2 U2 b2 L2 F3 U3 L3 F4 U4 c4 L4");
}

TEST_F(RuntimeTest, YieldWaitsForAnAsyncOperation) {
    Run(R"(
        trace = {}
        coroutine.start(function()
            local op = TheOperation()
            trace[#trace + 1] = tostring(op.isDone)
            coroutine.waitfor(op)
            trace[#trace + 1] = tostring(op.isDone) .. Engine.Time.frameCount
        end)
    )");
    // Three frames pass with the operation unfinished, and the coroutine stays suspended.
    // Completion posted after them is seen in frame 4.
    Tick(3);
    EXPECT_EQ(Trace(), "false");
    g_op->PostCompletion();  // as a worker thread would
    Tick(1);
    EXPECT_EQ(Trace(), "false true4");
    // A finished operation still costs one frame.
    Run("trace = {}; coroutine.start(function() Yield(TheOperation()) trace[1] = Engine.Time.frameCount end)");
    EXPECT_EQ(Trace(), "");
    Tick(1);
    EXPECT_EQ(Trace(), "5");
    // The bad argument has to be passed inside a coroutine, since Yield outside one fails with a
    // different message. The resume returns the error as a value, and error(e) raises it again for
    // ErrorOf.
    EXPECT_NE(ErrorOf("local co = coroutine.create(function() Yield({}) end) "
                      "local ok, e = coroutine.resume(co) error(e)")
                  .find("Yield: bad argument #1 (AsyncOperation or nil expected, got table)"),
              std::string::npos);
}

// Stopping removes one coroutine's wait and leaves the other's alone. The stopped coroutine is not
// finished, it is just never resumed, so its status stays suspended.
TEST_F(RuntimeTest, StopCoroutineCancelsThePendingWait) {
    Run(R"(
        trace = {}
        co = coroutine.start(function() coroutine.wait(0.05) trace[#trace + 1] = 'resumed' end)
        other = coroutine.start(function() coroutine.wait(0.05) trace[#trace + 1] = 'other' end)
    )");
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 2u);
    Run("StopCoroutine(co)");
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 1u);
    Tick(5);
    EXPECT_EQ(Trace(), "other");
    EXPECT_EQ(Str("coroutine.status(co)"), "suspended");
    Run("coroutine.stop(co); StopCoroutine(nil)");  // nothing pending: no effect
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 0u);
}

// The function is called once immediately and then once a frame while it returns true. Here n is 1
// at once, 2 after one frame and 3 in the next, where it returns false and the calls end, although
// more frames follow.
TEST_F(RuntimeTest, WrapLuaCoroutineCallsOncePerFrameUntilFalse) {
    Run("n = 0; h = WrapLuaCoroutine(function() n = n + 1; return n < 3 end)");
    EXPECT_EQ(Num("n"), 1) << "the first call runs at once";
    EXPECT_TRUE(Bool("h.running"));
    Tick(1);
    EXPECT_EQ(Num("n"), 2);
    Tick(3);
    EXPECT_EQ(Num("n"), 3);
    EXPECT_FALSE(Bool("h.running"));

    // A wrapped coroutine works as the function too. This one yields true forever, so it ends only
    // through StopCoroutine: one immediate call and two frames make 3.
    Run("m = 0; h2 = WrapLuaCoroutine(coroutine.wrap(function() while true do m = m + 1 coroutine.yield(true) end end))");
    Tick(2);
    EXPECT_EQ(Num("m"), 3);
    Run("StopCoroutine(h2)");
    Tick(2);
    EXPECT_EQ(Num("m"), 3);
}

TEST_F(RuntimeTest, WaitsOutsideACoroutineAreErrors) {
    for (const char* fn : {"WaitForSeconds(1)", "WaitForFixedUpdate()", "WaitForEndOfFrame()", "Yield()"}) {
        // Cuts the call at its bracket, so 'WaitForSeconds(1)' gives the name expected at the
        // front of the message.
        std::string name(fn, std::string(fn).find('('));
        std::string err = ErrorOf(fn);
        EXPECT_NE(err.find(name + ": must be called from inside a coroutine"), std::string::npos) << err;
    }
    // An error in the body does not come back out of coroutine.start; it goes to the log.
    Run("coroutine.start(function() WaitForSeconds('x') end)");
    EXPECT_TRUE(Logged(LogLevel::Error, "WaitForSeconds: bad argument #1 (number expected, got string)"));
}

// The failure happens after a resume, when no Lua caller is left to catch it, so it is logged. The
// traceback is that of the coroutine and names failLater.
TEST_F(RuntimeTest, ErrorInAResumedCoroutineIsLoggedWithItsTraceback) {
    Run(R"(
        local function failLater() error('late failure') end
        coroutine.start(function() coroutine.step() failLater() end)
    )");
    Tick(1);
    EXPECT_TRUE(Logged(LogLevel::Error, "late failure"));
    EXPECT_TRUE(Logged(LogLevel::Error, "failLater"));
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 0u);
    Tick(1);  // the loop goes on
}

// A bare yield registers nothing that would resume the coroutine, so it would hang silently
// without this warning.
TEST_F(RuntimeTest, CoroutineYieldingWithoutAWaitIsReported) {
    Run("coroutine.start(function() coroutine.step() coroutine.yield() end)");
    Tick(1);
    EXPECT_TRUE(Logged(LogLevel::Warning, "yielded without a wait function"));
}

// The host component carries the waits, so destroying its node drops them and their coroutines do
// not resume. The 0.04 second wait would have ended within the four frames. A new wait then fails
// with an error in the log.
TEST_F(RuntimeTest, DestroyedHostReleasesWaitingCoroutines) {
    Run("trace = {}; coroutine.start(function() coroutine.wait(0.04) trace[1] = 'resumed' end)");
    Object::DestroyImmediate(hostNode);
    Tick(4);
    EXPECT_EQ(Trace(), "");
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 0u);
    Run("coroutine.start(function() coroutine.wait(1) end)");
    EXPECT_TRUE(Logged(LogLevel::Error, "WaitForSeconds: the coroutine host component is destroyed"));
}

// Deactivating the host drops pending waits at once instead of pausing them. While it is inactive
// new waits are refused, and after reactivation they work again without another
// InstallCoroutineWaits. The message names Yield although the script called coroutine.step.
TEST_F(RuntimeTest, DeactivatedHostDropsPendingWaits) {
    Run("trace = {}; coroutine.start(function() coroutine.step() trace[1] = 'resumed' end)");
    hostNode->SetActive(false);
    EXPECT_EQ(lua->coroutineWaits()->PendingCount(), 0u);
    Tick(2);
    EXPECT_EQ(Trace(), "");
    Run("coroutine.start(function() coroutine.step() end)");
    EXPECT_TRUE(Logged(LogLevel::Error, "Yield: the coroutine host component is inactive"));
    hostNode->SetActive(true);
    Run("coroutine.start(function() coroutine.step() trace[1] = 'again' end)");
    Tick(1);
    EXPECT_EQ(Trace(), "again");
}

// ----------------------------------------------------- destroyed objects

TEST_F(RuntimeTest, NodeDestroyedDuringAFrameIsAnErrorAfterwardsNotACrash) {
    AddDriver();
    SceneNode::Create("Enemy");
    Run(R"(
        enemy = Engine.SceneNode.Find('Enemy')
        UpdateBeat:Add(function()
            if Engine.Time.frameCount == 1 then
                Engine.Object.Destroy(enemy)
                sameFrameName = enemy.name -- destroy is deferred to the end of the frame
            end
        end)
        coroutine.start(function()
            coroutine.step(2)
            local ok, e = pcall(function() return enemy.localPosition end)
            lateError = e
        end)
    )");
    Tick(3);
    EXPECT_EQ(Str("sameFrameName"), "Enemy");
    EXPECT_NE(Str("lateError").find("attempt to use a destroyed SceneNode"), std::string::npos) << Str("lateError");
    EXPECT_NE(ErrorOf("enemy:SetActive(false)").find("SceneNode.SetActive: attempt to use a destroyed SceneNode"),
              std::string::npos);
    EXPECT_NE(ErrorOf("return enemy:GetChild(0)").find("attempt to use a destroyed SceneNode"), std::string::npos);
    EXPECT_TRUE(Bool("IsNull(enemy)"));
    // Nothing is asserted here: the collection has to get through while the global enemy still
    // refers to the destroyed node.
    lua->CollectGarbage();
}

}  // namespace
}  // namespace gs::lua::test
