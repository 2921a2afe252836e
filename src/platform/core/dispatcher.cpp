/*
 * Keeps posted functions in a mutex-guarded queue, which Drain swaps out and runs in posting
 * order.
 */
#include "platform/core/dispatcher.h"

#include <utility>

namespace gs {

MainThreadDispatcher& MainThreadDispatcher::Instance() {
    static MainThreadDispatcher instance;
    return instance;
}

void MainThreadDispatcher::Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(fn));
}

size_t MainThreadDispatcher::Drain() {
    std::vector<std::function<void()>> batch;
    {
        // The lock ends before the batch runs; otherwise a function that calls Post would deadlock
        // on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_queue);
    }
    for (auto& fn : batch) fn();
    return batch.size();
}

size_t MainThreadDispatcher::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

}  // namespace gs
