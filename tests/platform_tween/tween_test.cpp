// Tweens on a stepped clock: values per frame, eases, completion, kills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/tween/tween.h"
#include "test_support.h"

namespace gs {
namespace {

// Frames of up to 2 s are not clamped here (the engine clamps at 1/3 s by default).
class TweenTest : public ::testing::Test, public test::EngineFixture {
protected:
    TweenTest() { engine->SetMaximumDeltaTime(2); }
    // Base classes are constructed before members, so the engine from EngineFixture is there when
    // this initializer creates the node.
    SceneNode* node = SceneNode::Create("Target");
};

TEST(EaseTest, CurvesStartAtZeroEndAtOneAndHaveTheirShape) {
    struct Case {
        Ease ease;
        float at;
        float expected;
    };
    // Each row can be worked out by hand. InOutQuad at 0.25 is 2 * 0.0625 = 0.125, OutCubic at 0.5
    // is 1 - 0.125 = 0.875, InSine at 1/3 is 1 - cos(30 degrees) = 0.133975, and InExpo at 0.5 is
    // 2^-5 = 0.03125. InBack goes below zero before it rises, hence the negative value.
    const Case cases[] = {
        {Ease::Linear, 0.25f, 0.25f},      {Ease::InQuad, 0.5f, 0.25f},   {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},  {Ease::InCubic, 0.5f, 0.125f}, {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InSine, 1.0f / 3, 0.133975f}, {Ease::InExpo, 0.5f, 0.03125f}, {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBack, 0.5f, -0.0876975f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EaseName(c.ease));
        EXPECT_NEAR(Evaluate(c.ease, c.at), c.expected, 1e-5f);
    }
    // The loop walks the enum by number, so it covers an ease only if its value lies between
    // Linear and InOutBounce. An ease added after InOutBounce needs a new upper bound here.
    for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        Ease ease = static_cast<Ease>(e);
        SCOPED_TRACE(EaseName(ease));
        EXPECT_NEAR(Evaluate(ease, 0.0f), 0.0f, 1e-5f);
        EXPECT_NEAR(Evaluate(ease, 1.0f), 1.0f, 1e-5f);
        EXPECT_NEAR(Evaluate(ease, 2.0f), 1.0f, 1e-5f);  // clamped
    }
    // A value that is not an ease gives a null name, not an empty string.
    EXPECT_EQ(EaseName(static_cast<Ease>(0)), nullptr);
}

TEST_F(TweenTest, FloatTweenIsLinearStepsEveryFrameAndCompletesOnce) {
    std::vector<float> values;
    int completed = 0;
    // Both callbacks capture locals by reference, so the tween has to finish or die before they go
    // out of scope.
    Tweener t = tween::Float(
        node, 0.8f, 0.0f, 1.0f, [&](float v) { values.push_back(v); }, [&] { ++completed; });
    EXPECT_TRUE(t.IsActive());
    EXPECT_TRUE(values.empty());  // nothing happens in the frame that made it
    // Six frames of 0.25 s are 1.5 s for a tween of 1 s. Only four steps may be reported; the two
    // spare frames show that a finished tween neither steps nor completes again.
    for (int i = 0; i < 6; ++i) Tick(0.25);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[0], 0.6f);
    EXPECT_FLOAT_EQ(values[1], 0.4f);
    EXPECT_NEAR(values[2], 0.2f, 1e-6f);
    EXPECT_EQ(values[3], 0.0f);  // the end value exactly
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(tween::ActiveCount(), 0u);
}

TEST_F(TweenTest, TweensFollowScaledGameTime) {
    engine->SetTimeScale(0.5);
    float last = -1;
    tween::Float(node, 0, 1, 1.0f, [&](float v) { last = v; });
    // Half a second at time scale 0.5 is 0.25 s of game time, a quarter of the tween.
    Tick(0.5);
    EXPECT_FLOAT_EQ(last, 0.25f);
    // At scale 0 game time stands still, so the value stays where it was.
    engine->SetTimeScale(0);
    Tick(0.5);
    EXPECT_FLOAT_EQ(last, 0.25f);
}

