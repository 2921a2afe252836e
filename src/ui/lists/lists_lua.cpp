// Lua registration of the recycling list.
#include "ui/lists/lists_lua.h"

#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <unordered_map>

#include "platform/lua/binder.h"
#include "platform/lua/callback.h"
#include "platform/lua/lua_ref.h"
#include "platform/lua/lua_state.h"
#include "ui/lists/expand_loop_scroll_view.h"
#include "ui/lists/expand_tips_loop_scroll_view.h"
#include "ui/lists/flip_page_loop_scroll_view.h"
#include "ui/lists/infinity_loop_component.h"
#include "ui/lists/scroll_rect_extend.h"
#include "ui/lists/tab.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

namespace {

// Casts an object handed over by a script to the type the caller needs. Null passes through as
// null, so a nil can clear a property; a live object of another type throws with both type names.
// Callers that need an object must test the result for null themselves.
template <class T>
T* As(Object* value, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    if (value && !t) throw std::invalid_argument(std::string(type) + " expected, got " + value->TypeName());
    return t;
}

SceneNode* Node(const Handle<SceneNode>& h) { return h.Get(); }

// The pointer event of a drag that a script drives: at a screen point when
// it gives one (the scroll area's own handling moves the content from it),
// else at the origin.
PointerEventData ScriptPointer(std::optional<Vector2> screen) {
    // The press and current positions are set to the same point, so the event by itself carries no
    // displacement between them. Without a point both keep the values that PointerEventData starts
    // with.
    PointerEventData e;
    if (screen) e.position = e.pressPosition = *screen;
    e.dragging = true;
    return e;
}

// Drag handlers as scripts call them: the component's own (virtual)
// handler runs, the same one a real pointer reaches.
template <class T, void (T::*Handler)(PointerEventData&)>
void ScriptDrag(T& t, std::optional<Vector2> screen) {
    // A new event is built for each call and lives until the handler returns, so nothing is
    // carried over from a begin call to the drag and end calls through it. Calling through the
    // member pointer dispatches virtually: the handlers bound for UILoopScrollView run
    // FlipPageLoopScrollView's overrides on a paged list.
    PointerEventData e = ScriptPointer(screen);
    (t.*Handler)(e);
}

// The widget's live button list as seen from Lua (1-based), held by weak
// handle: what a script adds is in the widget's btnList.
struct ButtonList {
    // A script may keep this object longer than the widget lives, so the widget is looked up again
    // through the handle on each access instead of being held by pointer or reference.
    Handle<UILoopScrollView> owner;
    std::vector<Handle<Button>>& List() const {
        UILoopScrollView* v = owner.Get();
        if (!v) throw std::runtime_error("attempt to use the btnList of a destroyed list");
        return v->btnList;
    }
    int Count() const { return static_cast<int>(List().size()); }
    // Takes a 1-based index: with three buttons, 1 to 3 are accepted and 3 reads element 2. The
    // test for values below 1 matters, since 0 would otherwise pass the size test and wrap around
    // in the subtraction. The result is null when the entry's button no longer exists.
    Button* Get(int index) const {
        auto& l = List();
        if (index < 1 || static_cast<size_t>(index) > l.size())
            throw std::out_of_range("index " + std::to_string(index) + " is outside 1 .. " + std::to_string(l.size()));
        return l[static_cast<size_t>(index - 1)].Get();
    }
    // As lets null through, so null is rejected separately here. Duplicates are accepted: a button
    // added twice has two entries and counts twice.
    void Add(Object* button) {
        Button* b = As<Button>(button, "Button");
        if (!b) throw std::invalid_argument("a Button expected");
        List().emplace_back(b);
    }
    // Compares by object identity and erases the first match, so a button added twice needs two
    // calls. Returning right after the erase matters because erase invalidates the iterator the
    // loop would go on with. The result tells whether an entry was found.
    bool Remove(Object* button) {
        auto& l = List();
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it->Get() == button) {
                l.erase(it);
                return true;
            }
        return false;
    }
    bool Contains(Object* button) const {
        for (const auto& b : List())
            if (b.Get() == button) return true;
        return false;
    }
    void Clear() { List().clear(); }
    // Builds a separate array of the current entries; changing it leaves the widget's list alone.
    // An entry whose button is gone is copied as null, which keeps the positions in step with Get.
    std::vector<Object*> ToTable() const {
        std::vector<Object*> out;
        for (const auto& b : List()) out.push_back(b.Get());
        return out;
    }
};

