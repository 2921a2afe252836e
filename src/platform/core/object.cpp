#include "platform/core/object.h"

#include <atomic>

namespace gs {

namespace {
std::atomic<uint64_t> g_nextId{1};
}

Object::Object() : m_id(g_nextId.fetch_add(1)), m_cell(std::make_shared<detail::ObjectCell>()) {
    m_cell->object = this;
}

Object::~Object() { ReleaseCell(); }

void Object::ReleaseCell() {
    if (m_cell) m_cell->object = nullptr;
}

void Object::DestroyNow() { delete this; }

}  // namespace gs
