#pragma once
// The process-wide bundle worker: one thread that parses bundle files and
// decodes assets for the asynchronous bundle calls. Started on the first
// Submit, joined by Shutdown, started again by the next Submit.
#include <functional>

namespace gs {

class BundleWorker {
public:
    // Main thread. Runs `job` on the worker thread, in submission order.
    static void Submit(std::function<void()> job);
    // Main thread. Runs every job already queued, then joins the thread.
    static void Shutdown();
    static bool IsRunning();
};

}  // namespace gs
