#pragma once
// The expandable list: a recycling list of groups. Each group has a header
// (a clone of the header template, with a Button) followed by its items
// (cells as in UILoopScrollView). Clicking a header expands or collapses
// its group: the content grows or shrinks by the group's extent, later
// headers and items move, and the header's "background" child grows to
// wrap the group's items. Item cells are recycled while scrolling; headers
// stay while a list is shown.
//
// Headers are named by their 0-based group index ("0", "1", ...), item
// cells by group and item index ("2-0" is the first item of the third
// group); callbacks read the indices back from these names.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

// header, cell (none for the header itself), 1-based group, 1-based item
// (-1 for the header).
using GroupCallback = std::function<void(SceneNode* header, SceneNode* cell, int group, int item)>;

struct ExpandInfo {
    Handle<SceneNode> button;
    bool isExpand = false;
    std::vector<CellInfo> cellInfos;
    float size = 0;  // extent of the group's items on the scroll axis
    int cellCount = 0;
};

class ExpandLoopScrollView : public UILoopScrollView {
public:
    const char* TypeName() const override { return "ExpandLoopScrollView"; }

    // Layout data; readable and writable from Lua.
    Handle<SceneNode> m_ExpandButton;  // none: the content's child named "Button"
    float m_BackgroundMargin = 0;
    bool m_IsExpand = false;

    // Groups take group callbacks; the flat list's cell-callback forms are
    // not part of this class's interface.
    void Init(GroupCallback callBack);
    void Init(GroupCallback callBack, GroupCallback onClickCallBack);
    void Init(GroupCallback callBack, GroupCallback onClickCallBack, ButtonCallback onButtonClickCallBack);
    // Group item counts separated by "|".
    void ShowList(const std::string& numStr) override;
    using UILoopScrollView::ShowList;
    // 1-based group: toggles it (no header-click callback).
    void OnClickExpand(int index) override;
    // A header was clicked: toggles its group, then the header-click callback.
    void OnClickExpand(SceneNode* button);
    void OnClickCell(SceneNode* cell) override;
    void ScrollRectListener(Vector2 value) override;

    void ClearCell();
    void ExpandBackground(const ExpandInfo& info);
    SceneNode* GetPoolsButtonObj();
    void SetPoolsButtonObj(SceneNode* button);
    void Func(const GroupCallback& func, SceneNode* button, SceneNode* selectObject, bool isShow);

    const std::vector<ExpandInfo>& expandInfos() const { return m_ExpandInfos; }
    size_t idleButtonCount() const { return buttonPoolsObj.size(); }
    Vector2 backgroundOriginSize() const { return m_BackgroundOriginSize; }

private:
    using UILoopScrollView::Init;
    bool Vertical() const { return m_Direction == Scroll_Direction::Vertical; }
    float Spacing() const { return Vertical() ? m_RowSpacing : m_ColSpacing; }
    Vector2 HeaderPosition(int g, int expandedBefore) const;
    Vector2 ItemPosition(int g, int j, int expandedBefore) const;
    // Binds, moves or frees the cells of group g from its positions.
    void LayoutGroup(int g, int expandedBefore, bool reportKept);
    void BindCell(int g, int j, bool reportKept);

    float m_ExpandButtonX = 0, m_ExpandButtonY = 0;
    float m_ExpandButtonWidth = 0, m_ExpandButtonHeight = 0;
    Vector2 m_BackgroundOriginSize;
    std::vector<ExpandInfo> m_ExpandInfos;
    std::map<uint64_t, bool> m_IsAddedListener;  // by header object id
    GroupCallback m_GroupCallBack;
    GroupCallback m_GroupClickCallBack;
    std::vector<Handle<SceneNode>> buttonPoolsObj;
    bool m_expandInited = false;
    bool m_shown = false;
    uint64_t m_showVersion = 0;
};

}  // namespace gs
