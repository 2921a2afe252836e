/*
 * Keeps the scene's tree of nodes and drives the life of the components on them. Each node is
 * owned by one list, its parent's children or its scene's roots, and moving or freeing a node goes
 * through that list. Changes of active state, enabling, attaching and removal end in guarded
 * component hooks, with flags on the component keeping the hooks paired and in order. Hooks may
 * change the tree, so loops that run them hold handles or read lists again by index. Trees under
 * construction run no hooks until FinishConstruction, which is how Clone can fill in a copy first.
 */
#include "platform/core/scene_node.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"

namespace gs {

namespace {

// Both functions are shared by the whole process and used by Clone. While g_cloner is empty, a
// clone gets its nodes but none of their components; while g_remapper is empty, that pass is left
// out.
ComponentCloner g_cloner;
ComponentRemapper g_remapper;

// For calls that cannot work without an engine: they throw std::logic_error naming the call. Other
// methods test Engine::Current() themselves and skip the engine's part, so that teardown can run
// without one.
Engine& RequireEngine(const char* what) {
    Engine* e = Engine::Current();
    if (!e) throw std::logic_error(std::string(what) + ": no engine is running");
    return *e;
}

}  // namespace

void SetComponentCloner(ComponentCloner cloner, ComponentRemapper remapper) {
    g_cloner = std::move(cloner);
    g_remapper = std::move(remapper);
}

// ---------------------------------------------------------------- Component

Component::~Component() {
    // A component is known by its node's name.
    if (m_node) ReleaseCell(&m_node->GetName());
    else ReleaseCell();
}

bool Component::isActiveAndEnabled() const {
    return m_enabled && m_node && m_node->activeInHierarchy() && !m_destroyed;
}

void Component::DropHook(uint8_t hookBit) {
    m_hooks &= static_cast<uint8_t>(~hookBit);
    if (Engine* e = Engine::Current()) e->DropHook(this, hookBit);
}

void Component::RunStateChanged() {
    if (Engine* e = Engine::Current()) e->UpdateRunState(this);
}

// The engine hears of the new state even when no hook can run. On a component that is not awake
// yet, or whose node is inactive, only the flag changes here, and ActivateComponents reads it
// later to decide on OnEnable.
void Component::SetEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    RunStateChanged();
    if (!m_node || m_destroyed || !m_awoken || !m_node->activeInHierarchy()) return;
    if (enabled) {
        if (!m_enableCalled) {
            // Set before the hook runs, so a nested SetEnabled or activation does not call
            // OnEnable a second time. OnDisable later runs only if this flag is set, which keeps
            // the two paired.
            m_enableCalled = true;
            GuardedHook(this, "OnEnable", [&] { OnEnable(); });
        }
        if (!m_started)
            if (Engine* e = Engine::Current()) e->QueueStart(this);
    } else if (m_enableCalled) {
        m_enableCalled = false;
        GuardedHook(this, "OnDisable", [&] { OnDisable(); });
    }
}

// Needs a running engine (it throws otherwise) and an active node. On an inactive node the error
// is logged, the routine is dropped and an empty handle comes back. The component's own enabled
// flag is not tested, so a disabled component on an active node can still start one.
RoutineHandle Component::StartRoutine(FrameRoutine routine) {
    Engine& e = RequireEngine("StartRoutine");
    if (m_destroyed || !m_node || !m_node->activeInHierarchy()) {
        Log::Error(std::string("Coroutine couldn't be started because the game object '") +
                   (m_node ? m_node->GetName() : std::string()) + "' is inactive!");
        return {};
    }
    return e.StartRoutine(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) { handle.Stop(); }

void Component::StopAllRoutines() {
    if (Engine* e = Engine::Current()) e->StopRoutinesOf(this);
}

// Frees the component at once, so the caller must not touch it afterwards. One on a node goes
// through RemoveComponent, which runs the closing hooks and takes it off the node's list; one
// without a node is simply deleted.
void Component::DestroyNow() {
    if (m_node) {
        m_node->RemoveComponent(this);  // deletes this
    } else {
        delete this;
    }
}

// ---------------------------------------------------------------- SceneNode

SceneNode::SceneNode(std::string name) {
    SetName(std::move(name));
    s_transformMarked = true;  // a new node counts as changed
}

void SceneNode::MarkSubtreeChanged() {
    // Without recursion. A node already marked since the last read has its
    // whole subtree marked, so it is not entered again.
    s_transformMarked = true;
    m_transformStamp = s_transformEpoch;
    std::vector<SceneNode*> stack;
    for (auto& c : m_children) stack.push_back(c.get());
    while (!stack.empty()) {
        SceneNode* n = stack.back();
        stack.pop_back();
        if (n->m_transformStamp == s_transformEpoch) continue;
        n->m_transformStamp = s_transformEpoch;
        for (auto& c : n->m_children) stack.push_back(c.get());
    }
}

SceneNode::~SceneNode() {
    ReleaseCell();
    // Children and components are normally gone already (DestroyTree); this
    // covers scene teardown of trees that never ran hooks. The subtree is
    // freed without recursion (a tree may be very deep): each node's
    // children are taken out before it is deleted.
    std::vector<std::unique_ptr<SceneNode>> pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        std::unique_ptr<SceneNode> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->m_children) pending.push_back(std::move(c));
        n->m_children.clear();
    }
    // Cleared here in the body, while the node's name can still be read: ~Component asks its node
    // for it.
    m_components.clear();
}

