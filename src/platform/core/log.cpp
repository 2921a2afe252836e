#include "platform/core/log.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace gs {

namespace {

struct Subscriber {
    uint64_t id;
    std::shared_ptr<Log::Callback> cb;
};

struct LogState {
    std::mutex mutex;
    std::vector<Subscriber> subscribers;
    uint64_t nextId = 1;
};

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
    return "Log";
}

void Log::Write(LogLevel level, std::string_view message) {
    std::vector<std::shared_ptr<Callback>> targets;
    {
        LogState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        targets.reserve(s.subscribers.size());
        for (auto& sub : s.subscribers) targets.push_back(sub.cb);
    }
    const std::string text(message);
    for (auto& cb : targets) (*cb)(level, text);
}

uint64_t Log::Subscribe(Callback cb) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t id = s.nextId++;
    s.subscribers.push_back({id, std::make_shared<Callback>(std::move(cb))});
    return id;
}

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
