#include "ui/lists/lists_components.h"

#include "platform/scene/component_registry.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

void RegisterListComponents() {
    scene::ComponentRegistry::Instance()
        .Register<UILoopScrollView>("UILoopScrollView")
        .Field("m_PointingFirstArrow", &UILoopScrollView::m_PointingFirstArrow)
        .Field("m_PointingEndArrow", &UILoopScrollView::m_PointingEndArrow)
        .Field("m_Direction", &UILoopScrollView::m_Direction)
        .Field("m_IsShowArrow", &UILoopScrollView::m_IsShowArrow)
        .Field("m_Row", &UILoopScrollView::m_Row)
        .Field("m_RowSpacing", &UILoopScrollView::m_RowSpacing)
        .Field("m_ColSpacing", &UILoopScrollView::m_ColSpacing)
        .Field("m_CellSceneItem", &UILoopScrollView::m_CellSceneItem)
        .Field("btnList", &UILoopScrollView::btnList);
}

}  // namespace gs