// Each read of btnList makes a new view object. Two views of one widget are therefore different
// objects but show the same buttons, because neither holds a copy of the list.
std::shared_ptr<ButtonList> Buttons(UILoopScrollView& v) {
    auto l = std::make_shared<ButtonList>();
    l->owner = Handle<UILoopScrollView>(&v);
    return l;
}

// btnList := an array of buttons (nil or an empty table clears it).
void SetButtons(UILoopScrollView& v, std::optional<std::vector<Object*>> buttons) {
    // The new list is built completely before it replaces the old one, so a wrong or null element
    // throws while btnList is still unchanged. Views handed out earlier show the new buttons
    // afterwards, since they read btnList on each access.
    std::vector<Handle<Button>> list;
    if (buttons)
        for (Object* o : *buttons) {
            Button* b = As<Button>(o, "Button");
            if (!b) throw std::invalid_argument("btnList: Buttons expected");
            list.emplace_back(b);
        }
    v.btnList = std::move(list);
}

// The Lua value each radio button's OnValueChanged was given, so that
// reading the property gives it back (nil once C++ cleared the callback).
std::unordered_map<uint64_t, std::pair<Handle<RadioButton>, lua::LuaRef>>& RadioSources() {
    static std::unordered_map<uint64_t, std::pair<Handle<RadioButton>, lua::LuaRef>> sources;
    return sources;
}

lua::LuaRef GetValueChanged(const RadioButton& r) {
    auto it = RadioSources().find(r.GetInstanceID());
    // The callback is tested as well as the map, because C++ code can clear OnValueChanged without
    // touching this map. The entry left behind must then not be reported as the current value.
    if (!r.OnValueChanged || it == RadioSources().end()) return {};
    return it->second.second;
}

// Converts the Lua value to a C++ callback, stores it in the button and remembers the original
// value for GetValueChanged. An invalid reference leaves fn empty, which clears both the callback
// and the map entry.
void SetValueChanged(RadioButton& r, lua::LuaRef v) {
    std::function<void(bool)> fn;
    if (v.IsValid()) {
        lua_State* L = v.state();
        // The type test and the conversion work on a stack slot, so the referenced value is pushed
        // first and read at index -1.
        v.Push(L);
        const bool ok = lua::Arg<std::function<void(bool)>>::Is(L, -1);
        if (ok) fn = lua::ToFunction<void(bool)>(L, -1);
        // The value is popped before the error is thrown, so the Lua stack has the same height on
        // both paths.
        lua_pop(L, 1);
        if (!ok) throw std::invalid_argument("OnValueChanged: a function expected");
    }
    // Reached only once the value has been accepted; a value that is not a function throws above
    // and leaves the previous callback and its map entry in place.
    r.OnValueChanged = std::move(fn);
    auto& sources = RadioSources();
    // Destroyed radio buttons do not remove their own entries here, so each assignment sweeps out
    // those whose handle no longer resolves. This keeps the map from growing as screens with radio
    // buttons come and go.
    std::erase_if(sources, [](const auto& e) { return !e.second.first.Get(); });
    if (r.OnValueChanged) sources[r.GetInstanceID()] = {Handle<RadioButton>(&r), v};
    else sources.erase(r.GetInstanceID());
}

