/*
 * Tracks when an operation is done and how many have background work running. BeginWork raises a
 * shared count; PostCompletion queues the result and callbacks for the main thread, then lowers
 * it, and WaitForWorkers waits for zero.
 */
#include "platform/core/async_operation.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/core/dispatcher.h"

namespace gs {

namespace {
std::mutex g_workMutex;
std::condition_variable g_workDone;
int g_inFlight = 0;
}  // namespace

void AsyncOperation::BeginWork() {
    // A repeated call counts once.
    if (m_working.exchange(true)) return;
    std::lock_guard<std::mutex> lock(g_workMutex);
    ++g_inFlight;
}

bool AsyncOperation::WaitForWorkers(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(g_workMutex);
    return g_workDone.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [] { return g_inFlight == 0; });
}

int AsyncOperation::WorkInFlight() {
    std::lock_guard<std::mutex> lock(g_workMutex);
    return g_inFlight;
}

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
    // Callbacks run from a local list, so they may register others, which run at once because
    // m_done is already set.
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
    // Lowered after the post, so a successful wait means the completions are queued, not that they
    // have run.
    if (m_working.exchange(false)) {
        std::lock_guard<std::mutex> lock(g_workMutex);
        if (--g_inFlight == 0) g_workDone.notify_all();
    }
}

}  // namespace gs
