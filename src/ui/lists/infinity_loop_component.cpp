/*
 * Scrolls a long list of items through a fixed set of child rects by moving rects from one end to
 * the other. InitChildren runs once and records the layout that Clear later restores; SetAmount
 * and AutoMoveTo call it on demand. The scroll area's value event then drives UpdateChildren,
 * which compares the content position with mStartPosition to find the direction and moves at most
 * one child per call. m_nRealIndex marks the last item of the shown window and m_arrRealIndex
 * holds the item of each slot, so code that moves children must update both.
 */
#include "ui/lists/infinity_loop_component.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/core/log.h"

namespace gs {

namespace {

// Comparisons of the wrap check work on values rounded to two decimals.
float Round2(float v) { return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0); }

}  // namespace

UiRect& CInfinityLoopComponent::Content() const {
    UiRect* r = mLayoutRect.Get();
    if (!r) throw std::logic_error("the content has no UiRect");
    return *r;
}

bool CInfinityLoopComponent::Vertical() const {
    const GridLayoutGroup* g = mGridLayoutGroup.Get();
    return g && g->constraint == GridLayoutGroup::Constraint::FixedColumnCount;
}

Vector2 CInfinityLoopComponent::Step() const {
    const GridLayoutGroup* g = mGridLayoutGroup.Get();
    return g ? g->cellSize + g->spacing : Vector2();
}

// All lookups and checks come before the first member is written, so a throw leaves m_bHasInit
// false and a later call can try again. Once the flag is set, repeat calls return at once, which
// keeps the scroll listener from being added twice.
void CInfinityLoopComponent::InitChildren() {
    if (m_bHasInit) return;
    SceneNode* content = node();
    SceneNode* viewport = content->parent();
    SceneNode* scrollNode = viewport ? viewport->parent() : nullptr;
    ScrollArea* scroll = scrollNode ? scrollNode->GetComponent<ScrollArea>() : nullptr;
    if (!scroll) throw std::logic_error("no ScrollArea two levels above the content");
    auto* grid = content->GetComponent<GridLayoutGroup>();
    if (!grid) throw std::logic_error("the content has no GridLayoutGroup");
    if (grid->constraintCount < 1) throw std::logic_error("the grid's constraint count must be at least 1");
    auto* fitter = content->GetComponent<ContentSizeFitter>();
    if (!fitter) throw std::logic_error("the content has no ContentSizeFitter");
    UiRect* rect = content->GetComponent<UiRect>();
    UiRect* scrollAreaRect = scrollNode->GetComponent<UiRect>();
    if (!rect || !scrollAreaRect) throw std::logic_error("the content and the scroll area need a UiRect");

    mLayoutRect = Handle<UiRect>(rect);
    mGridLayoutGroup = Handle<GridLayoutGroup>(grid);
    mContentSizeFitter = Handle<ContentSizeFitter>(fitter);
    mScrollRect = Handle<ScrollArea>(scroll);
    // The listener holds a handle instead of this, so an event that arrives after the component is
    // destroyed finds null and does nothing.
    Handle<CInfinityLoopComponent> self(this);
    scroll->onValueChanged.AddListener([self](Vector2) {
        if (CInfinityLoopComponent* c = self.Get()) c->UpdateChildren();
    });
    m_nMinAmount = static_cast<int>(content->childCount());
    // Both are switched off before children start to move; left on, they could lay the children
    // out again and resize the content.
    grid->SetEnabled(false);
    fitter->SetEnabled(false);
    mScrollContentPos = rect->anchoredPosition();
    rect->SetSizeDelta({grid->cellSize.x + grid->spacing.x + 0.1f, scrollAreaRect->height() + grid->spacing.y + 0.1f});
    mScrollContentSize = rect->sizeDelta();
    for (size_t i = 0; i < content->childCount(); ++i) {
        SceneNode* child = content->GetChild(i);
        UiRect* cr = child->GetComponent<UiRect>();
        if (!cr) cr = child->AddComponent<UiRect>();
        mChildsAnchoredPosition[child->GetInstanceID()] = cr->anchoredPosition();
        mChildsSiblingIndex[child->GetInstanceID()] = child->GetSiblingIndex();
        m_arrRealIndex.push_back(static_cast<unsigned>(i));
        child->SetActive(true);
        mChildren.emplace_back(cr);
    }
    mStartPosition = rect->anchoredPosition();
    m_bHasInit = true;
    m_nRealIndex = static_cast<int>(mChildren.size()) - 1;
    for (int i = 0; i < m_nMinAmount; ++i)
        if (UiRect* c = mChildren[static_cast<size_t>(i)].Get()) c->node()->SetActive(i < m_nAmount);
    // Counts whole empty lines, since integer division drops a partly filled one: 10 children, 5
    // items and a constraint of 2 give 5 / 2 = 2, so the content shrinks by two steps.
    // mScrollContentSize keeps the unshrunk size.
    const int lines = (m_nMinAmount - m_nAmount) / grid->constraintCount;
    if (lines >= 1) {
        Vector2 sd = rect->sizeDelta();
        if (Vertical())
            sd.y -= static_cast<float>(lines) * Step().y;
        else
            sd.x -= static_cast<float>(lines) * Step().x;
        rect->SetSizeDelta(sd);
    }
}

