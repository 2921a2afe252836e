/*
 * Runs the error log through its outputs: the tests write with LogUtils or the engine's Log, then
 * look at the file named by LogErrorPath, at the text buffer from AllLogStr, or at the lines an
 * EngineLog subscriber collected. This state belongs to the process, so the fixture resets
 * LogUtils before and after each test. Resetting also ends a run and writes a pending repeat
 * count, so a test that wants the finished file must take its path first. Entries are matched as
 * newline, date and time, kind, newline, message, newline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "test_support.h"
#include "util/log_utils.h"
#include "util/misc_utils.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as written. A file that cannot be opened reads as empty text, so its
// absence shows up as a failed search.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects engine log lines for as long as it lives. The callback holds this, so the object must
// stay where it was built. The vector has no lock, which suits tests that log from one thread.
struct EngineLog {
    std::vector<std::pair<LogLevel, std::string>> lines;
    uint64_t id;
    EngineLog() { id = Log::Subscribe([this](LogLevel l, const std::string& m) { lines.emplace_back(l, m); }); }
    ~EngineLog() { Log::Unsubscribe(id); }
};

class LogUtilsTest : public ::testing::Test, public test::EngineFixture {
protected:
    void SetUp() override { LogUtils::Reset(); }
    // Capture stops first, so no engine message can enter the log after the reset. Both steps run
    // here because Reset may still write to a file under dir, before the fixture is destroyed.
    void TearDown() override {
        LogUtils::StopCapture();
        LogUtils::Reset();
    }
    // The folder of the error files, which does not exist until the first error is filed.
    fs::path Root() { return dir.path() / "data/LogError"; }
};

// A caller with a name of its own, to find in the trace.
[[gnu::noinline]] void FileAnErrorWithItsStack() {
    LogUtils::LogError("with a trace", true);
    asm volatile("");  // not a tail call: this frame stays on the stack
}

// The regular expression ties the caller's frame to the line right after the message, so a frame
// of LogUtils in between would fail the test. File and line in the trace need debug information.
TEST_F(LogUtilsTest, AnErrorWithAStackTraceNamesItsCallersFrames) {
    FileAnErrorWithItsStack();
    LogUtils::LogError("without", false);
    const std::string text = ReadFile(LogUtils::LogErrorPath());
    const size_t message = text.find("\nwith a trace\n");
    ASSERT_NE(message, std::string::npos) << text;
    // The search starts at the message because the entry's own marker stands before it. The slice
    // also takes in the date of the next entry, which the checks do not mind.
    const size_t next = text.find("错误类型:", message);
    const std::string trace = text.substr(message, next - message);
    // The caller first, then the frames above it; LogUtils' own are left out.
    const std::regex first("\nwith a trace\n  at [^\n]*FileAnErrorWithItsStack[^\n]*log_utils_test\\.cpp:\\d+\\)\n");
    EXPECT_TRUE(std::regex_search(trace, first)) << trace;
    EXPECT_NE(trace.find("AnErrorWithAStackTraceNamesItsCallersFrames"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("LogUtils::"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("no stack trace"), std::string::npos) << trace;
    // Without a trace the entry ends with its message.
    EXPECT_NE(text.find("\nwithout\n"), std::string::npos);
    // Nine characters: two newlines and the seven letters of the message.
    EXPECT_EQ(text.substr(text.size() - 9), "\nwithout\n");
}

TEST_F(LogUtilsTest, OneFilePerRunNamedByTheMillisecondTimeStamp) {
    EXPECT_EQ(LogUtils::LogErrorRootPath(), (dir.path() / "data").string() + "/LogError/");
    EXPECT_FALSE(fs::exists(Root()));
    // Clock readings on both sides of the first write bound the number in the file's name.
    // Equality is allowed, as all three may fall in the same millisecond.
    const int64_t before = MiscUtils::DateTimeToTimestampInMilliseconds(MiscUtils::Now());
    LogUtils::LogError("first failure", false);
    const int64_t after = MiscUtils::DateTimeToTimestampInMilliseconds(MiscUtils::Now());
    // An exception is filed under the kind Error with its what() text as the message, and goes to
    // the same file.
    LogUtils::LogError(std::runtime_error("second failure"), false);
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(Root())) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].string(), LogUtils::LogErrorPath());
    EXPECT_EQ(files[0].extension(), ".log");
    const int64_t stamp = std::stoll(files[0].stem().string());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    const std::regex entry("\n\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} 错误类型:Error\n([^\n]*)\n");
    std::string text = ReadFile(files[0]);
    std::vector<std::string> messages;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) messages.push_back((*it)[1]);
    EXPECT_EQ(messages, (std::vector<std::string>{"first failure", "second failure"}));
    EXPECT_EQ(std::regex_replace(text, entry, ""), "");  // nothing else in the file
}

TEST_F(LogUtilsTest, OnlyErrorsAndExceptionsReachTheFile) {
    const std::pair<LogLevel, bool> cases[] = {
        {LogLevel::Log, false}, {LogLevel::Warning, false}, {LogLevel::Assert, false},
        {LogLevel::Error, true}, {LogLevel::Exception, true},
    };
    for (auto& [kind, written] : cases) {
        // The reset must come with the removal: within one run a deleted file is not created
        // again, so the Exception case would otherwise find nothing.
        LogUtils::Reset();
        fs::remove_all(Root());
        LogUtils::LogToFile("message", "", kind);
        EXPECT_EQ(fs::exists(Root()), written) << LogLevelName(kind);
        if (written) {
            EXPECT_NE(ReadFile(LogUtils::LogErrorPath()).find(std::string(" 错误类型:") + LogLevelName(kind) + "\nmessage\n"),
                      std::string::npos);
        }
    }
}

// The flag decides about the buffer alone; both lines reach the engine's log, and neither creates
// a file.
TEST_F(LogUtilsTest, LogAppendsToTheBufferOnlyWhenAsked) {
    EngineLog engineLog;
    LogUtils::Log("not kept", false);
    EXPECT_EQ(LogUtils::AllLogStr(), "");
    LogUtils::Log("kept", true);
    // A full match, so the buffer holds this one entry and nothing of the first call.
    EXPECT_TRUE(std::regex_match(LogUtils::AllLogStr(), std::regex("\n\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}   kept\n")))
        << LogUtils::AllLogStr();
    ASSERT_EQ(engineLog.lines.size(), 2u);
    EXPECT_EQ(engineLog.lines[0], std::make_pair(LogLevel::Log, std::string("not kept")));
    EXPECT_FALSE(fs::exists(Root()));
}

TEST_F(LogUtilsTest, TheBufferStartsAgainAfterAMebichar) {
    const std::string chunk(1000, 'x');
    size_t entry = 0;
    // The loop ends with the buffer just over its limit: it is the next append that starts it
    // again.
    while (LogUtils::AllLogStr().size() <= LogUtils::kMaxBufferChars) {
        LogUtils::Log(chunk, true);
        entry = entry ? entry : LogUtils::AllLogStr().size();
    }
    LogUtils::Log("after", true);
    std::string buf = LogUtils::AllLogStr();
    EXPECT_EQ(buf.find(chunk), std::string::npos);
    EXPECT_NE(buf.find("after"), std::string::npos);
    // The new entry takes 29 characters: newline, 19 of date and time, three spaces, five letters,
    // newline. A second one would not fit under 40.
    EXPECT_LT(buf.size(), 40u);
}

TEST_F(LogUtilsTest, AFileThatCannotBeCreatedLeavesTheOtherOutputs) {
    // A plain file takes the folder's name, so the folder cannot be made. The stream creates no
    // folders itself and relies on data being there.
    std::ofstream(dir.path() / "data/LogError") << "a file where the folder should be";
    EngineLog engineLog;
    LogUtils::LogError("cannot be filed", false);
    LogUtils::LogError("nor this", false);
    EXPECT_NE(LogUtils::AllLogStr().find("cannot be filed"), std::string::npos);
    EXPECT_NE(LogUtils::AllLogStr().find("创建文件失败："), std::string::npos);  // reported once, not in a loop
    size_t creationReports = 0;
    // A match at position 0 means the line begins with the report, and each such line adds one.
    // Two errors must give one report.
    for (auto& [level, msg] : engineLog.lines) creationReports += msg.rfind("创建文件失败：", 0) == 0;
    EXPECT_EQ(creationReports, 1u);
}

TEST_F(LogUtilsTest, ADeletedFileIsNotCreatedAgain) {
    LogUtils::LogError("one", false);
    fs::remove(LogUtils::LogErrorPath());
    LogUtils::LogError("two", false);
    EXPECT_FALSE(fs::exists(LogUtils::LogErrorPath()));
}

// The two threads may log in either order, so each entry is searched for without regard to
// position. A second subscription would show up as extra entries.
TEST_F(LogUtilsTest, CapturedEngineErrorsFromAnyThreadAreFiled) {
    LogUtils::CaptureEngineLog();
    LogUtils::CaptureEngineLog();  // once is enough
    Log::Warning("a warning");
    std::thread worker([] { Log::Error("worker failed"); });
    Log::Exception("main threw");
    worker.join();
    // Read after the join, so the worker's entry is complete, but before any reset: entries have
    // to be on disk while the run goes on.
    std::string text = ReadFile(LogUtils::LogErrorPath());
    EXPECT_NE(text.find(" 错误类型:Error\nworker failed\n"), std::string::npos);
    EXPECT_NE(text.find(" 错误类型:Exception\nmain threw\n"), std::string::npos);
    EXPECT_EQ(text.find("a warning"), std::string::npos);
    size_t entries = 0;
    for (size_t p = text.find("错误类型"); p != std::string::npos; p = text.find("错误类型", p + 1)) ++entries;
    EXPECT_EQ(entries, 2u);
}


// The messages of the entries of an error file, in order.
std::vector<std::string> Messages(const fs::path& file) {
    // Group 1 is the kind and group 2 the message. Repeat notes have the form of entries and are
    // returned too.
    static const std::regex entry("\n\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} 错误类型:(Error|Exception)\n([^\n]*)\n");
    const std::string text = ReadFile(file);
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) out.push_back((*it)[2]);
    return out;
}

std::vector<fs::path> LogFiles(const fs::path& root) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(root))
        if (e.path().extension() == ".log") out.push_back(e.path());
    // Compared as numbers, because as text 1000 would sort before 999. A .log file without a
    // number for a name makes stoll throw.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoll(a.stem().string()) < std::stoll(b.stem().string());
    });
    return out;
}

// The first of the 2500 calls is written and 2499 are counted: a note at each full 1000, then 499
// when a different entry arrives. The last two repeats of "other" wait for the reset.
TEST_F(LogUtilsTest, RepeatedEntriesAreCountedNotWrittenAgain) {
    for (int i = 0; i < 2500; ++i) LogUtils::LogError("handler failed", false);
    LogUtils::LogToFile("handler failed", "", LogLevel::Exception);  // another kind: not a repeat
    LogUtils::LogError("other", false);
    LogUtils::LogError("other", false);
    LogUtils::LogError("other", false);
    const std::string path = LogUtils::LogErrorPath();
    LogUtils::Reset();  // the end of the run writes what is still counted
    EXPECT_EQ(Messages(path), (std::vector<std::string>{
                                  "handler failed",
                                  "(the entry above was repeated 1000 more times)",
                                  "(the entry above was repeated 1000 more times)",
                                  "(the entry above was repeated 499 more times)",
                                  "handler failed",
                                  "other",
                                  "(the entry above was repeated 2 more times)",
                              }));
}

TEST_F(LogUtilsTest, FilesRotateAtTheirSizeAndTheOldestBeyondTheCountAreRemoved) {
    // Files of earlier runs, and a file that is not an error file.
    fs::create_directories(Root());
    // Names 1000 to 1009 are time stamps from 1970, so these files count as the oldest.
    for (int i = 0; i < 10; ++i) std::ofstream(Root() / (std::to_string(1000 + i) + ".log")) << "old run " << i;
    std::ofstream(Root() / "notes.txt") << "kept";
    const std::string text(4000, 'x');
    constexpr int kEntries = 3000;  // about 12 MB of entries
    // The leading number makes each message different, otherwise they would be counted as repeats
    // and the file would hardly grow.
    for (int i = 0; i < kEntries; ++i) LogUtils::LogError(std::to_string(i) + " " + text, false);

    const std::vector<fs::path> files = LogFiles(Root());
    ASSERT_EQ(files.size(), LogUtils::kMaxFiles);
    EXPECT_GT(std::stoll(files.front().stem().string()), 1009);  // every old run's file is gone
    EXPECT_TRUE(fs::exists(Root() / "notes.txt"));
    EXPECT_EQ(files.back().string(), LogUtils::LogErrorPath());
    // -1 stands for no file read yet. The earliest entries may have been removed with their files,
    // so the first remaining one may start at any number.
    int next = -1;
    for (const fs::path& f : files) {
        EXPECT_LE(fs::file_size(f), LogUtils::kMaxFileBytes) << f;
        // Each file holds whole entries, continuing where the one before ended.
        const std::vector<std::string> messages = Messages(f);
        ASSERT_FALSE(messages.empty());
        // stoi stops at the space after the number. If one file ends with entry 500, the next has
        // to begin with 501.
        const int first = std::stoi(messages.front());
        if (next >= 0) {
            EXPECT_EQ(first, next) << f;
        }
        next = std::stoi(messages.back()) + 1;
    }
    EXPECT_EQ(next, kEntries);
}

}  // namespace
}  // namespace gs
