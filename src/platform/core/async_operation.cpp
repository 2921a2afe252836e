#include "platform/core/async_operation.h"

#include <utility>

#include "platform/core/dispatcher.h"

namespace gs {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> cb) {
    if (m_done) {
        cb(*this);
        return;
    }
    m_callbacks.push_back(std::move(cb));
}

void AsyncOperation::CompleteNow() {
    if (m_done) return;
    m_done = true;
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto& cb : callbacks) cb(*this);
}

void AsyncOperation::PostCompletion(std::function<void()> apply) {
    std::shared_ptr<AsyncOperation> self = shared_from_this();
    MainThreadDispatcher::Instance().Post([self, apply = std::move(apply)]() {
        if (apply) apply();
        self->CompleteNow();
    });
}

}  // namespace gs
