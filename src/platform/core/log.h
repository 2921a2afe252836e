#pragma once
// The engine log: severities, subscribers, thread-safe.
//
// Any thread may write. There are two notifications:
//   - Subscribe: called on the writing thread, in subscription order,
//     outside the log's lock (standard output, the error log file). A
//     subscriber must not unsubscribe itself from inside its own callback
//     on another thread while a write is in flight.
//   - SubscribeMainThread: called on the main thread only, with the
//     message's stack trace. A message written on the main thread reaches
//     these subscribers at once, after the threaded ones; one written on
//     any other thread is handed to the main-thread dispatcher and reaches
//     them at its next drain (the start of the next frame), in the order
//     written. Subscribe and unsubscribe on the main thread; a message
//     still in the hand-off is delivered to whoever is subscribed when it
//     arrives.
// The main thread is the one that made the running engine.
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

    using MainThreadCallback =
        std::function<void(LogLevel level, const std::string& message, const std::string& stackTrace)>;

    static void Write(LogLevel level, std::string_view message);
    // With the stack trace of the place that wrote it (empty: none known).
    static void Write(LogLevel level, std::string_view message, std::string_view stackTrace);
    static void Info(std::string_view message) { Write(LogLevel::Log, message); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void Error(std::string_view message) { Write(LogLevel::Error, message); }
    static void Exception(std::string_view message) { Write(LogLevel::Exception, message); }

    // Returns an id for Unsubscribe; ids are never reused.
    static uint64_t Subscribe(Callback cb);
    static void Unsubscribe(uint64_t id);

    static uint64_t SubscribeMainThread(MainThreadCallback cb);
    static void UnsubscribeMainThread(uint64_t id);
    // Whether any main-thread subscriber is listening (writers skip making
    // a stack trace nobody reads).
    static bool HasMainThreadSubscribers();

    // The engine marks the thread it runs on (Engine's constructor).
    static void SetMainThread();
    static bool OnMainThread();
};

}  // namespace gs
