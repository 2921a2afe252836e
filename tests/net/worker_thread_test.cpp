// CThread's background save writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "net/worker_thread.h"
#include "test_support.h"
#include "../platform_core/test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;
using nettest::LogCapture;

// Starts save writes and small jobs on background threads, waits for them, then checks what they
// left behind. The tests hand work to CThread::StartThread or BackgroundThreads::StartSoon and
// call JoinAll on the one shared BackgroundThreads instance before they look at a file, the log or
// a list. Without that wait the work could still be running and the checks would race with it.
// ReadFile gives the raw bytes, and an empty string when the file cannot be opened.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kCreateFolder[] = "存档文件夹不存在 创建文件夹";

TEST(CThread, WritesTheDataReplacingTheFileAndCreatesAMissingFolder) {
    test::TempDir dir;
    struct Case {
        const char* name;
        bool folderExists;
        // Null leaves the file absent. Otherwise this text is in the file before the write, and a
        // longer one would leave a tail behind if the write did not cut the file.
        const char* before;
        std::string data;
    };
    const Case cases[] = {
        {"new folder", false, nullptr, "存档 v1"},
        {"existing file is replaced", true, "a much longer old content than the new one", "short"},
        {"empty data", true, "old", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = dir.path() / c.name / "save";
        if (c.folderExists) fs::create_directories(folder);
        fs::path file = folder / "slot.txt";
        // The temporary stream closes at the end of the statement, so the old content is on disk
        // before the background write starts.
        if (c.before) std::ofstream(file) << c.before;
        LogCapture log;
        CThread::StartThread(folder.string(), file.string(), c.data);
        BackgroundThreads::Instance().JoinAll();
        EXPECT_EQ(ReadFile(file), c.data);  // UTF-8 as given, no byte-order mark
        EXPECT_EQ(log.Has(kCreateFolder), !c.folderExists);
        size_t entries = 0;
        for (auto& e : fs::directory_iterator(folder)) entries += e.is_regular_file();
        EXPECT_EQ(entries, 1u);  // no temporary file left behind
    }
}

TEST(CThread, AnAbsentArgumentStartsNoThread) {
    test::TempDir dir;
    const std::string folder = (dir.path() / "s").string(), file = (dir.path() / "s/f").string();
    const std::optional<std::string> none;
    const std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>> cases[] = {
        {none, file, "x"}, {folder, none, "x"}, {folder, file, none}};
    // Clears threads left by earlier work, so that a count of 0 below speaks for this call alone.
    BackgroundThreads::Instance().JoinAll();
    for (auto& [d, p, data] : cases) {
        CThread::StartThread(d, p, data);
        EXPECT_EQ(BackgroundThreads::Instance().Count(), 0u);
    }
    // None of the three calls may get as far as making the folder, even when only the data is
    // absent.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(CThread, AFailureEndsTheThreadQuietly) {
    test::TempDir dir;
    std::ofstream(dir.path() / "blocker") << "x";
    LogCapture log;
    // The folder cannot be made below a file; the write cannot happen.
    CThread::StartThread((dir.path() / "blocker/sub").string(), (dir.path() / "blocker/sub/f").string(), "data");
    BackgroundThreads::Instance().JoinAll();
    EXPECT_FALSE(fs::exists(dir.path() / "blocker/sub"));
    EXPECT_EQ(log.Count(), 1u);  // only the folder notice
    // Called directly, the write reports the failure that StartThread has no way to return. It
    // comes after the log count, so a notice of its own cannot disturb that check.
    EXPECT_FALSE(CThread::WriteSaveFile((dir.path() / "blocker/sub").string(), (dir.path() / "blocker/sub/f").string(), "d"));
}

TEST(CThread, ConcurrentWritesOfOnePathLeaveOneWholeVersion) {
    test::TempDir dir;
    fs::path file = dir.path() / "slot.txt";
    // Different letters and lengths make a mixed or cut file equal to neither string.
    const std::string a(100000, 'a'), b(50000, 'b');
    for (int i = 0; i < 20; ++i) CThread::StartThread(dir.str(), file.string(), i % 2 ? a : b);
    BackgroundThreads::Instance().JoinAll();
    std::string got = ReadFile(file);
    // Which of the 20 writes lands last is left open, so either whole version passes.
    EXPECT_TRUE(got == a || got == b);
}

// StartSoon: each function on a thread that the caller did not have to
// create; JoinAll waits for queued ones too.
TEST(BackgroundThreads, StartSoonRunsEachOffTheCallersThread) {
    // Guards both containers, which the jobs reach by reference. JoinAll has to return before
    // these locals go out of scope.
    std::mutex mutex;
    std::vector<int> started;
    std::set<std::thread::id> threads;
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        BackgroundThreads::Instance().StartSoon([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            started.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    BackgroundThreads::Instance().JoinAll();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(started.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // The jobs may run in any order. Once sorted, 200 entries that match 0 to 199 show that none
    // was lost or run twice.
    std::vector<int> sorted = started;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace gs
