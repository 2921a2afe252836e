#pragma once
// Background threads that nobody waits for: CThread's text writes and the
// download workers whose object went away while they ran.
//
// Such a thread must still end before the process tears down what it uses
// (the log, libcurl), so BackgroundThreads keeps every one it started or
// adopted and joins them when the process ends; finished ones are reaped
// whenever a new one arrives.
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace gs {

class BackgroundThreads {
public:
    static BackgroundThreads& Instance();
    ~BackgroundThreads();  // joins everything still running

    // Runs fn on a new thread, created here.
    void Start(std::function<void()> fn);
    // Runs fn on a new thread created by the launcher thread, not by the
    // caller: creating a thread costs tens of microseconds, which a main
    // thread starting many downloads in one frame must not pay. The call
    // only queues fn; threads are created in call order.
    void StartSoon(std::function<void()> fn);
    // Takes a thread that will end by itself; `finished` reads true once it
    // has nothing left to do.
    void Adopt(std::thread thread, std::function<bool()> finished);
    // Waits for every thread started, queued by StartSoon or adopted so far
    // (tests).
    void JoinAll();
    size_t Count();

private:
    struct Entry {
        std::thread thread;
        std::function<bool()> finished;
    };
    void ReapLocked();
    void Launcher();
    std::mutex m_mutex;
    std::list<Entry> m_threads;

    // StartSoon's queue and the thread that empties it.
    std::mutex m_launchMutex;
    std::condition_variable m_launchWake;  // work queued, or stop
    std::condition_variable m_launchIdle;  // the queue is empty and nothing is being launched
    std::deque<std::function<void()>> m_launchQueue;
    bool m_launching = false;
    bool m_stopLaunch = false;
    std::thread m_launcher;
};

// Writes save data on a background thread.
class CThread {
public:
    // Does nothing when an argument is absent. Otherwise a new thread creates
    // saveDir when missing (logging "存档文件夹不存在 创建文件夹") and
    // writes data to path as UTF-8 without a byte-order mark, replacing the
    // file (through a temporary file and a rename, so a reader never sees a
    // half-written file). Returns at once; failures end the thread silently.
    static void StartThread(const std::optional<std::string>& saveDir, const std::optional<std::string>& path,
                            const std::optional<std::string>& data);

    // The write itself, on the calling thread; false on failure.
    static bool WriteSaveFile(const std::string& saveDir, const std::string& path, const std::string& data);
};

}  // namespace gs
