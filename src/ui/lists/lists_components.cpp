/*
 * Tells the component registry which list components exist and which of their members can be
 * reached by name. RegisterListComponents is the entry point: it registers UILoopScrollView and
 * CInfinityLoopComponent itself and calls one helper for each remaining group. The three lists
 * derived from UILoopScrollView share RegisterLoopList, which adds the common fields and hands
 * back the builder for their own. The names are plain strings, so renaming a C++ member does not
 * change the name it is registered under.
 */
#include "ui/lists/lists_components.h"

#include "platform/scene/component_registry.h"
#include "ui/lists/expand_loop_scroll_view.h"
#include "ui/lists/expand_tips_loop_scroll_view.h"
#include "ui/lists/flip_page_loop_scroll_view.h"
#include "ui/lists/infinity_loop_component.h"
#include "ui/lists/scroll_rect_extend.h"
#include "ui/lists/tab.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

namespace {

// Properties go through a getter and a setter, while fields bind the member itself. So isOn runs
// SetIsOn with false as its second argument, and RadioButton's m_IsTrue is bound directly, unlike
// the Lua property IsTrue, which calls SetValue. An empty graphic or group handle reaches its
// setter as a null pointer.
void RegisterTabComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<Tab>("Tab")
        .Property<bool>(
            "interactable", [](const Tab& s) { return s.interactable(); },
            [](Tab& s, const bool& v) { s.SetInteractable(v); })
        .Property<Handle<UiGraphic>>(
            "targetGraphic", [](const Tab& s) { return Handle<UiGraphic>(s.targetGraphic()); },
            [](Tab& s, const Handle<UiGraphic>& g) { s.SetTargetGraphic(g.Get()); })
        .Property<bool>(
            "isOn", [](const Tab& t) { return t.isOn(); }, [](Tab& t, const bool& v) { t.SetIsOn(v, false); })
        .Property<Handle<UiGraphic>>(
            "graphic", [](const Tab& t) { return Handle<UiGraphic>(t.graphic()); },
            [](Tab& t, const Handle<UiGraphic>& g) { t.SetGraphic(g.Get()); })
        .Property<Handle<ToggleGroup>>(
            "group", [](const Tab& t) { return Handle<ToggleGroup>(t.group()); },
            [](Tab& t, const Handle<ToggleGroup>& g) { t.SetGroup(g.Get()); })
        .Field("targetPage", &Tab::targetPage)
        .Field("isChangeActive", &Tab::isChangeActive);
    registry.Register<TabGroup>("TabGroup").Field("allowSwitchOff", &TabGroup::allowSwitchOff);
    registry.Register<RadioButton>("RadioButton")
        .Property<bool>(
            "interactable", [](const RadioButton& s) { return s.interactable(); },
            [](RadioButton& s, const bool& v) { s.SetInteractable(v); })
        .Property<Handle<UiGraphic>>(
            "targetGraphic", [](const RadioButton& s) { return Handle<UiGraphic>(s.targetGraphic()); },
            [](RadioButton& s, const Handle<UiGraphic>& g) { s.SetTargetGraphic(g.Get()); })
        .Field("m_IsTrue", &RadioButton::m_IsTrue)
        .Field("trueOption", &RadioButton::trueOption)
        .Field("falseOption", &RadioButton::falseOption);
}

// The scrolling settings such as content, viewport and inertia are listed here next to the
// carousel's own, so this one chain holds everything registered for the type. effectLength is
// absent from it and is bound for Lua only.
void RegisterScrollRectExtendComponent() {
    using S = ScrollRectExtend;
    scene::ComponentRegistry::Instance()
        .Register<S>("ScrollRectExtend")
        .Field("content", &S::content)
        .Field("viewport", &S::viewport)
        .Field("horizontal", &S::horizontal)
        .Field("vertical", &S::vertical)
        .Field("movementType", &S::movementType)
        .Field("elasticity", &S::elasticity)
        .Field("inertia", &S::inertia)
        .Field("decelerationRate", &S::decelerationRate)
        .Field("m_bAutoMove", &S::m_bAutoMove)
        .Field("m_moveTime", &S::m_moveTime)
        .Field("m_paddingLeft", &S::m_paddingLeft)
        .Field("m_paddingRight", &S::m_paddingRight)
        .Field("m_Row", &S::m_Row)
        .Field("m_Spacing", &S::m_Spacing)
        .Field("m_SelectIcon", &S::m_SelectIcon)
        .Field("m_NormalIcon", &S::m_NormalIcon)
        .Field("m_ObjNavigation", &S::m_ObjNavigation)
        .Field("m_CellItem", &S::m_CellItem)
        .Field("mItemDisplayCount", &S::mItemDisplayCount);
}

