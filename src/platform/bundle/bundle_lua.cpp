/*
 * Exposes the bundle asset classes, instantiation and scene loading to scripts through the Engine
 * Lua module. The small adapters in the unnamed namespace turn C++ accessors into plain values
 * such as strings, rectangles and colors, and hold no state of their own. RegisterBundleLua passes
 * them as template arguments, so a change to an adapter's signature changes what the script side
 * sees. Asset is registered first, and the later classes name it as their base.
 */
#include "platform/bundle/bundle_lua.h"

#include <cmath>

#include "platform/bundle/assets.h"
#include "platform/lua/lua_state.h"
#include "platform/scene/prefab.h"

namespace gs::lua {

namespace {

// Builds a new string on each call, so every script read of "text" or "bytes" pays for the full
// size; "length" asks for the size alone.
std::string Text(const TextAsset& t) { return std::string(t.GetText()); }
Rect SpriteRectOf(const Sprite& s) { return {s.GetRect().x, s.GetRect().y, s.GetRect().width, s.GetRect().height}; }
Vector2 PivotOf(const Sprite& s) { return {s.GetPivotX(), s.GetPivotY()}; }
// The minimum corner comes first, then the maximum corner: UMin, VMin, UMax, VMax.
Vector4 OuterUV(const Sprite& s) { return {s.UMin(), s.VMin(), s.UMax(), s.VMax()}; }
Texture2D* TextureOf(const Sprite& s) { return s.GetTexture().Get(); }
Rgba8 ToRgba8(const Color& c) {
    // The clamp has to come before the cast: 2.0 would otherwise become 510 and wrap to 254 in a
    // byte. With it, 2.0 gives 255, -0.2 gives 0, and 0.5 gives 127.5, which rounds to 128.
    auto ch = [](float v) { return static_cast<uint8_t>(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f)); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}
Color PixelOf(const Texture2D& t, int x, int y) {
    Rgba8 p = t.GetPixel(x, y);
    // Inverse of ToRgba8: a stored 128 reads as about 0.502 and is written back as 128.
    return {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f};
}
void SetPixelOf(Texture2D& t, int x, int y, Color c) { t.SetPixel(x, y, ToRgba8(c)); }
std::vector<std::string> Dependencies(const BundleManifest& m, const std::string& bundle) {
    return m.GetAllDependencies(bundle);
}

// Engine.Instantiate(original [, parent]): a prefab asset or a scene node.
SceneNode* Instantiate(Object* original, SceneNode* parent) {
    // The dynamic type picks the path. A null original fails both casts and so ends in the
    // exception below.
    if (auto* prefab = dynamic_cast<PrefabAsset*>(original)) return scene::Instantiate(*prefab, parent);
    if (auto* node = dynamic_cast<SceneNode*>(original)) return node->Clone(parent);
    throw std::invalid_argument("the original must be a PrefabAsset or a SceneNode");
}
// A function passed as a template argument loses default arguments, so the call without a parent
// needs a function of its own.
SceneNode* InstantiateAtRoot(Object* original) { return Instantiate(original, nullptr); }

// Engine.LoadScene(name): a scene of an open scene bundle replaces the active one.
bool LoadScene(const std::string& name) { return scene::LoadSceneFromOpenBundles(name); }

}  // namespace

void RegisterBundleLua(LuaState& state) {
    Module engine = state.ModuleNamed("Engine");
    engine.Class<Asset, Object>("Asset");
    engine.Class<TextAsset, Asset>("TextAsset")
        .Property<&Text>("text")
        .Property<&Text>("bytes")
        .Property<[](const TextAsset& t) { return static_cast<double>(t.GetSize()); }>("length");
    engine.Class<Texture2D, Asset>("Texture2D")
        .Property<&Texture2D::GetWidth>("width")
        .Property<&Texture2D::GetHeight>("height")
        .Method<&PixelOf>("GetPixel", {"x", "y"})
        .Method<&SetPixelOf>("SetPixel", {"x", "y", "color"})  // seen by the GPU after Apply()
        .Method<&Texture2D::Apply>("Apply")
        .Property<[](const Texture2D& t) { return static_cast<int>(t.format()); }>("format")
        .Property<&Texture2D::mipmaps>("mipmaps");
    engine.Class<Sprite, Asset>("Sprite")
        .Property<&TextureOf>("texture")
        .Property<&SpriteRectOf>("rect")
        .Property<&PivotOf>("pivot")
        .Property<&OuterUV>("outerUV");
    engine.Class<AudioClip, Asset>("AudioClip")
        .Property<&AudioClip::GetLength>("length")
        .Property<&AudioClip::GetChannels>("channels")
        .Property<&AudioClip::GetFrequency>("frequency")
        .Property<[](const AudioClip& c) { return static_cast<double>(c.GetSampleFrames()); }>("samples");
    engine.Class<Font, Asset>("Font")
        .Property<[](const Font& f) { return f.GetFamilyName(); }>("familyName")
        .Property<[](const Font& f) { return f.GetStyleName(); }>("styleName");
    // Scripts see this class as "Shader", not under its C++ name.
    engine.Class<ShaderAsset, Asset>("Shader")
        .Property<[](const ShaderAsset& s) { return s.shaderName(); }>("shaderName");
    engine.Class<PrefabAsset, Asset>("PrefabAsset");
    engine.Class<SceneAsset, Asset>("SceneAsset");
    engine.Class<BundleManifest, Asset>("BundleManifest")
        .Method<&BundleManifest::GetAllAssetBundles>("GetAllAssetBundles")
        .Method<&Dependencies>("GetAllDependencies", {"bundle"});
    // Both overloads share one script name; the one-argument form leaves "parent" out.
    engine.Function<&InstantiateAtRoot, &Instantiate>("Instantiate", {"original", "parent"});
    engine.Function<&LoadScene>("LoadScene", {"doc", "name", "options"});
}

}  // namespace gs::lua