// The new node takes its scene, construction flag and active state from the parent, so a child
// made inside a tree under construction also holds its hooks back. Without a parent it becomes an
// active root of the active scene. The owner's list holds the node; the returned pointer does not
// own it.
SceneNode* SceneNode::Create(std::string name, SceneNode* parent) {
    Engine& e = RequireEngine("SceneNode.Create");
    std::unique_ptr<SceneNode> node(new SceneNode(std::move(name)));
    SceneNode* raw = node.get();
    if (parent) {
        raw->m_parent = parent;
        raw->m_scene = parent->m_scene;
        raw->m_constructing = parent->m_constructing;
        raw->m_activeInHierarchy = parent->m_activeInHierarchy;
        parent->m_children.push_back(std::move(node));
    } else {
        raw->m_scene = e.activeScene();
        raw->m_activeInHierarchy = true;
        e.activeScene()->m_roots.push_back(std::move(node));
    }
    return raw;
}

SceneNode* SceneNode::CreateUnderConstruction(std::string name, SceneNode* parent) {
    SceneNode* n = Create(std::move(name), parent);
    n->m_constructing = true;
    return n;
}

void SceneNode::FinishConstruction() {
    // The flag is cleared on the whole tree before the first hook runs, so hooks meet no node that
    // is still under construction. Handles are used because an Awake may destroy nodes later in
    // the list. Inactive nodes are passed over here; their components wake when ApplyActiveState
    // first activates them.
    std::vector<SceneNode*> order;
    Walk([&](SceneNode* n) {
        n->m_constructing = false;
        order.push_back(n);
    });
    // Creation hooks of the whole tree before anything else.
    std::vector<Handle<SceneNode>> handles(order.begin(), order.end());
    for (auto& h : handles) {
        SceneNode* n = h.Get();
        if (n && n->m_activeInHierarchy && !n->m_constructing) n->ActivateComponents();
    }
}

void SceneNode::Walk(const std::function<void(SceneNode*)>& fn) {
    // Depth first, parents first, without recursion.
    fn(this);
    std::vector<std::pair<SceneNode*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        // Both names refer into the stack, so they must not be used after emplace_back, which may
        // move its storage; next is advanced before that. For a root with children A (holding A1)
        // and B, the order is root, A, A1, B.
        auto& [n, next] = stack.back();
        if (next >= n->m_children.size()) {
            stack.pop_back();
            continue;
        }
        SceneNode* c = n->m_children[next++].get();
        fn(c);
        stack.emplace_back(c, 0);
    }
}

