#pragma once
// What the camera sees: switching renderers on and off by whether they lie
// in the camera's view (spread over several frames), and drawing the
// camera's view as development lines.
#include <array>
#include <vector>

#include "platform/render/camera.h"
#include "platform/render/matrix.h"
#include "platform/render/renderer.h"

namespace gs {

// Enables the renderers under its node whose world bounds meet the camera's
// frustum and disables the others, a few per frame: a pass started by
// SetCheck tests ceil(n / mTotalFrame) renderers per frame until all n are
// done, then stops until SetCheck is called again.
class CheckInOrOutFieldView : public Component {
public:
    const char* TypeName() const override { return "CheckInOrOutFieldView"; }

    void SetCheck() { bIsCheck = true; }
    // One step of the pass.
    void CheckSceneItemInorOutFieldview();

    void OnEnable() override;
    void Start() override;
    void Update() override;

    Handle<Camera> CulingCamera;                 // the camera whose view is tested (main camera at start)
    std::vector<Handle<Renderer>> CullingTestObjects;  // the renderers of the current step
    double mTotalFrame = 10;                     // frames one pass is spread over

    // State of the pass (read by tests and scripts that follow it).
    int perFrame() const { return mPerFrame; }
    int currentIndex() const { return mCurindex; }
    bool isChecking() const { return bIsCheck; }
    const std::array<Plane, 6>& frustumPlanes() const { return planes; }

private:
    std::array<Plane, 6> planes{};
    int mPerFrame = 1;
    int mCurindex = 0;
    bool bIsCheck = false;
};

// Draws, every frame, the rectangle the camera sees at upperDistance
// (yellow) and lowerDistance (red) with the development lines.
class CameraView : public Component {
public:
    const char* TypeName() const override { return "CameraView"; }
    void Start() override;
    void Update() override;

    // The four corners at distance d: upper left, upper right, lower left,
    // lower right.
    static std::array<Vector3, 4> Corners(const Camera& camera, float d);

    float upperDistance = 8.5f;
    float lowerDistance = 12.0f;

    Camera* camera() const { return theCamera.Get(); }
    void SetCamera(Camera* c) { theCamera = Handle<Camera>(c); }

private:
    Handle<Camera> theCamera;
    Handle<SceneNode> tx;
};

// Registers CheckInOrOutFieldView ("CulingCamera", "mTotalFrame"),
// CameraView ("upperDistance", "lowerDistance") and CScreenShot.
void RegisterSceneRenderComponents();

}  // namespace gs
