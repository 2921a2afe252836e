// Lua registration of the shape images (global module).
#include "ui/graphics/graphics_lua.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "platform/lua/binder.h"
#include "platform/lua/callback.h"
#include "platform/lua/lua_ref.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/reflection.h"
#include "platform/ui/canvas.h"
#include "ui/graphics/link_image_text.h"
#include "ui/graphics/presentation.h"
#include "ui/graphics/shape_images.h"
#include "ui/graphics/vertex_effects.h"

namespace gs {

namespace {

// The live point list of a shape image, held by weak handle. Indices are
// 1-based, as for every list handed to Lua.
struct PointList {
    // Points sets it together with get. A default-made list has no owner, so List throws before
    // the null get could be called.
    Handle<Component> owner;
    // A plain function pointer keeps PointList free of template parameters, so one Lua class
    // serves both CustomImage and BrokenLineImage.
    std::vector<Vector2>& (*get)(Component*) = nullptr;

    // The other operations all reach the points through here, so the handle is resolved again on
    // each call and a script that kept the list after its image was destroyed gets an exception.
    // The reference is to the image's own vector; use it within the call and do not store it.
    std::vector<Vector2>& List() const {
        Component* c = owner.Get();
        if (!c) throw std::runtime_error("attempt to use the points of a destroyed image");
        return get(c);
    }
    // Turns a script index into a vector index, or throws. With 3 points, 1 gives 0 and 3 gives 2,
    // while 0 and 4 throw; an empty list refuses every index. The test for values below 1 must
    // come before the subtraction, or 0 would become a huge size_t.
    size_t Slot(int index, size_t size) const {
        if (index < 1 || static_cast<size_t>(index) > size)
            throw std::out_of_range("index " + std::to_string(index) + " is outside 1 .. " + std::to_string(size));
        return static_cast<size_t>(index - 1);
    }
    int Count() const { return static_cast<int>(List().size()); }
    void Add(Vector2 p) { List().push_back(p); }
    // Returns a copy of the point, so a script that changes the result has to hand it back through
    // Set.
    Vector2 Get(int index) const {
        auto& l = List();
        return l[Slot(index, l.size())];
    }
    void Set(int index, Vector2 p) {
        auto& l = List();
        l[Slot(index, l.size())] = p;
    }
    // Has its own range test instead of Slot because one place past the end is allowed: with 3
    // points, index 1 puts the new point in front and index 4 appends it.
    void Insert(int index, Vector2 p) {
        auto& l = List();
        if (index < 1 || static_cast<size_t>(index) > l.size() + 1)
            throw std::out_of_range("index " + std::to_string(index) + " is outside 1 .. " + std::to_string(l.size() + 1));
        l.insert(l.begin() + (index - 1), p);
    }
    void RemoveAt(int index) {
        auto& l = List();
        l.erase(l.begin() + static_cast<std::ptrdiff_t>(Slot(index, l.size())));
    }
    void Clear() { List().clear(); }
    // A snapshot: later edits of the returned table do not reach the image, and later edits of the
    // image do not reach the table.
    std::vector<Vector2> ToTable() const { return List(); }
};

// T needs an AllPoints that returns a reference to its vector. The cast in the lambda holds
// because owner is made from a T in the same call, so the two fields must be set as a pair. Each
// call makes a new PointList, but all lists of one image work on the same vector.
template <class T>
std::shared_ptr<PointList> Points(T& image) {
    auto p = std::make_shared<PointList>();
    p->owner = Handle<Component>(&image);
    p->get = [](Component* c) -> std::vector<Vector2>& { return static_cast<T*>(c)->AllPoints(); };
    return p;
}


// A callback property keeps the Lua value it was given, so that reading the
// property gives that value back (nil once C++ cleared the callback).
template <class Sig>
std::function<Sig> ToCallback(const lua::LuaRef& v, const char* what, const char* type) {
    // An invalid reference becomes an empty function, which is how a script clears a callback.
    if (!v.IsValid()) return {};
    lua_State* L = v.state();
    v.Push(L);
    const bool ok = lua::Arg<std::function<Sig>>::Is(L, -1);
    std::function<Sig> fn = ok ? lua::ToFunction<Sig>(L, -1) : std::function<Sig>();
    // The value is popped before the throw below, so the Lua stack is balanced on both paths; the
    // test and the conversion need it at index -1 and therefore come first.
    lua_pop(L, 1);
    if (!ok) throw std::invalid_argument(std::string(what) + ": a function or " + type + " expected");
    return fn;
}

// The Lua values behind onHrefClick, keyed by instance id and shared by the getter and the setter.
// The weak handle beside each value tells whether its text component still exists.
std::unordered_map<uint64_t, std::pair<Handle<Component>, lua::LuaRef>>& HrefSources() {
    static std::unordered_map<uint64_t, std::pair<Handle<Component>, lua::LuaRef>> sources;
    return sources;
}

// The component's own callback decides: once it is empty the result is an empty reference, even if
// the table still has an entry for this id.
lua::LuaRef GetHrefClick(const LinkImageText& t) {
    auto it = HrefSources().find(t.GetInstanceID());
    if (!t.onHrefClick() || it == HrefSources().end()) return {};
    return it->second.second;
}

// The conversion comes first because it throws for a wrong type; the component then keeps its old
// callback and the table its matching source value.
void SetHrefClick(LinkImageText& t, lua::LuaRef v) {
    t.SetOnHrefClick(ToCallback<void(const std::string&)>(v, "onHrefClick", "HrefClickEvent"));
    auto& sources = HrefSources();
    // Nothing here is told when a text is destroyed, so each assignment sweeps out the entries of
    // dead ones; without this their Lua values would stay referenced.
    std::erase_if(sources, [](const auto& e) { return !e.second.first.Get(); });
    if (v.IsValid()) sources[t.GetInstanceID()] = {Handle<Component>(&t), v};
    else sources.erase(t.GetInstanceID());
}

// A single value is enough, since funLoadSprite is static and shared by all LinkImageText objects.
lua::LuaRef& SpriteLoaderSource() {
    static lua::LuaRef source;
    return source;
}

lua::LuaRef GetSpriteLoader() { return LinkImageText::funLoadSprite ? SpriteLoaderSource() : lua::LuaRef(); }

// As in SetHrefClick, a value of the wrong type throws before either the loader or its remembered
// source is changed.
void SetSpriteLoader(lua::LuaRef v) {
    LinkImageText::funLoadSprite = ToCallback<Sprite*(const std::string&)>(v, "funLoadSprite", "sprite loader");
    SpriteLoaderSource() = v;
}

// A tap on the text at a screen point, as the event system delivers it.
void ClickAt(LinkImageText& t, Vector2 screen) {
    PointerEventData e;
    e.position = e.pressPosition = screen;
    t.OnPointerClick(e);
}


// dynamic_cast yields null both for a null pointer and for another component type, so both end in
// the same exception; fn puts the called operation into its message.
HollowOutMask& MaskOf(Component* g, const char* fn) {
    auto* m = dynamic_cast<HollowOutMask*>(g);
    if (!m) throw std::invalid_argument(std::string(fn) + ": a HollowOutMask expected");
    return *m;
}

// GradientColor.ModifyVertices(verts): `verts` is an array of UiVertex
// records (tables with `position`, a Vector3, and `color`, a Color; a
// record without a colour is white). The gradient is applied as in a mesh
// rebuild and each record's `color` is replaced in place.
void ModifyVertexRecords(const GradientColor& g, lua::LuaRef list) {
    lua_State* L = list.state();
    if (!L) throw std::invalid_argument("verts: a table of UiVertex records expected");
    list.Push(L);
    const int t = lua_gettop(L);
    // Restores the stack on every way out, exceptions included, when a record or field may still
    // lie above the list. If the list sits in slot 5, the destructor sets the top to 4, which
    // removes the list as well.
    struct Pop {
        lua_State* L;
        int top;
        ~Pop() { lua_settop(L, top - 1); }
    } pop{L, t};
    if (lua_type(L, t) != LUA_TTABLE) throw std::invalid_argument("verts: a table of UiVertex records expected");
    const int n = static_cast<int>(lua_objlen(L, t));
    // All records are read and checked before any is written, so a bad element throws while the
    // script's table is still unchanged.
    std::vector<UiVertex> verts(static_cast<size_t>(n));
    for (int k = 1; k <= n; ++k) {
        lua_rawgeti(L, t, k);
        if (lua_type(L, -1) != LUA_TTABLE)
            throw std::invalid_argument("verts: element " + std::to_string(k) + " is not a UiVertex record");
        UiVertex& v = verts[static_cast<size_t>(k - 1)];
        lua_getfield(L, -1, "position");
        // The absolute index from lua_gettop names the field just pushed. A missing position
        // arrives here as nil and is refused, unlike a missing color, which keeps the white
        // default.
        if (!lua::ReadValue(L, lua_gettop(L), v.position))
            throw std::invalid_argument("verts: element " + std::to_string(k) + " has no Vector3 position");
        lua_pop(L, 1);
        lua_getfield(L, -1, "color");
        Color c{1, 1, 1, 1};
        if (!lua_isnil(L, -1) && !lua::ReadValue(L, lua_gettop(L), c))
            throw std::invalid_argument("verts: the color of element " + std::to_string(k) + " is not a Color");
        v.color = Color32::From(c);
        // Drops the color and the record together, leaving the list on top for the next round.
        lua_pop(L, 2);
    }
    g.ModifyVertices(verts);
    for (int k = 1; k <= n; ++k) {
        lua_rawgeti(L, t, k);
        // With the color on top the record is at -2; lua_setfield takes the color off and the pop
        // after it removes the record. Only `color` is written back, and a record that had none
        // gains one.
        lua::PushValue(L, verts[static_cast<size_t>(k - 1)].color.ToColor());
        lua_setfield(L, -2, "color");
        lua_pop(L, 1);
    }
}

}  // namespace

void RegisterGraphicsLua(lua::LuaState& state) {
    lua::Module g = state.Global();
    g.Class<PointList>("PointList")
        .Property<&PointList::Count>("Count")
        .Method<&PointList::Add>("Add", {"point"})
        .Method<&PointList::Get>("Get", {"index"})
        .Method<&PointList::Set>("Set", {"index", "point"})
        .Method<&PointList::Insert>("Insert", {"index", "point"})
        .Method<&PointList::RemoveAt>("RemoveAt", {"index"})
        .Method<&PointList::Clear>("Clear")
        .Method<&PointList::ToTable>("ToTable");

    g.Class<CircleImage, UiImage>("CircleImage")
        .Property<&CircleImage::Segements, &CircleImage::SetSegements>("Segements")
        .Property<&CircleImage::FillPercent, &CircleImage::SetFillPercent>("FillPercent");
    g.Class<RoundRectangleImage, UiImage>("RoundRectangleImage")
        .Field<&RoundRectangleImage::segements>("segements")
        .Field<&RoundRectangleImage::roundRectangleRadius>("roundRectangleRadius")
        .Field<&RoundRectangleImage::fillPercent>("fillPercent");
    // AllPoints has a getter only: a script cannot assign a new list and changes the points
    // through the PointList it reads.
    g.Class<CustomImage, UiImage>("CustomImage").Property<[](CustomImage& i) { return Points(i); }>("AllPoints");
    g.Class<BrokenLineImage, UiImage>("BrokenLineImage")
        .Property<&BrokenLineImage::Width, &BrokenLineImage::SetWidth>("Width")
        .Property<&BrokenLineImage::Height, &BrokenLineImage::SetHeight>("Height")
        .Property<[](BrokenLineImage& i) { return Points(i); }>("AllPoints");

    g.CallbackType<void(const std::string&)>("HrefClickEvent");
    g.Class<GradientColor, MeshEffect>("GradientColor")
        .Property<[](const GradientColor& e) { return static_cast<int>(e.direction); },
                  [](GradientColor& e, int d) {
                      // The test precedes the cast, so -1 or 3 throws and direction keeps its
                      // value. The bounds have to agree with the DIRECTION enum registered at the
                      // end of this class.
                      if (d < 0 || 2 < d) throw std::invalid_argument("Direction must be 0 (Vertical), 1 (Horizontal) or 2 (Both)");
                      e.direction = static_cast<GradientColor::DIRECTION>(d);
                  }>("Direction")
        .Property<[](const GradientColor& e) { return e.colorTop; }, [](GradientColor& e, Color c) { e.colorTop = c; }>(
            "ColorTop")
        .Property<[](const GradientColor& e) { return e.colorBottom; },
                  [](GradientColor& e, Color c) { e.colorBottom = c; }>("ColorBottom")
        .Property<[](const GradientColor& e) { return e.colorLeft; }, [](GradientColor& e, Color c) { e.colorLeft = c; }>(
            "ColorLeft")
        .Property<[](const GradientColor& e) { return e.colorRight; },
                  [](GradientColor& e, Color c) { e.colorRight = c; }>("ColorRight")
        .Property<[](const GradientColor& e) { return e.isBeAffectedBySelfColor; },
                  [](GradientColor& e, bool v) { e.isBeAffectedBySelfColor = v; }>("IsBeAffectedBySelfColor")
        .Property<[](const GradientColor& e) { return e.isGradientAlpha; },
                  [](GradientColor& e, bool v) { e.isGradientAlpha = v; }>("IsGradientAlpha")
        .Method<&GradientColor::Refresh>("Refresh")
        .Method<&ModifyVertexRecords>("ModifyVertices", {"verts"})
        .Enum("DIRECTION", {{"Vertical", 0}, {"Horizontal", 1}, {"Both", 2}});
    g.Class<GraphicOutline, Shadow>("GraphicOutline").Field<&GraphicOutline::bevelAngleCoefficient>("bevelAngleCoefficient");
    g.Class<TextSpacing, MeshEffect>("TextSpacing")
        .Property<[](const TextSpacing& e) { return e.spacing; }, [](TextSpacing& e, float v) { e.spacing = v; }>("Spacing")
        .Enum("HorizontalAligmentType", {{"Left", 0}, {"Center", 1}, {"Right", 2}});

    g.Class<LinkImageText, UiText>("LinkImageText")
        .Method<[](LinkImageText& t) { t.SetVerticesDirty(); }>("SetVerticesDirty")
        .Method<&ClickAt>("OnPointerClick", {"screen"})
        .Property<&GetHrefClick, &SetHrefClick>("onHrefClick")
        .StaticProperty<&GetSpriteLoader, &SetSpriteLoader>("funLoadSprite")
        .Property<[](const LinkImageText& t) { return t.outputText(); }>("outputText");

    g.Class<CommonStoryText, MeshEffect>("CommonStoryText")
        .Method<[](CommonStoryText& s, std::string contents, std::function<void()> done) {
                    // Two overloads share the name: this one passes the script's completion
                    // function on, the other hands PlayAni an empty one.
                    s.PlayAni(std::move(contents), std::move(done));
                },
                [](CommonStoryText& s, std::string contents) { s.PlayAni(std::move(contents), {}); }>("PlayAni", {"contents", "done"})
        .Method<&CommonStoryText::StopAni>("StopAni")
        .Method<&CommonStoryText::ShowText>("ShowText")
        .Field<&CommonStoryText::m_fInterval>("m_fInterval");
    // The guide mask is no part of the script surface: scene-side code
    // reaches its two operations through the reflection access.
    lua::ReflectedType(state, "HollowOutMask")
        .Static<[](Component* mask, UiRect* target) { MaskOf(mask, "SetTarget").SetTarget(target); }>("SetTarget")
        .Static<[](Component* mask) { MaskOf(mask, "ClearTargetList").ClearTargetList(); }>("ClearTargetList");

    g.Class<TextNonBreakingSpace, Component>("TextNonBreakingSpace")
        .StaticProperty<[] { return std::string(TextNonBreakingSpace::no_breaking_space); }>("no_breaking_space");
}

}  // namespace gs
