#pragma once
// The paged list: a recycling list that scrolls page by page. When a drag
// ends it picks a page (one step from the current page, or the nearest
// one) and, every frame while no drag is going on, moves the scroll area's
// normalized position a share of the way to that page (frame time times
// m_SlideSpeed, never past it). Optionally a row of indicator icons under a
// navigation node shows the current page with the "selected" sprite.
//
// Page k (0-based) sits at the normalized position k / m_AllPageCount on
// the scroll axis, with m_AllPageCount = item count - m_OnePageCount.
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

class FlipPageLoopScrollView : public UILoopScrollView {
public:
    const char* TypeName() const override { return "FlipPageLoopScrollView"; }

    // Layout data; readable and writable from Lua.
    int m_OnePageCount = 1;
    float m_SlideSpeed = 5;
    bool m_IsMaxRange = false;  // nearest page (true) or one step (false)
    bool m_IsOpenNavIcon = false;
    float m_IconSize = 20;
    float m_IconSpacing = 5;
    Handle<Sprite> m_SelectIcon, m_NormalIcon;
    Handle<SceneNode> m_ObjNavigation;  // none: the child named "m_ObjNavigation"

    using UILoopScrollView::ShowList;
    void ShowList(int num) override;
    // 1-based page.
    void SetToPageIndex(int index) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void Update() override;

    void ListPageValueInit();

    int allPageCount() const { return m_AllPageCount; }
    int nowIndex() const { return m_NowIndex; }
    // Scripts may set both. A page number outside the page list is clamped
    // to it where a page is read (drag end), so no write can reach past it.
    void SetAllPageCount(int count) { m_AllPageCount = count; }
    void SetNowIndex(int index) { m_NowIndex = index; }
    bool isDrag() const { return m_IsDrag; }
    float targetPos() const { return m_TargetPos; }
    const std::vector<float>& listPageValue() const { return m_ListPageValue; }
    std::vector<UiImage*> navigationList() const;

private:
    float AxisPosition() const;
    void UpdateIcons();

    int m_AllPageCount = 0;
    int m_NowIndex = 0;
    bool m_IsDrag = false;
    float m_TargetPos = 0;
    std::vector<float> m_ListPageValue{0.0f};
    std::vector<Handle<UiImage>> m_NavigationList;
};

}  // namespace gs
