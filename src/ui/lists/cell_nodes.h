#pragma once
// Helpers the list views share for their cell and header nodes: index text,
// a cell's rect, and the idle stacks nodes wait in between uses.
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/scene_node.h"
#include "platform/ui/ui_rect.h"

namespace gs::cell_nodes {

// A decimal integer, whole string, optional sign.
inline bool ParseIndex(const std::string& s, int& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

inline UiRect& CellRect(SceneNode& cell) {
    UiRect* r = cell.GetComponent<UiRect>();
    if (!r) throw std::logic_error("the cell " + cell.GetName() + " has no UiRect");
    return *r;
}

// Puts node on the idle stack, hidden.
inline void Park(std::vector<Handle<SceneNode>>& idle, SceneNode* node) {
    if (!node) return;
    idle.emplace_back(node);
    node->SetActive(false);
}

// The most recently parked node that still exists (destroyed ones are
// dropped on the way), or null.
inline SceneNode* PopLive(std::vector<Handle<SceneNode>>& idle) {
    SceneNode* node = nullptr;
    while (!node && !idle.empty()) {
        node = idle.back().Get();
        idle.pop_back();
    }
    return node;
}

// Places a taken node under the content, at scale 1, shown.
inline SceneNode* ShowUnder(SceneNode* node, SceneNode* content) {
    node->SetParent(content, true);
    node->SetLocalScale(Vector3::One());
    node->SetActive(true);
    return node;
}

}  // namespace gs::cell_nodes
