// The Tweening module as scripts see it.
#include "lua2d_fixture.h"
#include "platform/tween/tween.h"
#include "platform/tween/tween_lua.h"

namespace gs {
namespace {

class TweenLuaTest : public test::Lua2DTest {
protected:
    TweenLuaTest() {
        // This has to come before the first Tick, because the tests advance by up to 1 s per
        // frame.
        engine->SetMaximumDeltaTime(2);  // frames of 1 s are not clamped
        RegisterTweenLua(*lua);
        StartLua();
        // The node must exist before the script looks it up by name; from then on panel in Lua and
        // node in C++ are the same object.
        node = SceneNode::Create("Panel");
        Run("panel = Engine.SceneNode.Find('Panel')");
    }
    SceneNode* node = nullptr;
};

TEST_F(TweenLuaTest, FloatTweenCallsBackEachStepAndAtTheEnd) {
    // The completion callback reads n from the table passed to TweenCallback, so done grows by 1
    // per completion and a second completion would show as 2.
    Run(R"(
        steps = {}
        done = 0
        t = Tweening.Float(panel, 0, 2, 1, function(v) steps[#steps + 1] = v end,
                           Tweening.Core.TweenCallback(function(self) done = done + self.n end, {n = 1}))
    )");
    EXPECT_TRUE(Bool("t:IsActive()"));
    EXPECT_EQ(Num("t.duration"), 1);
    Tick(0.5);
    Tick(0.5);
    EXPECT_EQ(Str("table.concat(steps, ' ')"), "1 2");
    EXPECT_EQ(Num("done"), 1);
    EXPECT_FALSE(Bool("t:IsActive()"));
}

TEST_F(TweenLuaTest, MovesEasesAndKills) {
    Run(R"(
        panel.localPosition = Vector3.New(0, 0, 0)
        finished = false
        mover = Tweening.LocalMoveY(panel, 10, 1, Tweening.Ease.InQuad)
        mover:OnComplete(function() finished = true end)
    )");
    // InQuad at half time gives 0.5 * 0.5 = 0.25, so y is 2.5 of 10.
    Tick(0.5);
    EXPECT_NEAR(Num("panel.localPosition.y"), 2.5, 1e-5);
    EXPECT_EQ(Num("Tweening.Kill(panel)"), 1);
    Tick(1);
    EXPECT_FALSE(Bool("finished"));
    // Kill(true) jumps to the end value at once, with no Tick.
    Run("mover = Tweening.LocalMoveX(panel, 4, 1); mover:Kill(true)");
    EXPECT_EQ(Num("panel.localPosition.x"), 4);
    EXPECT_EQ(Num("Tweening.Evaluate(Tweening.Ease.OutQuad, 0.5)"), 0.75);
}

TEST_F(TweenLuaTest, MisuseNamesTheFunction) {
    EXPECT_NE(ErrorOf("Tweening.Float(nil, 0, 1, 1, nil)").find("Float"), std::string::npos);
    EXPECT_NE(ErrorOf("Tweening.LocalMoveX(panel, 'far', 1)").find("LocalMoveX: bad argument #2"),
              std::string::npos);
    // The move itself is created first; SetEase then rejects 99, so the error carries its name.
    EXPECT_NE(ErrorOf("Tweening.LocalMoveX(panel, 1, 1):SetEase(99)").find("SetEase"), std::string::npos);
    // This comes last because panel is unusable in scripts afterwards.
    Object::DestroyImmediate(node);
    EXPECT_NE(ErrorOf("Tweening.LocalMoveX(panel, 1, 1)").find("destroyed SceneNode"), std::string::npos);
}

}  // namespace
}  // namespace gs
