#pragma once
// LogUtils: the shell's error logger.
//
// Every message goes to the engine log; messages logged with "append" are
// also kept in an in-memory buffer (emptied once it passes 1,048,576
// characters); errors are also written to one file per run,
// <persistent data folder>/LogError/<local time in ms since 1970>.log, so that
// errors on a player's device can be collected later. An entry in the file
// is three lines: an empty line, "yyyy-MM-dd HH:mm:ss 错误类型:<kind>", the
// message. The file stays open and is flushed once per entry.
//
// The files are bounded the way log libraries bound theirs: an entry equal
// to the one before (same kind and text) is counted, not written again; the
// count is written as an entry "(the entry above was repeated N more times)"
// before the next different entry, every kRepeatSummaryEvery repeats, and
// when the file is closed. A file that would grow past kMaxFileBytes is
// closed and the run goes on in a new file named by the time then; of the
// files in the folder, the kMaxFiles newest are kept (the current one among
// them) and older ones are removed.
//
// If the file cannot be created, messages still reach the engine log and the
// buffer; the creation is not retried during the run (its own failure is
// reported through LogError, which must not create the file again).
//
// Callable from any thread: a lock guards the buffer and the file, since
// CaptureEngineLog feeds it errors logged by worker threads too.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include "platform/core/log.h"

namespace gs {

class LogUtils {
public:
    static constexpr size_t kMaxBufferChars = 1048576;
    static constexpr uint64_t kMaxFileBytes = 1048576;
    static constexpr size_t kMaxFiles = 8;
    static constexpr size_t kRepeatSummaryEvery = 1000;

    // The persistent data folder followed by "/LogError/".
    static std::string LogErrorRootPath();

    // To the engine log; with isAppend also into the buffer.
    static void Log(const std::string& log, bool isAppend);
    // Log(text, true), then an Error entry in the file. With
    // containStackTrace the entry gets the caller's stack trace after the
    // message (see StackTrace).
    static void LogError(const std::string& log, bool containStackTrace);
    static void LogError(const std::exception& e, bool containStackTrace) { LogError(std::string(e.what()), containStackTrace); }
    // Writes one entry for the kinds Error and Exception; any other kind
    // returns at once. A non-empty stackTrace is written as a line after the
    // message.
    static void LogToFile(const std::string& condition, const std::string& stackTrace, LogLevel type);

    // The native call stack above the caller, one "  at function (file:line)"
    // line per frame (at most kMaxStackFrames; `skip` more frames left out),
    // then, when a script called into native code on this thread, the
    // script's traceback ("stack traceback:" and its frames).
    static constexpr size_t kMaxStackFrames = 48;
    static std::string StackTrace(int skip = 0);

    // Writes every Error and Exception of the engine log (from any code,
    // Lua errors included) into the error file too. Idempotent.
    static void CaptureEngineLog();
    static void StopCapture();

    // Inspection (tests, the debug console).
    static std::string AllLogStr();
    static std::string LogErrorPath();
    // Closes the file and forgets this run's file and buffer.
    static void Reset();

private:
    static void AppendLog(const std::string& log);
    static void RefreshOrCreateFile();
    static void OpenNewFile(long long stamp);
    static void Write(const std::string& text);
};

}  // namespace gs
