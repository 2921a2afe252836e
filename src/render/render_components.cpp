/*
 * Enters the rendering components in the scene component registry, each under a string equal to
 * its class name. Settings are attached as pairs of a string and a member pointer, so a renamed
 * member still answers to its old string until that is changed too. RegisterSceneRenderLua
 * describes classes to scripts separately: a field added here does not appear there.
 */
#include "platform/scene/component_registry.h"
#include "render/combine.h"
#include "render/material_effects.h"
#include "render/screen_shot.h"
#include "render/visibility.h"

namespace gs {

void RegisterSceneRenderComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<CheckInOrOutFieldView>("CheckInOrOutFieldView")
        .Field("CulingCamera", &CheckInOrOutFieldView::CulingCamera)
        .Field("mTotalFrame", &CheckInOrOutFieldView::mTotalFrame);
    // The camera is no field: CameraView::Start takes the main camera unless SetCamera supplied
    // one earlier.
    registry.Register<CameraView>("CameraView")
        .Field("upperDistance", &CameraView::upperDistance)
        .Field("lowerDistance", &CameraView::lowerDistance);
    registry.Register<CScreenShot>("CScreenShot");
    registry.Register<CombineMeshs>("CombineMeshs");
    registry.Register<CombineTextures>("CombineTextures");
    registry.Register<CombineMeshAndMaterials>("CombineMeshAndMaterials");
    registry.Register<CombineSkinMeshRenderAndMaterials>("CombineSkinMeshRenderAndMaterials");
    // The class initialisers, such as speed 2 and amScale 0.05, hold until a field is written.
    registry.Register<SetFlowTexMaterial>("SetFlowTexMaterial")
        .Field("flowTex", &SetFlowTexMaterial::flowTex)
        .Field("tintCol", &SetFlowTexMaterial::tintCol)
        .Field("speed", &SetFlowTexMaterial::speed)
        .Field("tiling", &SetFlowTexMaterial::tiling)
        .Field("amScale", &SetFlowTexMaterial::amScale)
        .Field("width", &SetFlowTexMaterial::width);
    registry.Register<ShadowScript>("ShadowScript")
        .Field("plane", &ShadowScript::plane)
        .Field("ShadowCamera", &ShadowScript::ShadowCamera);
    registry.Register<TestShadow>("TestShadow").Field("mLight", &TestShadow::mLight);
    registry.Register<WallMatFade>("WallMatFade")
        .Field("nDistance", &WallMatFade::nDistance)
        .Field("nSpeed", &WallMatFade::nSpeed);
}

}  // namespace gs
