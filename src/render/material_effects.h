#pragma once
// Components that feed values into materials whose shaders do the visual
// work:
//   SetFlowTexMaterial  a flowing-light material on a UI image, told where
//                       the image's sprite lies in its texture;
//   ShadowScript        a shadow camera drawn into a small render texture
//                       that a plane shows;
//   TestShadow          planar-shadow parameters for the meshes under its
//                       node, every frame;
//   WallMatFade         a wall's "_animation" faded in while the main
//                       camera is far from the world X axis, out while near.
// The shaders are content; these components fix only the property names
// and values.
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/core/frame_routine.h"
#include "platform/core/scene_node.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class SetFlowTexMaterial : public Component {
public:
    static constexpr const char* kShaderName = "UI/Unlit/Flowlight";
    const char* TypeName() const override { return "SetFlowTexMaterial"; }
    void Awake() override;
    void Start() override { SetShader(); }
    // Sets the flow properties on the graphic's current material.
    void SetShader();

    Handle<Texture2D> flowTex;      // "flowTex"
    Color tintCol{0, 0, 0, 0};      // "tintCol"
    float speed = 2;                // "speed"
    Vector2 tiling{1, 1};           // "tiling"
    float amScale = 0.05f;          // "amScale"
    float width = 1;                // "width"

    float widthRateValue() const { return widthRate; }
    float heightRateValue() const { return heightRate; }
    float xOffsetRateValue() const { return xOffsetRate; }
    float yOffsetRateValue() const { return yOffsetRate; }
    UiGraphic* graphic() const { return maskableGraphic.Get(); }

private:
    float widthRate = 1, heightRate = 1;
    float xOffsetRate = 0, yOffsetRate = 0;
    Handle<UiGraphic> maskableGraphic;
    Handle<Material> m_created;  // the flow material made for an image (ours to free)

public:
    ~SetFlowTexMaterial() override;
};

class ShadowScript : public Component {
public:
    static constexpr const char* kCameraPath = "SceneRoot/ShadowCamera";
    static constexpr int kTextureSize = 256;
    const char* TypeName() const override { return "ShadowScript"; }
    ~ShadowScript() override;
    void Start() override;
    void Update() override;

    Handle<SceneNode> plane;      // "plane"
    Handle<Camera> ShadowCamera;  // "ShadowCamera"
    Texture2D* texture() const { return mTex.Get(); }

private:
    Handle<Texture2D> mTex;
};

class TestShadow : public Component {
public:
    const char* TypeName() const override { return "TestShadow"; }
    ~TestShadow() override;
    void Awake() override;
    void Update() override;

    // The last TestShadow created (null once it is gone).
    static TestShadow* Instance();

    Handle<Light> mLight;  // "mLight"
    const std::vector<Handle<Material>>& materials() const { return mMatList; }

private:
    std::vector<Handle<Material>> mMatList;
};

class WallMatFade : public Component {
public:
    static constexpr const char* kProperty = "_animation";
    const char* TypeName() const override { return "WallMatFade"; }
    void Start() override;
    void Update() override;

    float nDistance = 5;  // "nDistance"
    float nSpeed = 0.7f;  // "nSpeed"

    bool showPlaying() const { return isShowPlaying; }
    bool hidePlaying() const { return isHidePlaying; }
    bool shown() const { return isShow; }

private:
    FrameRoutine ShowFade();
    FrameRoutine HideFade();
    // One fade towards `target` (1 shows, 0 hides) from where the material is.
    FrameRoutine Fade(float target, bool& playing);

    Handle<Camera> mainCamera;
    Handle<Renderer> render;
    bool isShowPlaying = false, isHidePlaying = false, isShow = false;
    RoutineHandle m_show, m_hide;
};

}  // namespace gs
