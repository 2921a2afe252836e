/*
 * Exposes scene-node, texture and UI helpers to Lua scripts. A script call has its arguments
 * converted by the binder, with OrAbsent's Arg specialisation deciding what counts as a missing
 * object, and then enters an adapter from the anonymous namespace. The adapters turn references,
 * optionals and Lua strings into the pointers, vectors and byte arrays that the C++ helpers take.
 * RegisterUtilLua ties the adapters to their script names, and these functions keep no state of
 * their own between calls.
 */
#include "util/util_lua.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/lua/binder.h"
#include "platform/lua/callback.h"
#include "platform/lua/lua_state.h"
#include "platform/render/camera.h"
#include "platform/render/texture_png.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_raw_image.h"
#include "platform/ui/ui_rect.h"
#include "util/small_helpers.h"
#include "util/ui_utils.h"

namespace gs {

namespace util_lua {
// An engine object argument that may be absent: nil, none or a destroyed
// object all read as null; a value of another type is an argument error.
template <class T>
struct OrAbsent {
    // Null stands for all three kinds of absence, so an adapter can't tell them apart. It passes
    // the pointer on and leaves the null case to the helper.
    T* p = nullptr;
};
}  // namespace util_lua

namespace lua {
// Goes together with the Arg specialisation below; being templates over T, the pair serves
// SceneNode, Texture2D, UiRawImage and Camera alike.
template <class T>
struct HasCustomArg<util_lua::OrAbsent<T>> : std::true_type {};
// Conversion has two halves: Fetch produces a raw T* and Get wraps it. H is a plain pointer, so it
// holds nothing that needs destroying if a Lua error is raised after it was fetched.
template <class T>
struct Arg<util_lua::OrAbsent<T>> {
    using H = T*;
    // Absence is dealt with inside Is and Fetch, not through this flag.
    static constexpr bool kOptional = false;
    // Tests the type without raising an error. Liveness isn't looked at, so a destroyed object of
    // the right class still matches here and becomes null in Fetch.
    static bool Is(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return true;
        Box* b = ToBox(L, i);
        return b && b->cls->IsA(&kClass<T>);
    }
    // The class is checked before liveness, so a destroyed object of the wrong class is still an
    // argument error instead of null. The last line dereferences b, which relies on ArgError not
    // returning.
    static H Fetch(lua_State* L, int i, bool) {
        if (lua_isnoneornil(L, i)) return nullptr;
        Box* b = ToBox(L, i);
        if (!b || !b->cls->IsA(&kClass<T>)) detail::ArgError(L, i, kClass<T>.name.c_str());
        return b->Alive() ? BoxTarget<T>(b) : nullptr;
    }
    static util_lua::OrAbsent<T> Get(lua_State*, H h) { return {h}; }
};
}  // namespace lua

namespace {
using util_lua::OrAbsent;

// Null passes through as null. dynamic_cast also yields null for a wrong type, so testing value as
// well is what separates "no object" from "wrong object"; the second case throws, for example
// "AddImage: Sprite expected, got " plus the actual type name.
template <class T>
T* As(Object* value, const char* fn, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    if (value && !t) throw std::invalid_argument(std::string(fn) + ": " + type + " expected, got " + value->TypeName());
    return t;
}

// UIUtils as the scripts see it: optional trailing arguments default to
// zero vectors, textures cross as Engine.Texture2D.
SceneNode* CreateSceneItem(SceneNode* parent, std::optional<std::string> name, std::optional<Vector3> position,
                           std::optional<Vector3> angles) {
    // name stays optional, so the helper can tell a missing name from an empty one. For position
    // and angles that difference ends here: leaving them out equals passing zero vectors.
    return UIUtils::CreateSceneItem(parent, name, position.value_or(Vector3{}), angles.value_or(Vector3{}));
}
void AttachAndReset(SceneNode& go, SceneNode* parent, SceneNode* templateNode) {
    UIUtils::AttachAndReset(&go, parent, templateNode);
}
void DestroyChildren(SceneNode& parent) { UIUtils::DestroyChildren(&parent); }
void SetAllChildrenActive(SceneNode& node, bool active) { UIUtils::SetAllChildrenActive(&node, active); }
void SetAllChildrenLayer(SceneNode& node, int layer) { UIUtils::SetAllChildrenLayer(&node, layer); }
// Taking OrAbsent lets a script pass nil or a destroyed node without an argument error, unlike the
// neighbours that take a reference.
void SetActive(OrAbsent<SceneNode> node, bool active) { UIUtils::SetActive(node.p, active); }
// sprite arrives as a plain Object, so the type check is made by As and not by the parameter type.
UiImage* AddImage(SceneNode& node, Object* sprite) {
    return UIUtils::AddImage(&node, As<Sprite>(sprite, "AddImage", "Sprite"));
}
Rect GetRectInCanvas(const Canvas& canvas, const UiRect& rect) { return UIUtils::GetRectInCanvas(&canvas, &rect); }
Vector2 ScreenPointToLocalPoint(const Canvas& canvas, Vector3 screen) {
    return UIUtils::ScreenPointToLocalPoint(&canvas, screen);
}
Texture2D* ScaleTextureBilinear(const Texture2D& t, float scale) { return UIUtils::ScaleTextureBilinear(&t, scale); }
Texture2D* SizeTextureBilinear(const Texture2D& t, Vector2 size) { return UIUtils::SizeTextureBilinear(&t, size); }
Texture2D* RotateTexture(const Texture2D& t, float angle) { return UIUtils::RotateTexture(&t, angle); }
Sprite* TextureToSprite(OrAbsent<Texture2D> t) { return UIUtils::TextureToSprite(t.p); }
// Image and camera may be absent independently of each other; either null is handed on as it is.
void GetCameraRawImage(OrAbsent<UiRawImage> img, OrAbsent<Camera> camera, int depth, int format) {
    UIUtils::GetCameraRawImage(img.p, camera.p, depth, format);
}
void SetUIGray(UiImage& img) { UIUtils::SetUIGray(&img); }
void RecoveryUIFromGray(UiImage& img) { UIUtils::RecoveryUIFromGray(&img); }
Texture2D* PrintScreen(Rect rect, std::optional<Vector2> destination) {
    return UIUtils::PrintScreen(rect, destination.value_or(Vector2{}));
}
void PrintScreenNextFrame(Component& mono, std::function<void(Texture2D*)> callback, Rect rect,
                          std::optional<Vector2> destination) {
    // callback was taken by value, so moving it on avoids a second copy of the function; it must
    // not be used here afterwards.
    UIUtils::PrintScreenNextFrame(&mono, std::move(callback), rect, destination.value_or(Vector2{}));
}

// The helper is a template argument, so each axis function gets an adapter of its own with a
// compile-time address, which Method<&...> needs. It also turns the node reference into the
// pointer the helper takes.
template <void (*F)(SceneNode*, float)>
void Axis(SceneNode& n, float v) {
    F(&n, v);
}
Component* GetOrAdd(SceneNode& n, const std::string& type) { return SceneNodeExtension::GetOrAddComponent(&n, type); }
std::string ByteToString(const std::string& bytes) {
    // Copies by length, so zero bytes inside the string survive. Each char becomes an unsigned
    // byte: a char of -1 turns into 255.
    return Utils::ByteToString(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
std::string StringToByteArray(const std::string& s) { return s; }  // byte arrays cross as Lua strings
}  // namespace

// The quoted names are what scripts call, so renaming one breaks scripts even though the C++ still
// compiles.
void RegisterUtilLua(lua::LuaState& state) {
    using X = SceneNodeExtension;
    lua::ClassBuilder<SceneNode>(state.L())
        .Method<&Axis<&X::SetPositionX>>("SetPositionX")
        .Method<&Axis<&X::SetPositionY>>("SetPositionY")
        .Method<&Axis<&X::SetPositionZ>>("SetPositionZ")
        .Method<&Axis<&X::AddPositionX>>("AddPositionX")
        .Method<&Axis<&X::AddPositionY>>("AddPositionY")
        .Method<&Axis<&X::AddPositionZ>>("AddPositionZ")
        .Method<&Axis<&X::SetLocalPositionX>>("SetLocalPositionX")
        .Method<&Axis<&X::SetLocalPositionY>>("SetLocalPositionY")
        .Method<&Axis<&X::SetLocalPositionZ>>("SetLocalPositionZ")
        .Method<&Axis<&X::AddLocalPositionX>>("AddLocalPositionX")
        .Method<&Axis<&X::AddLocalPositionY>>("AddLocalPositionY")
        .Method<&Axis<&X::AddLocalPositionZ>>("AddLocalPositionZ")
        .Method<&Axis<&X::SetLocalScaleX>>("SetLocalScaleX")
        .Method<&Axis<&X::SetLocalScaleY>>("SetLocalScaleY")
        .Method<&Axis<&X::SetLocalScaleZ>>("SetLocalScaleZ")
        .Method<&Axis<&X::AddLocalScaleX>>("AddLocalScaleX")
        .Method<&Axis<&X::AddLocalScaleY>>("AddLocalScaleY")
        .Method<&Axis<&X::AddLocalScaleZ>>("AddLocalScaleZ")
        .Method<&GetOrAdd>("GetOrAddComponent");
    // Saving a capture: the texture's PNG bytes, as a Lua string.
    lua::ClassBuilder<Texture2D>(state.L()).Method<[](const Texture2D& t) {
        // PNG data contains zero bytes, so the string is built from an iterator pair and not from
        // a C string, which would stop at the first zero.
        std::vector<uint8_t> png = EncodeToPNG(t);
        return std::string(png.begin(), png.end());
    }>("EncodeToPNG");
    // Both tables receive the same three functions, so a script may reach them through either
    // name. md5file is bound directly, without an adapter.
    for (const char* name : {"Utils", "StringUtils"}) {
        lua::Module m = state.Global().Sub(name);
        m.Function<&Utils::md5file>("md5file");
        m.Function<&ByteToString>("ByteToString");
        m.Function<&StringToByteArray>("StringToByteArray");
    }
    // A class of static functions, as CLuaFunction. The generic node
    // factory, PrintScreenAc and GetGrayMat stay C++ only.
    state.Global()
        .Class<UIUtils>("UIUtils")
        .Static<&CreateSceneItem>("CreateSceneItem")
        .Static<&AttachAndReset>("AttachAndReset")
        .Static<&DestroyChildren>("DestroyChildren")
        .Static<&SetAllChildrenActive>("SetAllChildrenActive")
        .Static<&SetAllChildrenLayer>("SetAllChildrenLayer")
        .Static<&SetActive>("SetActive")
        .Static<&AddImage>("AddImage")
        .Static<&GetRectInCanvas>("GetRectInCanvas")
        .Static<&ScreenPointToLocalPoint>("ScreenPointToLocalPoint")
        .Static<&UIUtils::AngleToVector2D>("AngleToVector2D")
        .Static<&UIUtils::VectorAngle>("VectorAngle")
        .Static<&ScaleTextureBilinear>("ScaleTextureBilinear")
        .Static<&SizeTextureBilinear>("SizeTextureBilinear")
        .Static<&RotateTexture>("RotateTexture")
        .Static<&TextureToSprite>("TextureToSprite")
        .Static<&GetCameraRawImage>("GetCameraRawImage")
        .Static<&SetUIGray>("SetUIGray")
        .Static<&RecoveryUIFromGray>("RecoveryUIFromGray")
        .Static<&PrintScreen>("PrintScreen")
        .Static<&PrintScreenNextFrame>("PrintScreenNextFrame");
}

}  // namespace gs
