// Canvas scaling: the root canvas's rect and scale follow the scaler's mode
// and the screen; pointer input and the safe area follow the scale.
#include <cmath>

#include "platform/input/input.h"
#include "platform/ui/canvas_scaler.h"
#include "platform/ui/selectable.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// Puts the screen's dpi and safe area back after a test.
struct ScreenExtras {
    float dpi = Screen::dpi();
    Rect safe = Screen::safeArea();
    ~ScreenExtras() {
        Screen::SetDpi(dpi);
        Screen::SetSafeArea(Rect());
    }
};

class CanvasScalerTest : public UiTest {
protected:
    CanvasScalerTest() { scaler = canvasNode->AddComponent<UiCanvasScaler>(); }
    // The canvas rect after the UI step, for a screen of w x h pixels.
    Vector2 CanvasSize(int w, int h) {
        Screen::SetResolution(w, h);
        Canvas::ForceUpdateCanvases();
        return {R(canvasNode)->width(), R(canvasNode)->height()};
    }
    ScreenExtras extras;
    UiCanvasScaler* scaler = nullptr;
};

struct ScaleCase {
    const char* name;
    UiCanvasScaler::ScaleMode mode;
    UiCanvasScaler::ScreenMatchMode match;
    float matchWidthOrHeight;
    float dpi;
    int width, height;
    float factor;
};

const ScaleCase kScaleCases[] = {
    {"constant pixel size 2", UiCanvasScaler::ScaleMode::ConstantPixelSize, {}, 0, 96, 800, 600, 2},
    {"match width", UiCanvasScaler::ScaleMode::ScaleWithScreenSize, {}, 0, 96, 1600, 600, 2},
    {"match height", UiCanvasScaler::ScaleMode::ScaleWithScreenSize, {}, 1, 96, 1600, 600, 1},
    // Halfway on a log scale between 2 (width) and 0.5 (height) is 1.
    {"match halfway", UiCanvasScaler::ScaleMode::ScaleWithScreenSize, {}, 0.5f, 96, 1600, 300, 1},
    {"match a quarter", UiCanvasScaler::ScaleMode::ScaleWithScreenSize, {}, 0.25f, 96, 1600, 300, std::sqrt(2.0f)},
    {"expand", UiCanvasScaler::ScaleMode::ScaleWithScreenSize, UiCanvasScaler::ScreenMatchMode::Expand, 0, 96, 1600, 300,
     0.5f},
    {"shrink", UiCanvasScaler::ScaleMode::ScaleWithScreenSize, UiCanvasScaler::ScreenMatchMode::Shrink, 0, 96, 1600, 300,
     2},
    {"physical at 192 dpi", UiCanvasScaler::ScaleMode::ConstantPhysicalSize, {}, 0, 192, 800, 600, 2},
    {"physical without a dpi", UiCanvasScaler::ScaleMode::ConstantPhysicalSize, {}, 0, 0, 800, 600, 1.5f},
};

TEST_F(CanvasScalerTest, TheCanvasRectIsTheScreenOverTheFactorOfEachMode) {
    for (const ScaleCase& c : kScaleCases) {
        SCOPED_TRACE(c.name);
        scaler->uiScaleMode = c.mode;
        scaler->scaleFactor = 2;
        scaler->referenceResolution = {800, 600};
        scaler->screenMatchMode = c.match;
        scaler->matchWidthOrHeight = c.matchWidthOrHeight;
        scaler->fallbackScreenDPI = 144;  // 1.5 x the sprites' 96
        Screen::SetDpi(c.dpi);
        const Vector2 size = CanvasSize(c.width, c.height);
        EXPECT_NEAR(scaler->currentScaleFactor(), c.factor, 1e-4f);
        EXPECT_NEAR(size.x, c.width / c.factor, 1e-2f);
        EXPECT_NEAR(size.y, c.height / c.factor, 1e-2f);
        EXPECT_NEAR(canvasNode->localScale().x, c.factor, 1e-4f);
    }
}

TEST_F(CanvasScalerTest, NonsenseFieldsStillGiveAUsableFactor) {
    scaler->uiScaleMode = UiCanvasScaler::ScaleMode::ConstantPixelSize;
    for (float bad : {0.0f, -3.0f, NAN}) {
        scaler->scaleFactor = bad;
        const Vector2 size = CanvasSize(800, 600);
        EXPECT_TRUE(std::isfinite(size.x) && size.x > 0) << bad;
    }
    scaler->uiScaleMode = UiCanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {0, -1};  // the default reference instead
    EXPECT_NEAR(CanvasSize(1600, 1200).x, 800, 1e-2f);
}

// A button laid out for an 800x600 reference sits, on a 1600x1200 screen,
// at twice its place and size, and a press there reaches it.
TEST_F(CanvasScalerTest, PointerInputFollowsTheScale) {
    scaler->uiScaleMode = UiCanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {800, 600};
    CanvasSize(1600, 1200);
    auto* image = AddGraphic("Button", canvasNode, {{0, 0}, {0, 0}, {0, 0}, {100, 50}, {100, 100}});
    auto* button = image->node()->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    Canvas::ForceUpdateCanvases();
    const auto corners = R(image->node())->GetWorldCorners();
    ExpectNear(corners[0], {200, 200, 0}, "lower-left in pixels");
    ExpectNear(corners[2], {400, 300, 0}, "upper-right in pixels");
    for (Vector2 p : {Vector2{390, 290}, Vector2{190, 150}}) {
        Input::InjectPointerDown(p);
        Input::InjectPointerUp(p);
        Tick(0.02);
    }
    EXPECT_EQ(clicks, 1) << "only the press inside the scaled button clicks it";
}

TEST_F(CanvasScalerTest, TheSafeAreaIsReadInCanvasUnitsAndAnchorsAPanel) {
    scaler->uiScaleMode = UiCanvasScaler::ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 2;
    CanvasSize(800, 600);
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 800, 600)) << "the whole screen until one is set";
    // A notch of 60 pixels on the left, a home bar of 40 at the bottom.
    Screen::SetSafeArea(Rect(60, 40, 740, 560));
    EXPECT_EQ(scaler->safeArea(), Rect(30, 20, 370, 280));
    SceneNode* panel = AddRect("Safe", canvasNode, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
    scaler->ApplySafeArea(*R(panel));
    Canvas::ForceUpdateCanvases();
    const auto c = R(panel)->GetWorldCorners();
    ExpectNear(c[0], {60, 40, 0}, "lower-left on the safe area");
    ExpectNear(c[2], {800, 600, 0}, "upper-right on the safe area");
    // An area past the screen is cut to it.
    Screen::SetSafeArea(Rect(-10, 0, 900, 600));
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 800, 600));
}

}  // namespace
}  // namespace gs::test
