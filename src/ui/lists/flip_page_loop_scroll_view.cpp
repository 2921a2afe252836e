/*
 * Snaps a scrolling list to pages by steering the scroll area's normalized position. ShowList
 * builds m_ListPageValue, the position of each page, and optionally the indicator icons. OnEndDrag
 * and SetToPageIndex only choose m_NowIndex and m_TargetPos; the movement itself happens in
 * Update, which pauses while m_IsDrag is set.
 */
#include "ui/lists/flip_page_loop_scroll_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/core/engine.h"
#include "platform/ui/ui_rect.h"

namespace gs {

void FlipPageLoopScrollView::ShowList(int num) {
    UILoopScrollView::ShowList(num);
    ListPageValueInit();
}

void FlipPageLoopScrollView::ListPageValueInit() {
    m_NavigationList.clear();
    m_AllPageCount = m_MaxCount - m_OnePageCount;
    // Page 0 exists even for an empty list, so the table has at least one entry. Five items with
    // m_OnePageCount 1 give m_AllPageCount 4 and the values 0, 0.25, 0.5, 0.75 and 1.
    m_ListPageValue.assign(1, 0.0f);
    if (m_MaxCount != 0 && m_AllPageCount >= 1) {
        const float all = static_cast<float>(m_AllPageCount);
        float k = 1;
        for (int i = 1; i <= m_AllPageCount; ++i, k += 1) m_ListPageValue.push_back(k / all);
    }
    if (!m_IsOpenNavIcon || m_MaxCount < 2) return;

    SceneNode* nav = m_ObjNavigation.Get();
    if (!nav) {
        for (size_t i = 0; i < node()->childCount() && !nav; ++i)
            if (SceneNode* c = node()->GetChild(i); c->GetName() == "m_ObjNavigation") nav = c;
    }
    if (!nav) throw std::logic_error("no navigation node: m_ObjNavigation is not set and there is no child of that name");
    for (int i = 0; i < m_MaxCount; ++i) {
        const std::string name = "icon" + std::to_string(i);
        SceneNode* icon = nullptr;
        // Icons are found again by name, so showing another list reuses them instead of adding
        // duplicates.
        for (size_t c = 0; c < nav->childCount() && !icon; ++c)
            if (SceneNode* n = nav->GetChild(c); n->GetName() == name) icon = n;
        if (!icon) icon = SceneNode::Create(name, nav);
        icon->SetParent(nav, true);
        UiRect* rect = icon->GetComponent<UiRect>();
        if (!rect) rect = icon->AddComponent<UiRect>();
        UiImage* image = icon->GetComponent<UiImage>();
        if (!image) image = icon->AddComponent<UiImage>();
        image->SetSprite(i == 0 ? m_SelectIcon.Get() : m_NormalIcon.Get());
        rect->SetSizeDelta({m_IconSize, m_IconSize});
        icon->SetLocalScale(Vector3::One());
        // The integer division centres an odd number of icons: with spacing 5, five icons run from
        // -10 to 10, while four run from -10 to 5.
        icon->SetLocalPosition({m_IconSpacing * static_cast<float>(i - m_MaxCount / 2), 0, 0});
        m_NavigationList.emplace_back(image);
    }
}

std::vector<UiImage*> FlipPageLoopScrollView::navigationList() const {
    std::vector<UiImage*> out;
    for (const auto& h : m_NavigationList) out.push_back(h.Get());
    return out;
}

// Without a scroll area this reads as 0, the position of the first page.
float FlipPageLoopScrollView::AxisPosition() const {
    ScrollArea* scroll = m_ScrollRect.Get();
    if (!scroll) return 0;
    return m_Direction == Scroll_Direction::Vertical ? scroll->verticalNormalizedPosition()
                                                     : scroll->horizontalNormalizedPosition();
}

void FlipPageLoopScrollView::UpdateIcons() {
    for (size_t i = 0; i < m_NavigationList.size(); ++i)
        if (UiImage* icon = m_NavigationList[i].Get())
            icon->SetSprite(static_cast<int>(i) == m_NowIndex ? m_SelectIcon.Get() : m_NormalIcon.Get());
}

void FlipPageLoopScrollView::OnBeginDrag(PointerEventData& /*e*/) { m_IsDrag = true; }

void FlipPageLoopScrollView::OnEndDrag(PointerEventData& /*e*/) {
    m_IsDrag = false;
    if (m_ListPageValue.size() <= 1) return;
    const float a = AxisPosition();
    const int last = static_cast<int>(m_ListPageValue.size()) - 1;
    if (m_IsMaxRange) {
        // The strict comparison keeps the lower page when two are equally near.
        int best = 0;
        for (int k = 1; k <= last; ++k)
            if (std::fabs(m_ListPageValue[static_cast<size_t>(k)] - a) <
                std::fabs(m_ListPageValue[static_cast<size_t>(best)] - a))
                best = k;
        m_NowIndex = best;
    } else {
        // A shorter list than the page shown before: step from its last page.
        const int now = std::clamp(m_NowIndex, 0, last);
        // Only the direction from the current page counts, not the distance. With five pages and
        // page 1 at 0.25, releasing at 0.3 or at 0.9 both lead to page 2, target 0.5; the clamp
        // holds the first and last page.
        const float v = m_ListPageValue[static_cast<size_t>(now)];
        int next = now;
        if (a > v) ++next;
        if (a < v) --next;
        m_NowIndex = std::clamp(next, 0, last);
    }
    m_TargetPos = m_ListPageValue[static_cast<size_t>(m_NowIndex)];
    if (m_IsOpenNavIcon) UpdateIcons();
}

void FlipPageLoopScrollView::SetToPageIndex(int index) {
    const int pages = static_cast<int>(m_ListPageValue.size());
    if (index < 1 || index > pages)
        throw std::out_of_range("page " + std::to_string(index) + " is outside 1 .. " + std::to_string(pages));
    // Clearing the drag flag lets Update start moving towards the page even if a drag was in
    // progress.
    m_IsDrag = false;
    m_NowIndex = index - 1;
    m_TargetPos = m_ListPageValue[static_cast<size_t>(m_NowIndex)];
    UpdateIcons();
}

void FlipPageLoopScrollView::Update() {
    ScrollArea* scroll = m_ScrollRect.Get();
    if (m_IsDrag || !scroll) return;
    // Covers a share of the remaining distance, so the movement slows near the target: with a
    // frame time of 0.02 and speed 5 the share is 0.1, going from 0 towards 0.5 by way of 0.05 and
    // 0.095. The clamp makes a long frame land on the target.
    const float t = std::clamp(static_cast<float>(Time::deltaTime()) * m_SlideSpeed, 0.0f, 1.0f);
    const float now = AxisPosition();
    const float next = now + (m_TargetPos - now) * t;
    if (m_Direction == Scroll_Direction::Vertical)
        scroll->SetVerticalNormalizedPosition(next);
    else
        scroll->SetHorizontalNormalizedPosition(next);
}

}  // namespace gs
