/*
 * Starts coroutine routines on a host component and steps the engine by hand with Tick. Steps log
 * themselves as "name@frame", so a test can check the exact frame as well as the order. The first
 * tests cover the things a routine can wait for: frames, game and real time, the fixed step, the
 * end of the frame, an async operation. The later ones cover starting, stopping and failing, and
 * one routine waiting for another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/async_operation.h"
#include "test_support.h"

namespace gs {
namespace {

struct Host : Component {};

class RoutineTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The EngineFixture base is constructed before this body runs, so the engine already exists
    // when the node is made.
    RoutineTest() { host = SceneNode::Create("host")->AddComponent<Host>(); }
    Host* host;
    std::vector<std::string> log;
    // Frame at which each step happened.
    void Mark(const std::string& what) { log.push_back(what + "@" + std::to_string(engine->frameCount())); }
};

TEST_F(RoutineTest, FirstStepRunsInsideStart) {
    // A lambda coroutine reads its captures from the lambda object, not from its own frame. The
    // lambda is therefore kept in a named local that outlives the last resume; calling a temporary
    // would leave the captures dangling.
    auto r = [this]() -> FrameRoutine {
        Mark("a");
        co_await NextFrame{};
        Mark("b");
    };
    RoutineHandle h = host->StartRoutine(r());
    // Logged before any Tick, so the first step ran inside StartRoutine, in frame 0.
    EXPECT_EQ(log, (std::vector<std::string>{"a@0"}));
    EXPECT_TRUE(h.IsRunning());
    Tick(0.02);
    EXPECT_EQ(log.back(), "b@1");
    EXPECT_FALSE(h.IsRunning());
}

TEST_F(RoutineTest, GameSecondsFollowTimeScaleRealSecondsDoNot) {
    auto game = [this]() -> FrameRoutine {
        co_await WaitForSeconds{1.0};
        Mark("game");
    };
    auto real = [this]() -> FrameRoutine {
        co_await WaitForSecondsRealtime{1.0};
        Mark("real");
    };
    // At scale 0.5 a tick of 0.1 adds 0.05 game seconds, so one game second takes 20 frames. The
    // real clock moves by the full 0.1 and gets there in 10.
    engine->SetTimeScale(0.5);
    host->StartRoutine(game());
    host->StartRoutine(real());
    for (int i = 0; i < 20; ++i) Tick(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"real@10", "game@20"}));
}

TEST_F(RoutineTest, WaitsAtLeastOneFrameEvenForZeroSeconds) {
    auto r = [this]() -> FrameRoutine {
        co_await WaitForSeconds{0.0};
        Mark("done");
    };
    host->StartRoutine(r());
    EXPECT_TRUE(log.empty());
    Tick(0.02);
    EXPECT_EQ(log.back(), "done@1");
}

TEST_F(RoutineTest, EndOfFrameAndFixedUpdate) {
    std::vector<std::string> order;
    struct Late : Component {
        std::vector<std::string>* o;
        void LateUpdate() override { o->push_back("LateUpdate"); }
    };
    SceneNode::Create("late")->AddComponent<Late>()->o = &order;
    auto eof = [&]() -> FrameRoutine {
        co_await WaitForEndOfFrame{};
        order.push_back("EndOfFrame");
        co_await WaitForEndOfFrame{};
        order.push_back("EndOfFrame2");
    };
    auto fixed = [&]() -> FrameRoutine {
        co_await WaitForFixedUpdate{};
        order.push_back("Fixed");
    };
    host->StartRoutine(eof());
    host->StartRoutine(fixed());
    Tick(0.01);  // no fixed step in this frame
    Tick(0.01);  // one fixed step
    // In the first frame the second end-of-frame wait does not complete at once but carries over
    // to the next frame. In the second frame the fixed step comes before LateUpdate.
    EXPECT_EQ(order, (std::vector<std::string>{"LateUpdate", "EndOfFrame", "Fixed", "LateUpdate", "EndOfFrame2"}));
}

TEST_F(RoutineTest, AsyncOperationResumesInTheFrameItCompletes) {
    auto op = std::make_shared<AsyncOperation>();
    auto r = [&]() -> FrameRoutine {
        co_await op;
        Mark("done");
    };
    host->StartRoutine(r());
    Tick(0.02);
    Tick(0.02);
    EXPECT_TRUE(log.empty());
    // Completion is posted from another thread, and the join makes sure it is posted before the
    // next Tick, so the frame number does not depend on timing.
    std::thread t([&] { op->PostCompletion(); });
    t.join();
    Tick(0.02);  // the drain at the start of frame 3 completes it
    EXPECT_EQ(log, (std::vector<std::string>{"done@3"}));
}

TEST_F(RoutineTest, StopByHandleHostDestructionAndDeactivation) {
    int steps = 0;
    auto loop = [&]() -> FrameRoutine {
        for (;;) {
            ++steps;
            co_await NextFrame{};
        }
    };
    RoutineHandle a = host->StartRoutine(loop());
    Tick(0.02);
    a.Stop();
    Tick(0.02);
    // One step inside StartRoutine and one in the first Tick; the Tick after Stop adds none.
    EXPECT_EQ(steps, 2);

    steps = 0;
    RoutineHandle b = host->StartRoutine(loop());
    host->node()->SetActive(false);
    // Deactivation ends the routine at once, without a Tick. Activating the host again does not
    // revive it, so a new routine is started for the destruction check.
    EXPECT_FALSE(b.IsRunning());
    host->node()->SetActive(true);
    EXPECT_EQ(host->StartRoutine(loop()).IsRunning(), true);
    Object::DestroyImmediate(host->node());
    Tick(0.02);
    EXPECT_EQ(steps, 2);  // one first step each, nothing after
    EXPECT_EQ(engine->RunningRoutineCount(), 0u);
}

TEST_F(RoutineTest, StartOnInactiveHostFails) {
    host->node()->SetActive(false);
    auto r = []() -> FrameRoutine { co_return; };
    // IsValid is the telling check: this routine would finish inside StartRoutine, so IsRunning
    // would be false even if the start had worked.
    EXPECT_FALSE(host->StartRoutine(r()).IsValid());
}

TEST_F(RoutineTest, ARoutineCanWaitForAnother) {
    auto child = [this]() -> FrameRoutine {
        co_await NextFrame{};
        co_await NextFrame{};
        Mark("child");
    };
    auto parent = [&]() -> FrameRoutine {
        co_await host->StartRoutine(child());
        Mark("parent");
    };
    host->StartRoutine(parent());
    for (int i = 0; i < 4; ++i) Tick(0.02);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "child@2");
    // The child starts in frame 0 and ends after two frame waits, in frame 2. The parent is
    // resumed one frame later, not in the frame the child ends.
    EXPECT_EQ(log[1], "parent@3");
}

TEST_F(RoutineTest, ExceptionEndsOnlyThatRoutine) {
    auto bad = []() -> FrameRoutine {
        co_await NextFrame{};
        throw std::runtime_error("bad step");
    };
    RoutineHandle h = host->StartRoutine(bad());
    // The exception must not escape from Tick, or the test would fail here.
    Tick(0.02);
    EXPECT_FALSE(h.IsRunning());
}

}  // namespace
}  // namespace gs
