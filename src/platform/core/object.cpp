/*
 * Gives each object an id and a shared cell, through which handles find it. Destruction clears the
 * cell's pointer; the cell itself lives on while a handle holds it.
 */
#include "platform/core/object.h"

#include <atomic>

#include "platform/core/engine.h"

namespace gs {

namespace {
std::atomic<uint64_t> g_nextId{1};

long long CurrentFrame() {
    Engine* e = Engine::Current();
    return e ? e->frameCount() : -1;
}
}

Object::Object() : m_id(g_nextId.fetch_add(1)), m_cell(std::make_shared<detail::ObjectCell>()) {
    m_cell->object = this;
}

Object::~Object() { ReleaseCell(); }

void Object::ReleaseCell(const std::string* name) {
    // A derived destructor may have released the cell already; the call from ~Object then does
    // nothing and keeps the first record.
    if (!m_cell || !m_cell->object) return;
    // Only when someone still holds a handle: nobody else could read it.
    if (m_cell.use_count() > 1 && !m_cell->destroyed) {
        auto record = std::make_unique<DestroyRecord>();
        record->name = name ? *name : m_name;
        const DestroyCause* cause = DestroyCause::Current();
        // A cause's own frame wins over the current one; without an engine the result is -1.
        record->frame = cause && cause->frame() >= 0 ? cause->frame() : CurrentFrame();
        if (cause) record->how = cause->how();
        m_cell->destroyed = std::move(record);
    }
    m_cell->object = nullptr;
}

namespace {
thread_local const DestroyCause* t_cause = nullptr;
}

// Causes form a stack through m_outer, so they must be destroyed in reverse order of creation.
DestroyCause::DestroyCause(std::string how, long long frame)
    : m_how(std::move(how)), m_frame(frame >= 0 ? frame : CurrentFrame()), m_outer(t_cause) {
    t_cause = this;
}

DestroyCause::~DestroyCause() { t_cause = m_outer; }

const DestroyCause* DestroyCause::Current() { return t_cause; }

void Object::DestroyNow() { delete this; }

}  // namespace gs
