#pragma once
// Hands work from any thread to the main thread. The engine drains it once
// per frame, at the start of Engine::Tick.
#include <functional>
#include <mutex>
#include <vector>

namespace gs {

class MainThreadDispatcher {
public:
    static MainThreadDispatcher& Instance();

    // Thread-safe. The function runs on the main thread during the next drain.
    void Post(std::function<void()> fn);

    // Main thread only. Runs everything posted before the call; work posted
    // while draining runs at the next drain. Returns the number of functions run.
    size_t Drain();

    size_t Pending() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_queue;
};

}  // namespace gs