// The parts are views into path and live only as long as its text. Empty parts are kept: "a//b"
// gives "a", "", "b", and "a/" gives "a", "".
static std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Empty parts are skipped, so an empty path returns this node. Each step takes the first matching
// child and never goes back: with two children named "Arm" of which only the second has a "Hand",
// "Arm/Hand" returns null. Inactive nodes are found too, unlike in Find.
SceneNode* SceneNode::FindChild(std::string_view path) const {
    const SceneNode* cur = this;
    for (std::string_view part : SplitPath(path)) {
        if (part.empty()) continue;
        const SceneNode* next = nullptr;
        for (auto& c : cur->m_children) {
            if (!c->m_destroying && c->GetName() == part) {
                next = c.get();
                break;
            }
        }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<SceneNode*>(cur);
}

// A name with a slash is matched from the roots down, and a leading slash is dropped, so "/Player"
// finds only a root. Roots sharing the name are tried in turn until one leads to an active node. A
// name without a slash is looked for at any depth, the active scene before the persistent one.
SceneNode* SceneNode::Find(std::string_view nameOrPath) {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    Scene* scenes[] = {e->activeScene(), e->persistentScene()};
    if (nameOrPath.find('/') != std::string_view::npos) {
        std::string_view p = nameOrPath;
        while (!p.empty() && p.front() == '/') p.remove_prefix(1);
        size_t slash = p.find('/');
        std::string_view rootName = p.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
        for (Scene* s : scenes) {
            for (auto& r : s->m_roots) {
                if (r->m_destroying || r->GetName() != rootName) continue;
                SceneNode* n = rest.empty() ? r.get() : r->FindChild(rest);
                if (n && n->activeInHierarchy()) return n;
            }
        }
        return nullptr;
    }
    SceneNode* found = nullptr;
    for (Scene* s : scenes) {
        for (auto& r : s->m_roots) {
            r->Walk([&](SceneNode* n) {
                // Walk cannot be stopped early, so the test of found is what keeps the first
                // match.
                if (!found && !n->m_destroying && n->activeInHierarchy() && n->GetName() == nameOrPath) found = n;
            });
            if (found) return found;
        }
    }
    return nullptr;
}

void SceneNode::SetActive(bool active) {
    if (m_activeSelf == active) return;
    m_activeSelf = active;
    // Under an inactive parent only m_activeSelf changes: the combined state stays false, so no
    // hook runs until the parent is activated. A root counts as having an active parent.
    UpdateActiveState(m_parent ? m_parent->m_activeInHierarchy : true);
}

// Returns true only if the state changed and the node outlived its hooks, which is when the
// children need a visit. If the combined state is unchanged, nothing below can change either.
bool SceneNode::ApplyActiveState(bool parentActive) {
    bool now = parentActive && m_activeSelf;
    if (now == m_activeInHierarchy) return false;
    m_activeInHierarchy = now;
    // Every component gets the new state before the first hook runs, so a hook that looks at a
    // sibling does not see the old one.
    for (auto& c : m_components) {
        c->m_nodeActive = now;
        c->RunStateChanged();
    }
    Handle<SceneNode> self(this);
    if (!m_constructing && !m_destroying) {
        if (now)
            ActivateComponents();
        else
            DeactivateComponents();
    }
    return static_cast<bool>(self);
}

void SceneNode::UpdateActiveState(bool parentActive) {
    // The node, then (parents first) every descendant whose state changes;
    // without recursion. Hooks may change the tree meanwhile: nodes are held
    // by handle and children are read by index each time.
    if (!ApplyActiveState(parentActive)) return;
    std::vector<std::pair<Handle<SceneNode>, size_t>> stack;
    stack.emplace_back(Handle<SceneNode>(this), 0);
    while (!stack.empty()) {
        SceneNode* n = stack.back().first.Get();
        size_t& next = stack.back().second;
        if (!n || next >= n->m_children.size()) {
            stack.pop_back();
            continue;
        }
        SceneNode* c = n->m_children[next++].get();
        // A true result also means that c is still alive, so a handle may be made from it. The
        // reference next is stale after emplace_back.
        if (c->ApplyActiveState(n->m_activeInHierarchy)) stack.emplace_back(Handle<SceneNode>(c), 0);
    }
}

// Awake runs once, even for a disabled component; OnEnable and the queued start need it enabled.
// Each flag is set before its hook, so a nested call does not repeat it. The handle is read again
// after every hook, because a hook may remove the component or deactivate the node, and the size
// is tested each round so that components added meanwhile are reached.
void SceneNode::ActivateComponents() {
    Engine* e = Engine::Current();
    for (size_t i = 0; i < m_components.size(); ++i) {
        Handle<Component> h(m_components[i].get());
        Component* c = h.Get();
        if (!c || c->m_destroyed) continue;
        if (!c->m_awoken) {
            c->m_awoken = true;
            GuardedHook(c, "Awake", [&] { c->Awake(); });
        }
        c = h.Get();
        if (!c || c->m_destroyed || !m_activeInHierarchy) continue;
        if (c->m_enabled && !c->m_enableCalled) {
            c->m_enableCalled = true;
            GuardedHook(c, "OnEnable", [&] { c->OnEnable(); });
        }
        c = h.Get();
        if (c && !c->m_started && c->m_enabled && e) e->QueueStart(c);
    }
}

void SceneNode::DeactivateComponents() {
    Engine* e = Engine::Current();
    for (size_t i = 0; i < m_components.size(); ++i) {
        Handle<Component> h(m_components[i].get());
        Component* c = h.Get();
        if (!c || c->m_destroyed) continue;
        if (c->m_enableCalled) {
            c->m_enableCalled = false;
            GuardedHook(c, "OnDisable", [&] { c->OnDisable(); });
        }
        // Routines are stopped for disabled components as well, since StartRoutine lets them run
        // on an active node.
        if (e && h.Get()) e->StopRoutinesOf(h.Get());
    }
}

// Takes ownership and registers the component before any hook runs. On a node that is inactive or
// under construction the hooks wait for ActivateComponents. It throws if no engine is running or
// the node is being destroyed.
Component* SceneNode::AttachComponent(std::unique_ptr<Component> component) {
    Engine& e = RequireEngine("AddComponent");
    if (m_destroying) throw std::logic_error("AddComponent: the node is being destroyed");
    Component* c = component.get();
    c->m_node = this;
    c->m_nodeActive = m_activeInHierarchy;
    m_components.push_back(std::move(component));
    e.RegisterComponent(c);
    if (!m_constructing && m_activeInHierarchy) {
        Handle<Component> h(c);
        c->m_awoken = true;
        GuardedHook(c, "Awake", [&] { c->Awake(); });
        // The handle is tested first: Awake may have removed the component, and c must not be read
        // then.
        if (h && m_activeInHierarchy && c->m_enabled && !c->m_enableCalled) {
            c->m_enableCalled = true;
            GuardedHook(c, "OnEnable", [&] { c->OnEnable(); });
        }
        if (h && !c->m_started && c->m_enabled) e.QueueStart(c);
    }
    return c;
}

// Runs the closing hooks, then frees the component. Marking it destroyed first makes a nested call
// from a hook return at once. OnDisable runs only if OnEnable was called, and OnDestroy only if
// Awake was, so a component that never woke goes without hooks.
void SceneNode::RemoveComponent(Component* c) {
    if (c->m_destroyed) return;
    c->m_destroyed = true;
    c->RunStateChanged();
    if (c->m_enableCalled) {
        c->m_enableCalled = false;
        GuardedHook(c, "OnDisable", [&] { c->OnDisable(); });
    }
    if (c->m_awoken) GuardedHook(c, "OnDestroy", [&] { c->OnDestroy(); });
    if (Engine* e = Engine::Current()) {
        e->StopRoutinesOf(c);
        e->UnregisterComponent(c);
    }
    // The position is looked up only now, because the hooks above may have changed the list.
    // Ownership is moved out before the erase, so the destructor runs when the list is whole
    // again.
    for (auto it = m_components.begin(); it != m_components.end(); ++it) {
        if (it->get() == c) {
            std::unique_ptr<Component> owned = std::move(*it);
            m_components.erase(it);
            owned.reset();
            return;
        }
    }
}

Component* SceneNode::GetComponentByTypeName(std::string_view typeName) const {
    for (auto& c : m_components)
        if (!c->m_destroyed && typeName == c->TypeName()) return c.get();
    return nullptr;
}

int SceneNode::SendMessage(const std::string& method, const AnimationEvent* event) {
    int handled = 0;
    // Components attached by a handler do not get this message, as the targets are fixed
    // beforehand. Whether a target is enabled is tested just before its turn, so an earlier
    // handler can still switch off a later one.
    std::vector<Handle<Component>> targets;
    for (auto& c : m_components)
        if (!c->m_destroyed) targets.emplace_back(c.get());
    for (auto& h : targets) {
        Component* c = h.Get();
        if (!c || !c->isActiveAndEnabled()) continue;
        GuardedHook(c, method.c_str(), [&] {
            if (c->OnMessage(method, event)) ++handled;
        });
    }
    return handled;
}

// The list that owns this node, chosen by m_parent and m_scene. Those fields must therefore still
// describe the old place when the node is detached.
std::vector<std::unique_ptr<SceneNode>>& SceneNode::OwnerList() {
    if (m_parent) return m_parent->m_children;
    return m_scene->m_roots;
}

// The caller now owns the node and must put it in another list or let it be freed. m_parent and
// m_scene keep their old values until the caller changes them.
std::unique_ptr<SceneNode> SceneNode::DetachFromOwner() {
    auto& list = OwnerList();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            std::unique_ptr<SceneNode> self = std::move(*it);
            list.erase(it);
            return self;
        }
    }
    throw std::logic_error("SceneNode: node missing from its owner");
}

