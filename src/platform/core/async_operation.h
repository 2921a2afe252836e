#pragma once
// An operation that completes later (bundle open, asset load, web request).
//
// Work may run on a worker thread, but completion is always published on the
// main thread: the worker calls PostCompletion(), the main-thread dispatcher
// runs it at the start of the next frame, and only then does IsDone() turn
// true and the completion callbacks run. Frame routines can co_await an
// operation (see frame_routine.h).
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace gs {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;

    bool IsDone() const { return m_done; }
    float Progress() const { return m_done ? 1.0f : m_progress; }

    // Runs on the main thread when the operation completes (at once if it
    // already has).
    void OnCompleted(std::function<void(AsyncOperation&)> cb);

    // Main thread: mark complete now and run the callbacks.
    void CompleteNow();

    // Any thread: have the main thread complete the operation at its next
    // dispatcher drain. `apply` (optional) runs on the main thread first, to
    // move results produced by the worker into main-thread objects.
    void PostCompletion(std::function<void()> apply = {});

    // Worker bookkeeping: call BeginWork() when the operation is handed to a
    // worker thread; its PostCompletion() ends the work. A host loop on a
    // virtual clock uses WaitForWorkers() so that such work finishes within
    // one frame whatever the machine's speed.
    void BeginWork();
    // Waits until no operation is between BeginWork and PostCompletion, or
    // the time-out passes. Returns true when none is.
    static bool WaitForWorkers(double timeoutSeconds);
    static int WorkInFlight();

protected:
    void SetProgress(float p) { m_progress = p; }

private:
    bool m_done = false;
    std::atomic<bool> m_working{false};
    float m_progress = 0.0f;
    std::vector<std::function<void(AsyncOperation&)>> m_callbacks;
};

}  // namespace gs
