// Lua registration of the visibility, camera-view and capture components
// (global module).
#include "render/render_lua.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "render/combine.h"
#include "render/screen_shot.h"
#include "render/visibility.h"

namespace gs {

namespace {

// Checked narrowing for objects from Lua: null passes through as null, and a live object of the
// wrong type throws. Callers that cannot accept nil have to test the result themselves, as
// SetTestObjects does.
template <class T>
T* As(Object* value, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    if (value && !t) throw std::invalid_argument(std::string(type) + " expected, got " + value->TypeName());
    return t;
}

Object* GetCulingCamera(const CheckInOrOutFieldView& v) { return v.CulingCamera.Get(); }
void SetCulingCamera(CheckInOrOutFieldView& v, Object* c) { v.CulingCamera = Handle<Camera>(As<Camera>(c, "Camera")); }

// Lists the renderers that still exist. Destroyed ones are skipped, so positions can shift against
// the stored vector: handles to A, a destroyed renderer and B come out as A, B.
std::vector<Object*> GetTestObjects(const CheckInOrOutFieldView& v) {
    std::vector<Object*> out;
    for (const auto& r : v.CullingTestObjects)
        if (Renderer* p = r.Get()) out.push_back(p);
    return out;
}

// An array of renderers (nil: none). The next step of a pass collects the
// list anew from the node.
void SetTestObjects(CheckInOrOutFieldView& v, std::optional<std::vector<Object*>> renderers) {
    // Filled completely before it replaces the member, so an exception at a bad entry leaves the
    // previous list untouched. With nil it stays empty and clears the member.
    std::vector<Handle<Renderer>> list;
    if (renderers)
        for (Object* o : *renderers) {
            Renderer* r = As<Renderer>(o, "Renderer");
            // As lets null through, so a null entry needs its own test here; unlike the combine
            // lists, this one refuses it.
            if (!r) throw std::invalid_argument("CullingTestObjects: Renderers expected");
            list.emplace_back(r);
        }
    v.CullingTestObjects = std::move(list);
}


// The lists of the combine steps: nil entries are left out.
template <class T>
std::vector<T*> Present(const std::vector<T*>& in) {
    // Keeps the order of the remaining entries, which matters because the combine steps take the
    // material of the first one. If all entries are null the result is empty, and combining an
    // empty list does nothing.
    std::vector<T*> out;
    for (T* t : in)
        if (t) out.push_back(t);
    return out;
}

// A template because the combine components offer methods of the same name without sharing a base
// that declares them. One wrapper thus serves both CombineMeshs and CombineMeshAndMaterials.
template <class C>
void CombineMeshOf(C& c, SceneNode* father, const std::vector<MeshFilter*>& meshs, const std::string& name) {
    // Has to come before the merge, which deactivates the node of every entry.
    if (!father) return;  // no node to put the merged mesh under: nothing changes
    c.CombineMesh(father, Present(meshs), name);
}
template <class C>
void CombineTextureOf(C& c, const std::vector<SceneNode*>& trans) {
    c.CombineTexture(Present(trans));
}
template <class C>
void CombineTransformMeshOf(C& c, SceneNode* trans) { c.CombineTransformMesh(trans); }
template <class C>
void CombineTransformTextureOf(C& c, SceneNode* trans) { c.CombineTransformTexture(trans); }


}  // namespace

// Binds the components into the global module. The combine classes go through the wrappers above
// instead of their own methods, so null list entries and a missing father are dealt with before
// the combining code runs.
void RegisterSceneRenderLua(lua::LuaState& state) {
    lua::Module g = state.Global();
    // SetCheck only marks a pass as wanted and the component's updates carry it out;
    // CheckSceneItemInorOutFieldview runs a single step directly.
    g.Class<CheckInOrOutFieldView, Component>("CheckInOrOutFieldView")
        .Method<&CheckInOrOutFieldView::SetCheck>("SetCheck")
        .Method<&CheckInOrOutFieldView::CheckSceneItemInorOutFieldview>("CheckSceneItemInorOutFieldview")
        .Property<&GetCulingCamera, &SetCulingCamera>("CulingCamera")
        .Property<&GetTestObjects, &SetTestObjects>("CullingTestObjects")  // collected anew by every step
        .Field<&CheckInOrOutFieldView::mTotalFrame>("mTotalFrame");
    g.Class<CameraView, Component>("CameraView")
        .Field<&CameraView::upperDistance>("upperDistance")
        .Field<&CameraView::lowerDistance>("lowerDistance");
    g.Class<CScreenShot, Component>("CScreenShot")
        .Method<[](CScreenShot& s, Rect rect, std::function<void(Object*)> callBack) {
            // An empty callBack must become an empty Callback. Wrapped in the lambda it would look
            // set, pass the test in Capture, and throw when the lambda called the empty function.
            s.ScreenShot(rect, callBack ? CScreenShot::Callback([callBack](Texture2D* t) { callBack(t); })
                                        : CScreenShot::Callback());
        }>("ScreenShot", {"rect", "callBack"});
    g.Class<CombineMeshs, Component>("CombineMeshs")
        .Method<&CombineTransformMeshOf<CombineMeshs>>("CombineTransformMesh", {"trans"})
        .Method<&CombineMeshOf<CombineMeshs>>("CombineMesh", {"father", "meshs", "name"});
    g.Class<CombineTextures, Component>("CombineTextures")
        .Method<&CombineTransformTextureOf<CombineTextures>>("CombineTransformTexture", {"trans"})
        .Method<&CombineTextureOf<CombineTextures>>("CombineTexture", {"trans"});
    // Scripts choose the order of the calls here. CombineMesh gives the merged mesh only its first
    // entry's material, so textures have to be combined beforehand for the other entries to keep
    // their look.
    g.Class<CombineMeshAndMaterials, Component>("CombineMeshAndMaterials")
        .Method<&CombineTransformTextureOf<CombineMeshAndMaterials>>("CombineTransformTexture", {"trans"})
        .Method<&CombineTextureOf<CombineMeshAndMaterials>>("CombineTexture", {"trans"})
        .Method<&CombineTransformMeshOf<CombineMeshAndMaterials>>("CombineTransformMesh", {"trans"})
        .Method<&CombineMeshOf<CombineMeshAndMaterials>>("CombineMesh", {"father", "meshs", "name"});
    // Works when it starts; its node references are its own.
    g.Class<CombineSkinMeshRenderAndMaterials, Component>("CombineSkinMeshRenderAndMaterials");
}

}  // namespace gs
