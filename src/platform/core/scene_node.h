#pragma once
// Scene hierarchy: SceneNode (name, active flag, layer, tag, parent and
// ordered children, transform, components), Component (lifecycle hooks,
// frame routines) and Scene.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/frame_routine.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace gs {

class Engine;
class Scene;
class SceneNode;
class Collider2D;  // platform/physics2d

// The record an animation event carries to the method it names.
struct AnimationEvent {
    std::string functionName;
    float time = 0.0f;
    float floatParameter = 0.0f;
    int intParameter = 0;
    std::string stringParameter;
    Handle<Object> objectReferenceParameter;
};

// Base of everything attached to a scene node. Hooks are called by the
// engine on the main thread; an exception thrown by a hook is logged and
// ends that hook only.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;
    const char* TypeName() const override { return "Component"; }

    SceneNode* node() const { return m_node; }

    // Disabled components get no updates; their routines keep running.
    bool enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Enabled and on a node that is active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Start a routine on this component. Its first step runs now. Fails (logs
    // an error, returns an empty handle) when the node is inactive.
    RoutineHandle StartRoutine(FrameRoutine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

    // Lifecycle hooks.
    virtual void Awake() {}          // creation hook (first activation)
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}          // before the first update
    // The base versions of the three per-frame hooks mark the hook as not
    // overridden, so the frame loop stops calling it for this component.
    virtual void Update() { DropHook(kHookUpdate); }
    virtual void LateUpdate() { DropHook(kHookLateUpdate); }
    virtual void FixedUpdate() { DropHook(kHookFixedUpdate); }
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focus*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnDestroy() {}

    // 2D physics: another collider started / keeps / stopped touching a
    // trigger collider of this node (or this node's collider touches
    // another node's trigger).
    virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
    virtual void OnTriggerStay2D(Collider2D* /*other*/) {}
    virtual void OnTriggerExit2D(Collider2D* /*other*/) {}
    // Pointer on this node's 2D collider: pressed, released (after a press
    // on it, wherever the pointer is), moved while pressed.
    virtual void OnMouseDown() {}
    virtual void OnMouseUp() {}
    virtual void OnMouseDrag() {}
    // A message by method name (animation events, SendMessage). Returns
    // true when this component has a method of that name.
    virtual bool OnMessage(const std::string& /*method*/, const AnimationEvent* /*event*/) { return false; }

    bool IsAwake() const { return m_awoken; }
    bool IsStarted() const { return m_started; }

protected:
    void DestroyNow() override;

private:
    friend class SceneNode;
    friend class Engine;
    static constexpr uint8_t kHookUpdate = 1, kHookLateUpdate = 2, kHookFixedUpdate = 4;
    void DropHook(uint8_t hookBit);
    // Tells the engine that something deciding whether the per-frame hooks
    // run has changed.
    void RunStateChanged();
    SceneNode* m_node = nullptr;
    uint8_t m_hooks = kHookUpdate | kHookLateUpdate | kHookFixedUpdate;
    int32_t m_slots[4] = {-1, -1, -1, -1};  // positions in the engine's component lists
    bool m_enabled = true;
    bool m_nodeActive = false;    // cached activeInHierarchy of m_node
    bool m_awoken = false;
    bool m_enableCalled = false;  // OnEnable ran and OnDisable has not
    bool m_started = false;
    bool m_startQueued = false;
    bool m_destroyed = false;     // OnDestroy ran / being torn down
};

class SceneNode final : public Object {
public:
    // A new node: a root of the active scene, or a child of `parent`.
    static SceneNode* Create(std::string name, SceneNode* parent = nullptr);
    ~SceneNode() override;
    const char* TypeName() const override { return "SceneNode"; }

    // Global lookup among active nodes of every loaded scene: a plain name
    // matches any node; a path "a/b/c" starts at a root named "a" ("/a/b"
    // the same). Returns nullptr when nothing matches.
    static SceneNode* Find(std::string_view nameOrPath);

    // Lookup below this node by a relative "/" path of child names.
    SceneNode* FindChild(std::string_view path) const;

    // Active flag and the derived active-in-hierarchy state.
    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    void SetActive(bool active);

