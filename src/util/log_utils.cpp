#include "util/log_utils.h"

// Boost.Stacktrace through its compiled libbacktrace back end: frames with
// function names and source lines read from the binary's debug information.
#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/script_stack.h"
#include "util/misc_utils.h"

namespace gs {

namespace {

struct State {
    std::recursive_mutex mutex;  // recursive: creating the file may report its own failure
    std::string logErrorPath;
    std::string allLogStr;
    size_t allLogChars = 0;  // characters (code points) in allLogStr
    FILE* logWrite = nullptr;
    uint64_t captureId = 0;
    bool capturing = false;
};

State& S() {
    static State state;
    return state;
}

size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string LogUtils::LogErrorRootPath() { return Application::persistentDataPath() + "/LogError/"; }

void LogUtils::Log(const std::string& log, bool isAppend) {
    gs::Log::Info(log);
    if (isAppend) AppendLog(log);
}

void LogUtils::LogError(const std::string& log, bool containStackTrace) {
    Log(log, true);
    LogToFile(log, containStackTrace ? StackTrace(1) : std::string(), LogLevel::Error);
}

std::string LogUtils::StackTrace(int skip) {
    std::string out;
    try {
        // This function's own frame is left out as well.
        const boost::stacktrace::stacktrace frames(static_cast<size_t>(skip) + 1, kMaxStackFrames);
        for (const boost::stacktrace::frame& f : frames) {
            if (!out.empty()) out += '\n';
            std::string name = f.name();
            out += "  at " + (name.empty() ? std::string("??") : name);
            if (std::string file = f.source_file(); !file.empty())
                out += " (" + file + ":" + std::to_string(f.source_line()) + ")";
        }
        if (std::string script = ScriptStack::Describe(); !script.empty()) out += (out.empty() ? "" : "\n") + script;
    } catch (const std::exception& e) {
        out += (out.empty() ? "" : "\n") + std::string("(stack trace unavailable: ") + e.what() + ")";
    }
    return out;
}

void LogUtils::AppendLog(const std::string& log) {
    try {
        std::string entry(1, '\n');
        entry.append(MiscUtils::FormatDateTime(MiscUtils::Now())).append("   ").append(log).append(1, '\n');
        std::lock_guard<std::recursive_mutex> lock(S().mutex);
        State& s = S();
        if (s.allLogChars > kMaxBufferChars) {
            s.allLogStr.clear();
            s.allLogChars = 0;
        }
        s.allLogStr += entry;
        s.allLogChars += CharCount(entry);
    } catch (const std::exception& e) {
        gs::Log::Info(std::string("LogUtils.AppendLog: ") + e.what());
    }
}

void LogUtils::RefreshOrCreateFile() {
    State& s = S();
    if (s.logErrorPath.empty()) {
        Engine* engine = Engine::Current();
        if (!engine || engine->config().persistentDataPath.empty()) return;  // no data folder (yet)
        // Set before creating: a creation failure reported through LogError
        // comes back here and must not try again.
        s.logErrorPath = LogErrorRootPath() +
                         std::to_string(MiscUtils::DateTimeToTimestampInMilliseconds(MiscUtils::Now())) + ".log";
        if (MiscUtils::CreateTextFile(s.logErrorPath, "")) s.logWrite = std::fopen(s.logErrorPath.c_str(), "w");
        return;
    }
    std::error_code ec;
    if (s.logWrite && std::filesystem::exists(s.logErrorPath, ec)) std::fflush(s.logWrite);
}

void LogUtils::LogToFile(const std::string& condition, const std::string& stackTrace, LogLevel type) {
    if (type != LogLevel::Error && type != LogLevel::Exception) return;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    RefreshOrCreateFile();
    State& s = S();
    if (!s.logWrite) return;
    std::string entry(1, '\n');
    entry.append(MiscUtils::FormatDateTime(MiscUtils::Now())).append(" 错误类型:").append(LogLevelName(type));
    entry.append(1, '\n').append(condition).append(1, '\n');
    if (!stackTrace.empty()) entry += stackTrace + "\n";
    std::fwrite(entry.data(), 1, entry.size(), s.logWrite);
    std::fflush(s.logWrite);
}

void LogUtils::CaptureEngineLog() {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    State& s = S();
    if (s.capturing) return;
    s.capturing = true;
    s.captureId = gs::Log::Subscribe([](LogLevel level, const std::string& message) {
        if (level == LogLevel::Error || level == LogLevel::Exception) LogToFile(message, "", level);
    });
}

void LogUtils::StopCapture() {
    uint64_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(S().mutex);
        if (!S().capturing) return;
        S().capturing = false;
        id = S().captureId;
    }
    gs::Log::Unsubscribe(id);
}

std::string LogUtils::AllLogStr() {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    return S().allLogStr;
}

std::string LogUtils::LogErrorPath() {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    return S().logErrorPath;
}

void LogUtils::Reset() {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    State& s = S();
    if (s.logWrite) std::fclose(s.logWrite);
    s.logWrite = nullptr;
    s.logErrorPath.clear();
    s.allLogStr.clear();
    s.allLogChars = 0;
}

}  // namespace gs
