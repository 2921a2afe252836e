#include "util/log_utils.h"

#include <algorithm>
// Boost.Stacktrace through its compiled libbacktrace back end: frames with
// function names and source lines read from the binary's debug information.
#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <filesystem>
#include <vector>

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
    uint64_t fileBytes = 0;  // written to the current file
    // The last entry written, and how often it came again since.
    std::string lastEntry;
    std::string lastKind;
    std::string lastRepeatTime;
    size_t repeats = 0;
    uint64_t captureId = 0;
    bool capturing = false;
};

// Being a local static, the state is created on first use, so logging also works from the
// initialisers of other static objects.
State& S() {
    static State state;
    return state;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "错a" has four bytes and
// counts as 2.
size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The time stamp a file of the folder is named by, or -1 for other files.
long long StampOf(const std::filesystem::path& p) {
    const std::string stem = p.stem().string();
    if (p.extension() != ".log" || stem.empty() || stem.size() > 18) return -1;
    for (char c : stem)
        if (c < '0' || c > '9') return -1;
    return std::stoll(stem);
}

// Removes the oldest error files beyond kMaxFiles (the current one stays).
void RemoveOldFiles(const std::string& current) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::pair<long long, fs::path>> files;
    for (fs::directory_iterator it(fs::path(current).parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const long long stamp = StampOf(it->path());
        if (stamp >= 0 && it->path() != fs::path(current)) files.emplace_back(stamp, it->path());
    }
    std::sort(files.begin(), files.end());
    const size_t keep = LogUtils::kMaxFiles - 1;  // besides the current one
    for (size_t i = 0; i + keep < files.size(); ++i) fs::remove(files[i].second, ec);
}

void WriteRaw(State& s, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), s.logWrite);
    std::fflush(s.logWrite);
    s.fileBytes += text.size();
}

std::string EntryText(const std::string& time, const std::string& kind, const std::string& message) {
    std::string entry(1, '\n');
    entry.append(time).append(" 错误类型:").append(kind).append(1, '\n').append(message).append(1, '\n');
    return entry;
}

// The entry that stands for the repeats of the last one, if any.
std::string TakeRepeatSummary(State& s) {
    if (s.repeats == 0) return "";
    std::string text = EntryText(s.lastRepeatTime, s.lastKind,
                                 "(the entry above was repeated " + std::to_string(s.repeats) + " more times)");
    s.repeats = 0;
    return text;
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
    // A failure while formatting or storing ends here, so logging does not throw into the caller.
    try {
        std::string entry(1, '\n');
        entry.append(MiscUtils::FormatDateTime(MiscUtils::Now())).append("   ").append(log).append(1, '\n');
        std::lock_guard<std::recursive_mutex> lock(S().mutex);
        State& s = S();
        // The test comes before the append, so the buffer may pass the limit by its last entry;
        // the next call then empties it and starts with its own entry.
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
        OpenNewFile(MiscUtils::DateTimeToTimestampInMilliseconds(MiscUtils::Now()));
        return;
    }
    std::error_code ec;
    if (s.logWrite && std::filesystem::exists(s.logErrorPath, ec)) std::fflush(s.logWrite);
}

void LogUtils::OpenNewFile(long long stamp) {
    State& s = S();
    // Set before creating: a creation failure reported through LogError
    // comes back here and must not try again.
    s.logErrorPath = LogErrorRootPath() + std::to_string(stamp) + ".log";
    s.fileBytes = 0;
    if (MiscUtils::CreateTextFile(s.logErrorPath, "")) s.logWrite = std::fopen(s.logErrorPath.c_str(), "w");
    if (s.logWrite) RemoveOldFiles(s.logErrorPath);
}

void LogUtils::Write(const std::string& text) {
    State& s = S();
    if (!s.logWrite) return;
    if (s.fileBytes > 0 && s.fileBytes + text.size() > kMaxFileBytes) {
        // Rotate: a new file named by the time now (later than the last).
        const long long last = StampOf(s.logErrorPath);
        const long long now = MiscUtils::DateTimeToTimestampInMilliseconds(MiscUtils::Now());
        std::fclose(s.logWrite);
        s.logWrite = nullptr;
        OpenNewFile(std::max(now, last + 1));
        if (!s.logWrite) return;
    }
    WriteRaw(s, text);
}

void LogUtils::LogToFile(const std::string& condition, const std::string& stackTrace, LogLevel type) {
    if (type != LogLevel::Error && type != LogLevel::Exception) return;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    RefreshOrCreateFile();
    State& s = S();
    if (!s.logWrite) return;
    const std::string time = MiscUtils::FormatDateTime(MiscUtils::Now());
    std::string body = condition;
    if (!stackTrace.empty()) body += "\n" + stackTrace;
    const std::string kind = LogLevelName(type);
    // An entry equal to the last one is counted, not written again; the
    // count is written before the next different entry, every
    // kRepeatSummaryEvery repeats, and when the file is closed.
    if (body == s.lastEntry && kind == s.lastKind) {
        s.lastRepeatTime = time;
        if (++s.repeats >= kRepeatSummaryEvery) Write(TakeRepeatSummary(s));
        return;
    }
    const std::string summary = TakeRepeatSummary(s);
    if (!summary.empty()) Write(summary);
    Write(EntryText(time, kind, body));
    s.lastEntry = body;
    s.lastKind = kind;
}

void LogUtils::CaptureEngineLog() {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    State& s = S();
    if (s.capturing) return;
    s.capturing = true;
    s.captureId = gs::Log::Subscribe([](LogLevel level, const std::string& message) {
        // LogError writes to the engine log through Log::Info, which this filter skips, so its
        // errors do not reach the file twice.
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
    // Runs after the mutex is released, so a thread that is logging an error and waits for it in
    // LogToFile can go on.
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
    if (s.logWrite) {
        const std::string summary = TakeRepeatSummary(s);
        if (!summary.empty()) Write(summary);
    }
    if (s.logWrite) std::fclose(s.logWrite);
    s.logWrite = nullptr;
    s.fileBytes = 0;
    s.lastEntry.clear();
    s.lastKind.clear();
    s.repeats = 0;
    s.logErrorPath.clear();
    s.allLogStr.clear();
    s.allLogChars = 0;
}

}  // namespace gs