// Runs the closing hooks but leaves the nodes linked; DestroyNow frees them afterwards. For a node
// with children A and B, the components of B go first, then those of A, then the node's own.
void SceneNode::DestroyTree() {
    if (m_destroying) return;
    // Children (last first) before their parent's components, as a
    // recursive walk would do it, without recursion. Only nodes already
    // marked as being destroyed are on the stack, and such nodes cannot be
    // freed by the hooks that run meanwhile.
    m_destroying = true;
    std::vector<std::pair<SceneNode*, size_t>> stack{{this, m_children.size()}};
    while (!stack.empty()) {
        auto& [n, left] = stack.back();
        if (left > 0) {
            size_t i = --left;
            // Hooks may have shortened the list since the count was taken, so the index is checked
            // again.
            if (i < n->m_children.size()) {
                SceneNode* c = n->m_children[i].get();
                if (!c->m_destroying) {
                    c->m_destroying = true;
                    stack.emplace_back(c, c->m_children.size());
                }
            }
            continue;
        }
        // Copied out first, because n refers to the stack entry that pop_back removes.
        SceneNode* done = n;
        stack.pop_back();
        done->DestroyComponents();
    }
}

void SceneNode::DestroyComponents() {
    while (!m_components.empty()) {
        Component* c = m_components.back().get();
        if (c->m_destroyed) {
            m_components.pop_back();
            continue;
        }
        RemoveComponent(c);
    }
    ReleaseCell();
}

