/*
 * Passes each log message to two groups of subscribers: one called on the writing thread, the
 * other on the main thread, directly or through the dispatcher. Both lists, the id counter and the
 * main thread's id sit in one shared state behind a mutex. Delivery copies the callback pointers
 * under the lock and calls them after releasing it, so a callback may itself write or subscribe
 * without deadlocking on the non-recursive mutex.
 */
#include "platform/core/log.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/dispatcher.h"

namespace gs {

namespace {

struct Subscriber {
    uint64_t id;
    // Shared ownership keeps a callback alive while a delivery holds it, even if it is
    // unsubscribed meanwhile; it can still receive that one message.
    std::shared_ptr<Log::Callback> cb;
};

struct MainSubscriber {
    uint64_t id;
    std::shared_ptr<Log::MainThreadCallback> cb;
};

struct LogState {
    std::mutex mutex;
    std::vector<Subscriber> subscribers;
    std::vector<MainSubscriber> mainSubscribers;  // touched on the main thread only
    // Mirrors the size of mainSubscribers, so that writers can test for listeners without taking
    // the lock.
    std::atomic<size_t> mainCount{0};
    std::thread::id mainThread;
    // Both lists draw from this counter, so an id from one never matches an entry in the other.
    uint64_t nextId = 1;
};

// Built on first use, which C++ makes thread-safe, so logging also works during static
// initialization.
LogState& State() {
    static LogState* state = new LogState();  // never destroyed: logging may happen during static teardown
    return *state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Log: return "Log";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
        case LogLevel::Exception: return "Exception";
        case LogLevel::Assert: return "Assert";
    }
    // Reached only by a value cast from outside the enum, such as 9.
    return "Log";
}

namespace {

// The list is read at delivery time, not when the message was written.
void DeliverOnMainThread(LogLevel level, const std::string& message, const std::string& stackTrace) {
    std::vector<std::shared_ptr<Log::MainThreadCallback>> targets;
    {
        LogState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        targets.reserve(s.mainSubscribers.size());
        for (auto& sub : s.mainSubscribers) targets.push_back(sub.cb);
    }
    for (auto& cb : targets) (*cb)(level, message, stackTrace);
}

}  // namespace

void Log::Write(LogLevel level, std::string_view message) { Write(level, message, {}); }

void Log::Write(LogLevel level, std::string_view message, std::string_view stackTrace) {
    std::vector<std::shared_ptr<Callback>> targets;
    {
        LogState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        targets.reserve(s.subscribers.size());
        for (auto& sub : s.subscribers) targets.push_back(sub.cb);
    }
    // The callbacks take a std::string, and the posted task below needs its own copy because the
    // caller's view may be gone by the time it runs.
    const std::string text(message);
    for (auto& cb : targets) (*cb)(level, text);
    LogState& s = State();
    // Without main-thread listeners, the thread check and the post are skipped.
    if (s.mainCount.load(std::memory_order_acquire) == 0) return;
    if (OnMainThread()) {
        DeliverOnMainThread(level, text, std::string(stackTrace));
        return;
    }
    MainThreadDispatcher::Instance().Post(
        [level, text, trace = std::string(stackTrace)] { DeliverOnMainThread(level, text, trace); });
}

uint64_t Log::SubscribeMainThread(MainThreadCallback cb) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t id = s.nextId++;
    s.mainSubscribers.push_back({id, std::make_shared<MainThreadCallback>(std::move(cb))});
    s.mainCount.store(s.mainSubscribers.size(), std::memory_order_release);
    return id;
}

void Log::UnsubscribeMainThread(uint64_t id) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.mainSubscribers.begin(); it != s.mainSubscribers.end(); ++it) {
        if (it->id == id) {
            s.mainSubscribers.erase(it);
            break;
        }
    }
    // Stored even when the id was not found; the size is then unchanged.
    s.mainCount.store(s.mainSubscribers.size(), std::memory_order_release);
}

bool Log::HasMainThreadSubscribers() { return State().mainCount.load(std::memory_order_acquire) != 0; }

void Log::SetMainThread() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mainThread = std::this_thread::get_id();
}

bool Log::OnMainThread() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Until SetMainThread has run, the stored id matches no thread and this returns false. It
    // takes the mutex, so it must not be called with the lock held.
    return s.mainThread == std::this_thread::get_id();
}

uint64_t Log::Subscribe(Callback cb) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t id = s.nextId++;
    s.subscribers.push_back({id, std::make_shared<Callback>(std::move(cb))});
    return id;
}

// An unknown id does nothing, and erasing keeps the remaining subscribers in order.
void Log::Unsubscribe(uint64_t id) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.subscribers.begin(); it != s.subscribers.end(); ++it) {
        if (it->id == id) {
            s.subscribers.erase(it);
            return;
        }
    }
}

}  // namespace gs
