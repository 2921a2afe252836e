#pragma once
// Reusable objects for per-frame UI code.
//
// ObjectPool<T> keeps released objects on a stack and hands them out again;
// it creates a new T (default constructed) only when the stack is empty.
// The pool owns every object it created: a handed-out object is the
// caller's to use until it is given back, and all of them are freed with
// the pool. ListPool<T> is one static pool of std::vector<T> per element
// type whose lists are emptied when they come back.
//
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/log.h"

namespace gs {

template <class T>
class ObjectPool {
public:
    using Action = std::function<void(T&)>;

    explicit ObjectPool(Action actionOnGet = {}, Action actionOnRelease = {})
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    T* Get() {
        T* element;
        if (!m_Stack.empty()) {
            element = m_Stack.back();
            m_Stack.pop_back();
        } else {
            m_created.push_back(std::make_unique<T>());
            element = m_created.back().get();
            ++m_CountAll;
        }
        if (m_ActionOnGet) m_ActionOnGet(*element);
        return element;
    }

    // Gives an object back. Giving back the object that is already on top
    // of the stack is an error: it is logged and the object is not stacked
    // a second time (so it can never be handed to two callers).
    void Release(T* element) {
        if (!element) {
            Log::Error("ObjectPool.Release: no object to release.");
            return;
        }
        if (!m_Stack.empty() && m_Stack.back() == element) {
            Log::Error("Internal error. Trying to destroy object that is already released to pool.");
            return;
        }
        if (m_ActionOnRelease) m_ActionOnRelease(*element);
        m_Stack.push_back(element);
    }

    int CountAll() const { return m_CountAll; }
    int CountInactive() const { return static_cast<int>(m_Stack.size()); }
    int CountActive() const { return m_CountAll - CountInactive(); }

private:
    std::vector<T*> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int m_CountAll = 0;
    std::vector<std::unique_ptr<T>> m_created;
};

template <class T>
class ListPool {
public:
    static std::vector<T>* Get() { return pool().Get(); }
    static void Release(std::vector<T>* toRelease) { pool().Release(toRelease); }

    static ObjectPool<std::vector<T>>& pool() {
        static ObjectPool<std::vector<T>> listPool({}, [](std::vector<T>& l) { l.clear(); });
        return listPool;
    }
};

}  // namespace gs
