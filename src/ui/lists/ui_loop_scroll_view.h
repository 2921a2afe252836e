#pragma once
// The recycling list: a list of `num` items laid out in a grid that grows
// along one scroll axis inside a ScrollArea's content, with cells bound
// only to the items whose place meets the viewport. Cells leaving the
// viewport go back to a pool of idle cells; cells for items entering it
// come from the pool (or are cloned from the template). Each time a cell is
// bound the cell callback gets the cell and the item's 1-based index.
//
// The widget sits on the node of the ScrollArea; that node's UiRect is the
// viewport. Cells are the template and clones of it, children of the
// content, named by their 0-based item index while bound. The widget never
// destroys a cell and never holds item data.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/scene_node.h"
#include "platform/ui/event_system.h"
#include "platform/ui/scroll_area.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_rect.h"

namespace gs {

// The cell callback: a cell and its item's 1-based index.
using CellCallback = std::function<void(SceneNode* cell, int index)>;
// The expand-button callback (used by the expandable list).
using ButtonCallback = std::function<void(int index, bool expanded, SceneNode* cell)>;

enum class Scroll_Direction { Horizontal = 0, Vertical = 1 };

struct CellInfo {
    Vector3 pos;                // top-left corner in the content, y <= 0
    Handle<SceneNode> obj;      // the bound cell, or none
};

class UILoopScrollView : public UiBehaviour, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
public:
    UILoopScrollView();
    ~UILoopScrollView() override;
    const char* TypeName() const override { return "UILoopScrollView"; }

    // Set in the screen's data; readable and writable from Lua.
    Handle<SceneNode> m_PointingFirstArrow;
    Handle<SceneNode> m_PointingEndArrow;
    Scroll_Direction m_Direction = Scroll_Direction::Horizontal;
    bool m_IsShowArrow = true;
    int m_Row = 1;
    float m_RowSpacing = 0;
    float m_ColSpacing = 0;
    Handle<SceneNode> m_CellSceneItem;
    std::vector<Handle<Button>> btnList;

    // Operations offered to scripts. The virtual ones are the slots that
    // subclasses override; every internal call goes through them.
    virtual void Init(CellCallback callBack);
    virtual void Init(CellCallback callBack, CellCallback onClickCallBack, ButtonCallback onButtonClickCallBack);
    virtual void Init(CellCallback callBack, CellCallback onClickCallBack);
    virtual void UpdateList();
    virtual void ShowList(const std::string& numStr);
    virtual void ShowList(int num);
    void UpdateCell(int index);
    void UpdateSize();
    void DisposeAll();
    virtual void OnClickCell(SceneNode* cell);
    virtual void OnClickExpand(int index);
    virtual void SetToPageIndex(int index);
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    static void SetActive(SceneNode* obj, bool isActive);

    // Used inside the family of lists.
    void CheckAnchor(UiRect& rectTrans) const;
    bool IsOutRange(float pos) const;
    void Func(const CellCallback& func, SceneNode* selectObject, bool isUpdate);
    virtual SceneNode* GetPoolsObj();
    virtual void SetPoolsObj(SceneNode* cell);
    virtual void ScrollRectListener(Vector2 value);
    void UpdateCheck();
    void OnDragListener(Vector2 value);

    // State, readable for tests and subclasses.
    const std::vector<CellInfo>& cellInfos() const { return m_CellInfos; }
    int maxCount() const { return m_MaxCount; }
    size_t idleCount() const { return poolsObj.size(); }
    bool isInited() const { return m_isInited; }
    bool hasShownList() const { return m_IsInited; }
    float planeWidth() const { return m_PlaneWidth; }
    float planeHeight() const { return m_PlaneHeight; }
    float contentWidth() const { return m_ContentWidth; }
    float contentHeight() const { return m_ContentHeight; }
    SceneNode* content() const { return m_Content.Get(); }
    // Every cell the widget has made (template included), bound or idle.
    size_t cellCount() const { return m_cellsMade; }

    void OnDestroy() override;

protected:
    CellCallback m_FuncCallBackFunc;
    CellCallback m_FuncOnClickCallBack;
    ButtonCallback m_FuncOnButtonClickCallBack;
    Handle<UiRect> rectTrans;
    float m_PlaneWidth = 0, m_PlaneHeight = 0;
    float m_ContentWidth = 0, m_ContentHeight = 0;
    float m_CellObjectWidth = 0, m_CellObjectHeight = 0;
    Handle<SceneNode> m_Content;
    Handle<UiRect> m_ContentRectTrans;
    bool m_isInited = false;
    std::vector<CellInfo> m_CellInfos;
    bool m_IsInited = false;
    Handle<ScrollArea> m_ScrollRect;
    int m_MaxCount = -1;
    bool m_IsClearList = false;
    std::vector<Handle<SceneNode>> poolsObj;

    Vector2 ItemPosition(int i) const;
    void AddClickHandler(SceneNode* cell);
    UiRect& OwnRect() const;
    UiRect& ContentRect() const;

    // Subclasses that change m_CellInfos call this so the next scroll event
    // rereads the table.
    void InvalidateScanCache() { m_scanVersion = 0; }

private:
    void SyncScanCache(bool vertical);

    // Bumped whenever m_CellInfos is replaced, so loops notice a ShowList
    // made from inside a callback.
    uint64_t m_tableVersion = 0;
    // The scroll-axis positions and bound flags of m_CellInfos, packed for
    // the scan that every scroll event makes; valid for m_scanVersion.
    std::vector<float> m_scanPos;
    std::vector<uint8_t> m_scanBound;
    uint64_t m_scanVersion = 0;
    bool m_scanVertical = false;
    size_t m_cellsMade = 0;
};

}  // namespace gs
