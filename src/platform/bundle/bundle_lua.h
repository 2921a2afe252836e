#pragma once
namespace gs::lua {
class LuaState;
// Asset classes in the Engine module (Asset, TextAsset, Texture2D, Sprite,
// AudioClip, PrefabAsset, SceneAsset, BundleManifest) and Engine.Instantiate.
void RegisterBundleLua(LuaState& state);
}  // namespace gs::lua
