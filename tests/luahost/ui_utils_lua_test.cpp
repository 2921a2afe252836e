// Lua-level tests of UIUtils: a script builds nodes, turns a button grey
// and back, resamples a capture of the screen and receives one at the end
// of the frame.
#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/engine.h"
#include "platform/render/gpu_device.h"
#include "platform/ui/ui_components.h"
#include "util/log_utils.h"

namespace gs {
namespace {

// Fixture without prefabs: a script builds a camera and a canvas by hand on a small 64 x 32
// screen. The globals camera, canvasNode and canvas carry them into the tests, and the small size
// makes pixel positions easy to work out.
class UIUtilsLuaTest : public test::LuaFixture {
protected:
    // Both sets of components are registered and the resolution is set before the script runs,
    // since the script asks for component types by name.
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        RegisterUiComponents();
        Screen::SetResolution(64, 32);
        SetUpWithModules({});
        Manager();
        // The blue background matters to the capture test: a background pixel has unequal red and
        // blue, so it cannot pass for a grey one.
        Run(R"(
            local cam = Engine.SceneNode.New("Camera")
            cam.position = Vector3.New(0, 0, -10)
            camera = cam:GetOrAddComponent("Camera")
            camera.backgroundColor = Color.New(0, 0, 1, 1)
            canvasNode = Engine.SceneNode.New("Canvas")
            canvasNode:GetOrAddComponent("UiRect")
            canvas = canvasNode:GetOrAddComponent("Canvas")
        )");
    }
    void TearDown() override {
        Screen::SetResolution(1280, 720);
        LuaFixture::TearDown();
        // The device goes down last, after the fixture whose scripts created textures and a
        // material on it.
        GpuDevice::Shutdown();
    }
};

TEST_F(UIUtilsLuaTest, NodeHelpersFromAScript) {
    // A nil parent makes a top-level node, and name and position may be left out. SetActive
    // accepts nil and does nothing.
    Run(R"(
        root = UIUtils.CreateSceneItem(nil, "Root", Vector3.New(1, 2, 3), Vector3.New(0, 0, 0))
        a = UIUtils.CreateSceneItem(root, "A")
        b = UIUtils.CreateSceneItem(root, nil, Vector3.New(5, 0, 0))
        g = UIUtils.CreateSceneItem(a, "Grand")
        g.layer = 2
        UIUtils.SetAllChildrenLayer(root, 4)
        UIUtils.SetAllChildrenActive(root, false)
        UIUtils.SetActive(nil, true)
        UIUtils.SetActive(a, true)
    )");
    // A nil name leaves the node with the default one.
    EXPECT_EQ(Eval("b.name"), "SceneNode");
    EXPECT_EQ(Eval("b.localPosition.x"), "5");
    // SetAllChildrenLayer reaches the node itself and its direct children but no deeper: the
    // grandchild keeps layer 2.
    EXPECT_EQ(Eval("root.layer .. a.layer .. b.layer .. g.layer"), "4442");
    // Both children were switched off together, then a alone was switched on again.
    EXPECT_EQ(Eval("tostring(a.activeSelf) .. tostring(b.activeSelf)"), "truefalse");
    Run("Engine.Object.DestroyImmediate(b); UIUtils.SetActive(b, true)");  // destroyed: absent, ignored
    Run("UIUtils.DestroyChildren(root)");
    Tick(0.02);
    // The children are counted after a frame has passed, so the test does not depend on
    // DestroyChildren taking effect at once.
    EXPECT_EQ(Eval("root.childCount"), "0");
}

TEST_F(UIUtilsLuaTest, AnglesAndCanvasPoints) {
    // The sign gives the turning direction: from +x to +y, counter-clockwise, is negative, and
    // clockwise is positive.
    EXPECT_EQ(Eval("UIUtils.VectorAngle(Vector2.New(1, 0), Vector2.New(0, 1))"), "-90");
    EXPECT_EQ(Eval("UIUtils.VectorAngle(Vector2.New(0, 1), Vector2.New(1, 0))"), "90");
    // Adding 0.5 and taking the floor rounds to the nearest integer, so a tiny error in the cosine
    // does not matter.
    EXPECT_EQ(Eval("math.floor(UIUtils.AngleToVector2D(180).x + 0.5)"), "-1");
    // The last step moves the node to infinity (1 / 0 in Lua), which leaves no finite rectangle to
    // return and must raise an error.
    Run(R"(
        Engine.UI.Canvas.ForceUpdateCanvases()
        p = UIUtils.ScreenPointToLocalPoint(canvas, Vector3.New(40, 10, 0))
        local e = Engine.SceneNode.New("E", canvasNode)
        rect = e:GetOrAddComponent("UiRect")
        rect.sizeDelta = Vector2.New(10, 6)
        rect.anchoredPosition = Vector2.New(4, 2)
        r = UIUtils.GetRectInCanvas(canvas, rect)
        e.position = Vector3.New(1 / 0, 0, 0)
        ok, err = pcall(UIUtils.GetRectInCanvas, canvas, rect)
    )");
    // Local points are measured from the canvas centre, (32, 16) on this screen: 40 - 32 = 8 and
    // 10 - 16 = -6.
    EXPECT_EQ(Eval("p.x .. ',' .. p.y"), "8,-6");
    // x and y are the lower left corner: the centre (4, 2) less half the size (5, 3) is (-1, -1).
    EXPECT_EQ(Eval("r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"), "-1,-1,10,6");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(Eval("string.find(err, 'Error! Get LayoutRect rect in canvas fail.', 1, true) ~= nil"), "true")
        << Eval("err");
}

TEST_F(UIUtilsLuaTest, GreyButtonCaptureAndResampling) {
    // PrintScreen serves here just to get a 4 x 4 texture, whose pixels are then overwritten with
    // a known colour of 204, 51, 0 in bytes.
    Run(R"(
        local pixels = Engine.SceneNode.New("Pixels")
        button = Engine.SceneNode.New("Button", canvasNode)
        button:GetOrAddComponent("UiRect")
        shot = UIUtils.PrintScreen(Rect.New(0, 0, 4, 4), Vector2.New(0, 0))
        for y = 0, 3 do for x = 0, 3 do shot:SetPixel(x, y, Color.New(0.8, 0.2, 0, 1)) end end
        shot:Apply()
        sprite = UIUtils.TextureToSprite(shot)
        image = UIUtils.AddImage(button, sprite)
        UIUtils.SetUIGray(image)
    )");
    EXPECT_EQ(Eval("image.uiRect.sizeDelta.x"), "4") << "sized to the sprite";
    EXPECT_EQ(Eval("image.material ~= nil"), "true");
    // A rectangle of zero size asks for the whole screen, as the 64 x 32 result below shows.
    Run(R"(
        got = {}
        UIUtils.PrintScreenNextFrame(image, function(t) got[#got + 1] = t end, Rect.New(0, 0, 0, 0), Vector2.New(0, 0))
    )");
    // The capture must wait for the end of the frame, so the callback has not run yet.
    EXPECT_EQ(Eval("#got"), "0");
    Tick(0.02);
    // Fatal on failure, because the following checks index got[1].
    ASSERT_EQ(Eval("#got"), "1");
    EXPECT_EQ(Eval("got[1].width .. 'x' .. got[1].height"), "64x32");
    // The grey button at the screen centre: 0.299 * 204 + 0.587 * 51 = 91.
    EXPECT_EQ(Eval("math.floor(got[1]:GetPixel(32, 16).r * 255 + 0.5)"), "91");
    // The source colour has red 0.8 and blue 0, so the two are equal only if the grey material was
    // applied.
    EXPECT_EQ(Eval("got[1]:GetPixel(32, 16).r == got[1]:GetPixel(32, 16).b"), "true");
    Run(R"(
        UIUtils.RecoveryUIFromGray(image)
        big = UIUtils.ScaleTextureBilinear(shot, 2)
        sized = UIUtils.SizeTextureBilinear(shot, Vector2.New(3.5, 1))
        turned = UIUtils.RotateTexture(shot, 90)
    )");
    EXPECT_EQ(Eval("image.material == nil"), "true");
    // Factor 2 turns 4 x 4 into 8 x 8, and a requested width of 3.5 becomes 4.
    EXPECT_EQ(Eval("big.width .. 'x' .. big.height .. ' ' .. sized.width .. 'x' .. sized.height"), "8x8 4x1");
    EXPECT_EQ(Eval("turned.width"), "4");
    EXPECT_EQ(Eval("UIUtils.TextureToSprite(nil) == nil"), "true");
    // The shared material and the capture routine stay on the C++ side.
    EXPECT_EQ(Eval("UIUtils.GetGrayMat == nil and UIUtils.PrintScreenAc == nil"), "true");
}

// A missing image or camera is logged and otherwise ignored, while arguments of the wrong kind or
// range raise an error that names the function.
TEST_F(UIUtilsLuaTest, RawImageOfACameraAndMisuse) {
    Run(R"(
        local n = Engine.SceneNode.New("View", canvasNode)
        n:GetOrAddComponent("UiRect").sizeDelta = Vector2.New(16.6, 8.2)
        raw = n:GetOrAddComponent("UiRawImage")
        UIUtils.GetCameraRawImage(raw, camera, 16, 0)
        UIUtils.GetCameraRawImage(nil, camera, 16, 0)
    )");
    // The texture takes the size of the image's rectangle with the fraction dropped: 16.6 x 8.2
    // gives 16 x 8.
    EXPECT_EQ(Eval("raw.texture.width .. 'x' .. raw.texture.height"), "16x8");
    EXPECT_NE(LogUtils::AllLogStr().find("RowImage或Camera不存在！"), std::string::npos);
    struct Case {
        const char* call;
        const char* name;
    };
    // These cases need the global raw and its texture from the script above. The last one passes a
    // component where SetActive wants a node, which is an error, unlike nil or a destroyed node.
    for (const Case& c : {Case{"UIUtils.ScaleTextureBilinear(raw.texture, 2)", "ScaleTextureBilinear"},
                          Case{"UIUtils.SizeTextureBilinear(UIUtils.PrintScreen(Rect.New(0, 0, 2, 2)), Vector2.New(0, 1))",
                               "SizeTextureBilinear"},
                          Case{"UIUtils.GetCameraRawImage(raw, camera, 16, 99)", "GetCameraRawImage"},
                          Case{"UIUtils.PrintScreen(Rect.New(0, 0, -1, 2))", "PrintScreen"},
                          Case{"UIUtils.AddImage(raw.node, camera)", "AddImage"},
                          Case{"UIUtils.SetActive(camera, true)", "SetActive"}}) {
        // The call is wrapped in a function so that its arguments are evaluated inside pcall too.
        Run(std::string("ok, err = pcall(function() ") + c.call + " end)");
        EXPECT_EQ(Eval("ok"), "false") << c.call;
        EXPECT_EQ(Eval(std::string("string.find(err, '") + c.name + "', 1, true) ~= nil"), "true") << Eval("err");
    }
}

}  // namespace
}  // namespace gs
