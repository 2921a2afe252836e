/*
 * Opens a shared panel below the line of a clicked cell and shifts the lines under it. Init fixes
 * the panel's anchors and measures its height, which OnClickCell later uses to size the content
 * and place the cells. A click recomputes the position of each item, since the shift can move
 * items into or out of the visible range, and cells are parked or taken from the pool to match.
 * ShowList returns the state to closed.
 */
#include "ui/lists/expand_tips_loop_scroll_view.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/ui/ui_rect.h"

namespace gs {

namespace {

UiRect& RectOf(SceneNode& n) {
    UiRect* r = n.GetComponent<UiRect>();
    if (!r) throw std::logic_error("the node " + n.GetName() + " has no UiRect");
    return *r;
}

}  // namespace

void ExpandTipsLoopScrollView::Init(CellCallback callBack, CellCallback onClickCallBack) {
    UILoopScrollView::Init(std::move(callBack), std::move(onClickCallBack));
    SceneNode* tips = m_ExpandTips.Get();
    if (!tips) throw std::logic_error("m_ExpandTips is not set");
    UiRect& r = RectOf(*tips);
    tips->SetActive(false);
    // The top left pivot makes the panel hang down from the position OnClickCell gives it.
    r.SetPivot({0, 1});
    r.SetAnchorMin({0, 1});
    r.SetAnchorMax({0, 1});
    r.SetAnchoredPosition({0, 0});
    r.SetSizeDelta({m_ContentWidth, r.sizeDelta().y});
    m_ExpandTipsHeight = r.height();
    if (SceneNode* arrow = m_Arrow.Get()) {
        UiRect& a = RectOf(*arrow);
        a.SetPivot({0.5f, 0.5f});
        a.SetAnchorMin({0, 0.5f});
        a.SetAnchorMax({0, 0.5f});
    }
}

// With the remembered name cleared, the first click on the new list opens the panel, whichever
// cell it hits.
void ExpandTipsLoopScrollView::ShowList(int num) {
    UILoopScrollView::ShowList(num);
    m_IsExpand = false;
    m_IsClearList = true;
    m_lastClickCellName.reset();
    if (SceneNode* tips = m_ExpandTips.Get()) tips->SetActive(false);
}

SceneNode* ExpandTipsLoopScrollView::GetPoolsObj() { return UILoopScrollView::GetPoolsObj(); }

void ExpandTipsLoopScrollView::OnClickCell(SceneNode* cell) {
    if (!cell) throw std::invalid_argument("no cell");
    const std::string name = cell->GetName();
    int index = 0;
    auto r = std::from_chars(name.data(), name.data() + name.size(), index);
    if (name.empty() || r.ec != std::errc() || r.ptr != name.data() + name.size() || index < 0)
        throw std::runtime_error("the cell name \"" + name + "\" is not an item index");
    if (!m_IsInited) throw std::logic_error("ShowList has not been called");

    // Clicking "3" opens the panel, then "5" leaves it open so that it only moves, and "5" again
    // closes it. While it is closed, a click on any cell opens it.
    if (!m_lastClickCellName || *m_lastClickCellName == name || !m_IsExpand) m_IsExpand = !m_IsExpand;
    m_lastClickCellName = name;
    const int line = index / m_Row;
    const float h = m_CellObjectHeight, w = m_CellObjectWidth, s = m_RowSpacing;

    if (SceneNode* tips = m_ExpandTips.Get()) {
        tips->SetActive(m_IsExpand);
        tips->SetLocalPosition({0, -(m_TipsSpacing + (s + h) * static_cast<float>(line + 1)), 0});
    }
    const float extraHeight = m_IsExpand ? m_ExpandTipsHeight + m_TipsSpacing : 0.0f;
    ContentRect().SetSizeDelta({m_ContentWidth, std::max(m_PlaneHeight, m_ContentHeight + extraHeight)});

    Handle<SceneNode> clicked(cell);
    const float gap = m_ExpandTipsHeight + 2 * m_TipsSpacing - s;
    for (size_t i = 0; i < m_CellInfos.size(); ++i) {
        const int l = static_cast<int>(i) / m_Row, slot = static_cast<int>(i) % m_Row;
        const float extra = m_IsExpand && l >= line + 1 ? gap : 0.0f;
        const float fl = static_cast<float>(l);
        Vector3 pos{static_cast<float>(slot) * (w + s), -(h * fl + s * (fl + 1) + extra), 0};
        CellInfo& entry = m_CellInfos[i];
        entry.pos = pos;
        SceneNode* bound = entry.obj.Get();
        if (IsOutRange(pos.y)) {
            if (bound) SetPoolsObj(bound);
            entry.obj.Reset();
            continue;
        }
        if (!bound) {
            bound = GetPoolsObj();
            bound->SetName(std::to_string(i));
            RectOf(*bound).SetAnchoredPosition({pos.x, pos.y});
            m_CellInfos[i].obj = Handle<SceneNode>(bound);
            Func(m_FuncCallBackFunc, bound, false);
        } else {
            RectOf(*bound).SetAnchoredPosition({pos.x, pos.y});
        }
    }
    InvalidateScanCache();

    if (SceneNode* arrow = m_Arrow.Get()) {
        UiRect& a = RectOf(*arrow);
        float x = clicked ? clicked->localPosition().x : static_cast<float>(index % m_Row) * (w + s);
        a.SetAnchoredPosition({x + w * 0.5f, a.anchoredPosition().y});
    }
    // index was read before the loop, which may rename pooled cells, so it still means the clicked
    // item; callbacks get it 1-based.
    if (m_FuncOnClickCallBack && clicked) m_FuncOnClickCallBack(clicked.Get(), index + 1);
}

}  // namespace gs
