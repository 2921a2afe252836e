// Screen capture at the end of the frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"
#include "platform/render/sprite_renderer.h"
#include "platform/sdk/sdk.h"
#include "render/screen_shot.h"
#include "test_support.h"

namespace gs {
namespace {

// The scene has known pixels: a blue background with one sprite whose red and green channels
// encode the texel's own column and row. A captured colour therefore tells which screen pixel it
// was read from.
class ScreenShotTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The old screen size is read here, before the body sets 200 x 100, so that the destructor can
    // put it back for later tests.
    ScreenShotTest() : w(Screen::width()), h(Screen::height()), texture(100, 100) {
        Screen::SetResolution(200, 100);
        SceneNode* cn = SceneNode::Create("Camera");
        cn->SetPosition({0, 0, -10});
        auto* cam = cn->AddComponent<Camera>();
        // The size is half the height of the view: 0.5 shows one world unit over the 100 pixel
        // rows.
        cam->orthographicSize = 0.5f;  // 100 pixels per world unit
        cam->backgroundColor = {0, 0, 1, 1};
        // Red is 2x and green 2y, so neighbouring texels differ by 2 and the largest value, 198,
        // still fits in a byte.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) texture.SetPixel(x, y, {uint8_t(x * 2), uint8_t(y * 2), 0, 255});
        texture.Apply();
        sprite = std::make_unique<Sprite>("s", Handle<Texture2D>(&texture), SpriteRect{0, 0, 100, 100}, 0, 0);
        SceneNode* sn = SceneNode::Create("Sprite");
        // The view is 2 units wide and 1 high around the origin, so its lower-left corner is (-1,
        // -0.5). The sprite's pivot of (0, 0) puts its own corner there.
        sn->SetPosition({-1, -0.5f, 0});  // the lower-left 100 x 100 pixels of the screen
        sn->AddComponent<SpriteRenderer>()->SetSprite(sprite.get());
        shooter = SceneNode::Create("Shooter")->AddComponent<CScreenShot>();
    }
    ~ScreenShotTest() override { Screen::SetResolution(w, h); }

    int w, h;
    Texture2D texture;
    std::unique_ptr<Sprite> sprite;
    CScreenShot* shooter;
};

TEST_F(ScreenShotTest, CapturesARectangleOfTheFinishedFrame) {
    Tick(1.0 / 60);
    Texture2D* got = nullptr;
    long long frame = -1;
    // The fractions are dropped, not rounded: y 20.9 becomes 20 and width 100.7 becomes 100, which
    // gives a 100 x 50 texture taken from (10, 20).
    shooter->ScreenShot({10.4f, 20.9f, 100.7f, 50.2f}, [&](Texture2D* t) {
        got = t;
        frame = Time::frameCount();
    });
    EXPECT_EQ(got, nullptr) << "not before the frame is drawn";
    Tick(1.0 / 60);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(frame, Time::frameCount());
    EXPECT_EQ(got->GetWidth(), 100);
    EXPECT_EQ(got->GetHeight(), 50);
    EXPECT_EQ(got->format(), TextureFormat::RGB24);
    EXPECT_FALSE(got->mipmaps());
    // Texel (0, 0) is the rectangle's lower-left pixel: screen (10, 20).
    auto near = [](Rgba8 a, Rgba8 b) {
        // Red and green may be off by one step of the gradient; blue and alpha must match exactly.
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && a.b == b.b && a.a == b.a;
    };
    EXPECT_TRUE(near(got->GetPixel(0, 0), {20, 40, 0, 255}));
    // Texel (89, 49) is screen pixel (99, 69), in the sprite's last column: red 2 * 99, green 2 *
    // 69.
    EXPECT_TRUE(near(got->GetPixel(89, 49), {198, 138, 0, 255}));
    EXPECT_EQ(got->GetPixel(90, 10), (Rgba8{0, 0, 255, 255})) << "right of the sprite: the background";
    // The frame itself, read back, holds the same pixels.
    int fw = 0, fh = 0;
    auto frameTopDown = FrameRenderer::Get().ReadFrameTopDown(fw, fh);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            // The frame is stored from the top row down with 4 bytes a pixel, while texture rows
            // count from the bottom. With fh = 100, capture row 0 is screen row 20 and frame row
            // 79.
            const uint8_t* p = &frameTopDown[(static_cast<size_t>(fh - 1 - (y + 20)) * fw + (x + 10)) * 4];
            ASSERT_EQ(got->GetPixel(x, y), (Rgba8{p[0], p[1], p[2], 255})) << x << "," << y;
        }
    Object::DestroyImmediate(got);
}

