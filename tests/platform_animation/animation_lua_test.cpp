// The animation component and event records as scripts see them.
#include "animation_support.h"
#include "lua2d_fixture.h"
#include "platform/animation/animation_lua.h"

namespace gs {
namespace {

// The animation bindings are registered before StartLua, so they are in place by the time a test
// runs its first script.
class AnimationLuaTest : public test::Lua2DTest {
protected:
    AnimationLuaTest() {
        RegisterAnimationLua(*lua);
        StartLua();
    }
};

TEST_F(AnimationLuaTest, PlayStopTimeAndSpeed) {
    SceneNode* n = SceneNode::Create("Fx");
    auto* anim = n->AddComponent<Animation>();
    // Automatic play would start the clip on its own and blur what Play and Stop do.
    anim->playAutomatically = false;
    anim->AddClip(test::Clip("idle", 2, WrapMode::Loop, {}));
    anim->clip = "idle";
    Run("anim = Engine.SceneNode.Find('Fx'):GetComponent('Animation')");
    EXPECT_FALSE(Bool("anim:IsPlaying()"));
    EXPECT_TRUE(Bool("anim:Play('idle')"));
    // A refused Play leaves the current clip running, as the next check shows.
    EXPECT_FALSE(Bool("anim:Play('nope')"));
    EXPECT_TRUE(Bool("anim:IsPlaying() and anim:IsPlaying('idle') and not anim:IsPlaying('walk')"));
    Run("anim.speed = 0.5");
    Tick(0.25);
    // 0.25 s at speed 0.5 is 0.125, exact in binary, so plain equality works.
    EXPECT_EQ(Num("anim.time"), 0.125);
    Run("anim.time = 1.5");
    EXPECT_FLOAT_EQ(anim->time(), 1.5f);
    Run("anim:Stop()");
    EXPECT_FALSE(anim->IsPlaying());
    // Without a name the default clip "idle" plays. Stop has not touched the speed.
    EXPECT_TRUE(Bool("anim:Play()"));
    EXPECT_EQ(Num("anim.speed"), 0.5);
    // The colon call passes anim as argument 1, so the table is argument 2.
    EXPECT_NE(ErrorOf("anim:Play({})").find("Play: bad argument #2 (string expected, got table)"),
              std::string::npos);
}

TEST_F(AnimationLuaTest, AnEventRecordIsAReadOnlyCopy) {
    SceneNode* target = SceneNode::Create("Target");
    AnimationEvent e;
    e.functionName = "OnTriggerEvent";
    e.time = 0.5f;
    e.floatParameter = 1.25f;
    e.intParameter = 4;
    e.stringParameter = "spark";
    e.objectReferenceParameter = target;
    // Keeps the record in a global beyond the call, and formats the fields while the target node
    // is still alive.
    Run(R"(
        function Receive(ev)
            got = ev
            summary = string.format('%s %.2f %.2f %d %s %s', ev.functionName, ev.time, ev.floatParameter,
                                    ev.intParameter, ev.stringParameter, ev.objectReferenceParameter.name)
        end
    )");
    lua->CallFunction("Receive", {AnimationEventPusher(e)});
    EXPECT_EQ(Str("summary"), "OnTriggerEvent 0.50 1.25 4 spark Target");
    // The copy outlives the original and cannot be written.
    e.functionName = "Changed";
    EXPECT_EQ(Str("got.functionName"), "OnTriggerEvent");
    EXPECT_NE(ErrorOf("got.intParameter = 5").find("intParameter"), std::string::npos);
    // The record does not keep the node alive; after the destruction its reference compares equal
    // to nil.
    Object::DestroyImmediate(target);
    EXPECT_TRUE(Bool("got.objectReferenceParameter == nil"));
    // Drops the last script reference and collects the record while the test is still running.
    Run("got = nil; collectgarbage()");
}

}  // namespace
}  // namespace gs
