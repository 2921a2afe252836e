#pragma once
// Scene and prefab data as JSON.
//
//   scene:  {"nodes": [NODE, ...]}
//   prefab: {"root": NODE}
//   NODE:   {"name": "GameMain", "active": true, "layer": 0, "tag": "Untagged",
//            "position": [x, y, z], "rotation": [ex, ey, ez], "scale": [x, y, z],
//            "components": [{"type": "CAssetManager", "enabled": true, "fields": {...}}],
//            "children": [NODE, ...]}
//
// Every key but "name" is optional. Field values follow the component
// registry; references are objects:
//   {"$node": "Root/Child"}                         a node of the same file, by path
//                                                   from a top-level node (its name first)
//   {"$node": "Root/Child", "component": "Type"}    a component on that node
//   {"$asset": "UI/Common/Icon.png", "type": "Sprite", "sprite": "icon_01"}
//                                                   an asset, through the loader's resolver
// All nodes are built first, then fields are set, then creation hooks run
// for the whole tree. A malformed file is a SceneDataError naming the
// source, node, component and field; nothing of it stays in the scene.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/scene_node.h"
#include "platform/scene/field_codec.h"

namespace gs::scene {

struct SceneDataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct AssetRef {
    std::string path;    // as written (relative to assets/, any case)
    std::string type;    // engine type name, may be empty
    std::string sprite;  // sprite name inside an atlas, may be empty
    Json raw;
};

struct LoadOptions {
    std::string sourceName;  // for messages (file or asset name)
    std::function<Object*(const AssetRef&)> resolveAsset;
};

// Builds the nodes of a scene document under `parent` (nullptr: roots of the
// active scene) and returns the top-level nodes.
std::vector<SceneNode*> InstantiateNodes(const Json& doc, SceneNode* parent, const LoadOptions& options);
// Builds a prefab document's root under `parent`.
SceneNode* InstantiatePrefab(const Json& doc, SceneNode* parent, const LoadOptions& options);
// Replaces the active scene by a new one named `name` holding the document's nodes.
Scene* LoadScene(const Json& doc, const std::string& name, const LoadOptions& options);

// Writes a node tree in the NODE form; references to nodes inside the tree
// become "$node" paths, other objects are written by `externalRef` (or null).
Json SerializeNode(const SceneNode& node, const std::function<Json(const Object*)>& externalRef = {});

// Checks a scene document ({"nodes": [...]}, `prefab` false) or a prefab
// ({"root": NODE}) against the format and the component registry without
// building anything: keys that are not part of the format, unknown
// component types and fields, values of the wrong form, malformed
// references and "$node" paths that name no node of the file are a
// SceneDataError naming the source, the place as a JSON Pointer
// ("/root/children/0/components/1/fields/color") and the node's path.
void ValidateDocument(const Json& doc, bool prefab, const std::string& sourceName);

// The component reference of the file format, in Markdown: every registered
// component type with its fields and how their values are written.
std::string ComponentReference();

// Parses JSON text, naming the source in the error.
Json ParseJson(const std::string& text, const std::string& sourceName);

}  // namespace gs::scene
