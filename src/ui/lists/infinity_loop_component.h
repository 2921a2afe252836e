#pragma once
// The wrap-around scroller: shows any number of items (m_nAmount) with the
// fixed set of children that the layout data placed under a scroll area's
// content. When a child leaves the viewport on one side it moves to the
// other end of the row of children and shows the next item; onDragMove
// tells the script which slot (the child's sibling index at init) now
// shows which item. It never creates or destroys children.
//
// The component sits on the content node; the content's parent is the
// viewport and the viewport's parent carries the ScrollArea. The content's
// GridLayoutGroup gives the cell size, spacing and orientation (a fixed
// column count scrolls vertically, anything else horizontally) and is
// switched off at init, as is its ContentSizeFitter. Item indices and
// slots are 0-based.
#include <map>
#include <vector>

#include "platform/ui/layout_group.h"
#include "platform/ui/scroll_area.h"
#include "platform/ui/ui_event.h"
#include "platform/ui/ui_rect.h"

namespace gs {

// (child slot, item index)
using DragMoveEvent = UiEvent<int, int>;
// the item index of every child slot
using AutoMoveToEvent = UiEvent<const std::vector<unsigned>&>;

class CInfinityLoopComponent : public UiBehaviour {
public:
    const char* TypeName() const override { return "CInfinityLoopComponent"; }

    DragMoveEvent onDragMove;
    AutoMoveToEvent onAutoMoveTo;
    int m_nAmount = 100;

    void Start() override { InitChildren(); }
    void SetAmount(int count);
    void AutoMoveTo(int index);
    void InitChildren();
    void UpdateChildren();
    void ScrollCallback(Vector2 /*value*/) { UpdateChildren(); }
    void Clear();
    UiRect* GetMostUpTransForm() const;
    UiRect* GetMostDownTransForm() const;
    UiRect* GetMostLeftTransForm() const;
    UiRect* GetMostRightTransForm() const;
    void UpdateChildrenCallback(int uiIndex, int index) { onDragMove.Invoke(uiIndex, index); }

    int minAmount() const { return m_nMinAmount; }
    int realIndex() const { return m_nRealIndex; }
    bool hasInit() const { return m_bHasInit; }
    const std::vector<unsigned>& realIndices() const { return m_arrRealIndex; }
    size_t childCount() const { return mChildren.size(); }

private:
    bool Vertical() const;
    Vector2 Step() const;  // cell size + spacing
    // Moves `child` and tells the script which item its slot shows now.
    void Reassign(UiRect& child, int item);
    UiRect& Content() const;

    int m_nMinAmount = 0;
    int m_nRealIndex = -1;
    bool m_bHasInit = false;
    Handle<UiRect> mLayoutRect;
    Handle<GridLayoutGroup> mGridLayoutGroup;
    Handle<ContentSizeFitter> mContentSizeFitter;
    Handle<ScrollArea> mScrollRect;
    Vector2 mScrollContentSize, mScrollContentPos, mStartPosition;
    std::vector<Handle<UiRect>> mChildren;
    std::map<uint64_t, Vector2> mChildsAnchoredPosition;  // by child id
    std::map<uint64_t, int> mChildsSiblingIndex;
    std::vector<unsigned> m_arrRealIndex;
};

}  // namespace gs
