/*
 * Connects prefabs and scenes to the bundles that are currently loaded. Instantiate() and
 * LoadSceneFromOpenBundles() pass their documents to the loader along with
 * ResolveFromOpenBundles(), which looks up the assets those documents refer to.
 */
#include "platform/scene/prefab.h"

#include <algorithm>

#include "platform/bundle/bundle.h"

namespace gs::scene {

Object* ResolveFromOpenBundles(const AssetRef& ref) {
    std::string path = ref.path;
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lookups use lower-case paths under "assets/": "UI/Icon.png" becomes "assets/ui/icon.png".
    if (path.rfind("assets/", 0) != 0) path = "assets/" + path;
    AssetType type = AssetType::Any;
    // An unrecognised type name leaves the type at Any.
    if (!ref.type.empty())
        if (auto t = ParseAssetType(ref.type)) type = *t;
    for (Bundle* bundle : Bundle::GetAllLoadedBundles()) {
        if (!bundle->Contains(path)) continue;
        if (!ref.sprite.empty()) {
            for (Asset* a : bundle->LoadAssetWithSubAssets(path, AssetType::Sprite))
                if (a->GetName() == ref.sprite) return a;
            // For a named sprite, the first bundle containing the path decides the result. Without
            // a sprite name, a failed load moves on to the next bundle.
            return nullptr;
        }
        if (Asset* a = bundle->LoadAsset(path, type)) return a;
    }
    return nullptr;
}

SceneNode* Instantiate(const PrefabAsset& prefab, SceneNode* parent) {
    LoadOptions options;
    options.sourceName = prefab.GetName().empty() ? "prefab" : prefab.GetName();
    options.resolveAsset = ResolveFromOpenBundles;
    SceneNode* root = InstantiatePrefab(prefab.GetDocument(), parent, options);
    return root;
}

bool LoadSceneFromOpenBundles(const std::string& name) {
    for (Bundle* bundle : Bundle::GetAllLoadedBundles()) {
        if (!bundle->IsStreamedSceneAssetBundle()) continue;
        // Tries the name as given, then with the extension: "Level1", then "Level1.scene".
        for (const std::string& candidate : {name, name + ".scene"}) {
            if (!bundle->Contains(candidate)) continue;
            auto* asset = bundle->LoadAsset<SceneAsset>(candidate);
            if (!asset) continue;
            LoadOptions options;
            options.sourceName = candidate;
            options.resolveAsset = ResolveFromOpenBundles;
            // An unnamed asset takes the requested name, without the added extension.
            std::string sceneName = asset->GetName().empty() ? name : asset->GetName();
            LoadScene(asset->GetDocument(), sceneName, options);
            return true;
        }
    }
    return false;
}

}  // namespace gs::scene
