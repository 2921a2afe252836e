#include "platform/render/renderer.h"

#include "platform/core/engine.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"

namespace gs {

Renderer::~Renderer() {
    RendererLists::Get().Remove(this);
    if (Material* own = m_ownMaterial.Get()) Object::DestroyImmediate(own);
}

Material* Renderer::OwnMaterial() {
    Material* shared = material.Get();
    if (!shared) return nullptr;
    // The private copy is already in place, so repeated calls make no further copies.
    if (shared == m_ownMaterial.Get()) return shared;
    if (Material* old = m_ownMaterial.Get()) Object::DestroyImmediate(old);
    Material* copy = Material::CopyOf(*shared);
    copy->SetName(shared->GetName() + " (Instance)");
    m_ownMaterial = Handle<Material>(copy);
    material = m_ownMaterial;
    return copy;
}

void Renderer::OnEnable() { RendererLists::Get().Add(this); }
void Renderer::OnDisable() { RendererLists::Get().Remove(this); }

RendererLists& RendererLists::Get() {
    static RendererLists* lists = new RendererLists();  // never destroyed: renderers may outlive statics
    return *lists;
}

void RendererLists::Place(Renderer* r, int kind, int list) {
    auto& v = m_lists[kind][list];
    r->m_listKind = kind;
    r->m_listLayer = list;
    r->m_listSlot = v.size();
    v.push_back(r);
}

void RendererLists::Unplace(Renderer* r) {
    auto& v = m_lists[r->m_listKind][r->m_listLayer];
    Renderer* last = v.back();
    v[r->m_listSlot] = last;
    last->m_listSlot = r->m_listSlot;
    v.pop_back();
    r->m_listKind = -1;
    r->m_listLayer = -1;
}

void RendererLists::Add(Renderer* r) {
    if (r->m_listKind >= 0) return;
    int kind;
    if (dynamic_cast<SpriteRenderer*>(r))
        kind = kSprite;
    else if (dynamic_cast<MeshDrawer*>(r))
        kind = kMesh;
    else
        return;  // a kind the frame does not draw
    Place(r, kind, ListOf(r->node() ? r->node()->layer() : 0));
    ++m_count;
    // Its position from the last walk still holds unless that walk did not
    // see it or the hierarchy has been re-ordered since (checked in Refresh).
    if (r->m_orderWalk != m_walk || m_walk == 0) m_orderDirty = true;
}

void RendererLists::Remove(Renderer* r) {
    if (r->m_listKind < 0) return;
    Unplace(r);
    --m_count;
}

void RendererLists::Refresh() {
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int list = 0; list < kLists; ++list) {
            auto& v = m_lists[kind][list];
            for (size_t i = 0; i < v.size();) {
                Renderer* r = v[i];
                const int want = ListOf(r->node() ? r->node()->layer() : 0);
                if (want == list) {
                    ++i;
                    continue;
                }
                Unplace(r);  // the last one moves into slot i
                Place(r, kind, want);
            }
        }
    }
    if (m_orderDirty || m_orderedVersion != SceneNode::HierarchyVersion()) Order();
}

void RendererLists::Order() {
    m_orderDirty = false;
    m_orderedVersion = SceneNode::HierarchyVersion();
    const uint64_t walk = ++m_walk;
    Engine* e = Engine::Current();
    if (!e) return;
    // Depth first, parents first, every scene in the engine's order; every
    // renderer met (listed or not) gets its position, so one enabled again
    // later needs no walk of its own.
    // Meshes after sprites, as the frame has always drawn ties; a listed
    // renderer the walk does not meet (not in a scene) goes last.
    constexpr uint64_t kMeshes = uint64_t{1} << 48, kUnmet = uint64_t{1} << 50;
    uint64_t index = 0;
    std::vector<std::pair<SceneNode*, size_t>> stack;
    auto visit = [&](SceneNode* n) {
        for (size_t i = 0; i < n->componentCount(); ++i) {
            if (auto* r = dynamic_cast<Renderer*>(n->GetComponentAt(i))) {
                r->m_order = index++ + (dynamic_cast<MeshDrawer*>(r) ? kMeshes : 0);
                r->m_orderWalk = walk;
            }
        }
    };
    for (Scene* s : {e->activeScene(), e->persistentScene()}) {
        if (!s) continue;
        for (size_t root = 0; root < s->rootCount(); ++root) {
            SceneNode* top = s->GetRoot(root);
            visit(top);
            stack.assign(1, {top, 0});
            while (!stack.empty()) {
                auto& [n, next] = stack.back();
                if (next >= n->childCount()) {
                    stack.pop_back();
                    continue;
                }
                SceneNode* c = n->GetChild(next++);
                visit(c);
                if (c->childCount()) stack.emplace_back(c, 0);
            }
        }
    }
    for (int kind = 0; kind < kKinds; ++kind)
        for (auto& v : m_lists[kind])
            for (Renderer* r : v)
                if (r->m_orderWalk != walk) r->m_order = kUnmet + (kind == kMesh ? kMeshes : 0);
}

}  // namespace gs
