/*
 * Starts background threads and keeps each in a list until it is joined, and writes save files on
 * such threads. StartSoon queues a function for one launcher thread, which passes it to Start;
 * Start wraps it with a done flag and gives the thread to Adopt, where finished entries are joined
 * and removed. m_launchMutex guards the queue and its flags, m_mutex the thread list, and neither
 * is taken while the other is held.
 */
#include "net/worker_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/core/log.h"

namespace gs {

namespace fs = std::filesystem;

BackgroundThreads& BackgroundThreads::Instance() {
    static BackgroundThreads instance;
    return instance;
}

BackgroundThreads::~BackgroundThreads() {
    {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        // Set under the lock, so the launcher cannot test the flag, miss the notify and then sleep
        // for ever.
        m_stopLaunch = true;
    }
    m_launchWake.notify_all();
    // The launcher starts what is still queued before it ends.
    if (m_launcher.joinable()) m_launcher.join();
    JoinAll();
}

void BackgroundThreads::StartSoon(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        m_launchQueue.push_back(std::move(fn));
        // Created once, by the first call.
        if (!m_launcher.joinable()) m_launcher = std::thread([this] { Launcher(); });
    }
    m_launchWake.notify_one();
}

void BackgroundThreads::Launcher() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(m_launchMutex);
            m_launchWake.wait(lock, [&] { return m_stopLaunch || !m_launchQueue.empty(); });
            if (m_launchQueue.empty()) return;  // stopping, nothing left
            fn = std::move(m_launchQueue.front());
            m_launchQueue.pop_front();
            // Covers the gap between leaving the queue and entering m_threads: without it JoinAll
            // could see an empty queue and miss this thread.
            m_launching = true;
        }
        Start(std::move(fn));
        {
            std::lock_guard<std::mutex> lock(m_launchMutex);
            m_launching = false;
            if (m_launchQueue.empty()) m_launchIdle.notify_all();
        }
    }
}

void BackgroundThreads::Start(std::function<void()> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([fn = std::move(fn), done] {
        fn();
        // Set as the last step, so a join after reading true waits only for the thread to exit.
        done->store(true, std::memory_order_release);
    });
    Adopt(std::move(t), [done] { return done->load(std::memory_order_acquire); });
}

void BackgroundThreads::Adopt(std::thread thread, std::function<bool()> finished) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReapLocked();
    m_threads.push_back(Entry{std::move(thread), std::move(finished)});
}

// Needs m_mutex held by the caller. The join comes before the erase because destroying a joinable
// std::thread calls std::terminate.
void BackgroundThreads::ReapLocked() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->finished()) {
            if (it->thread.joinable()) it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

void BackgroundThreads::JoinAll() {
    {
        std::unique_lock<std::mutex> lock(m_launchMutex);
        m_launchIdle.wait(lock, [&] { return m_launchQueue.empty() && !m_launching; });
    }
    // Swapped out so the joins run without m_mutex: a thread still running can then call Start or
    // Adopt without a deadlock.
    std::list<Entry> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        all.swap(m_threads);
    }
    for (auto& e : all)
        if (e.thread.joinable()) e.thread.join();
}

size_t BackgroundThreads::Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReapLocked();
    return m_threads.size();
}

namespace {

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A short write goes on from where it stopped: 4 of 10 bytes written leaves 6 from offset
        // 4.
        done += static_cast<size_t>(n);
    }
    return true;
}

std::atomic<uint64_t> g_tempCounter{0};

}  // namespace

bool CThread::WriteSaveFile(const std::string& saveDir, const std::string& path, const std::string& data) {
    std::error_code ec;
    if (!fs::is_directory(saveDir, ec)) {
        Log::Info("存档文件夹不存在 创建文件夹");
        fs::create_directories(saveDir, ec);
        if (ec) return false;
    }
    // A temporary file beside the target, renamed over it once complete.
    std::string temp = path + ".tmp" + std::to_string(::getpid()) + "_" +
                       std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    // close stands first so the descriptor is released even when the write failed, and its own
    // error still counts.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

void CThread::StartThread(const std::optional<std::string>& saveDir, const std::optional<std::string>& path,
                          const std::optional<std::string>& data) {
    if (!saveDir || !path || !data) return;
    BackgroundThreads::Instance().Start(
        [saveDir = *saveDir, path = *path, data = *data] { WriteSaveFile(saveDir, path, data); });
}

}  // namespace gs
