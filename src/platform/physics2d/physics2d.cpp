/*
 * Runs the 2D contact search and the point queries over one list of colliders. Each fixed step
 * collects the pairs that touch now and compares them with the contact table left by earlier steps
 * to tell enters, stays and exits apart. Handlers run in the middle of this and may end contacts
 * or destroy colliders, so pairs and contacts hold handles, and each contact has a serial that is
 * checked again before a notification. The queries read the same list and leave the contact table
 * alone.
 */
#include "platform/physics2d/physics2d.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/physics2d/physics_world.h"

namespace gs {

namespace physics2d_detail {

namespace {
World* g_world = nullptr;

float DistanceSq(Vector2 a, Vector2 b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

World::World(Engine* engine) : m_engine(engine) {}

// A world counts only while its engine is the current one. With `create`, a world of another
// engine is replaced in the global, but its own shutdown hook still frees it.
World* World::Get(bool create) {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    if (g_world && g_world->m_engine == e) return g_world;
    if (!create) return nullptr;
    // One world per engine: it steps with the engine's fixed steps and is
    // freed by the engine's shutdown hook (the engine's own hooks go with it).
    World* w = new World(e);
    g_world = w;
    e->AddFixedStepHook([w] { w->Step(); });
    Engine::AddShutdownHook([w] {
        if (g_world == w) g_world = nullptr;
        delete w;
    });
    return w;
}

void World::Add(Collider2D* c) { m_colliders.push_back(c); }

// Keeps the order of the remaining colliders, which the pair order in Step relies on. The collider
// can be either half of a key, so the whole contact table is searched.
void World::Remove(Collider2D* c) {
    m_colliders.erase(std::remove(m_colliders.begin(), m_colliders.end(), c), m_colliders.end());
    uint64_t order = c->creationOrder();
    for (auto it = m_contacts.begin(); it != m_contacts.end();) {
        if (it->first.first == order || it->first.second == order)
            it = m_contacts.erase(it);
        else
            ++it;
    }
}

// A pair that ended and touched again has the same key but a new serial, so an old notification
// loop does not run on into the newer contact.
bool World::Alive(const Key& key, uint64_t serial) const {
    auto it = m_contacts.find(key);
    return it != m_contacts.end() && it->second.serial == serial;
}

void World::Notify(Kind kind, const Handle<Collider2D>& self, const Handle<Collider2D>& other, const Key& key,
                   uint64_t serial) {
    Collider2D* s = self.Get();
    if (!s || !s->node()) return;
    // Handlers may destroy components, so handles are collected up front: a destroyed one comes
    // back null and is skipped.
    std::vector<Handle<Component>> targets;
    for (Component* c : s->node()->GetComponents<Component>()) targets.emplace_back(c);
    for (const Handle<Component>& h : targets) {
        // Exits skip this test because the callers erase the contact before they notify.
        if (kind != Kind::Exit && !Alive(key, serial)) return;
        Component* c = h.Get();
        Collider2D* o = other.Get();
        if (!o) return;
        if (!c) continue;
        switch (kind) {
            case Kind::Enter: GuardedHook(c, "OnTriggerEnter2D", [&] { c->OnTriggerEnter2D(o); }); break;
            case Kind::Stay: GuardedHook(c, "OnTriggerStay2D", [&] { c->OnTriggerStay2D(o); }); break;
            case Kind::Exit: GuardedHook(c, "OnTriggerExit2D", [&] { c->OnTriggerExit2D(o); }); break;
        }
    }
}

void World::EndContacts(Collider2D* c, bool destroyed) {
    uint64_t order = c->creationOrder();
    // Keys are copied first, since handlers may change the table while the exits are sent.
    std::vector<Key> keys;
    for (auto& [key, contact] : m_contacts)
        if (key.first == order || key.second == order) keys.push_back(key);
    for (const Key& key : keys) {
        auto it = m_contacts.find(key);
        if (it == m_contacts.end()) continue;  // ended by a handler meanwhile
        Contact contact = it->second;
        // Erased before the handlers run, so a nested call for the same pair finds nothing and
        // sends no second exit.
        m_contacts.erase(it);
        bool cIsFirst = key.first == order;
        // With key (3, 7) and collider 7 destroyed, only this first call runs, aimed at the node
        // of collider 3.
        if (!destroyed || !cIsFirst) Notify(Kind::Exit, contact.first, contact.second, key, contact.serial);
        if (!destroyed || cIsFirst) Notify(Kind::Exit, contact.second, contact.first, key, contact.serial);
    }
}

void World::Step() {
    struct Entry {
        Collider2D* collider;
        SceneNode* node;
        Shape2D shape;
        float bound;
    };
    std::vector<Entry> live;
    live.reserve(m_colliders.size());
    for (Collider2D* c : m_colliders) {
        if (!c->IsSimulated() || !c->isActiveAndEnabled()) continue;
        Shape2D s = c->WorldShape();
        live.push_back({c, c->node(), s, s.BoundingRadius()});
    }

    // Touching pairs, in pair order (live is in creation order).
    struct Pair {
        Key key;
        Handle<Collider2D> first, second;
    };
    std::vector<Pair> touching;
    for (size_t i = 0; i < live.size(); ++i) {
        const Entry& a = live[i];
        // Starting at i + 1 takes each pair once, earlier collider first, so `touching` comes out
        // sorted by key. The merge with the contact table below depends on that.
        for (size_t j = i + 1; j < live.size(); ++j) {
            const Entry& b = live[j];
            if (a.node == b.node) continue;
            if (!a.collider->isTrigger && !b.collider->isTrigger) continue;
            // Cheap rejection by bounding circles on squared distances: bounds 1 and 2 reject
            // centres whose squared distance is above 9.
            float r = a.bound + b.bound;
            if (DistanceSq(a.shape.center, b.shape.center) > r * r) continue;
            if (!ShapesOverlap(a.shape, b.shape)) continue;
            touching.push_back({{a.collider->creationOrder(), b.collider->creationOrder()}, a.collider, b.collider});
        }
    }

    // Exits: contacts that no longer touch.
    std::vector<Key> ended;
    {
        // Merges two sorted lists, so `t` only moves forward. With contacts (1,2), (1,4) and
        // touching (1,2), (2,3), the key (1,4) stops `t` at (2,3), does not match and has ended.
        size_t t = 0;
        for (auto& [key, contact] : m_contacts) {
            while (t < touching.size() && touching[t].key < key) ++t;
            if (t < touching.size() && touching[t].key == key) continue;
            ended.push_back(key);
        }
    }
    for (const Key& key : ended) {
        auto it = m_contacts.find(key);
        if (it == m_contacts.end()) continue;
        Contact contact = it->second;
        m_contacts.erase(it);
        Notify(Kind::Exit, contact.first, contact.second, key, contact.serial);
        Notify(Kind::Exit, contact.second, contact.first, key, contact.serial);
    }

    // Enters and stays.
    for (const Pair& p : touching) {
        Collider2D* a = p.first.Get();
        Collider2D* b = p.second.Get();
        // A handler may have disabled or destroyed one of them meanwhile.
        if (!a || !b || !a->IsSimulated() || !b->IsSimulated()) continue;
        auto it = m_contacts.find(p.key);
        Kind kind = Kind::Stay;
        uint64_t serial;
        if (it == m_contacts.end()) {
            kind = Kind::Enter;
            serial = m_nextSerial++;
            // Stored before the notification, because Notify sends an enter only while its key and
            // serial are in the table.
            m_contacts[p.key] = Contact{p.first, p.second, serial};
        } else {
            serial = it->second.serial;
        }
        Notify(kind, p.first, p.second, p.key, serial);
        // If the first side's handlers ended the contact, the serial check makes this call send
        // nothing.
        Notify(kind, p.second, p.first, p.key, serial);
    }
}

}  // namespace physics2d_detail

using physics2d_detail::World;

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point) {
    std::vector<Collider2D*> hits;
    World* w = World::Get(false);
    if (!w) return hits;
    for (Collider2D* c : w->colliders())
        if (c->IsSimulated() && c->OverlapPoint(point)) hits.push_back(c);
    // Topmost first: lowest node z, then the latest created.
    std::vector<std::pair<float, Collider2D*>> keyed;
    keyed.reserve(hits.size());
    for (Collider2D* c : hits) keyed.emplace_back(c->node()->position().z, c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->creationOrder() > b.second->creationOrder();
    });
    for (size_t i = 0; i < keyed.size(); ++i) hits[i] = keyed[i].second;
    return hits;
}

// One pass instead of a sort, with the same pick as OverlapPointAll: z values 5, 2, 2 in creation
// order give the third collider.
Collider2D* Physics2D::OverlapPoint(Vector2 point) {
    World* w = World::Get(false);
    if (!w) return nullptr;
    Collider2D* best = nullptr;
    float bestZ = 0;
    for (Collider2D* c : w->colliders()) {
        if (!c->IsSimulated() || !c->OverlapPoint(point)) continue;
        float z = c->node()->position().z;
        // Later colliders win ties: the list is in creation order.
        if (!best || z <= bestZ) {
            best = c;
            bestZ = z;
        }
    }
    return best;
}

size_t Physics2D::ContactCount() {
    World* w = World::Get(false);
    return w ? w->contactCount() : 0;
}

}  // namespace gs
