#pragma once
// An event with handlers added and removed by code (value-changed, click).
// Handlers run in the order they were added; one added or removed while the
// event runs takes effect from the next invocation. A handler may carry a
// key (for example the identity of a Lua function) so it can be removed by
// that key.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/log.h"

namespace gs {

template <class... Args>
class UiEvent {
public:
    using Handler = std::function<void(Args...)>;

    // Returns an id for RemoveListener.
    uint64_t AddListener(Handler h, const void* key = nullptr) {
        m_handlers.push_back({m_nextId, key, std::move(h)});
        return m_nextId++;
    }
    void RemoveListener(uint64_t id) { Erase([id](const Entry& e) { return e.id == id; }); }
    // Removes every handler added with `key`.
    void RemoveListenerByKey(const void* key) { Erase([key](const Entry& e) { return e.key == key; }); }
    void RemoveAllListeners() { m_handlers.clear(); }
    size_t listenerCount() const { return m_handlers.size(); }

    // Calls every handler; an exception thrown by one is logged and the
    // others still run.
    void Invoke(Args... args) const {
        std::vector<Entry> snapshot = m_handlers;
        for (const Entry& e : snapshot) {
            try {
                e.fn(args...);
            } catch (const std::exception& ex) {
                Log::Exception(std::string("UI event handler: ") + ex.what());
            }
        }
    }

private:
    struct Entry {
        uint64_t id;
        const void* key;
        Handler fn;
    };
    template <class P>
    void Erase(P pred) {
        std::erase_if(m_handlers, pred);
    }
    std::vector<Entry> m_handlers;
    uint64_t m_nextId = 1;
};

}  // namespace gs
