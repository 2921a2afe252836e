#pragma once
// The tips list: a vertical recycling list where clicking a cell opens one
// shared tips panel directly below the cell's line, pushing the following
// lines down. Clicking the same cell again closes it; clicking another
// cell moves it there. An optional arrow node is moved horizontally to
// point at the clicked cell.
#include <optional>
#include <string>

#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

class ExpandTipsLoopScrollView : public UILoopScrollView {
public:
    const char* TypeName() const override { return "ExpandTipsLoopScrollView"; }

    // Layout data; readable and writable from Lua.
    Handle<SceneNode> m_ExpandTips;  // the panel, under the content
    Handle<SceneNode> m_Arrow;
    float m_TipsSpacing = 0;

    using UILoopScrollView::Init;
    void Init(CellCallback callBack, CellCallback onClickCallBack) override;
    using UILoopScrollView::ShowList;
    void ShowList(int num) override;
    SceneNode* GetPoolsObj() override;
    void OnClickCell(SceneNode* cell) override;

    bool isExpand() const { return m_IsExpand; }
    float expandTipsHeight() const { return m_ExpandTipsHeight; }
    const std::optional<std::string>& lastClickCellName() const { return m_lastClickCellName; }

private:
    float m_ExpandTipsHeight = 0;
    bool m_IsExpand = false;
    std::optional<std::string> m_lastClickCellName;
};

}  // namespace gs
