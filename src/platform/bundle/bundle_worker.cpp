/*
 * Runs submitted jobs one at a time on a single background thread that is started on demand.
 * Submit appends to a queue and wakes Run, which takes jobs from the front and calls them with the
 * mutex released, so a long job does not block Submit. The mutex guards the queue, the stop flag
 * and the thread handle, and a joinable handle is what counts as running.
 */
#include "platform/bundle/bundle_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

class Worker {
public:
    // Destroying a joinable std::thread ends the process, so the static worker joins its thread at
    // exit.
    ~Worker() { Stop(); }

    void Submit(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable()) {
            m_stopping = false;
            m_thread = std::thread([this] { Run(); });
        }
        m_wake.notify_one();
    }

    void Stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_thread.joinable()) return;
            m_stopping = true;
            // Moving the handle out lets the join happen without the mutex, which Run needs to
            // fetch the remaining jobs; joining under the lock would deadlock. It also makes a
            // second Stop return early.
            thread = std::move(m_thread);
        }
        m_wake.notify_one();
        thread.join();
    }

    bool IsRunning() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread.joinable();
    }

private:
    void Run() {
        profile::SetThreadName("bundle worker");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate covers spurious wake-ups and a notification sent before this wait
                // began.
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty()) return;  // stopping and nothing left
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // An exception leaving the thread function would terminate the process; here it costs
            // one job and the loop goes on.
            try {
                job();
            } catch (const std::exception& e) {
                Log::Error(std::string("bundle worker: ") + e.what());
            } catch (...) {
                Log::Error("bundle worker: unknown exception");
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
    bool m_stopping = false;
};

Worker& TheWorker() {
    static Worker worker;
    return worker;
}

}  // namespace

void BundleWorker::Submit(std::function<void()> job) { TheWorker().Submit(std::move(job)); }
void BundleWorker::Shutdown() { TheWorker().Stop(); }
bool BundleWorker::IsRunning() { return TheWorker().IsRunning(); }

}  // namespace gs
