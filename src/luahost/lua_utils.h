#pragma once
// Null-tolerant scene look-ups and position accessors for the scripts.
// A component type is named by its engine type name ("CLuaTableBehaviour").
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

struct LuaUtils {
    // Sets the world position; nothing for a missing node.
    static void SetPos(SceneNode* obj, float x, float y, float z);
    static Vector3 GetObjPos(const SceneNode& obj);
    static Vector3 GetObjLocalPos(const SceneNode& obj);
    // The descendant at the "/"-separated path below go (go itself for an
    // empty path), or null.
    static SceneNode* SafeFind(const SceneNode& go, const std::string& path);
    // Null when go or the type is missing; otherwise the first component
    // of that type on the node SafeFind finds, or null.
    static Component* SafeGetComponent(const SceneNode* go, const std::string& path,
                                       const std::string& componentType);
    // As SafeGetComponent, but every component of that type on the found
    // node and its active descendants (depth first, parents first); nullopt
    // when go, the type or the node is missing.
    static std::optional<std::vector<Component*>> SafeGetComponentsInChildren(const SceneNode* go,
                                                                              const std::string& path,
                                                                              const std::string& componentType);
};

}  // namespace gs
