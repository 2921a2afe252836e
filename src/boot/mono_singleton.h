#pragma once
// Base of singleton components. `instance()` returns the one instance of T:
// the stored one, else the first active T found in the loaded scenes, else
// a new node "Singleton of <full type name>" carrying a new T, whose Init()
// then runs once. A destroyed instance counts as absent. The stored
// instance is cleared when the application quits.
#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_node.h"

namespace gs {

template <class T>
class MonoSingleton : public Component {
public:
    static T* instance() {
        if (T* existing = m_Instance.Get()) return existing;
        Engine* engine = Engine::Current();
        if (!engine) return nullptr;
        if (T* found = engine->FindObjectOfType<T>()) {
            m_Instance = Handle<T>(found);
            return found;
        }
        SceneNode* node = SceneNode::Create("Singleton of " + std::string(T::FullTypeName()));
        T* created = node->AddComponent<T>();
        m_Instance = Handle<T>(created);
        created->Init();
        return created;
    }

    // The stored instance without finding or creating one (null if absent).
    static T* storedInstance() { return m_Instance.Get(); }

    void Create() {}
    virtual void Init() {}

    void Awake() override {
        if (!m_Instance) m_Instance = Handle<T>(static_cast<T*>(this));
    }
    void OnApplicationQuit() override { m_Instance.Reset(); }

protected:
    static inline Handle<T> m_Instance;
};

}  // namespace gs