    int layer() const { return m_layer; }
    void SetLayer(int layer) { m_layer = layer; }
    const std::string& tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return m_tag == tag; }

    // Hierarchy.
    SceneNode* parent() const { return m_parent; }
    // Re-parent (nullptr: root of this node's scene). With
    // `worldPositionStays` the world transform is kept. Refuses (returns
    // false) to make a node its own ancestor.
    bool SetParent(SceneNode* parent, bool worldPositionStays = true);
    size_t childCount() const { return m_children.size(); }
    SceneNode* GetChild(size_t index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    SceneNode* root();
    bool IsChildOf(const SceneNode* ancestor) const;
    Scene* scene() const;
    // Node path from the root, "a/b/c".
    std::string GetPath() const;

    // Transform.
    Vector3 localPosition() const { return m_localPosition; }
    void SetLocalPosition(Vector3 p) {
        m_localPosition = p;
        MarkTransformChanged();
    }
    Quaternion localRotation() const { return m_localRotation; }
    void SetLocalRotation(Quaternion q) {
        m_localRotation = q;
        MarkTransformChanged();
    }
    Vector3 localScale() const { return m_localScale; }
    void SetLocalScale(Vector3 s) {
        m_localScale = s;
        MarkTransformChanged();
    }
    Vector3 localEulerAngles() const { return m_localRotation.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) {
        m_localRotation = Quaternion::Euler(e.x, e.y, e.z);
        MarkTransformChanged();
    }
    Vector3 position() const;
    void SetPosition(Vector3 world);
    Quaternion rotation() const;
    void SetRotation(Quaternion world);
    Vector3 lossyScale() const;
    Vector3 TransformPoint(Vector3 local) const;
    // TransformPoint of n points, the world transform worked out once.
    void TransformPoints(const Vector3* local, Vector3* world, size_t n) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    // Change tracking for caches of world-space data (a renderer's bounds).
    // Every change of a node's world transform (its own local transform, an
    // ancestor's, a new parent) gives the node and its subtree a stamp from
    // a global, increasing count. TransformReadStamp() is the count a cache
    // records when it reads world transforms: a node whose
    // transformStamp() is not above the recorded count has not changed
    // since. Marking a subtree that is already marked since the last read
    // costs nothing, so moving a node many times a frame walks its subtree
    // once.
    uint64_t transformStamp() const { return m_transformStamp; }
    static uint64_t TransformReadStamp() {
        if (s_transformMarked) {
            s_transformMarked = false;
            ++s_transformEpoch;
        }
        return s_transformEpoch - 1;
    }
    // Bumped whenever existing nodes change their order in the hierarchy
    // (re-parenting, sibling order, a root moving to another scene); adding
    // or removing nodes leaves the order of the others as it was.
    static uint64_t HierarchyVersion() { return s_hierarchyVersion; }

    // Components.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }
    Component* AttachComponent(std::unique_ptr<Component> component);
    template <class T>
    T* GetComponent() const {
        for (auto& c : m_components)
            if (!c->m_destroyed)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : m_components)
            if (!c->m_destroyed)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Calls f(T*) for each component GetComponents<T>() would list, without
    // making the list.
    template <class T, class F>
    void ForEachComponent(F&& f) const {
        for (auto& c : m_components)
            if (!c->m_destroyed)
                if (auto* t = dynamic_cast<T*>(c.get())) f(t);
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        // Depth first, parents first, without recursion.
        std::vector<std::pair<const SceneNode*, size_t>> stack{{this, 0}};
        if (includeInactive || m_activeInHierarchy)
            if (T* t = GetComponent<T>()) return t;
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            if (next >= n->m_children.size()) {
                stack.pop_back();
                continue;
            }
            const SceneNode* c = n->m_children[next++].get();
            if (includeInactive || c->m_activeInHierarchy)
                if (T* t = c->GetComponent<T>()) return t;
            stack.emplace_back(c, 0);
        }
        return nullptr;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneNode* n = this; n; n = n->m_parent)
            if (T* t = n->GetComponent<T>()) return t;
        return nullptr;
    }
    // By engine type name (Component::TypeName()).
    Component* GetComponentByTypeName(std::string_view typeName) const;
    // Calls OnMessage(method, event) on every enabled component of this
    // node (exceptions are logged per component). Returns how many had it.
    int SendMessage(const std::string& method, const AnimationEvent* event = nullptr);
    size_t componentCount() const { return m_components.size(); }
    Component* GetComponentAt(size_t index) const { return m_components[index].get(); }

    // A deep copy of this node: children, components (through the installed
    // component cloner) and their fields, with references inside the copied
    // tree pointing into the copy. The copy is a child of `parent` (or a
    // root of the active scene), keeps the local transform and is activated
    // after the whole tree exists.
    SceneNode* Clone(SceneNode* parent = nullptr) const;

    // Visit this node and all descendants, depth first, parents first.
    void Walk(const std::function<void(SceneNode*)>& fn);

    // Building a tree without running hooks (scene and prefab loading,
    // Clone): a node created this way, and every node created below it,
    // gets no creation hooks until FinishConstruction() is called on it;
    // then every component's creation hook runs (tree order) before any of
    // them starts.
    static SceneNode* CreateUnderConstruction(std::string name, SceneNode* parent = nullptr);
    void FinishConstruction();
    bool IsUnderConstruction() const { return m_constructing; }

