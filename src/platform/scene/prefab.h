#pragma once
// Instantiating prefab assets loaded from bundles: the prefab's node tree
// is built with its components and fields; asset references inside it are
// resolved from the bundles that are open (a prefab's bundle dependencies
// are opened by whoever loaded it).
#include "platform/bundle/assets.h"
#include "platform/core/scene_node.h"
#include "platform/scene/scene_data.h"

namespace gs::scene {

// Finds an asset of an open bundle by reference ("$asset" path relative to
// assets/, any case; "type"; "sprite" inside an atlas). nullptr if none.
Object* ResolveFromOpenBundles(const AssetRef& ref);

// A new copy of the prefab's tree under `parent` (nullptr: a root of the
// active scene). Throws SceneDataError for a malformed prefab.
SceneNode* Instantiate(const PrefabAsset& prefab, SceneNode* parent = nullptr);

// Loads the scene asset called `name` (full asset path or file name, with or
// without ".scene", any case) from an open scene bundle: the active scene is
// replaced by a new one of that name holding the scene's nodes (nodes kept
// across scene changes stay). Returns false when no open bundle has it.
// Throws SceneDataError for a malformed scene.
bool LoadSceneFromOpenBundles(const std::string& name);

}  // namespace gs::scene
