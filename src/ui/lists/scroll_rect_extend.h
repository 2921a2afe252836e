#pragma once
// The snapping carousel: a ScrollArea that is itself a recycling one-line
// list of equally sized items. When a drag ends the content glides (tween,
// ease In-Quad, m_moveTime seconds per item step) to the nearest whole step
// from where the drag began; arrow buttons move it by whole steps, and a
// chosen item can be put in the middle of the visible ones at once.
//
// The scroll area's own flags decide the orientation: vertical when
// `vertical` is set, horizontal otherwise. Cells are clones of the template
// m_CellItem, children of the content, named by their 0-based item index
// while bound; the template itself is never used as a cell.
#include <functional>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/core/scene_node.h"
#include "platform/tween/tween.h"
#include "platform/ui/scroll_area.h"
#include "platform/ui/ui_event.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

// Drag callbacks, no arguments.
using OnDragBegin = std::function<void()>;
using OnDrag = std::function<void()>;
using OnDragEnd = std::function<void()>;
// Offered to scripts; the carousel never raises it.
using AutoMoveEndEvent = UiEvent<>;

class ScrollRectExtend : public ScrollArea {
public:
    ScrollRectExtend();
    ~ScrollRectExtend() override;
    const char* TypeName() const override { return "ScrollRectExtend"; }

    OnDragBegin m_OnDragBegin;
    ::gs::OnDrag m_OnDrag;
    OnDragEnd m_OnDragEnd;

    // Layout data and scripts.
    bool m_bAutoMove = true;
    float m_moveTime = 0.1f;
    float m_paddingLeft = 106;
    float m_paddingRight = 106;
    int m_Row = 1;
    float m_Spacing = -30;
    Handle<Sprite> m_SelectIcon, m_NormalIcon;  // for scripts only
    Handle<SceneNode> m_ObjNavigation;         // for scripts only
    Handle<SceneNode> m_CellItem;
    AutoMoveEndEvent onAutoMoveEnd;
    int effectLength = 0;   // one item step: width + spacing (set by Init)
    int minMoveLength = 0;  // viewport width (set by Init); no snapping below 1
    int mItemDisplayCount = 3;

    void Init(SceneNode* cellItem, CellCallback callBack);
    // Lays out n items; returns the new table.
    virtual const std::vector<CellInfo>& ShowList(int n);
    void UpdateList();
    void UpdateCell(int index);
    void DisposeAll();
    void MoveToTargetByBtnClick(bool left, int num);
    void SetRectPosByChooseIndex(int index);
    void SetDragBeginCallBack(OnDragBegin cb) { m_OnDragBegin = std::move(cb); }
    void SetDragCallBack(::gs::OnDrag cb) { m_OnDrag = std::move(cb); }
    void SetDragEndCallBack(OnDragEnd cb) { m_OnDragEnd = std::move(cb); }

    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnDestroy() override;

    // Overridable slots.
    virtual void ScrollRectListener(Vector2 value);
    virtual SceneNode* GetPoolsObj();
    virtual void SetPoolsObj(SceneNode* cell);

    void UpdateCheck();
    bool IsOutRange(float pos) const;
    void Func(const CellCallback& func, SceneNode* selectObject);
    void MoveToTarget();
    void MoveComplete() { m_isMoveComplete = true; }

    // State, readable for tests and scripts.
    const std::vector<CellInfo>& cellInfos() const { return m_CellInfos; }
    int maxCount() const { return m_MaxCount; }
    bool isMoveComplete() const { return m_isMoveComplete; }
    Vector2 beginDragPos() const { return mBeginDragPos; }
    Vector2 targetPos() const { return mTargetPos; }
    const Tweener& tweener() const { return mTweener; }
    float contentWidth() const { return m_ContentWidth; }
    float contentHeight() const { return m_ContentHeight; }
    size_t idleCount() const { return poolsObj.size(); }
    size_t cellCount() const { return m_cellsMade; }
    UiRect* layoutRect() const { return m_ContentRectTrans.Get(); }

protected:
    UiRect& ContentRect() const;
    UiRect& PanelRect() const;
    Vector2 ItemPosition(int i) const;
    bool Vertical() const { return vertical; }

    CellCallback m_FuncCallBackFunc;
    Handle<SceneNode> m_ContentObj;
    Handle<UiRect> m_ContentRectTrans;
    Handle<UiRect> m_PanelRectTrans;
    float m_itemWidth = 0, m_itemHeight = 0;
    float m_ContentWidth = 0, m_ContentHeight = 0;
    int m_MaxCount = -1;
    std::vector<CellInfo> m_CellInfos;
    bool m_IsInited = false;
    bool m_IsClearList = false;
    bool m_isInited = false;
    bool m_isMoveComplete = true;
    bool m_moveStarted = false;
    Vector2 mBeginDragPos, mTargetPos;
    Tweener mTweener;
    std::vector<Handle<SceneNode>> poolsObj;

private:
    uint64_t m_tableVersion = 0;
    size_t m_cellsMade = 0;
    // Packed copy of the scroll-axis positions and bound flags of
    // m_CellInfos for the scan of each scroll event; valid for m_scanVersion.
    std::vector<float> m_scanPos;
    std::vector<uint8_t> m_scanBound;
    uint64_t m_scanVersion = 0;
    bool m_scanVertical = false;
};

}  // namespace gs
