/*
 * Gives scripts node positions, and component look-ups that answer a missing node or type with an
 * empty result. Both component look-ups resolve the path through SafeFind, then search from the
 * node it returns.
 */
#include "luahost/lua_utils.h"

#include <functional>

namespace gs {

void LuaUtils::SetPos(SceneNode* obj, float x, float y, float z) {
    if (obj) obj->SetPosition({x, y, z});
}

Vector3 LuaUtils::GetObjPos(const SceneNode& obj) { return obj.position(); }

Vector3 LuaUtils::GetObjLocalPos(const SceneNode& obj) { return obj.localPosition(); }

SceneNode* LuaUtils::SafeFind(const SceneNode& go, const std::string& path) {
    if (path.empty()) return const_cast<SceneNode*>(&go);
    return go.FindChild(path);
}

namespace {
// Walks the subtree depth first, comparing type names exactly, so a component reporting a derived
// type's name is not matched. An inactive node ends the walk for its whole branch.
void Collect(SceneNode* node, const std::string& type, std::vector<Component*>& out) {
    if (!node->activeInHierarchy()) return;
    for (size_t i = 0; i < node->componentCount(); ++i) {
        Component* c = node->GetComponentAt(i);
        if (c && type == c->TypeName()) out.push_back(c);
    }
    for (size_t i = 0; i < node->childCount(); ++i) Collect(node->GetChild(i), type, out);
}
}  // namespace

Component* LuaUtils::SafeGetComponent(const SceneNode* go, const std::string& path, const std::string& componentType) {
    if (!go || componentType.empty()) return nullptr;
    SceneNode* node = SafeFind(*go, path);
    return node ? node->GetComponentByTypeName(componentType) : nullptr;
}

std::optional<std::vector<Component*>> LuaUtils::SafeGetComponentsInChildren(const SceneNode* go,
                                                                            const std::string& path,
                                                                            const std::string& componentType) {
    if (!go || componentType.empty()) return std::nullopt;
    SceneNode* node = SafeFind(*go, path);
    if (!node) return std::nullopt;
    std::vector<Component*> out;
    Collect(node, componentType, out);
    // An empty list means the node was found but nothing matched, or the node itself is inactive;
    // nullopt is kept for missing input.
    return out;
}

}  // namespace gs
