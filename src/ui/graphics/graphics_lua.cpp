// Lua registration of the shape images (global module).
#include "ui/graphics/graphics_lua.h"

#include <stdexcept>
#include <string>

#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "ui/graphics/shape_images.h"

namespace gs {

namespace {

// The live point list of a shape image, held by weak handle. Indices are
// 1-based, as for every list handed to Lua.
struct PointList {
    Handle<Component> owner;
    std::vector<Vector2>& (*get)(Component*) = nullptr;

    std::vector<Vector2>& List() const {
        Component* c = owner.Get();
        if (!c) throw std::runtime_error("attempt to use the points of a destroyed image");
        return get(c);
    }
    size_t Slot(int index, size_t size) const {
        if (index < 1 || static_cast<size_t>(index) > size)
            throw std::out_of_range("index " + std::to_string(index) + " is outside 1 .. " + std::to_string(size));
        return static_cast<size_t>(index - 1);
    }
    int Count() const { return static_cast<int>(List().size()); }
    void Add(Vector2 p) { List().push_back(p); }
    Vector2 Get(int index) const {
        auto& l = List();
        return l[Slot(index, l.size())];
    }
    void Set(int index, Vector2 p) {
        auto& l = List();
        l[Slot(index, l.size())] = p;
    }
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
    std::vector<Vector2> ToTable() const { return List(); }
};

template <class T>
std::shared_ptr<PointList> Points(T& image) {
    auto p = std::make_shared<PointList>();
    p->owner = Handle<Component>(&image);
    p->get = [](Component* c) -> std::vector<Vector2>& { return static_cast<T*>(c)->AllPoints(); };
    return p;
}

}  // namespace

void RegisterGraphicsLua(lua::LuaState& state) {
    lua::Module g = state.Global();
    g.Class<PointList>("PointList")
        .Property<&PointList::Count>("Count")
        .Method<&PointList::Add>("Add")
        .Method<&PointList::Get>("Get")
        .Method<&PointList::Set>("Set")
        .Method<&PointList::Insert>("Insert")
        .Method<&PointList::RemoveAt>("RemoveAt")
        .Method<&PointList::Clear>("Clear")
        .Method<&PointList::ToTable>("ToTable");

    g.Class<CircleImage, UiImage>("CircleImage")
        .Property<&CircleImage::Segements, &CircleImage::SetSegements>("Segements")
        .Property<&CircleImage::FillPercent, &CircleImage::SetFillPercent>("FillPercent");
    g.Class<RoundRectangleImage, UiImage>("RoundRectangleImage")
        .Field<&RoundRectangleImage::segements>("segements")
        .Field<&RoundRectangleImage::roundRectangleRadius>("roundRectangleRadius")
        .Field<&RoundRectangleImage::fillPercent>("fillPercent");
    g.Class<CustomImage, UiImage>("CustomImage").Property<[](CustomImage& i) { return Points(i); }>("AllPoints");
    g.Class<BrokenLineImage, UiImage>("BrokenLineImage")
        .Property<&BrokenLineImage::Width, &BrokenLineImage::SetWidth>("Width")
        .Property<&BrokenLineImage::Height, &BrokenLineImage::SetHeight>("Height")
        .Property<[](BrokenLineImage& i) { return Points(i); }>("AllPoints");
}

}  // namespace gs