protected:
    void DestroyNow() override;

private:
    friend class Component;
    friend class Engine;
    friend class Scene;
    friend void DontDestroyOnLoad(SceneNode* node);
    explicit SceneNode(std::string name);

    // World position, rotation and scale, worked out from the root down.
    struct WorldTransform {
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
    };
    WorldTransform World() const;
    void UpdateActiveState(bool parentActive);
    // This node's part of UpdateActiveState; true when its state changed
    // and it still exists (its children then need the update too).
    bool ApplyActiveState(bool parentActive);
    void DestroyComponents();
    void ActivateComponents();
    void DeactivateComponents();
    void DestroyTree();
    std::unique_ptr<SceneNode> DetachFromOwner();
    std::vector<std::unique_ptr<SceneNode>>& OwnerList();
    void RemoveComponent(Component* c);

    void MarkTransformChanged() {
        if (m_transformStamp != s_transformEpoch) MarkSubtreeChanged();
    }
    void MarkSubtreeChanged();
    static inline uint64_t s_transformEpoch = 1;
    static inline bool s_transformMarked = true;
    static inline uint64_t s_hierarchyVersion = 0;

    SceneNode* m_parent = nullptr;
    Scene* m_scene = nullptr;
    uint64_t m_transformStamp = s_transformEpoch;
    std::vector<std::unique_ptr<SceneNode>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    bool m_constructing = false;
    bool m_destroying = false;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true;
    int m_layer = 0;
    std::string m_tag = "Untagged";
    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale = Vector3::One();
};

// A set of root nodes. The engine holds the active scene and the scene of
// nodes that survive scene changes.
class Scene {
public:
    explicit Scene(std::string name) : m_name(std::move(name)) {}
    ~Scene();
    const std::string& name() const { return m_name; }
    size_t rootCount() const { return m_roots.size(); }
    SceneNode* GetRoot(size_t i) const { return m_roots[i].get(); }
    std::vector<SceneNode*> GetRootNodes() const;
    // Adopt a detached root.
    void AddRoot(std::unique_ptr<SceneNode> node);

private:
    friend class SceneNode;
    friend class Engine;
    std::string m_name;
    std::vector<std::unique_ptr<SceneNode>> m_roots;
};

// Mark a node (its root) to survive scene changes.
void DontDestroyOnLoad(SceneNode* node);

// Cloning components. The cloner creates an empty component of the same
// type on a node of the copy (nullptr: the type cannot be copied). Once the
// whole tree exists, the copier fills every copy from its source; `map`
// gives the copy of an object of the source tree, or nullptr for objects
// outside it. Both are installed by the scene module's component registry.
using ComponentCloner = std::function<Component*(const Component& source, SceneNode& target)>;
using ComponentRemapper = std::function<void(const Component& source, Component& copy,
                                             const std::function<Object*(const Object*)>& map)>;
void SetComponentCloner(ComponentCloner cloner, ComponentRemapper remapper);

}  // namespace gs