// Growing a list that already filled its children keeps the scroll position and only changes the
// content size. A smaller count, or an old count that left children hidden, goes through Clear
// first, so slot i shows item i again. Neither script event is raised here.
void CInfinityLoopComponent::SetAmount(int count) {
    InitChildren();
    if (count < m_nAmount || m_nAmount < m_nMinAmount) {
        Clear();
        for (int i = 0; i < m_nMinAmount; ++i)
            if (UiRect* c = mChildren[static_cast<size_t>(i)].Get()) c->node()->SetActive(i < count);
    }
    m_nAmount = count;
    // Zero or less means that no whole line is empty, and the length follows the count: 8
    // children, 20 items and a constraint of 1 give -12 and 20 steps. Otherwise the content takes
    // the scroll area's size along the scroll axis.
    const int lines = (m_nMinAmount - count) / mGridLayoutGroup->constraintCount;
    UiRect& content = Content();
    const UiRect* scrollAreaRect = mScrollRect ? mScrollRect->node()->GetComponent<UiRect>() : nullptr;
    const Vector2 scrollSize = scrollAreaRect ? scrollAreaRect->sizeDelta() : Vector2();
    if (lines <= 0)
        content.SetSizeDelta(Vertical() ? Vector2(0, Step().y * static_cast<float>(count))
                                        : Vector2(Step().x * static_cast<float>(count), 0));
    else
        content.SetSizeDelta(Vertical() ? Vector2(0, scrollSize.y) : Vector2(scrollSize.x, 0));
    mScrollContentSize = content.sizeDelta();
}

// The comparisons passed in are strict, so among equal positions, such as one row of a grid, the
// earliest child in slot order wins. Dead handles are skipped; with no live child the result is
// null.
template <class Better>
static UiRect* Extreme(const std::vector<Handle<UiRect>>& children, Better better) {
    UiRect* best = nullptr;
    for (const auto& h : children)
        if (UiRect* r = h.Get(); r && (!best || better(r->anchoredPosition(), best->anchoredPosition()))) best = r;
    return best;
}

UiRect* CInfinityLoopComponent::GetMostUpTransForm() const {
    return Extreme(mChildren, [](Vector2 a, Vector2 b) { return a.y > b.y; });
}
UiRect* CInfinityLoopComponent::GetMostDownTransForm() const {
    return Extreme(mChildren, [](Vector2 a, Vector2 b) { return a.y < b.y; });
}
UiRect* CInfinityLoopComponent::GetMostLeftTransForm() const {
    return Extreme(mChildren, [](Vector2 a, Vector2 b) { return a.x < b.x; });
}
UiRect* CInfinityLoopComponent::GetMostRightTransForm() const {
    return Extreme(mChildren, [](Vector2 a, Vector2 b) { return a.x > b.x; });
}

