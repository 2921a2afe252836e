// Lua-level tests of the capture and visibility components: a script takes a
// screenshot and receives the texture, and starts a culling pass.
#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/engine.h"
#include "platform/render/gpu_device.h"

namespace gs {
namespace {

// Drives a screenshot component and a culling component from Lua snippets, then checks the globals
// those snippets leave behind through Eval, which returns text. SetUp shrinks the screen to 64 x
// 32 and builds a camera that clears to red plus a screenshot node, kept as the globals camera and
// shooter. The screen size is shared static state, so TearDown puts 1280 x 720 back before it
// shuts the GPU device down.
class RenderLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        Screen::SetResolution(64, 32);
        SetUpWithModules({});
        Manager();
        Run(R"(
            local cam = Engine.SceneNode.New("Camera")
            cam.position = Vector3.New(0, 0, -10)
            camera = cam:GetOrAddComponent("Camera")
            camera.backgroundColor = Color.New(1, 0, 0, 1)
            shooter = Engine.SceneNode.New("Shooter"):GetOrAddComponent("CScreenShot")
        )");
    }
    void TearDown() override {
        Screen::SetResolution(1280, 720);
        LuaFixture::TearDown();
        GpuDevice::Shutdown();
    }
};

TEST_F(RenderLuaTest, AScriptTakesAScreenshotAndOwnsTheTexture) {
    Run(R"(
        shots = {}
        shooter:ScreenShot(Rect.New(0, 0, 20.5, 10.9), function(texture) shots[#shots + 1] = texture end)
    )");
    // The callback does not run inside the ScreenShot call; it takes a tick before the texture is
    // delivered.
    EXPECT_EQ(Eval("#shots"), "0");
    Tick(0.02);
    EXPECT_EQ(Eval("#shots"), "1");
    // Fractional sizes are cut, not rounded: 20.5 x 10.9 gives 20 x 10.
    EXPECT_EQ(Eval("shots[1].width .. 'x' .. shots[1].height"), "20x10");
    EXPECT_EQ(Eval("tostring(shots[1]:GetPixel(3, 3))"), Eval("tostring(Color.New(1, 0, 0, 1))"));
    EXPECT_EQ(Eval("shots[1].format"), "3") << "RGB24";
    Run("shots[1]:SetPixel(0, 0, Color.New(0, 1, 0, 0.5)); shots[1]:Apply()");
    EXPECT_EQ(Eval("tostring(shots[1]:GetPixel(0, 0))"), Eval("tostring(Color.New(0, 1, 0, 1))")) << "RGB24 is opaque";
    Run("Engine.Object.Destroy(shots[1])");
    EXPECT_EQ(Eval("Engine.Object.IsNull(shots[1])"), "true");
    // The Lua variable outlives the destroyed texture, so a method called through it must raise a
    // Lua error that pcall can catch.
    Run("ok, err = pcall(shots[1].GetPixel, shots[1], 0, 0)");
    EXPECT_EQ(Eval("ok"), "false");
}

TEST_F(RenderLuaTest, MisuseRaisesErrorsNamedAfterTheFunction) {
    Run("ok, err = pcall(shooter.ScreenShot, shooter, 5, function() end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(Eval("string.find(err, 'ScreenShot', 1, true) ~= nil"), "true") << Eval("err");
    Run(R"(
        view = Engine.SceneNode.New("Culled"):GetOrAddComponent("CheckInOrOutFieldView")
        ok, err = pcall(function() view.CulingCamera = shooter end)
    )");
    // The shooter is a component but not a camera, so the property setter rejects it and names the
    // property in the error.
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(Eval("string.find(err, 'CulingCamera', 1, true) ~= nil"), "true") << Eval("err");
}

TEST_F(RenderLuaTest, AScriptRunsACullingPass) {
    Run(R"(
        view = Engine.SceneNode.New("Culled"):GetOrAddComponent("CheckInOrOutFieldView")
        view.mTotalFrame = 2
        view.CulingCamera = camera
        for i = 1, 3 do
            local n = Engine.SceneNode.New("R" .. i, view.node)
            n:GetOrAddComponent("SpriteRenderer")
        end
        view:SetCheck()
    )");
    Tick(0.02);
    EXPECT_EQ(Eval("#view.CullingTestObjects"), "3");
    EXPECT_EQ(Eval("view.CulingCamera == camera"), "true");
    // Scripts may set the list; the next step collects it anew.
    Run("first = view.CullingTestObjects[1]; view.CullingTestObjects = {first}");
    EXPECT_EQ(Eval("#view.CullingTestObjects .. ' ' .. tostring(view.CullingTestObjects[1] == first)"), "1 true");
    Run("view.CullingTestObjects = nil");
    EXPECT_EQ(Eval("#view.CullingTestObjects"), "0");
    // The view is no valid list element, so assigning a table that holds it raises an error.
    Run("ok, err = pcall(function() view.CullingTestObjects = {view} end)");
    EXPECT_EQ(Eval("ok"), "false");
    // Calling the step directly collects the three sprite children again, replacing the empty list
    // left by the nil assignment.
    Run("view:CheckSceneItemInorOutFieldview()");
    EXPECT_EQ(Eval("#view.CullingTestObjects"), "3");
}

}  // namespace
}  // namespace gs