TEST_F(ScreenShotTest, TwoCapturesInOneFrameSeeTheSameImage) {
    std::vector<Texture2D*> shots;
    shooter->ScreenShot({0, 0, 200, 100}, [&](Texture2D* t) { shots.push_back(t); });
    shooter->ScreenShot({0, 0, 200, 100}, [&](Texture2D* t) { shots.push_back(t); });
    Tick(1.0 / 60);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_NE(shots[0], shots[1]);
    EXPECT_EQ(shots[0]->GetPixels(), shots[1]->GetPixels());
    EXPECT_EQ(FrameRenderer::Get().stats().frame, Time::frameCount());
}

TEST_F(ScreenShotTest, EmptyAndOutsideRectanglesAndNoCallback) {
    std::vector<Texture2D*> shots;
    // A width of 0.9 is cut to 0; the callback still runs and gets a texture of width 0.
    shooter->ScreenShot({5, 5, 0.9f, 40}, [&](Texture2D* t) { shots.push_back(t); });
    // This reaches 10 pixels past the right and top edges of the screen. Texel (5, 5) is pixel
    // (195, 95), still on it; texel (15, 15) would be (205, 105).
    shooter->ScreenShot({190, 90, 20, 20}, [&](Texture2D* t) { shots.push_back(t); });
    shooter->ScreenShot({0, 0, 10, 10}, nullptr);
    Tick(1.0 / 60);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0]->GetWidth(), 0);
    EXPECT_EQ(shots[1]->GetPixel(5, 5), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(shots[1]->GetPixel(15, 15), (Rgba8{0, 0, 0, 255})) << "off the screen: black";
}

TEST_F(ScreenShotTest, StoppingTheHostDropsThePendingCapture) {
    bool called = false;
    shooter->ScreenShot({0, 0, 10, 10}, [&](Texture2D*) { called = true; });
    // The host goes away between the request and the end of the frame, so the callback must not
    // run.
    Object::DestroyImmediate(shooter->node());
    Tick(1.0 / 60);
    EXPECT_FALSE(called);
}

// The device configuration's GL ES version comes from the real context once
// there is one, from the setting before.
TEST(DeviceBridgeGlVersion, TheRealContextAnswersWhenThereIsOne) {
    DesktopDeviceBridge bridge;
    bridge.SetReqGlEsVersion(0x20000);
    // An earlier test may have left a context open, and its version would then be reported in
    // place of the setting.
    GpuDevice::Shutdown();
    auto info = [&] {
        auto activity = bridge.GetStaticObjectField(kPlayerClassName, "currentActivity");
        auto app = bridge.CallObjectMethod(activity, "getApplication", {});
        auto manager = bridge.CallObjectMethod(app, "getSystemService", {"activity"});
        return bridge.GetIntField(bridge.CallObjectMethod(manager, "getDeviceConfigurationInfo", {}), "reqGlEsVersion");
    };
    EXPECT_EQ(info(), 0x20000);
    GpuDevice& d = GpuDevice::Acquire();
    EXPECT_GE(d.MajorVersion(), 3);
    // The major version sits in the upper 16 bits and the minor in the lower, so the 0x20000 above
    // reads as 2.0.
    EXPECT_EQ(info(), (d.MajorVersion() << 16) | d.MinorVersion());
}

struct DeviceShutdown : ::testing::Environment {
    void TearDown() override { GpuDevice::Shutdown(); }
};
// Registered while statics are initialised, so the device is shut down once, after the last test.
// GoogleTest owns the environment and deletes it.
const auto* const kDeviceShutdown = ::testing::AddGlobalTestEnvironment(new DeviceShutdown);

}  // namespace
}  // namespace gs
