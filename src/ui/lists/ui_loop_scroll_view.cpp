/*
 * Binds a small set of reused cell nodes to whichever items of a long list meet the viewport. Init
 * checks the nodes, puts the template into the pool and subscribes to the scroll area; ShowList
 * sizes the content, builds the position table and binds visible items; scroll events then run
 * UpdateCheck, which moves cells between table and pool. Init must precede ShowList, and ShowList
 * must precede UpdateList and UpdateCell. A cell carries its item index in its node name, which
 * Func parses. Callbacks may call ShowList again, so the loops compare m_tableVersion after
 * calling out and stop once it has changed.
 */
#include "ui/lists/ui_loop_scroll_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ui/lists/cell_nodes.h"

namespace gs {

namespace {
// The engine's approximate equality of 2-float vectors.
bool Near(Vector2 a, Vector2 b) {
    // The squared distance is tested, so vectors count as equal when they lie less than about
    // 0.00001 apart: a gap of 0.000005 on one axis gives 2.5e-11 and passes, a gap of 0.00002
    // gives 4e-10 and fails.
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy < 9.99999944e-11f;
}

using cell_nodes::CellRect;
using cell_nodes::ParseIndex;
}  // namespace

UILoopScrollView::UILoopScrollView() = default;
UILoopScrollView::~UILoopScrollView() = default;

UiRect& UILoopScrollView::OwnRect() const {
    // rectTrans is filled by Init; until then the node's own rect is looked up on each call.
    UiRect* r = rectTrans.Get();
    if (!r) r = uiRect();
    if (!r) throw std::logic_error("the list's node has no UiRect");
    return *r;
}

UiRect& UILoopScrollView::ContentRect() const {
    UiRect* r = m_ContentRectTrans.Get();
    if (!r) throw std::logic_error("the scroll area's content is gone");
    return *r;
}

void UILoopScrollView::Init(CellCallback callBack) { Init(std::move(callBack), CellCallback{}); }

void UILoopScrollView::Init(CellCallback callBack, CellCallback onClickCallBack, ButtonCallback onButtonClickCallBack) {
    // An empty button callback leaves the stored one in place, whereas the two cell callbacks are
    // overwritten on each call.
    if (onButtonClickCallBack) m_FuncOnButtonClickCallBack = std::move(onButtonClickCallBack);
    Init(std::move(callBack), std::move(onClickCallBack));
}

void UILoopScrollView::Init(CellCallback callBack, CellCallback onClickCallBack) {
    m_FuncCallBackFunc = std::move(callBack);
    m_FuncOnClickCallBack = std::move(onClickCallBack);
    // A repeated Init only swaps the callbacks. Running the rest again would give the template a
    // second click handler and put it into the pool while it may be bound to an item.
    if (m_isInited) return;

    // Everything Init needs is checked before anything changes.
    ScrollArea* scroll = node()->GetComponent<ScrollArea>();
    if (!scroll) throw std::logic_error("the list's node has no ScrollArea");
    UiRect* contentRect = scroll->content.Get();
    if (!contentRect || !contentRect->node()) throw std::logic_error("the ScrollArea has no content rect");
    SceneNode* contentNode = contentRect->node();
    SceneNode* cellTemplate = m_CellSceneItem.Get();
    if (!cellTemplate) {
        if (contentNode->childCount() == 0)
            throw std::logic_error("no cell template: m_CellSceneItem is not set and the content has no child");
        cellTemplate = contentNode->GetChild(0);
    }
    UiRect* cellRect = cellTemplate->GetComponent<UiRect>();
    if (!cellRect) throw std::logic_error("the cell template has no UiRect");
    if (!cellTemplate->GetComponent<Button>()) throw std::logic_error("the cell template has no Button");
    UiRect* own = uiRect();
    if (!own) throw std::logic_error("the list's node has no UiRect");

    m_Content = Handle<SceneNode>(contentNode);
    m_CellSceneItem = Handle<SceneNode>(cellTemplate);
    AddClickHandler(cellTemplate);
    // The template counts as the first cell, and clones made by GetPoolsObj add to this number.
    m_cellsMade = 1;
    // The template is itself used as a cell: it waits in the pool, so the first item shown takes
    // it and cloning starts with the second.
    SetPoolsObj(cellTemplate);

    // With the pivot at the top left, the anchored position is the cell's top-left corner, which
    // is what ItemPosition computes and IsOutRange expects.
    cellRect->SetPivot({0, 1});
    CheckAnchor(*cellRect);
    cellRect->SetAnchoredPosition({0, 0});
    // Read after CheckAnchor, which may have changed the anchors. These sizes are the step of the
    // whole grid, so all cells are taken to be as large as the template.
    m_CellObjectHeight = cellRect->height();
    m_CellObjectWidth = cellRect->width();

    rectTrans = Handle<UiRect>(own);
    m_PlaneHeight = own->height();
    m_PlaneWidth = own->width();

    m_ContentRectTrans = Handle<UiRect>(contentRect);
    m_ContentHeight = contentRect->height();
    m_ContentWidth = contentRect->width();
    contentRect->SetPivot({0, 1});
    CheckAnchor(*contentRect);

    m_ScrollRect = Handle<ScrollArea>(scroll);
    // This drops every listener the scroll area had, so other code that wants its events has to
    // subscribe after Init.
    scroll->onValueChanged.RemoveAllListeners();
    // The listeners hold a handle instead of this, so an event that arrives after the list is gone
    // does nothing.
    Handle<UILoopScrollView> self(this);
    scroll->onValueChanged.AddListener([self](Vector2 v) {
        if (UILoopScrollView* list = self.Get()) list->ScrollRectListener(v);
    });
    // Scrolling updates the arrows only if at least one is set at this moment; for an arrow
    // assigned later, only ShowList refreshes it.
    if (m_PointingFirstArrow || m_PointingEndArrow) {
        scroll->onValueChanged.AddListener([self](Vector2 v) {
            if (UILoopScrollView* list = self.Get()) list->OnDragListener(v);
        });
        OnDragListener({});
    }
    m_isInited = true;
}

// The handler captures the cell but no item index, because a cell serves many items in turn. The
// index is read from the node name when the click arrives. A cell without a Button gets no
// handler.
void UILoopScrollView::AddClickHandler(SceneNode* cell) {
    Button* button = cell->GetComponent<Button>();
    if (!button) return;
    Handle<UILoopScrollView> self(this);
    Handle<SceneNode> target(cell);
    button->onClick.AddListener([self, target] {
        UILoopScrollView* list = self.Get();
        SceneNode* c = target.Get();
        if (list && c) list->OnClickCell(c);
    });
}

// Two layouts are accepted per direction: both anchors at the top-left corner, or stretched across
// the axis that does not scroll. Any other layout is replaced by the stretched one, which spans
// the width for vertical lists and the height for horizontal ones.
void UILoopScrollView::CheckAnchor(UiRect& r) const {
    Vector2 mn = r.anchorMin(), mx = r.anchorMax();
    if (m_Direction == Scroll_Direction::Vertical) {
        bool ok = (Near(mn, {0, 1}) && Near(mx, {0, 1})) || (Near(mn, {0, 1}) && Near(mx, {1, 1}));
        if (!ok) {
            r.SetAnchorMin({0, 1});
            r.SetAnchorMax({1, 1});
        }
    } else {
        bool ok = (Near(mn, {0, 1}) && Near(mx, {0, 1})) || (Near(mn, {0, 0}) && Near(mx, {0, 1}));
        if (!ok) {
            r.SetAnchorMin({0, 0});
            r.SetAnchorMax({0, 1});
        }
    }
}

// pos is the item's top edge (vertical) or left edge (horizontal) inside the content. With cells
// 100 high and a view 500 high, an item at -600 is out while the content is at 0, since -600 <
// -500; with the content at 150 it lies at -450 and is in range. An item exactly on a limit counts
// as in range.
bool UILoopScrollView::IsOutRange(float pos) const {
    Vector2 c = ContentRect().anchoredPosition();
    const UiRect& view = OwnRect();
    if (m_Direction == Scroll_Direction::Vertical)
        return c.y + pos > m_CellObjectHeight || c.y + pos < -view.height();
    return c.x + pos < -m_CellObjectWidth || c.x + pos > view.width();
}

Vector2 UILoopScrollView::ItemPosition(int i) const {
    int line = i / m_Row, slot = i % m_Row;
    if (m_Direction == Scroll_Direction::Vertical)
        return {slot * (m_CellObjectWidth + m_RowSpacing), -line * (m_CellObjectHeight + m_RowSpacing)};
    return {line * (m_CellObjectWidth + m_ColSpacing), -slot * (m_CellObjectHeight + m_ColSpacing)};
}

// The name is 0-based and the callback index 1-based, so a cell named "4" reports 5. The name is
// parsed even when func is empty, so a cell without an index name throws in either case.
void UILoopScrollView::Func(const CellCallback& func, SceneNode* selectObject, bool /*isUpdate*/) {
    if (!selectObject) throw std::invalid_argument("no cell");
    int i = 0;
    if (!ParseIndex(selectObject->GetName(), i))
        throw std::runtime_error("the cell name \"" + selectObject->GetName() + "\" is not an item index");
    if (func) func(selectObject, i + 1);
}

void UILoopScrollView::ShowList(const std::string& /*numStr*/) {}

void UILoopScrollView::ShowList(int num) {
    if (!m_isInited) throw std::logic_error("Init has not been called");
    if (num < 0) throw std::invalid_argument("the item count must not be negative");
    if (m_Row < 1) throw std::logic_error("m_Row must be at least 1");
    UiRect& content = ContentRect();
    const UiRect& view = OwnRect();
    bool vertical = m_Direction == Scroll_Direction::Vertical;

    // A partly filled last line counts in full: 10 items with m_Row 3 need 4 lines.
    float lines = std::ceil(static_cast<float>(num) / static_cast<float>(m_Row));
    if (vertical) {
        m_ContentHeight = (m_RowSpacing + m_CellObjectHeight) * lines;
        m_ContentWidth = content.sizeDelta().x;
        // The rect is stretched to at least the viewport, while m_ContentHeight keeps the
        // unstretched value, from which OnDragListener works out whether there is anything to
        // scroll.
        content.SetSizeDelta({m_ContentWidth, std::max(m_ContentHeight, view.height())});
    } else {
        m_ContentWidth = (m_ColSpacing + m_CellObjectWidth) * lines;
        m_ContentHeight = content.sizeDelta().y;
        content.SetSizeDelta({std::max(m_ContentWidth, view.width()), m_ContentHeight});
    }

    // Showing the same count again keeps the scroll position; another count jumps back to the
    // start. m_MaxCount starts at -1, so the first call takes this branch too.
    if (num != m_MaxCount) {
        Vector2 ap = content.anchoredPosition();
        (vertical ? ap.y : ap.x) = 0;
        content.SetAnchoredPosition(ap);
    }

    // Items below kept carry over their position and cell from the old table. Going from 10 items
    // to 6 keeps 0 to 5 and returns the cells of 6 to 9 to the pool; going from 6 to 10 keeps 6
    // and computes positions for the other four.
    size_t kept = 0;
    if (m_IsInited && !m_IsClearList) kept = static_cast<size_t>(std::min(num, m_MaxCount));
    std::vector<CellInfo> old = std::move(m_CellInfos);
    for (size_t i = kept; i < old.size(); ++i)
        if (SceneNode* cell = old[i].obj.Get()) {
            SetPoolsObj(cell);
            old[i].obj.Reset();
        }

    m_CellInfos.assign(static_cast<size_t>(num), CellInfo{});
    const uint64_t version = ++m_tableVersion;
    for (int i = 0; i < num; ++i) {
        if (m_tableVersion != version) return;  // a callback showed another list
        size_t idx = static_cast<size_t>(i);
        if (idx < kept) {
            CellInfo info = old[idx];
            float axisPos = vertical ? info.pos.y : info.pos.x;
            // The jump to the start above can move kept items out of view, so their cells are
            // released here.
            if (IsOutRange(axisPos)) {
                if (SceneNode* cell = info.obj.Get()) SetPoolsObj(cell);
                info.obj.Reset();
                m_CellInfos[idx] = info;
                continue;
            }
            SceneNode* cell = info.obj.Get();
            if (!cell) {
                cell = GetPoolsObj();
                // Until it is written to the table, the cell belongs to neither table nor pool; it
                // goes back to the pool before this outdated pass ends.
                if (m_tableVersion != version) {
                    SetPoolsObj(cell);
                    return;
                }
            }
            CellRect(*cell).SetAnchoredPosition({info.pos.x, info.pos.y});
            cell->SetName(std::to_string(i));
            cell->SetActive(true);
            info.obj = Handle<SceneNode>(cell);
            Func(m_FuncCallBackFunc, cell, false);
            if (m_tableVersion != version) return;
            m_CellInfos[idx] = info;
        } else {
            Vector2 p = ItemPosition(i);
            CellInfo info;
            info.pos = {p.x, p.y, 0};
            if (IsOutRange(vertical ? p.y : p.x)) {
                m_CellInfos[idx] = info;
                continue;
            }
            SceneNode* cell = GetPoolsObj();
            if (m_tableVersion != version) {
                SetPoolsObj(cell);
                return;
            }
            CellRect(*cell).SetAnchoredPosition(p);
            cell->SetName(std::to_string(i));
            info.obj = Handle<SceneNode>(cell);
            // The entry is stored before the callback runs, so that a ShowList made inside the
            // callback finds the cell in the table it replaces and can reuse it.
            m_CellInfos[idx] = info;
            Func(m_FuncCallBackFunc, cell, false);
        }
    }
    m_MaxCount = num;
    m_IsInited = true;
    // A scroll event during the loop may have packed a half-filled table under the current
    // version. Zero never matches here, because m_tableVersion is at least 1 by now, so the next
    // scan reads the table afresh.
    InvalidateScanCache();
    OnDragListener({});
}

// Calls the cell callback again for bound items in view, without moving or rebinding cells. It
// suits changed item data with an unchanged count.
void UILoopScrollView::UpdateList() {
    if (!m_IsInited) throw std::logic_error("ShowList has not been called");
    bool vertical = m_Direction == Scroll_Direction::Vertical;
    const uint64_t version = m_tableVersion;
    for (size_t i = 0; i < m_CellInfos.size(); ++i) {
        SceneNode* cell = m_CellInfos[i].obj.Get();
        if (!cell) continue;
        const Vector3& p = m_CellInfos[i].pos;
        if (IsOutRange(vertical ? p.y : p.x)) continue;
        Func(m_FuncCallBackFunc, cell, true);
        if (m_tableVersion != version) return;
    }
}

void UILoopScrollView::UpdateCell(int index) {
    if (!m_IsInited) throw std::logic_error("ShowList has not been called");
    if (index < 1 || index > m_MaxCount)
        throw std::out_of_range("index " + std::to_string(index) + " is outside 1 .. " + std::to_string(m_MaxCount));
    const CellInfo& info = m_CellInfos[static_cast<size_t>(index - 1)];
    SceneNode* cell = info.obj.Get();
    // An item without a cell is skipped silently: it gets its callback when scrolling binds it.
    if (!cell) return;
    if (IsOutRange(m_Direction == Scroll_Direction::Vertical ? info.pos.y : info.pos.x)) return;
    Func(m_FuncCallBackFunc, cell, true);
}

// Refreshes only the stored plane size; the range tests in this class read the rect directly.
void UILoopScrollView::UpdateSize() {
    const UiRect& own = OwnRect();
    m_PlaneHeight = own.height();
    m_PlaneWidth = own.width();
}

// With empty callbacks, scrolling still recycles cells, but Func no longer calls out.
void UILoopScrollView::DisposeAll() {
    m_FuncCallBackFunc = nullptr;
    m_FuncOnClickCallBack = nullptr;
}

void UILoopScrollView::OnDestroy() { DisposeAll(); }

void UILoopScrollView::OnClickCell(SceneNode* cell) { Func(m_FuncOnClickCallBack, cell, false); }
void UILoopScrollView::OnClickExpand(int /*index*/) {}
void UILoopScrollView::SetToPageIndex(int /*index*/) {}
void UILoopScrollView::OnBeginDrag(PointerEventData& /*e*/) {}
void UILoopScrollView::OnDrag(PointerEventData& /*e*/) {}
void UILoopScrollView::OnEndDrag(PointerEventData& /*e*/) {}

void UILoopScrollView::SetActive(SceneNode* obj, bool isActive) {
    if (obj) obj->SetActive(isActive);
}

SceneNode* UILoopScrollView::GetPoolsObj() {
    SceneNode* cell = nullptr;
    if (!poolsObj.empty()) {
        cell = poolsObj.back().Get();
        poolsObj.pop_back();
    }
    SceneNode* contentNode = m_Content.Get();
    if (!contentNode) throw std::logic_error("the scroll area's content is gone");
    // Reached when the pool is empty or the pooled handle no longer leads to a node. A clone needs
    // its own click handler, since each handler is tied to one cell.
    if (!cell) {
        SceneNode* cellTemplate = m_CellSceneItem.Get();
        if (!cellTemplate) throw std::logic_error("the cell template was destroyed");
        cell = cellTemplate->Clone(contentNode);
        ++m_cellsMade;
        AddClickHandler(cell);
    }
    return cell_nodes::ShowUnder(cell, contentNode);
}

void UILoopScrollView::SetPoolsObj(SceneNode* cell) { cell_nodes::Park(poolsObj, cell); }

void UILoopScrollView::ScrollRectListener(Vector2 /*value*/) { UpdateCheck(); }

// The packed arrays are reused while table version, scroll axis and item count all match;
// otherwise they are rebuilt. UpdateCheck keeps the bound flags current itself, so plain scrolling
// causes no rebuild.
void UILoopScrollView::SyncScanCache(bool vertical) {
    if (m_scanVersion == m_tableVersion && m_scanVertical == vertical && m_scanPos.size() == m_CellInfos.size()) return;
    m_scanPos.resize(m_CellInfos.size());
    m_scanBound.resize(m_CellInfos.size());
    for (size_t i = 0; i < m_CellInfos.size(); ++i) {
        m_scanPos[i] = vertical ? m_CellInfos[i].pos.y : m_CellInfos[i].pos.x;
        m_scanBound[i] = m_CellInfos[i].obj ? 1 : 0;
    }
    m_scanVersion = m_tableVersion;
    m_scanVertical = vertical;
}

void UILoopScrollView::UpdateCheck() {
    if (!m_IsInited) return;
    const bool vertical = m_Direction == Scroll_Direction::Vertical;
    SyncScanCache(vertical);
    const size_t count = m_CellInfos.size();
    const uint64_t version = m_tableVersion;
    // The content position and the viewport size change only through engine
    // work (recycling a cell, a callback); between two pure range tests they
    // are read once.
    float scroll = 0, low = 0, high = 0;
    auto read = [&] {
        Vector2 c = ContentRect().anchoredPosition();
        const UiRect& view = OwnRect();
        if (vertical) {
            scroll = c.y;
            low = -view.height();
            high = m_CellObjectHeight;
        } else {
            scroll = c.x;
            low = -m_CellObjectWidth;
            high = view.width();
        }
    };
    read();
    const float* pos = m_scanPos.data();
    uint8_t* bound = m_scanBound.data();
    // Blocks where every item is out of range and holds no cell need nothing;
    // that test runs over the packed arrays without branches.
    constexpr size_t kBlock = 64;
    for (size_t begin = 0; begin < count; begin += kBlock) {
        const size_t end = std::min(count, begin + kBlock);
        unsigned need = 0;
        for (size_t i = begin; i < end; ++i) {
            const float at = scroll + pos[i];
            // Bitwise operators avoid the jumps of && and ||. With 1000 items there are 16 blocks,
            // and the slower loop below runs only for those that meet the viewport or still hold
            // cells.
            need |= static_cast<unsigned>(!(at > high) & !(at < low)) | bound[i];
        }
        if (!need) continue;
        for (size_t i = begin; i < end; ++i) {
            const float at = scroll + pos[i];
            const bool out = at > high || at < low;
            if (out) {
                if (!bound[i]) continue;
                SceneNode* cell = m_CellInfos[i].obj.Get();
                m_CellInfos[i].obj.Reset();
                bound[i] = 0;
                if (!cell) continue;
                SetPoolsObj(cell);
            } else {
                // The handle is tested as well as the flag, so an item whose handle has become
                // empty is given a new cell.
                if (bound[i] && m_CellInfos[i].obj) continue;  // stays visible: no callback
                Vector3 p = m_CellInfos[i].pos;
                SceneNode* cell = GetPoolsObj();
                if (m_tableVersion != version) {
                    SetPoolsObj(cell);
                    return;
                }
                cell->SetLocalPosition(p);
                cell->SetName(std::to_string(i));
                m_CellInfos[i].obj = Handle<SceneNode>(cell);
                bound[i] = 1;
                Func(m_FuncCallBackFunc, cell, false);
            }
            // This test also protects pos and bound: a nested ShowList can lead to the packed
            // arrays being resized, after which both pointers would dangle.
            if (m_tableVersion != version) return;  // a callback showed another list
            read();
        }
    }
}

// The event value is ignored and the scroll area is asked instead, so Init and ShowList can call
// this with an empty vector. With less than 10 units to scroll both arrows are hidden: a content
// of 505 in a view of 500 leaves 5. From 0.9 up only the end arrow shows, up to 0.1 only the
// first, and in between both.
void UILoopScrollView::OnDragListener(Vector2 /*value*/) {
    ScrollArea* scroll = m_ScrollRect.Get();
    if (!scroll) scroll = node()->GetComponent<ScrollArea>();
    if (!scroll) return;
    bool vertical = m_Direction == Scroll_Direction::Vertical;
    float a = vertical ? scroll->verticalNormalizedPosition() : scroll->horizontalNormalizedPosition();
    const UiRect& view = OwnRect();
    float room = vertical ? m_ContentHeight - view.height() : m_ContentWidth - view.width();
    SceneNode* first = m_PointingFirstArrow.Get();
    SceneNode* end = m_PointingEndArrow.Get();
    if (room < 10) {
        SetActive(first, false);
        SetActive(end, false);
    } else if (static_cast<double>(a) >= 0.9) {
        SetActive(first, false);
        SetActive(end, true);
    } else {
        SetActive(first, true);
        SetActive(end, static_cast<double>(a) > 0.1);
    }
}

}  // namespace gs