// Callers set the new position themselves. The slot's item is stored before onDragMove is raised,
// so a listener that reads realIndices() already sees it. A child that was not there at init is
// ignored.
void CInfinityLoopComponent::Reassign(UiRect& child, int item) {
    auto it = mChildsSiblingIndex.find(child.node()->GetInstanceID());
    if (it == mChildsSiblingIndex.end()) return;
    if (it->second >= 0 && static_cast<size_t>(it->second) < m_arrRealIndex.size())
        m_arrRealIndex[static_cast<size_t>(it->second)] = static_cast<unsigned>(item);
    UpdateChildrenCallback(it->second, item);
}

// An early return leaves mStartPosition alone, so the next call still measures from the last
// completed one.
void CInfinityLoopComponent::UpdateChildren() {
    if (!m_bHasInit) return;
    SceneNode* content = node();
    if (static_cast<int>(content->childCount()) < m_nMinAmount) return;
    ScrollArea* scroll = mScrollRect.Get();
    UiRect* viewRect = scroll ? scroll->node()->GetComponent<UiRect>() : nullptr;
    if (!viewRect) return;
    SceneNode* view = viewRect->node();
    const Vector2 p = Content().anchoredPosition();
    const GridLayoutGroup* grid = mGridLayoutGroup.Get();
    if (!grid) return;
    const Vector2 cell = grid->cellSize, spacing = grid->spacing;
    const int childCount = static_cast<int>(mChildren.size());
    auto world = [content](float x, float y) { return content->TransformPoint({x, y, 0}); };
    auto viewWorld = [view](float x, float y) { return view->TransformPoint({x, y, 0}); };

    if (Vertical()) {
        // Scrolling towards later items. Take cells of 100, spacing 10, children at 0, -110 and
        // -220, and content level with the view: moving up by 100 brings the top child's lower
        // edge to the view's top, so it goes to -330 and shows item 3.
        if (p.y - mStartPosition.y > 0) {
            if (m_nRealIndex < m_nAmount - 1) {
                UiRect* up = GetMostUpTransForm();
                UiRect* down = GetMostDownTransForm();
                if (!up || !down) return;
                Vector2 u = up->anchoredPosition();
                if (Round2(world(u.x, u.y - cell.y).y) >= Round2(viewWorld(0, 0).y)) {
                    up->SetAnchoredPosition({u.x, down->anchoredPosition().y - cell.y - spacing.y});
                    ++m_nRealIndex;
                    Reassign(*up, m_nRealIndex);
                }
            }
        } else if (childCount < m_nRealIndex + 1) {
            UiRect* up = GetMostUpTransForm();
            UiRect* down = GetMostDownTransForm();
            if (!up || !down) return;
            Vector2 d = down->anchoredPosition();
            if (Round2(world(d.x, d.y).y) < Round2(viewWorld(0, -viewRect->height() - spacing.y).y)) {
                down->SetAnchoredPosition({d.x, up->anchoredPosition().y + cell.y + spacing.y});
                down->node()->SetActive(true);
                // With 5 children and m_nRealIndex 7, items 3 to 7 are shown, so the moved child
                // gets 7 - 5 = 2. The index must be lowered only after this.
                Reassign(*down, m_nRealIndex - childCount);
                m_nRealIndex -= grid->constraintCount;
            }
        }
    } else {
        const float dx = p.x - mStartPosition.x;
        // The signs are mirrored here: content moving left brings in later items. A zero change
        // moves nothing, whereas the vertical branch handles it like scrolling back.
        if (dx < 0) {
            if (m_nRealIndex < m_nAmount - 1) {
                UiRect* left = GetMostLeftTransForm();
                UiRect* right = GetMostRightTransForm();
                if (!left || !right) return;
                Vector2 l = left->anchoredPosition();
                if (Round2(world(l.x + cell.x, l.y).x) <= Round2(viewWorld(0, 0).x)) {
                    left->SetAnchoredPosition({right->anchoredPosition().x + cell.x + spacing.x, l.y});
                    ++m_nRealIndex;
                    Reassign(*left, m_nRealIndex);
                }
            }
        } else if (dx > 0 && childCount < m_nRealIndex + 1) {
            UiRect* left = GetMostLeftTransForm();
            UiRect* right = GetMostRightTransForm();
            if (!left || !right) return;
            Vector2 r = right->anchoredPosition();
            if (Round2(world(r.x, r.y).x) >= Round2(viewWorld(viewRect->width() + spacing.x, 0).x)) {
                right->SetAnchoredPosition({left->anchoredPosition().x - cell.x - spacing.x, r.y});
                right->node()->SetActive(true);
                Reassign(*right, m_nRealIndex - childCount);
                m_nRealIndex -= grid->constraintCount;
            }
        }
    }
    mStartPosition = p;
}

