/*
 * Checks the camera's mapping between screen pixels and world points, and how the main camera is
 * chosen. MakeCamera places a camera of a given size on its own node, and the fixture starts with
 * a screen of 800 by 600, on which most expected numbers rest. The mapping rows run each pair of
 * points in both directions. The selection test walks one set of cameras through tagging,
 * disabling, deactivating and destroying, so its steps depend on the ones before.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "test_support.h"
#include "test_support.h"

namespace gs {
namespace {

class CameraTest : public ::testing::Test, public test::EngineFixture {
protected:
    // size is half the view height in world units; half the width follows as size times the aspect
    // ratio.
    Camera* MakeCamera(const char* name, Vector3 pos, float size = 5.0f) {
        SceneNode* n = SceneNode::Create(name);
        n->SetPosition(pos);
        auto* cam = n->AddComponent<Camera>();
        cam->orthographicSize = size;
        return cam;
    }
    test::ScreenSize screen{800, 600};
};

void ExpectNear(Vector3 got, Vector3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}

TEST_F(CameraTest, ScreenAndWorldPointsMapBothWays) {
    struct Case {
        const char* what;
        Vector3 cameraPos;
        float cameraZRotation;
        float size;
        Vector3 screen;
        Vector3 world;
    };
    const float w = 5.0f * 800.0f / 600.0f;  // half the view width for size 5
    // With size 5, w is 6.667. Pixel (600, 450) is halfway from the centre to the upper-right
    // corner, giving (w / 2, 2.5). A quarter turn sends the camera's right to world +y and its up
    // to world -x, hence (0, w) and 1 - 5.
    const Case cases[] = {
        {"centre", {0, 0, -10}, 0, 5, {400, 300, 10}, {0, 0, 0}},
        {"lower-left corner", {0, 0, -10}, 0, 5, {0, 0, 10}, {-w, -5, 0}},
        {"upper-right corner", {0, 0, -10}, 0, 5, {800, 600, 10}, {w, 5, 0}},
        {"quarter point", {0, 0, -10}, 0, 5, {600, 450, 10}, {w / 2, 2.5f, 0}},
        {"z is the distance in front", {0, 0, -10}, 0, 5, {400, 300, 3}, {0, 0, -7}},
        {"moved camera", {3, -2, -10}, 0, 5, {400, 300, 10}, {3, -2, 0}},
        {"moved camera corner", {3, -2, -10}, 0, 5, {0, 600, 10}, {3 - w, 3, 0}},
        {"smaller size zooms in", {0, 0, -10}, 0, 2.5f, {800, 600, 10}, {w / 2, 2.5f, 0}},
        {"rotated 90 degrees about z", {0, 0, -10}, 90, 5, {800, 300, 10}, {0, w, 0}},
        {"rotated, upper edge", {1, 1, -10}, 90, 5, {400, 600, 10}, {1 - 5, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera* cam = MakeCamera("Cam", c.cameraPos, c.size);
        cam->node()->SetLocalEulerAngles({0, 0, c.cameraZRotation});
        ExpectNear(cam->ScreenToWorldPoint(c.screen), c.world, "screen -> world");
        ExpectNear(cam->WorldToScreenPoint(c.world), c.screen, "world -> screen");
        Object::DestroyImmediate(cam->node());
    }
}

TEST_F(CameraTest, AspectFollowsTheScreen) {
    Camera* cam = MakeCamera("Cam", {0, 0, -10});
    EXPECT_FLOAT_EQ(cam->aspect(), 800.0f / 600.0f);
    EXPECT_EQ(cam->pixelWidth(), 800);
    Screen::SetResolution(600, 600);
    EXPECT_FLOAT_EQ(cam->aspect(), 1.0f);
    ExpectNear(cam->ScreenToWorldPoint({600, 600, 10}), {5, 5, 0}, "square screen");
}

TEST_F(CameraTest, DegenerateSizeMapsToTheScreenCentre) {
    Camera* cam = MakeCamera("Cam", {0, 0, -10}, 0.0f);
    // With no view extent there is nothing to divide by, so both mappings fall back to the centre;
    // the depth of 10 is still kept.
    ExpectNear(cam->WorldToScreenPoint({7, -3, 0}), {400, 300, 10}, "size 0");
    ExpectNear(cam->ScreenToWorldPoint({0, 0, 10}), {0, 0, 0}, "size 0");
}

TEST_F(CameraTest, MainPrefersTheMainCameraTagThenTheFirstEnabled) {
    EXPECT_EQ(Camera::main(), nullptr);
    Camera* first = MakeCamera("First", {});
    Camera* second = MakeCamera("Second", {});
    Camera* tagged = MakeCamera("Tagged", {});
    EXPECT_EQ(Camera::main(), first);
    tagged->node()->SetTag("MainCamera");
    EXPECT_EQ(Camera::main(), tagged);
    tagged->SetEnabled(false);
    EXPECT_EQ(Camera::main(), first);
    first->node()->SetActive(false);
    EXPECT_EQ(Camera::main(), second);
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{second}));
    tagged->SetEnabled(true);
    EXPECT_EQ(Camera::main(), tagged);
    Object::DestroyImmediate(tagged->node());
    EXPECT_EQ(Camera::main(), second);
    Object::DestroyImmediate(second);
    // first still exists, but its node is inactive, so it does not count.
    EXPECT_EQ(Camera::main(), nullptr);
}

}  // namespace
}  // namespace gs
