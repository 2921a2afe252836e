#include "platform/scene/component_registry.h"
#include "render/screen_shot.h"
#include "render/visibility.h"

namespace gs {

void RegisterSceneRenderComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<CheckInOrOutFieldView>("CheckInOrOutFieldView")
        .Field("CulingCamera", &CheckInOrOutFieldView::CulingCamera)
        .Field("mTotalFrame", &CheckInOrOutFieldView::mTotalFrame);
    registry.Register<CameraView>("CameraView")
        .Field("upperDistance", &CameraView::upperDistance)
        .Field("lowerDistance", &CameraView::lowerDistance);
    registry.Register<CScreenShot>("CScreenShot");
}

}  // namespace gs