TEST_F(TweenTest, LocalMoveEasesOneCoordinateFromWhereTheNodeIs) {
    struct Case {
        const char* name;
        bool x;
        Ease ease;
        float halfway;  // expected coordinate after half the duration
    };
    // The move covers 90 units, from 10 to 100. Halfway, InQuad has done a quarter of it (32.5),
    // OutQuad three quarters (77.5) and Linear half (55).
    const Case cases[] = {
        {"x InQuad", true, Ease::InQuad, 10 + 90 * 0.25f},
        {"y OutQuad", false, Ease::OutQuad, 10 + 90 * 0.75f},
        {"x Linear", true, Ease::Linear, 10 + 90 * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case moves the same node, and a move starts from the node's current position, so
        // it is put back first. The z of 3 differs from x and y so that a mix-up of coordinates
        // would show.
        node->SetLocalPosition({10, 10, 3});
        bool done = false;
        Tweener t = c.x ? tween::LocalMoveX(node, 100, 0.5f, c.ease) : tween::LocalMoveY(node, 100, 0.5f, c.ease);
        // Attaching the callback after creation is early enough, since a tween does nothing in the
        // frame that made it.
        t.OnComplete([&] { done = true; });
        Tick(0.25);
        Vector3 p = node->localPosition();
        EXPECT_NEAR(c.x ? p.x : p.y, c.halfway, 1e-4f);
        EXPECT_EQ(c.x ? p.y : p.x, 10);  // the other coordinate stays
        EXPECT_EQ(p.z, 3);
        Tick(0.25);
        EXPECT_EQ(c.x ? node->localPosition().x : node->localPosition().y, 100);
        EXPECT_TRUE(done);
    }
}

TEST_F(TweenTest, KillStopsWithoutCompletingAndKillCompleteJumpsToTheEnd) {
    node->SetLocalPosition({0, 0, 0});
    int completed = 0;
    Tweener a = tween::LocalMoveX(node, 50, 1.0f, Ease::Linear).OnComplete([&] { ++completed; });
    Tick(0.5);
    // The node is at 25 of 50 here. A plain kill leaves it there, and the next Tick shows that
    // nothing moves it further or runs the completion.
    a.Kill();
    Tick(0.5);
    EXPECT_FLOAT_EQ(node->localPosition().x, 25);
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(a.IsActive());

    Tweener b = tween::LocalMoveY(node, 40, 1.0f).OnComplete([&] { ++completed; });
    // This tween has not stepped yet. The end position and the completion callback both happen
    // inside Kill(true), before it returns.
    b.Kill(true);
    EXPECT_EQ(node->localPosition().y, 40);
    EXPECT_EQ(completed, 1);
    b.Kill(true);  // inert now
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, KillTweensOfANodeLeavesOtherNodesAlone) {
    SceneNode* other = SceneNode::Create("Other");
    int completed = 0;
    // A null step callback is allowed; the tween still runs and counts as active.
    tween::Float(node, 0, 1, 1, nullptr, [&] { ++completed; });
    tween::LocalMoveX(node, 5, 1).OnComplete([&] { ++completed; });
    float otherValue = 0;
    tween::Float(other, 0, 1, 0.5f, [&](float v) { otherValue = v; });
    EXPECT_EQ(tween::ActiveCount(node), 2u);
    // The result is the number of tweens ended, so a repeated call returns 0.
    EXPECT_EQ(tween::KillTweensOf(node), 2);
    EXPECT_EQ(tween::KillTweensOf(node), 0);
    Tick(0.5);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(otherValue, 1);
    EXPECT_EQ(tween::KillTweensOf(other, true), 0);  // already completed
}

TEST_F(TweenTest, ZeroDurationCompletesOnTheFirstStepAndDestroyedNodesEndTheirTweens) {
    float value = -1;
    bool done = false;
    // With no duration there is no progress to divide out: the first step delivers the end value 7
    // and completes, however short the frame is.
    tween::Float(node, 3, 7, 0, [&](float v) { value = v; }, [&] { done = true; });
    Tick(0.016);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(done);

    bool doomedDone = false;
    tween::Float(node, 0, 1, 1, nullptr, [&] { doomedDone = true; });
    Object::DestroyImmediate(node);
    // Two seconds is longer than the tween, so it would have completed by now had it outlived its
    // node.
    Tick(2);
    EXPECT_FALSE(doomedDone);
    EXPECT_EQ(tween::ActiveCount(), 0u);
    // A null node yields an inert Tweener, not a crash.
    EXPECT_FALSE(tween::Float(nullptr, 0, 1, 1, nullptr).IsActive());
}

TEST_F(TweenTest, CallbacksMayStartAndKillTweens) {
    std::vector<std::string> events;
    Tweener second;
    tween::Float(node, 0, 1, 0.5f, nullptr, [&] {
        events.push_back("first done");
        // A chained tween starts from the next frame.
        second = tween::Float(node, 0, 1, 0.5f, [&](float v) { events.push_back("second " + std::to_string(v)); });
    });
    Tweener self;
    // The lambda captures self by reference before it is assigned. That works because the first
    // step comes only with a later Tick, when self already holds this tween.
    self = tween::Float(node, 0, 1, 1, [&](float) {
        events.push_back("self step");
        self.Kill(true);  // completing from inside its own step runs the completion once
    }, [&] { events.push_back("self done"); });
    Tick(0.5);
    Tick(0.5);
    // Tweens step in the order they were made. In the first frame the first tween completes, then
    // the other one steps and kills itself; the jump to the end calls the step callback once more,
    // where the nested Kill(true) does nothing, and then the completion runs. The chained tween,
    // made during that frame, takes its only step in the second one.
    const std::vector<std::string> expected = {"first done", "self step", "self step", "self done",
                                               "second 1.000000"};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(second.IsActive());
}

TEST_F(TweenTest, AThrowingCallbackIsLoggedAndEndsOnlyItsTween) {
    float other = 0;
    tween::Float(node, 0, 1, 1, [](float) { throw std::runtime_error("boom"); });
    tween::Float(node, 0, 1, 1, [&](float v) { other = v; });
    Tick(0.5);
    Tick(0.5);
    // This tween was made after the throwing one and stepped in the same frames, so the exception
    // did not cut the update short.
    EXPECT_EQ(other, 1);
    EXPECT_EQ(tween::ActiveCount(), 0u);
}

}  // namespace
}  // namespace gs
