/*
 * Runs a carousel that scrolls through many items with few cells. Init records the content, the
 * template and the cell size and hooks the scroll event; ShowList then builds one table entry per
 * item and gives cells only to those in view. Each scroll event goes through ScrollRectListener to
 * UpdateCheck, which parks cells that left the view and binds parked or cloned ones to items that
 * entered it. Drag ends and arrow buttons compute a target on a grid of effectLength steps and
 * hand it to MoveToTarget, which tweens the content there. Init must come before ShowList, and
 * ShowList before UpdateList or UpdateCell.
 */
#include "ui/lists/scroll_rect_extend.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/ui/ui_rect.h"
#include "ui/lists/cell_nodes.h"

namespace gs {

namespace {

using cell_nodes::CellRect;
using cell_nodes::ParseIndex;

// Rounds to the nearest integer, halves to the even neighbour.
float Nearest(float v) { return std::nearbyint(v); }

}  // namespace

ScrollRectExtend::ScrollRectExtend() = default;
ScrollRectExtend::~ScrollRectExtend() = default;

UiRect& ScrollRectExtend::ContentRect() const {
    UiRect* r = m_ContentRectTrans.Get();
    if (!r) throw std::logic_error("the scroll area's content is gone");
    return *r;
}

// Falls back to this object's own rect when the handle recorded by Init is empty.
UiRect& ScrollRectExtend::PanelRect() const {
    UiRect* r = m_PanelRectTrans.Get();
    if (!r) r = uiRect();
    if (!r) throw std::logic_error("the carousel's node has no UiRect");
    return *r;
}

// Every call replaces the callback and resets spacing and padding, so layout values set earlier do
// not survive. The rest runs on the first call only, and a template already in m_CellItem wins
// over cellItem.
void ScrollRectExtend::Init(SceneNode* cellItem, CellCallback callBack) {
    m_Spacing = -30;
    m_paddingLeft = 106;
    m_paddingRight = 106;
    m_FuncCallBackFunc = std::move(callBack);
    if (m_isInited) return;

    UiRect* contentRect = content.Get();
    if (!contentRect || !contentRect->node()) throw std::logic_error("the scroll area has no content rect");
    SceneNode* cellTemplate = m_CellItem.Get();
    if (!cellTemplate) cellTemplate = cellItem;
    if (!cellTemplate) throw std::invalid_argument("no cell template: m_CellItem is not set and no cellItem was given");
    UiRect* cellRect = cellTemplate->GetComponent<UiRect>();
    if (!cellRect) throw std::logic_error("the cell template has no UiRect");
    UiRect* own = uiRect();
    if (!own) throw std::logic_error("the carousel's node has no UiRect");

    m_ContentObj = Handle<SceneNode>(contentRect->node());
    m_CellItem = Handle<SceneNode>(cellTemplate);
    m_itemHeight = cellRect->height();
    m_itemWidth = cellRect->width();
    m_PanelRectTrans = Handle<UiRect>(own);
    m_ContentRectTrans = Handle<UiRect>(contentRect);
    m_ContentHeight = contentRect->height();
    m_ContentWidth = contentRect->width();
    // The pivot goes to the top left corner because ItemPosition counts x to the right and y
    // downwards, as negative values, from there.
    contentRect->SetPivot({0, 1});

    // This also drops listeners that others added, so outside listeners have to be added after
    // Init. The lambda holds a handle instead of a raw pointer and does nothing once the carousel
    // is gone.
    onValueChanged.RemoveAllListeners();
    Handle<ScrollRectExtend> self(this);
    onValueChanged.AddListener([self](Vector2 v) {
        if (ScrollRectExtend* s = self.Get()) s->ScrollRectListener(v);
    });
    minMoveLength = static_cast<int>(own->width());
    // With cells 200 wide and a spacing of -30 the step is 170. It is computed once, so a later
    // change of m_Spacing moves the items but not the snap step.
    effectLength = static_cast<int>(m_itemWidth + m_Spacing);
    // m_isInited means Init has run; m_IsInited, which differs only in case, means ShowList has
    // laid out a list.
    m_isInited = true;
}

// pos is an item's offset inside the content, so adding the content position gives its place in
// the viewport. A cell counts as visible until it is a full cell size past the near edge.
bool ScrollRectExtend::IsOutRange(float pos) const {
    Vector2 c = ContentRect().anchoredPosition();
    const UiRect& view = PanelRect();
    if (horizontal) return c.x + pos < -m_itemWidth || c.x + pos > static_cast<float>(static_cast<int>(view.width()));
    return c.y + pos > m_itemHeight || c.y + pos < -view.height();
}

// m_Row items share a line across the scroll axis. For a horizontal list with m_Row 1, width 200,
// spacing -30 and padding 106, item 2 sits at x = 106 + 2 * 170 = 446.
Vector2 ScrollRectExtend::ItemPosition(int i) const {
    int line = i / m_Row, slot = i % m_Row;
    if (Vertical()) return {slot * (m_itemWidth + m_Spacing), -line * (m_itemHeight + m_Spacing)};
    return {m_paddingLeft + line * (m_itemWidth + m_Spacing), -slot * (m_itemHeight + m_Spacing)};
}

// The item index is read back from the cell's name, so the name must be set before this call.
// Names are 0-based, while callbacks receive 1-based indices: cell "4" reports 5.
void ScrollRectExtend::Func(const CellCallback& func, SceneNode* selectObject) {
    if (!selectObject) throw std::invalid_argument("no cell");
    int i = 0;
    if (!ParseIndex(selectObject->GetName(), i))
        throw std::runtime_error("the cell name \"" + selectObject->GetName() + "\" is not an item index");
    if (func) func(selectObject, i + 1);
}

const std::vector<CellInfo>& ScrollRectExtend::ShowList(int num) {
    if (!m_isInited) throw std::logic_error("Init has not been called");
    if (num < 0) throw std::invalid_argument("the item count must not be negative");
    if (m_Row < 1) throw std::logic_error("m_Row must be at least 1");
    UiRect& contentRect = ContentRect();
    const UiRect& view = PanelRect();
    const bool vert = Vertical();

    float lines = std::ceil(static_cast<float>(num) / static_cast<float>(m_Row));
    if (vert) {
        m_ContentHeight = (m_Spacing + m_itemHeight) * lines;
        m_ContentWidth = contentRect.sizeDelta().x;
        contentRect.SetSizeDelta({m_ContentWidth, std::max(m_ContentHeight, view.height())});
    } else {
        // Each line adds one spacing, but there is none after the last item, so one is taken off
        // again. Five items 200 wide with spacing -30 give 106 + 5 * 170 + 106 + 30 = 1092.
        m_ContentWidth = m_paddingLeft + (m_Spacing + m_itemWidth) * lines + m_paddingRight - m_Spacing;
        m_ContentHeight = 320;
        contentRect.SetSizeDelta({std::max(m_ContentWidth, view.width()), 320});
    }
    // A changed count scrolls back to the start, while showing the same count again keeps the
    // scroll position. m_MaxCount starts at -1, so the first list always counts as changed.
    if (num != m_MaxCount) {
        Vector2 ap = contentRect.anchoredPosition();
        (vert ? ap.y : ap.x) = 0;
        contentRect.SetAnchoredPosition(ap);
    }

    // Items below both the old and the new count keep their position and cell; the cells of the
    // others are parked for reuse. Going from 10 items to 6 keeps entries 0 to 5 and parks the
    // cells of 6 to 9.
    size_t kept = 0;
    if (m_IsInited && !m_IsClearList) kept = static_cast<size_t>(std::min(num, m_MaxCount));
    std::vector<CellInfo> old = std::move(m_CellInfos);
    for (size_t i = kept; i < old.size(); ++i)
        if (SceneNode* cell = old[i].obj.Get()) SetPoolsObj(cell);

    m_CellInfos.assign(static_cast<size_t>(num), CellInfo{});
    // The new version tells loops that are in the middle of a callback that their table was
    // replaced, and makes UpdateCheck rebuild its packed copy.
    const uint64_t version = ++m_tableVersion;
    for (int i = 0; i < num; ++i) {
        size_t idx = static_cast<size_t>(i);
        CellInfo info;
        SceneNode* cell = nullptr;
        if (idx < kept) {
            info = old[idx];
            cell = info.obj.Get();
        } else {
            Vector2 p = ItemPosition(i);
            info.pos = {p.x, p.y, 0};
        }
        info.obj.Reset();
        // Items out of view store only their position; UpdateCheck gives them a cell when they
        // scroll in.
        if (IsOutRange(vert ? info.pos.y : info.pos.x)) {
            if (cell) SetPoolsObj(cell);
            m_CellInfos[idx] = info;
            continue;
        }
        if (!cell) cell = GetPoolsObj();
        CellRect(*cell).SetAnchoredPosition({info.pos.x, info.pos.y});
        cell->SetName(std::to_string(i));
        cell->SetActive(true);
        info.obj = Handle<SceneNode>(cell);
        m_CellInfos[idx] = info;
        Func(m_FuncCallBackFunc, cell);
        if (m_tableVersion != version) return m_CellInfos;  // a callback showed another list
    }
    m_MaxCount = num;
    m_IsInited = true;
    return m_CellInfos;
}

// Runs the callback again for bound cells in view, without moving or rebinding them. It is meant
// for changed data with an unchanged count.
void ScrollRectExtend::UpdateList() {
    if (!m_IsInited) throw std::logic_error("ShowList has not been called");
    const bool vert = Vertical();
    const uint64_t version = m_tableVersion;
    for (size_t i = 0; i < m_CellInfos.size(); ++i) {
        SceneNode* cell = m_CellInfos[i].obj.Get();
        if (!cell) continue;
        const Vector3& p = m_CellInfos[i].pos;
        if (IsOutRange(vert ? p.y : p.x)) continue;
        Func(m_FuncCallBackFunc, cell);
        if (m_tableVersion != version) return;
    }
}

// index is 1-based, as in the callback. An item that is in range but has no visible cell is
// skipped silently, since its callback runs anyway when it gets a cell.
void ScrollRectExtend::UpdateCell(int index) {
    if (!m_IsInited) throw std::logic_error("ShowList has not been called");
    if (index < 1 || index > m_MaxCount)
        throw std::out_of_range("index " + std::to_string(index) + " is outside 1 .. " + std::to_string(m_MaxCount));
    const CellInfo& info = m_CellInfos[static_cast<size_t>(index - 1)];
    SceneNode* cell = info.obj.Get();
    if (!cell || IsOutRange(Vertical() ? info.pos.y : info.pos.x)) return;
    Func(m_FuncCallBackFunc, cell);
}

void ScrollRectExtend::DisposeAll() { m_FuncCallBackFunc = nullptr; }

void ScrollRectExtend::OnDestroy() {
    DisposeAll();
    mTweener.Kill();
}

void ScrollRectExtend::ScrollRectListener(Vector2 /*value*/) { UpdateCheck(); }

// Works in two passes per block of 64 items: a cheap scan over the packed arrays decides whether
// the block needs work, and only then are its table entries touched.
void ScrollRectExtend::UpdateCheck() {
    if (!m_IsInited) return;
    const bool vert = Vertical();
    const uint64_t version = m_tableVersion;
    // The scroll-axis positions and bound flags, packed once per table.
    if (m_scanVersion != version || m_scanVertical != vert || m_scanPos.size() != m_CellInfos.size()) {
        m_scanPos.resize(m_CellInfos.size());
        m_scanBound.resize(m_CellInfos.size());
        for (size_t i = 0; i < m_CellInfos.size(); ++i) {
            m_scanPos[i] = vert ? m_CellInfos[i].pos.y : m_CellInfos[i].pos.x;
            m_scanBound[i] = m_CellInfos[i].obj ? 1 : 0;
        }
        m_scanVersion = version;
        m_scanVertical = vert;
    }
    // The range test of IsOutRange with the content position and the
    // viewport read once, and again after any engine work or callback.
    float scroll = 0, low = 0, high = 0;
    auto read = [&] {
        const Vector2 c = ContentRect().anchoredPosition();
        const UiRect& view = PanelRect();
        if (horizontal) {
            scroll = c.x;
            low = -m_itemWidth;
            high = static_cast<float>(static_cast<int>(view.width()));
        } else {
            scroll = c.y;
            low = -view.height();
            high = m_itemHeight;
        }
    };
    read();
    const size_t count = m_CellInfos.size();
    const float* pos = m_scanPos.data();
    uint8_t* bound = m_scanBound.data();
    // Blocks where every item is out of range and holds no cell need nothing.
    constexpr size_t kBlock = 64;
    for (size_t begin = 0; begin < count; begin += kBlock) {
        const size_t end = std::min(count, begin + kBlock);
        unsigned need = 0;
        for (size_t i = begin; i < end; ++i) {
            const float at = scroll + pos[i];
            // The bitwise operators avoid a branch per item. The result is nonzero when an item is
            // in view or still holds a cell, the two cases the second pass handles.
            need |= static_cast<unsigned>(!(at < low) & !(at > high)) | bound[i];
        }
        if (!need) continue;
        for (size_t i = begin; i < end; ++i) {
            CellInfo& info = m_CellInfos[i];
            const float at = scroll + pos[i];
            const bool out = at < low || at > high;
            if (out) {
                if (!bound[i]) continue;
                bound[i] = 0;
                if (SceneNode* cell = info.obj.Get()) SetPoolsObj(cell);
                info.obj.Reset();
                read();
                continue;
            }
            if (bound[i] && info.obj) continue;  // stays visible: no callback
            SceneNode* cell = GetPoolsObj();
            Vector3 p = info.pos;
            // A one-line carousel keeps its cells on the line.
            if (!vert && m_Row == 1) p.y = 0;
            cell->SetLocalPosition(p);
            cell->SetName(std::to_string(i));
            m_CellInfos[i].obj = Handle<SceneNode>(cell);
            bound[i] = 1;
            Func(m_FuncCallBackFunc, cell);
            // count, pos and bound describe the table this scan began with, so the loop must not
            // go on after a callback has shown another list.
            if (m_tableVersion != version) return;
            read();
        }
    }
}

// Prefers a parked cell and clones the template only when none is left, so the template is needed
// only for growth. m_cellsMade counts clones, not cells in use.
SceneNode* ScrollRectExtend::GetPoolsObj() {
    SceneNode* cell = cell_nodes::PopLive(poolsObj);
    SceneNode* contentNode = m_ContentObj.Get();
    if (!contentNode) throw std::logic_error("the scroll area's content is gone");
    if (!cell) {
        SceneNode* cellTemplate = m_CellItem.Get();
        if (!cellTemplate) throw std::logic_error("the cell template was destroyed");
        cell = cellTemplate->Clone(contentNode);
        ++m_cellsMade;
    }
    return cell_nodes::ShowUnder(cell, contentNode);
}

void ScrollRectExtend::SetPoolsObj(SceneNode* cell) { cell_nodes::Park(poolsObj, cell); }

// Grabbing the content in mid-glide keeps the old mBeginDragPos. With origin 0 and step 170, a
// grab at -100 still snaps to multiples of 170; taking -100 as the origin would shift every later
// stop.
void ScrollRectExtend::OnBeginDrag(PointerEventData& e) {
    ScrollArea::OnBeginDrag(e);
    if (m_OnDragBegin) m_OnDragBegin();
    if (m_moveStarted && !m_isMoveComplete) {
        mTweener.Kill();  // where it stands; the step grid of the last move stays
    } else if (UiRect* c = m_ContentRectTrans.Get()) {
        mBeginDragPos = c->anchoredPosition();
    }
}

void ScrollRectExtend::OnDrag(PointerEventData& e) {
    ScrollArea::OnDrag(e);
    if (m_OnDrag) m_OnDrag();
}

void ScrollRectExtend::OnEndDrag(PointerEventData& e) {
    ScrollArea::OnEndDrag(e);
    if (m_bAutoMove) {
        if (minMoveLength < 1) return;
        UiRect* c = m_ContentRectTrans.Get();
        if (!c) return;
        const Vector2 p = c->anchoredPosition();
        const float step = static_cast<float>(effectLength);
        // Rounds the drag distance to whole steps from the origin. With step 170, a drag from 0 to
        // -300 is 1.76 steps, which becomes 2 and gives -340; exactly half a step rounds to 0 and
        // returns to the origin.
        auto snap = [step](float from, float now) {
            float d = now - from;
            if (d > 0) return from + Nearest(d / step) * step;
            if (d < 0) return from - Nearest(-d / step) * step;
            return from;
        };
        if (effectLength < 1)
            mTargetPos = mBeginDragPos;  // no step to snap to
        else if (vertical)
            mTargetPos = {mBeginDragPos.x, snap(mBeginDragPos.y, p.y)};
        else if (horizontal)
            mTargetPos = {snap(mBeginDragPos.x, p.x), 0};
    }
    if (m_OnDragEnd) m_OnDragEnd();
    MoveToTarget();
}

// The time grows with the distance: at 0.1 seconds per step of 170, gliding from -300 to -340
// takes 0.1 * 40 / 170, about 0.024 seconds.
void ScrollRectExtend::MoveToTarget() {
    UiRect* c = m_ContentRectTrans.Get();
    if (!c || effectLength < 1) return;  // no step: nothing to glide by
    SceneNode* contentNode = c->node();
    // The glide owns the motion: what is left of the drag's inertia would
    // carry the content off the step it snaps to.
    StopMovement();
    const float step = static_cast<float>(effectLength);
    const Vector2 now = c->anchoredPosition();
    Handle<ScrollRectExtend> self(this);
    auto done = [self] {
        if (ScrollRectExtend* s = self.Get()) s->MoveComplete();
    };
    // Set before the tween is created, so that these lines cannot overwrite a completion. Until
    // MoveComplete runs, drags and button clicks treat the glide as unfinished and keep its
    // origin.
    m_isMoveComplete = false;
    m_moveStarted = true;
    if (horizontal) {
        float duration = m_moveTime * std::fabs(mTargetPos.x - now.x) / step;
        mTweener = tween::LocalMoveX(contentNode, mTargetPos.x, duration, Ease::InQuad);
        mTweener.OnComplete(done);
    }
    if (vertical) {
        float duration = m_moveTime * std::fabs(mTargetPos.y - now.y) / step;
        mTweener = tween::LocalMoveY(contentNode, mTargetPos.y, duration, Ease::InQuad);
        mTweener.OnComplete(done);
    }
}

// Left moves the content to the right, towards earlier items. A click during a glide is measured
// from the origin of that glide, not from where the content stands, so the target stays on the
// step grid.
void ScrollRectExtend::MoveToTargetByBtnClick(bool left, int num) {
    UiRect* c = m_ContentRectTrans.Get();
    if (!c) throw std::logic_error("Init has not been called");
    if (!m_moveStarted || m_isMoveComplete)
        mBeginDragPos = c->anchoredPosition();
    else
        mTweener.Kill();
    const float step = static_cast<float>(num * effectLength);
    mTargetPos = {left ? mBeginDragPos.x + step : mBeginDragPos.x - step, mBeginDragPos.y};
    MoveToTarget();
}

// index is 1-based. With 3 items displayed the middle slot is 2, so index 5 puts the content at (2
// - 5) * 170 = -510 for a step of 170; indices up to 2 leave it at 0.
void ScrollRectExtend::SetRectPosByChooseIndex(int index) {
    UiRect* c = m_ContentRectTrans.Get();
    if (!c) throw std::logic_error("Init has not been called");
    const int middle = mItemDisplayCount / 2 + 1;
    Vector2 ap = c->anchoredPosition();
    ap.x = index > middle ? static_cast<float>((middle - index) * effectLength) : 0.0f;
    c->SetAnchoredPosition(ap);
}

}  // namespace gs