// The page and option setters pass through As, so nil clears the reference and an object of
// another type raises an error. IsTrue as a property and the SetValue method share one setter, so
// both ways of changing a radio button have the same effect.
void RegisterTabsLua(lua::Module& g) {
    g.Class<Tab, Toggle>("Tab")
        .Method<[](Tab& t) {
                    // Scripts may call this with or without an event argument. The argument is
                    // accepted but not read: the handler gets a default-constructed event in both
                    // forms.
                    PointerEventData e;
                    t.OnPointerClick(e);
                },
                [](Tab& t, Object*) {
                    PointerEventData e;
                    t.OnPointerClick(e);
                }>("OnPointerClick", {"eventData"})
        .Method<&Tab::RefreshActive>("RefreshActive")
        .Property<[](const Tab& t) { return t.targetPage.Get(); },
                  [](Tab& t, Object* n) { t.targetPage = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "TargetPage")
        .Field<&Tab::isChangeActive>("IsChangeActive");
    g.Class<TabGroup, ToggleGroup>("TabGroup")
        .Property<&TabGroup::CurrentActivityPage,
                  [](TabGroup& g, Object* n) { g.SetCurrentActivityPage(As<SceneNode>(n, "SceneNode")); }>(
            "CurrentActivityPage")
        .Property<&TabGroup::CurrentSelectTab,
                  [](TabGroup& g, Object* t) { g.SetCurrentSelectTab(As<Tab>(t, "Tab")); }>("CurrentSelectTab");
    g.Class<RadioButton, Selectable>("RadioButton")
        .Method<[](RadioButton& r) {
                    PointerEventData e;
                    r.OnPointerClick(e);
                },
                [](RadioButton& r, Object*) {
                    // As with Tab, the script's event argument is ignored and a default event is
                    // passed on.
                    PointerEventData e;
                    r.OnPointerClick(e);
                }>("OnPointerClick", {"eventData"})
        .Method<&RadioButton::SetValue>("SetValue", {"isTrue"})
        .Property<&RadioButton::IsTrue, &RadioButton::SetValue>("IsTrue")
        .Property<[](const RadioButton& r) { return r.trueOption.Get(); },
                  [](RadioButton& r, Object* n) { r.trueOption = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "TrueOption")
        .Property<[](const RadioButton& r) { return r.falseOption.Get(); },
                  [](RadioButton& r, Object* n) { r.falseOption = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "FalseOption")
        .Property<&GetValueChanged, &SetValueChanged>("OnValueChanged");
}

// The carousel's auto-move-end event as seen from Lua; a destroyed carousel
// makes it raise a clear error.
struct AutoMoveEndRef {
    Handle<ScrollRectExtend> owner;
    // Resolves the owner on each call and returns a reference into it. The methods below use that
    // reference at once and do not store it, so it cannot outlast the carousel.
    AutoMoveEndEvent& Event() const {
        ScrollRectExtend* s = owner.Get();
        if (!s) throw std::runtime_error("attempt to use the onAutoMoveEnd of a destroyed ScrollRectExtend");
        return s->onAutoMoveEnd;
    }
    void AddListener(std::function<void()> fn) {
        // An empty function is refused when it is added; otherwise std::function would throw
        // later, when the event is raised, far from the call that caused it.
        if (!fn) throw std::invalid_argument("a function expected");
        Event().AddListener(std::move(fn));
    }
    void RemoveAllListeners() { Event().RemoveAllListeners(); }
    void Invoke() { Event().Invoke(); }
    int listenerCount() const { return static_cast<int>(Event().listenerCount()); }
};

// One entry of the carousel's cell table as seen from Lua: it reads the
// carousel's live entry, so `obj` is the cell bound to the item now (none
// once it scrolled out), not the one bound when the table was returned.
struct CellInfoRef {
    Handle<ScrollRectExtend> owner;
    // The index is 0-based, while the error text below adds 1 to match Lua's counting.
    size_t index = 0;
    const CellInfo& Entry() const {
        ScrollRectExtend* s = owner.Get();
        if (!s) throw std::runtime_error("attempt to use a CellInfo of a destroyed ScrollRectExtend");
        const auto& cells = s->cellInfos();
        // Checked on every access because the carousel may have been given a shorter list since.
        // For example, the entry with index 7 from a ten-item list, read after a five-item list is
        // shown, raises "CellInfo 8 is past the 5 items". If the new list is long enough, the same
        // object reads the new list's entry.
        if (index >= cells.size())
            throw std::out_of_range("CellInfo " + std::to_string(index + 1) + " is past the " +
                                    std::to_string(cells.size()) + " items the carousel shows now");
        return cells[index];
    }
    Vector3 pos() const { return Entry().pos; }
    SceneNode* obj() const { return Entry().obj.Get(); }
};

