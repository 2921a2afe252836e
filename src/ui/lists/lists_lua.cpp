// Lua registration of the recycling list.
#include "ui/lists/lists_lua.h"

#include <stdexcept>

#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace gs {

namespace {

template <class T>
T* As(Object* value, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    if (value && !t) throw std::invalid_argument(std::string(type) + " expected, got " + value->TypeName());
    return t;
}

SceneNode* Node(const Handle<SceneNode>& h) { return h.Get(); }

std::vector<Object*> Buttons(const UILoopScrollView& v) {
    std::vector<Object*> out;
    for (const auto& b : v.btnList)
        if (Button* p = b.Get()) out.push_back(p);
    return out;
}

}  // namespace

void RegisterListsLua(lua::LuaState& state) {
    lua::Module system = state.ModuleNamed("System");
    system.CallbackType("CellCallback");
    system.CallbackType("ButtonCallback");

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
                      if (d != 0 && d != 1) throw std::invalid_argument("direction must be 0 (Horizontal) or 1 (Vertical)");
                      v.m_Direction = static_cast<Scroll_Direction>(d);
                  }>("m_Direction")
        .Field<&V::m_IsShowArrow>("m_IsShowArrow")
        .Property<[](const V& v) { return v.m_Row; },
                  [](V& v, int r) {
                      if (r < 1) throw std::invalid_argument("m_Row must be at least 1");
                      v.m_Row = r;
                  }>("m_Row")
        .Field<&V::m_RowSpacing>("m_RowSpacing")
        .Field<&V::m_ColSpacing>("m_ColSpacing")
        .Property<[](const V& v) { return Node(v.m_CellSceneItem); },
                  [](V& v, Object* n) { v.m_CellSceneItem = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }>(
            "m_CellSceneItem")
        .Property<&Buttons>("btnList")
        .Method<[](V& v, CellCallback cb, CellCallback click, ButtonCallback button) {
                    v.Init(std::move(cb), std::move(click), std::move(button));
                },
                [](V& v, CellCallback cb, CellCallback click) { v.Init(std::move(cb), std::move(click)); },
                [](V& v, CellCallback cb) { v.Init(std::move(cb)); }>("Init")
        .Method<[](V& v, int num) { v.ShowList(num); }, [](V& v, const std::string& s) { v.ShowList(s); }>(
            "ShowList")
        .Method<[](V& v) { v.UpdateList(); }>("UpdateList")
        .Method<&V::UpdateCell>("UpdateCell")
        .Method<&V::UpdateSize>("UpdateSize")
        .Method<&V::DisposeAll>("DisposeAll")
        .Method<[](V& v, SceneNode* cell) { v.OnClickCell(cell); }>("OnClickCell")
        .Method<[](V& v, int i) { v.OnClickExpand(i); }>("OnClickExpand")
        .Method<[](V& v, int i) { v.SetToPageIndex(i); }>("SetToPageIndex")
        .Method<[](V&) {}, [](V&, Object*) {}>("OnBeginDrag")
        .Method<[](V&) {}, [](V&, Object*) {}>("OnDrag")
        .Method<[](V&) {}, [](V&, Object*) {}>("OnEndDrag")
        .Static<[](Object* obj, bool active) { V::SetActive(As<SceneNode>(obj, "SceneNode"), active); }>("SetActive")
        .Property<[](const V& v) { return v.maxCount(); }>("m_MaxCount")
        .Property<[](const V& v) { return v.planeWidth(); }>("m_PlaneWidth")
        .Property<[](const V& v) { return v.planeHeight(); }>("m_PlaneHeight")
        .Property<[](const V& v) { return static_cast<int>(v.cellCount()); }>("cellCount")
        .Property<[](const V& v) { return static_cast<int>(v.idleCount()); }>("idleCount");
    g.Enum("Scroll_Direction", {{"Horizontal", 0}, {"Vertical", 1}});
}

}  // namespace gs
