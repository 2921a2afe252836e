// Lua registration of the sprite renderer and the camera (Engine module).
#include "platform/render/render_lua.h"

#include <stdexcept>

#include "platform/lua/lua_state.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"

namespace gs {

namespace {

// The sprite goes out as an Object, so it reaches Lua as the most derived
// class registered for it (Engine.Sprite when the asset classes are bound).
Object* GetSprite(const SpriteRenderer& r) { return r.GetSprite(); }

// Null clears the sprite and is handled first, so that below a failed cast can only mean an object
// of another class, whose type name the error can then read. The old sprite stays when it throws.
void SetSprite(SpriteRenderer& r, Object* value) {
    if (!value) {
        r.SetSprite(nullptr);
        return;
    }
    auto* sprite = dynamic_cast<Sprite*>(value);
    if (!sprite) throw std::invalid_argument(std::string("Sprite expected, got ") + value->TypeName());
    r.SetSprite(sprite);
}

// Classes of the preload list, registered on first use.
void RegisterBoneWeight(lua_State* L) {
    // Objects made from Lua start with every index and weight at 0. Mesh.SetBoneWeights does not
    // take them: it wants two flat lists of numbers.
    lua::Module::Global(L)
        .Sub("Engine")
        .Class<BoneWeight>("BoneWeight")
        .Constructor<>()
        .Field<&BoneWeight::boneIndex0>("boneIndex0")
        .Field<&BoneWeight::boneIndex1>("boneIndex1")
        .Field<&BoneWeight::boneIndex2>("boneIndex2")
        .Field<&BoneWeight::boneIndex3>("boneIndex3")
        .Field<&BoneWeight::weight0>("weight0")
        .Field<&BoneWeight::weight1>("weight1")
        .Field<&BoneWeight::weight2>("weight2")
        .Field<&BoneWeight::weight3>("weight3");
}

}  // namespace

// Registers the base classes that RegisterMeshLua builds on, so it has to run before that
// function.
void RegisterRenderLua(lua::LuaState& state) {
    lua::Module engine = state.ModuleNamed("Engine");
    engine.Preload("BoneWeight", &RegisterBoneWeight);

    // Comes before SpriteRenderer, which names it as its base and inherits the sorting fields. The
    // material, enabled and shadow members are added to this same class by RegisterMeshLua.
    engine.Class<Renderer, Component>("Renderer")
        .Field<&Renderer::sortingOrder>("sortingOrder")
        .Field<&Renderer::sortingLayerName>("sortingLayerName");

    engine.Class<SpriteRenderer, Renderer>("SpriteRenderer")
        .Property<&GetSprite, &SetSprite>("sprite")
        .Field<&SpriteRenderer::color>("color")
        .Field<&SpriteRenderer::flipX>("flipX")
        .Field<&SpriteRenderer::flipY>("flipY");

    // The aspect and pixel sizes have a getter alone, so scripts can read but not assign them. The
    // target texture, clear flags and viewport rectangle are added by RegisterMeshLua, which also
    // binds depth again to the same field.
    engine.Class<Camera, Component>("Camera")
        .StaticProperty<&Camera::main>("main")
        .Field<&Camera::orthographicSize>("orthographicSize")
        .Field<&Camera::depth>("depth")
        .Field<&Camera::orthographic>("orthographic")
        .Field<&Camera::fieldOfView>("fieldOfView")
        .Field<&Camera::nearClipPlane>("nearClipPlane")
        .Field<&Camera::farClipPlane>("farClipPlane")
        .Field<&Camera::backgroundColor>("backgroundColor")
        .Field<&Camera::cullingMask>("cullingMask")
        .Property<&Camera::aspect>("aspect")
        .Property<&Camera::pixelWidth>("pixelWidth")
        .Property<&Camera::pixelHeight>("pixelHeight")
        .Method<&Camera::ScreenToWorldPoint>("ScreenToWorldPoint", {"screen"})
        .Method<&Camera::WorldToScreenPoint>("WorldToScreenPoint", {"world"})
        .Method<&Camera::ScreenToViewportPoint>("ScreenToViewportPoint", {"screen"})
        .Method<&Camera::ViewportToScreenPoint>("ViewportToScreenPoint", {"viewport"});
}

}  // namespace gs