void RegisterScrollRectExtendLua(lua::Module& g) {
    using S = ScrollRectExtend;
    // The three callback types have the same signature but are registered under separate names,
    // matching the three setters that take them.
    g.CallbackType<void()>("OnDragBegin").CallbackType<void()>("OnDrag").CallbackType<void()>("OnDragEnd");
    g.Class<S, ScrollArea>("ScrollRectExtend")
        .Method<[](S& s, Object* cellItem, CellCallback cb) { s.Init(As<SceneNode>(cellItem, "SceneNode"), std::move(cb)); }>(
            "Init", {"cellItem", "callBack"})
        .Method<[](S& s, const std::vector<int>& dataList) {
            // Only the length of dataList is used; its values are not passed to the carousel. The
            // number of references returned follows the cell table that ShowList gives back, not
            // the length of the argument.
            const size_t n = s.ShowList(static_cast<int>(dataList.size())).size();
            std::vector<std::shared_ptr<CellInfoRef>> out;
            out.reserve(n);
            for (size_t i = 0; i < n; ++i)
                out.push_back(std::make_shared<CellInfoRef>(CellInfoRef{Handle<S>(&s), i}));
            return out;
        }>("ShowList", {"dataList"})
        .Method<&ScriptDrag<S, &S::OnBeginDrag>>("OnBeginDrag", {"screenPoint"})
        .Method<&ScriptDrag<S, &S::OnDrag>>("OnDrag", {"screenPoint"})
        .Method<&ScriptDrag<S, &S::OnEndDrag>>("OnEndDrag", {"screenPoint"})
        .Method<&S::UpdateList>("UpdateList")
        .Method<&S::UpdateCell>("UpdateCell", {"index"})
        .Method<&S::DisposeAll>("DisposeAll")
        .Method<&S::MoveToTargetByBtnClick>("MoveToTargetByBtnClick", {"left", "num"})
        .Method<&S::SetRectPosByChooseIndex>("SetRectPosByChooseIndex", {"index"})
        .Method<[](S& s, OnDragBegin cb) { s.SetDragBeginCallBack(std::move(cb)); }>("SetDragBeginCallBack", {"funcCallBack"})
        .Method<[](S& s, OnDrag cb) { s.SetDragCallBack(std::move(cb)); }>("SetDragCallBack", {"funcCallBack"})
        .Method<[](S& s, OnDragEnd cb) { s.SetDragEndCallBack(std::move(cb)); }>("SetDragEndCallBack", {"funcCallBack"})
        .Field<&S::m_bAutoMove>("m_bAutoMove")
        .Field<&S::m_moveTime>("m_moveTime")
        .Field<&S::m_paddingLeft>("m_paddingLeft")
        .Field<&S::m_paddingRight>("m_paddingRight")
        .Property<[](const S& s) { return s.m_Row; },
                  [](S& s, int r) {
                      // Exposed as a checked property instead of a plain field, so that zero or a
                      // negative count raises an error before it is stored and the previous value
                      // stays.
                      if (r < 1) throw std::invalid_argument("m_Row must be at least 1");
                      s.m_Row = r;
                  }>("m_Row")
        .Field<&S::m_Spacing>("m_Spacing")
        .Property<[](const S& s) { return s.m_SelectIcon.Get(); },
                  [](S& s, Object* o) { s.m_SelectIcon = Handle<Sprite>(As<Sprite>(o, "Sprite")); }>("m_SelectIcon")
        .Property<[](const S& s) { return s.m_NormalIcon.Get(); },
                  [](S& s, Object* o) { s.m_NormalIcon = Handle<Sprite>(As<Sprite>(o, "Sprite")); }>("m_NormalIcon")
        .Property<[](const S& s) { return Node(s.m_ObjNavigation); },
                  [](S& s, Object* n) { s.m_ObjNavigation = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_ObjNavigation")
        .Property<[](const S& s) { return Node(s.m_CellItem); },
                  [](S& s, Object* n) { s.m_CellItem = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_CellItem")
        .Property<[](S& s) { return AutoMoveEndRef{Handle<ScrollRectExtend>(&s)}; }>("onAutoMoveEnd")
        .Field<&S::effectLength>("effectLength")
        .Field<&S::mItemDisplayCount>("mItemDisplayCount")
        .Property<[](const S& s) { return s.maxCount(); }>("m_MaxCount")
        .Property<[](const S& s) { return s.isMoveComplete(); }>("m_isMoveComplete")
        .Property<[](const S& s) { return static_cast<int>(s.cellCount()); }>("cellCount")
        .Property<[](const S& s) { return static_cast<int>(s.idleCount()); }>("idleCount");
    // The types that the onAutoMoveEnd property and ShowList hand out are registered in a
    // submodule with the carousel's name, which keeps their short names out of the global module.
    lua::Module nested = g.Sub("ScrollRectExtend");
    nested.Class<AutoMoveEndRef>("AutoMoveEndEvent")
        .Method<&AutoMoveEndRef::AddListener>("AddListener", {"fn"})
        .Method<&AutoMoveEndRef::RemoveAllListeners>("RemoveAllListeners")
        .Method<&AutoMoveEndRef::Invoke>("Invoke")
        .Property<&AutoMoveEndRef::listenerCount>("listenerCount");
    nested.Class<CellInfoRef>("CellInfo")
        .Property<&CellInfoRef::pos>("pos")
        .Property<&CellInfoRef::obj>("obj");
}

void RegisterFlipPageLua(lua::Module& g) {
    using F = FlipPageLoopScrollView;
    // Adds just the paging members. ShowList, SetToPageIndex and the drag methods come from the
    // UILoopScrollView registration and reach this class's overrides through virtual calls.
    // m_AllPageCount and m_NowIndex have setters that store the number as given, while the drag
    // state, target position and page list have getters alone.
    g.Class<F, UILoopScrollView>("FlipPageLoopScrollView")
        .Field<&F::m_OnePageCount>("m_OnePageCount")
        .Field<&F::m_SlideSpeed>("m_SlideSpeed")
        .Field<&F::m_IsMaxRange>("m_IsMaxRange")
        .Field<&F::m_IsOpenNavIcon>("m_IsOpenNavIcon")
        .Field<&F::m_IconSize>("m_IconSize")
        .Field<&F::m_IconSpacing>("m_IconSpacing")
        .Property<[](const F& f) { return f.m_SelectIcon.Get(); },
                  [](F& f, Object* o) { f.m_SelectIcon = Handle<Sprite>(As<Sprite>(o, "Sprite")); }>("m_SelectIcon")
        .Property<[](const F& f) { return f.m_NormalIcon.Get(); },
                  [](F& f, Object* o) { f.m_NormalIcon = Handle<Sprite>(As<Sprite>(o, "Sprite")); }>("m_NormalIcon")
        .Property<[](const F& f) { return Node(f.m_ObjNavigation); },
                  [](F& f, Object* n) { f.m_ObjNavigation = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_ObjNavigation")
        .Property<&F::allPageCount, &F::SetAllPageCount>("m_AllPageCount")
        .Property<&F::nowIndex, &F::SetNowIndex>("m_NowIndex")
        .Property<&F::isDrag>("m_IsDrag")
        .Property<&F::targetPos>("m_TargetPos")
        .Property<&F::listPageValue>("m_ListPageValue")
        .Property<[](const F& f) {
            // Null images are left out, so the table has no gaps. If one was skipped, a position
            // in the table no longer equals the page's position in the icon row.
            std::vector<Object*> out;
            for (UiImage* i : f.navigationList())
                if (i) out.push_back(i);
            return out;
        }>("m_NavigationList");
}

void RegisterExpandLua(lua::Module& g) {
    using E = ExpandLoopScrollView;
    // Init is bound again here because groups take callbacks with four arguments, unlike the flat
    // list's cell callbacks. The overloads differ by how many callbacks are given, from one to
    // three.
    g.Class<E, UILoopScrollView>("ExpandLoopScrollView")
        .Method<[](E& e, GroupCallback cb, GroupCallback click, ButtonCallback button) {
                    e.Init(std::move(cb), std::move(click), std::move(button));
                },
                [](E& e, GroupCallback cb, GroupCallback click) { e.Init(std::move(cb), std::move(click)); },
                [](E& e, GroupCallback cb) { e.Init(std::move(cb)); }>("Init", {"callBack", "onClickCallBack", "onButtonClickCallBack"})
        .Method<[](E& e, const std::string& s) { e.ShowList(s); }>("ShowList", {"numStr"})
        .Method<[](E& e, int index) { e.OnClickExpand(index); },
                [](E& e, Object* button) {
                    // A header node goes to the overload that toggles the group and then runs the
                    // header-click callback, while a 1-based number just toggles the group. As
                    // lets null through, so nil is refused explicitly.
                    SceneNode* n = As<SceneNode>(button, "SceneNode");
                    if (!n) throw std::invalid_argument("a header SceneNode expected");
                    e.OnClickExpand(n);
                }>("OnClickExpand", {"index"})
        .Method<[](E& e, Object* cell) {
            // This binding refuses nil before the click is handled; UILoopScrollView's own binding
            // passes the cell straight on.
            SceneNode* n = As<SceneNode>(cell, "SceneNode");
            if (!n) throw std::invalid_argument("a cell SceneNode expected");
            e.OnClickCell(n);
        }>("OnClickCell", {"cell"})
        .Property<[](const E& e) { return Node(e.m_ExpandButton); },
                  [](E& e, Object* n) { e.m_ExpandButton = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_ExpandButton")
        .Field<&E::m_BackgroundMargin>("m_BackgroundMargin")
        .Field<&E::m_IsExpand>("m_IsExpand");
}

void RegisterTipsLua(lua::Module& g) {
    using T = ExpandTipsLoopScrollView;
    // Registers just the panel, arrow and spacing settings. Init, ShowList and OnClickCell are
    // virtual, so the bindings made for UILoopScrollView run this class's versions. m_IsExpand has
    // no setter: the open state changes through clicks and the list's own methods.
    g.Class<T, UILoopScrollView>("ExpandTipsLoopScrollView")
        .Property<[](const T& t) { return Node(t.m_ExpandTips); },
                  [](T& t, Object* n) { t.m_ExpandTips = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_ExpandTips")
        .Property<[](const T& t) { return Node(t.m_Arrow); },
                  [](T& t, Object* n) { t.m_Arrow = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>("m_Arrow")
        .Field<&T::m_TipsSpacing>("m_TipsSpacing")
        .Property<&T::isExpand>("m_IsExpand");
}

// An event of the wrap-around scroller as seen from Lua; a destroyed
// component makes it raise a clear error.
template <auto Member, class... Args>
struct LoopEventRef {
    Handle<CInfinityLoopComponent> owner;
    // The return type must stay a reference. Plain auto would return a copy of the event, and
    // listeners added to the copy would not hear the component. Member picks the event at compile
    // time, so Args has to match that event's own arguments.
    auto& Event() const {
        CInfinityLoopComponent* c = owner.Get();
        if (!c) throw std::runtime_error("attempt to use an event of a destroyed CInfinityLoopComponent");
        return c->*Member;
    }
    // Scripts can add and clear listeners here but not raise the event, as there is no Invoke like
    // the one AutoMoveEndRef offers.
    void AddListener(std::function<void(Args...)> fn) {
        if (!fn) throw std::invalid_argument("a function expected");
        Event().AddListener(std::move(fn));
    }
    void RemoveAllListeners() { Event().RemoveAllListeners(); }
    int listenerCount() const { return static_cast<int>(Event().listenerCount()); }
};
using DragMoveRef = LoopEventRef<&CInfinityLoopComponent::onDragMove, int, int>;
using AutoMoveToRef = LoopEventRef<&CInfinityLoopComponent::onAutoMoveTo, const std::vector<unsigned>&>;

// Binds the same three members for either event type. The template keyword before Method and
// Property is required because the type of the chained object depends on Ref.
template <class Ref>
void RegisterLoopEvent(lua::Module& m, const char* name) {
    m.Class<Ref>(name)
        .template Method<&Ref::AddListener>("AddListener", {"fn"})
        .template Method<&Ref::RemoveAllListeners>("RemoveAllListeners")
        .template Property<&Ref::listenerCount>("listenerCount");
}

void RegisterInfinityLoopLua(lua::Module& g) {
    using C = CInfinityLoopComponent;
    // Each read of onDragMove or onAutoMoveTo returns a new small reference object, so a script
    // may fetch one whenever it needs it; the listeners themselves live in the component. Writing
    // m_nAmount is a plain store, separate from calling SetAmount.
    g.Class<C, Component>("CInfinityLoopComponent")
        .Method<&C::SetAmount>("SetAmount", {"count"})
        .Method<&C::AutoMoveTo>("AutoMoveTo", {"index"})
        .Method<&C::InitChildren>("InitChildren")
        .Method<&C::UpdateChildren>("UpdateChildren")
        .Method<&C::Clear>("Clear")
        .Field<&C::m_nAmount>("m_nAmount")
        .Property<&C::minAmount>("m_nMinAmount")
        .Property<&C::realIndex>("m_nRealIndex")
        .Property<&C::realIndices>("m_arrRealIndex")
        .Property<[](C& c) { return DragMoveRef{Handle<C>(&c)}; }>("onDragMove")
        .Property<[](C& c) { return AutoMoveToRef{Handle<C>(&c)}; }>("onAutoMoveTo");
    // Registers the types of the two event properties, so that the values scripts read from them
    // have methods to call.
    lua::Module nested = g.Sub("CInfinityLoopComponent");
    RegisterLoopEvent<DragMoveRef>(nested, "DragMoveEvent");
    RegisterLoopEvent<AutoMoveToRef>(nested, "AutoMoveToEvent");
}

}  // namespace

// Binds the list classes for scripts. UILoopScrollView is registered before the paged, expandable
// and tips lists, which name it as their base and rely on its bindings for the members they do not
// repeat; keep that order when adding another derived list.
void RegisterListsLua(lua::LuaState& state) {
    lua::Module system = state.ModuleNamed("System");
    // These signatures have to stay in step with the C++ callback types that the Init bindings
    // take; changing one there means changing it here.
    system.CallbackType<void(SceneNode*, int)>("CellCallback");
    system.CallbackType<void(int, bool, SceneNode*)>("ButtonCallback");
    system.CallbackType<void(SceneNode*, SceneNode*, int, int)>("GroupCallback");

    lua::Module g = state.Global();
    using V = UILoopScrollView;
    g.Class<V, Component>("UILoopScrollView")
        .Property<[](const V& v) { return Node(v.m_PointingFirstArrow); },
                  [](V& v, Object* n) { v.m_PointingFirstArrow = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_PointingFirstArrow")
        .Property<[](const V& v) { return Node(v.m_PointingEndArrow); },
                  [](V& v, Object* n) { v.m_PointingEndArrow = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_PointingEndArrow")
        .Property<[](const V& v) { return static_cast<int>(v.m_Direction); },
                  [](V& v, int d) {
                      // Checked before the cast, so that m_Direction cannot receive a number that
                      // has no enumerator. The accepted values are the same two that the
                      // Scroll_Direction table at the end publishes.
                      if (d != 0 && d != 1) throw std::invalid_argument("direction must be 0 (Horizontal) or 1 (Vertical)");
                      v.m_Direction = static_cast<Scroll_Direction>(d);
                  }>("m_Direction")
        .Field<&V::m_IsShowArrow>("m_IsShowArrow")
        .Property<[](const V& v) { return v.m_Row; },
                  [](V& v, int r) {
                      // Same rule as for the carousel: a count below 1 raises an error and the old
                      // value stays.
                      if (r < 1) throw std::invalid_argument("m_Row must be at least 1");
                      v.m_Row = r;
                  }>("m_Row")
        .Field<&V::m_RowSpacing>("m_RowSpacing")
        .Field<&V::m_ColSpacing>("m_ColSpacing")
        .Property<[](const V& v) { return Node(v.m_CellSceneItem); },
                  [](V& v, Object* n) { v.m_CellSceneItem = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_CellSceneItem")
        .Property<&Buttons, &SetButtons>("btnList")
        .Method<[](V& v, CellCallback cb, CellCallback click, ButtonCallback button) {
                    // The callbacks are moved on because the lambda owns its copies. The shorter
                    // overloads call the matching shorter Init, which is virtual in the
                    // two-callback form that the tips list overrides.
                    v.Init(std::move(cb), std::move(click), std::move(button));
                },
                [](V& v, CellCallback cb, CellCallback click) { v.Init(std::move(cb), std::move(click)); },
                [](V& v, CellCallback cb) { v.Init(std::move(cb)); }>("Init", {"callBack", "onClickCallBack", "onButtonClickCallBack"})
        .Method<[](V& v, int num) { v.ShowList(num); }, [](V& v, const std::string& s) { v.ShowList(s); }>(
            "ShowList", {"num"})
        .Method<[](V& v) { v.UpdateList(); }>("UpdateList")
        .Method<&V::UpdateCell>("UpdateCell", {"index"})
        .Method<&V::UpdateSize>("UpdateSize")
        .Method<&V::DisposeAll>("DisposeAll")
        .Method<[](V& v, SceneNode* cell) { v.OnClickCell(cell); }>("OnClickCell", {"cell"})
        .Method<[](V& v, int i) { v.OnClickExpand(i); }>("OnClickExpand", {"index"})
        .Method<[](V& v, int i) { v.SetToPageIndex(i); }>("SetToPageIndex", {"index"})
        .Method<&ScriptDrag<V, &V::OnBeginDrag>>("OnBeginDrag", {"screenPoint"})
        .Method<&ScriptDrag<V, &V::OnDrag>>("OnDrag", {"screenPoint"})
        .Method<&ScriptDrag<V, &V::OnEndDrag>>("OnEndDrag", {"screenPoint"})
        .Static<[](Object* obj, bool active) { V::SetActive(As<SceneNode>(obj, "SceneNode"), active); }>("SetActive", {"obj", "isActive"})
        .Property<[](const V& v) { return v.maxCount(); }>("m_MaxCount")
        .Property<[](const V& v) { return v.planeWidth(); }>("m_PlaneWidth")
        .Property<[](const V& v) { return v.planeHeight(); }>("m_PlaneHeight")
        .Property<[](const V& v) { return static_cast<int>(v.cellCount()); }>("cellCount")
        .Property<[](const V& v) { return static_cast<int>(v.idleCount()); }>("idleCount");
    // Registers the view type that reading btnList returns, in a module named after the list
    // class. Count is a property, while the other members are methods.
    state.ModuleNamed("UILoopScrollView")
        .Class<ButtonList>("ButtonList")
        .Property<&ButtonList::Count>("Count")
        .Method<&ButtonList::Get>("Get", {"index"})
        .Method<&ButtonList::Add>("Add", {"button"})
        .Method<&ButtonList::Remove>("Remove", {"button"})
        .Method<&ButtonList::Contains>("Contains", {"button"})
        .Method<&ButtonList::Clear>("Clear")
        .Method<&ButtonList::ToTable>("ToTable");
    RegisterTabsLua(g);
    RegisterScrollRectExtendLua(g);
    RegisterFlipPageLua(g);
    RegisterExpandLua(g);
    RegisterTipsLua(g);
    RegisterInfinityLoopLua(g);
    // The numbers must match the C++ enum and the range test in the m_Direction setter; a new
    // direction needs a change in all three places.
    g.Enum("Scroll_Direction", {{"Horizontal", 0}, {"Vertical", 1}});
}

}  // namespace gs