// Registers T with the fields shared by the loop lists and returns the builder, so the caller can
// chain its own fields onto the same registration. RegisterListComponents repeats these nine names
// for UILoopScrollView itself, so a new shared field has to be added in both places.
template <class T>
scene::ComponentRegistry::Builder<T> RegisterLoopList(const char* name) {
    auto b = scene::ComponentRegistry::Instance().Register<T>(name);
    b.Field("m_PointingFirstArrow", &T::m_PointingFirstArrow)
        .Field("m_PointingEndArrow", &T::m_PointingEndArrow)
        .Field("m_Direction", &T::m_Direction)
        .Field("m_IsShowArrow", &T::m_IsShowArrow)
        .Field("m_Row", &T::m_Row)
        .Field("m_RowSpacing", &T::m_RowSpacing)
        .Field("m_ColSpacing", &T::m_ColSpacing)
        .Field("m_CellSceneItem", &T::m_CellSceneItem)
        .Field("btnList", &T::btnList);
    return b;
}

void RegisterFlipPageComponent() {
    using F = FlipPageLoopScrollView;
    RegisterLoopList<F>("FlipPageLoopScrollView")
        .Field("m_OnePageCount", &F::m_OnePageCount)
        .Field("m_SlideSpeed", &F::m_SlideSpeed)
        .Field("m_IsMaxRange", &F::m_IsMaxRange)
        .Field("m_IsOpenNavIcon", &F::m_IsOpenNavIcon)
        .Field("m_IconSize", &F::m_IconSize)
        .Field("m_IconSpacing", &F::m_IconSpacing)
        .Field("m_SelectIcon", &F::m_SelectIcon)
        .Field("m_NormalIcon", &F::m_NormalIcon)
        .Field("m_ObjNavigation", &F::m_ObjNavigation);
}

void RegisterExpandComponent() {
    using E = ExpandLoopScrollView;
    RegisterLoopList<E>("ExpandLoopScrollView")
        .Field("m_ExpandButton", &E::m_ExpandButton)
        .Field("m_BackgroundMargin", &E::m_BackgroundMargin)
        .Field("m_IsExpand", &E::m_IsExpand);
}

// No expand flag is registered here, while ExpandLoopScrollView has m_IsExpand as a field; for
// this list Lua reads the state through isExpand().
void RegisterTipsComponent() {
    using T = ExpandTipsLoopScrollView;
    RegisterLoopList<T>("ExpandTipsLoopScrollView")
        .Field("m_ExpandTips", &T::m_ExpandTips)
        .Field("m_Arrow", &T::m_Arrow)
        .Field("m_TipsSpacing", &T::m_TipsSpacing);
}

}  // namespace

void RegisterListComponents() {
    scene::ComponentRegistry::Instance()
        .Register<UILoopScrollView>("UILoopScrollView")
        .Field("m_PointingFirstArrow", &UILoopScrollView::m_PointingFirstArrow)
        .Field("m_PointingEndArrow", &UILoopScrollView::m_PointingEndArrow)
        .Field("m_Direction", &UILoopScrollView::m_Direction)
        .Field("m_IsShowArrow", &UILoopScrollView::m_IsShowArrow)
        .Field("m_Row", &UILoopScrollView::m_Row)
        .Field("m_RowSpacing", &UILoopScrollView::m_RowSpacing)
        .Field("m_ColSpacing", &UILoopScrollView::m_ColSpacing)
        .Field("m_CellSceneItem", &UILoopScrollView::m_CellSceneItem)
        .Field("btnList", &UILoopScrollView::btnList);
    RegisterTabComponents();
    RegisterScrollRectExtendComponent();
    RegisterFlipPageComponent();
    RegisterExpandComponent();
    RegisterTipsComponent();
    // The item count is the one registered value, because InitChildren works out the rest from the
    // node tree: the children, the grid settings and the start positions. A count that is set
    // before init also decides which children start visible.
    scene::ComponentRegistry::Instance()
        .Register<CInfinityLoopComponent>("CInfinityLoopComponent")
        .Field("m_nAmount", &CInfinityLoopComponent::m_nAmount);
}

}  // namespace gs
