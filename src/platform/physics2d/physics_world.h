#pragma once
// Internal: the per-engine collider list and contact table.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics2d/collider2d.h"

namespace gs::physics2d_detail {

class World {
public:
    // The world of the running engine; created (and its hooks installed)
    // when `create` is set. Null without an engine.
    static World* Get(bool create);

    void Add(Collider2D* c);
    void Remove(Collider2D* c);  // drops contacts silently (destructor)
    // Ends every contact of `c` with exits (only to the other side when
    // `destroyed`).
    void EndContacts(Collider2D* c, bool destroyed);
    void Step();

    const std::vector<Collider2D*>& colliders() const { return m_colliders; }
    size_t contactCount() const { return m_contacts.size(); }

private:
    explicit World(Engine* engine);
    using Key = std::pair<uint64_t, uint64_t>;  // creation orders, earlier first
    struct Contact {
        Handle<Collider2D> first, second;
        uint64_t serial = 0;
    };
    enum class Kind { Enter, Stay, Exit };
    // Sends one notification to every component of self's node with `other`
    // as argument; for enters and stays it stops once the contact is gone.
    void Notify(Kind kind, const Handle<Collider2D>& self, const Handle<Collider2D>& other, const Key& key,
                uint64_t serial);
    bool Alive(const Key& key, uint64_t serial) const;

    Engine* m_engine;
    std::vector<Collider2D*> m_colliders;  // creation order
    std::map<Key, Contact> m_contacts;
    uint64_t m_nextSerial = 1;
};

}  // namespace gs::physics2d_detail