void SceneNode::DestroyNow() {
    if (m_destroying) return;
    DestroyTree();
    std::unique_ptr<SceneNode> self = DetachFromOwner();
    self.reset();
}

// Returns false, changing nothing, if the move would put a node beneath itself or if either node
// is being destroyed. A null parent makes the node a root of its present scene. Having that parent
// already counts as success.
bool SceneNode::SetParent(SceneNode* parent, bool worldPositionStays) {
    if (parent == m_parent) return true;
    if (parent && (parent == this || parent->IsChildOf(this))) return false;
    if (m_destroying || (parent && parent->m_destroying)) return false;
    // Read before the node is detached, since world values are worked out through the present
    // chain of parents.
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();
    std::unique_ptr<SceneNode> self = DetachFromOwner();
    Scene* scene = m_scene;
    if (parent) {
        m_parent = parent;
        scene = parent->m_scene;
        parent->m_children.push_back(std::move(self));
    } else {
        m_parent = nullptr;
        m_scene->m_roots.push_back(std::move(self));
    }
    Walk([scene](SceneNode* n) { n->m_scene = scene; });
    ++s_hierarchyVersion;
    MarkTransformChanged();
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        Vector3 ps = m_parent ? m_parent->lossyScale() : Vector3::One();
        auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
        // World scale is the product along the chain, so each axis is divided by the parent's: a
        // world scale of 2 under a parent scale of 4 gives a local 0.5. An axis where the parent's
        // scale is 0 gets 0 instead of a division by zero.
        SetLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
    }
    // Comes last because it may run hooks, which then see the node in its final place.
    UpdateActiveState(m_parent ? m_parent->m_activeInHierarchy : true);
    return true;
}

