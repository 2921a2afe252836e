#pragma once
// The engine log: severities, subscribers, thread-safe.
//
// Any thread may write; subscribers are called on the writing thread, in
// subscription order, outside the log's lock. A subscriber must not
// unsubscribe itself from inside its own callback on another thread while a
// write is in flight (the runner and the debug console only subscribe from
// the main thread).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace gs {

enum class LogLevel : int { Log = 0, Warning = 1, Error = 2, Exception = 3, Assert = 4 };

const char* LogLevelName(LogLevel level);  // "Log", "Warning", "Error", "Exception", "Assert"

class Log {
public:
    using Callback = std::function<void(LogLevel level, const std::string& message)>;

    static void Write(LogLevel level, std::string_view message);
    static void Info(std::string_view message) { Write(LogLevel::Log, message); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void Error(std::string_view message) { Write(LogLevel::Error, message); }
    static void Exception(std::string_view message) { Write(LogLevel::Exception, message); }

    // Returns an id for Unsubscribe; ids are never reused.
    static uint64_t Subscribe(Callback cb);
    static void Unsubscribe(uint64_t id);
};

}  // namespace gs