// Restores positions, content size and item numbers, but leaves the children's active flags as
// they are.
void CInfinityLoopComponent::Clear() {
    UiRect& content = Content();
    content.SetAnchoredPosition(mScrollContentPos);
    mStartPosition = content.anchoredPosition();
    content.SetSizeDelta(mScrollContentSize);
    m_nRealIndex = static_cast<int>(mChildren.size()) - 1;
    m_arrRealIndex.clear();
    for (size_t i = 0; i < mChildren.size(); ++i) {
        // Added even for a dead child, so that the array index stays equal to the slot.
        m_arrRealIndex.push_back(static_cast<unsigned>(i));
        UiRect* c = mChildren[i].Get();
        if (!c) continue;
        auto it = mChildsAnchoredPosition.find(c->node()->GetInstanceID());
        if (it == mChildsAnchoredPosition.end()) {
            Log::Error("mChildsAnchoredPosition no contain " + c->node()->GetName());
            continue;
        }
        c->SetAnchoredPosition(it->second);
    }
}

void CInfinityLoopComponent::AutoMoveTo(int index) {
    InitChildren();
    Clear();
    // 20 items and 5 children allow 0 to 16. The inner max keeps the upper bound from dropping
    // below 0, where std::clamp would be undefined.
    index = std::clamp(index, 0, std::max(0, m_nAmount - m_nMinAmount + 1));
    const bool vert = Vertical();
    const float step = vert ? Step().y : Step().x;
    UiRect& content = Content();
    Vector2 cp = content.anchoredPosition();
    if (vert)
        cp.y += static_cast<float>(index) * step;
    else
        cp.x -= static_cast<float>(index) * step;
    content.SetAnchoredPosition(cp);
    mStartPosition = content.anchoredPosition();
    const int r = m_nRealIndex;
    m_nRealIndex = r + index < m_nAmount ? r + index : m_nAmount - 1;
    if (m_nMinAmount > 0) {
        // Slots jump by whole sets of children. With 5 children, 20 items and index 7, d is 1 and
        // e is 2: slots 0 and 1 advance by 10 to items 10 and 11, slots 2 to 4 by 5 to items 7 to
        // 9. At the bound 16, r + index equals 20, so k drops to 15 and items 15 to 19 are shown,
        // none past the end.
        const int k = r + index == m_nAmount ? index - 1 : index;
        const int d = k / m_nMinAmount, e = k % m_nMinAmount;
        for (int i = 0; i < m_nMinAmount && static_cast<size_t>(i) < mChildren.size(); ++i) {
            const int f = i < e ? d + 1 : d;
            m_arrRealIndex[static_cast<size_t>(i)] += static_cast<unsigned>(m_nMinAmount * f);
            UiRect* c = node()->GetChild(static_cast<size_t>(i))->GetComponent<UiRect>();
            if (!c) continue;
            Vector2 ap = c->anchoredPosition();
            const float by = static_cast<float>(m_nMinAmount * f) * step;
            if (vert)
                ap.y -= by;
            else
                ap.x += by;
            c->SetAnchoredPosition(ap);
        }
    }
    onAutoMoveTo.Invoke(m_arrRealIndex);
}

}  // namespace gs