SceneNode* SceneNode::GetChild(size_t index) const {
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

int SceneNode::GetSiblingIndex() const {
    const auto& list = const_cast<SceneNode*>(this)->OwnerList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

// The index is the final position and is clamped to the list. Moving A to 2 in [A, B, C, D] first
// leaves [B, C, D], then gives [B, C, A, D]. The hierarchy version goes up only if the order
// really changes.
void SceneNode::SetSiblingIndex(int index) {
    auto& list = OwnerList();
    int cur = GetSiblingIndex();
    if (cur < 0) return;
    int last = static_cast<int>(list.size()) - 1;
    index = std::clamp(index, 0, last);
    if (index == cur) return;
    std::unique_ptr<SceneNode> self = std::move(list[cur]);
    list.erase(list.begin() + cur);
    list.insert(list.begin() + index, std::move(self));
    ++s_hierarchyVersion;
}

void SceneNode::SetAsLastSibling() { SetSiblingIndex(static_cast<int>(OwnerList().size()) - 1); }

SceneNode* SceneNode::root() {
    SceneNode* n = this;
    while (n->m_parent) n = n->m_parent;
    return n;
}

// A node counts as a child of itself; a null ancestor gives false.
bool SceneNode::IsChildOf(const SceneNode* ancestor) const {
    for (const SceneNode* n = this; n; n = n->m_parent)
        if (n == ancestor) return true;
    return false;
}

Scene* SceneNode::scene() const { return m_scene; }

std::string SceneNode::GetPath() const {
    std::string path = GetName();
    for (const SceneNode* n = m_parent; n; n = n->m_parent) path = n->GetName() + "/" + path;
    return path;
}

SceneNode::WorldTransform SceneNode::World() const {
    // From the root down, in one pass over the ancestors (no recursion, one
    // step per level): position = parent position + parent rotation applied
    // to the parent scale times the local position; rotations and scales
    // compose the same way.
    std::vector<const SceneNode*> chain;
    for (const SceneNode* n = this; n; n = n->m_parent) chain.push_back(n);
    WorldTransform w{chain.back()->m_localPosition, chain.back()->m_localRotation, chain.back()->m_localScale};
    // The last entry of chain is the root, already in w, so the loop starts one before it and does
    // nothing for a root alone.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        const SceneNode* n = chain[i];
        // Position comes first, as it needs the parent's rotation and scale before the next two
        // lines replace them. With an unrotated parent at x = 10 and scale 2, a local x of 1 gives
        // 10 + 2 * 1 = 12.
        w.position = w.position + w.rotation.Rotate(w.scale.Scaled(n->m_localPosition));
        w.rotation = w.rotation * n->m_localRotation;
        w.scale = w.scale.Scaled(n->m_localScale);
    }
    return w;
}

Quaternion SceneNode::rotation() const { return m_parent ? World().rotation : m_localRotation; }

void SceneNode::SetRotation(Quaternion world) {
    m_localRotation = m_parent ? m_parent->World().rotation.Inverse() * world : world;
    MarkTransformChanged();
}

Vector3 SceneNode::lossyScale() const { return m_parent ? World().scale : m_localScale; }

Vector3 SceneNode::TransformPoint(Vector3 local) const {
    WorldTransform w = World();
    return w.position + w.rotation.Rotate(w.scale.Scaled(local));
}

// The ancestors are walked once for all n points. Each point is read before its result is written,
// so both pointers may name the same array.
void SceneNode::TransformPoints(const Vector3* local, Vector3* world, size_t n) const {
    const WorldTransform w = World();
    for (size_t i = 0; i < n; ++i) world[i] = w.position + w.rotation.Rotate(w.scale.Scaled(local[i]));
}

// Undoes World in reverse order: offset, rotation, then scale. For an unrotated node at x = 10
// with scale 2, a world x of 14 gives (14 - 10) / 2 = 2. An axis with scale 0 cannot be undone and
// gives 0.
Vector3 SceneNode::InverseTransformPoint(Vector3 world) const {
    WorldTransform w = World();
    Vector3 d = w.rotation.Inverse().Rotate(world - w.position);
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {div(d.x, w.scale.x), div(d.y, w.scale.y), div(d.z, w.scale.z)};
}

Vector3 SceneNode::position() const { return m_parent ? World().position : m_localPosition; }

void SceneNode::SetPosition(Vector3 world) {
    m_localPosition = m_parent ? m_parent->InverseTransformPoint(world) : world;
    MarkTransformChanged();
}

namespace {
using CopyPairs = std::vector<std::pair<const Component*, Component*>>;
// One node of a copy: the node, its settings and its components.
SceneNode* CloneNode(const SceneNode& src, SceneNode* parent, bool top, std::map<const Object*, Object*>& map,
                     CopyPairs& copies) {
    // Only the top needs marking: nodes created beneath it take the construction flag from their
    // parent. So SetActive below changes state without running hooks.
    SceneNode* n = top ? SceneNode::CreateUnderConstruction(src.GetName(), parent)
                       : SceneNode::Create(src.GetName(), parent);
    map[&src] = n;
    n->SetLayer(src.layer());
    n->SetTag(src.tag());
    n->SetLocalPosition(src.localPosition());
    n->SetLocalRotation(src.localRotation());
    n->SetLocalScale(src.localScale());
    n->SetActive(src.activeSelf());
    for (size_t i = 0; i < src.componentCount(); ++i) {
        const Component* c = src.GetComponentAt(i);
        if (c->IsDestroyPending()) continue;
        Component* copy = g_cloner ? g_cloner(*c, *n) : nullptr;
        if (!copy) {
            Log::Warning(std::string("Clone: component ") + c->TypeName() + " on '" + src.GetName() +
                         "' cannot be copied and was skipped");
            continue;
        }
        // The copy is not awake yet, as its node is under construction, so this sets the flag
        // without calling OnEnable or OnDisable.
        copy->SetEnabled(c->enabled());
        map[c] = copy;
        copies.emplace_back(c, copy);
    }
    return n;
}

// The whole tree, parents first, without recursion.
SceneNode* CloneTree(const SceneNode& src, SceneNode* parent, std::map<const Object*, Object*>& map,
                     CopyPairs& copies) {
    SceneNode* top = CloneNode(src, parent, true, map, copies);
    struct Step {
        const SceneNode* src;
        SceneNode* copy;
        size_t next;
    };
    std::vector<Step> stack{{&src, top, 0}};
    while (!stack.empty()) {
        Step& s = stack.back();
        if (s.next >= s.src->childCount()) {
            stack.pop_back();
            continue;
        }
        const SceneNode* child = s.src->GetChild(s.next++);
        SceneNode* copy = CloneNode(*child, s.copy, false, map, copies);
        // Must stay the last use of this step, since push_back may move the entry that s refers
        // to.
        stack.push_back({child, copy, 0});
    }
    return top;
}
}  // namespace

SceneNode* SceneNode::Clone(SceneNode* parent) const {
    std::map<const Object*, Object*> map;
    CopyPairs copies;
    SceneNode* copy = CloneTree(*this, parent, map, copies);
    // Runs once the whole tree is copied, so a reference to a node or component copied late is
    // found too; anything outside the tree looks up as null. It comes before FinishConstruction so
    // that Awake already sees the remapped references.
    if (g_remapper) {
        auto lookup = [&map](const Object* o) -> Object* {
            auto it = map.find(o);
            return it == map.end() ? nullptr : it->second;
        };
        for (auto& [src, dst] : copies) g_remapper(*src, *dst, lookup);
    }
    copy->FinishConstruction();
    return copy;
}

// -------------------------------------------------------------------- Scene

Scene::~Scene() {
    // Trees still here at teardown are destroyed with their hooks.
    while (!m_roots.empty()) {
        // Taken from the end and read afresh each round, because DestroyNow removes the root from
        // m_roots and its hooks may change the list.
        SceneNode* r = m_roots.back().get();
        r->DestroyNow();
    }
}

std::vector<SceneNode*> Scene::GetRootNodes() const {
    std::vector<SceneNode*> out;
    for (auto& r : m_roots) out.push_back(r.get());
    return out;
}

// The node must already be out of its former owner's list. The scene pointer is rewritten through
// the whole subtree, since each node keeps its own.
void Scene::AddRoot(std::unique_ptr<SceneNode> node) {
    node->m_parent = nullptr;
    SceneNode* raw = node.get();
    m_roots.push_back(std::move(node));
    raw->Walk([this](SceneNode* n) { n->m_scene = this; });
    ++SceneNode::s_hierarchyVersion;
    raw->MarkTransformChanged();
}

void DontDestroyOnLoad(SceneNode* node) {
    Engine* e = Engine::Current();
    if (!node || !e) return;
    // The whole tree moves, not just the given node, because only roots belong to a scene
    // directly. A tree that is already persistent is left where it is.
    SceneNode* r = node->root();
    if (r->scene() == e->persistentScene()) return;
    e->persistentScene()->AddRoot(r->DetachFromOwner());
}

}  // namespace gs
