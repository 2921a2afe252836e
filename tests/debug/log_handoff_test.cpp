// Messages written on other threads reach the console on the main thread,
// through the engine log's hand-off, in the order written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "boot/project_setting.h"
#include "debug/debuger_gui.h"
#include "platform/core/log.h"
#include "test_support.h"

namespace gs {
namespace {

class LogHandOffTest : public ::testing::Test, public test::EngineFixture {};

TEST_F(LogHandOffTest, MainThreadSubscribersHearOtherThreadsAtTheNextFrame) {
    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> heard;
    std::atomic<bool> offMain{false};
    uint64_t id = Log::SubscribeMainThread([&](LogLevel, const std::string& m, const std::string& trace) {
        if (std::this_thread::get_id() != main) offMain = true;
        heard.push_back(m + "|" + trace);
    });
    Log::Write(LogLevel::Log, "on main", "here");
    EXPECT_EQ(heard, std::vector<std::string>{"on main|here"});
    std::thread worker([] {
        for (int i = 0; i < 50; ++i) Log::Write(LogLevel::Warning, "worker " + std::to_string(i), "w");
    });
    worker.join();
    EXPECT_EQ(heard.size(), 1u);  // nothing until the main thread drains
    Tick(1.0 / 60);
    ASSERT_EQ(heard.size(), 51u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(heard[1 + i], "worker " + std::to_string(i) + "|w");
    EXPECT_FALSE(offMain);
    // Unsubscribed before the drain: a message still in the hand-off is not heard.
    std::thread late([] { Log::Info("late"); });
    late.join();
    Log::UnsubscribeMainThread(id);
    Tick(1.0 / 60);
    EXPECT_EQ(heard.size(), 51u);
}

TEST_F(LogHandOffTest, TheConsoleCapturesWorkersWhileTheMainThreadRuns) {
    SceneNode* n = SceneNode::Create("GameMain");
    n->AddComponent<ProjectSetting>()->showLog = true;
    auto* console = n->AddComponent<DebugerGUI>();
    console->visible = true;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([w, &stop] {
            for (int i = 0; i < 200 && !stop; ++i) Log::Info("w" + std::to_string(w) + " " + std::to_string(i));
        });
    }
    // The main thread keeps drawing while the workers write.
    for (int f = 0; f < 20; ++f) Tick(1.0 / 60);
    stop = true;
    for (auto& t : workers) t.join();
    Tick(1.0 / 60);
    // Each worker's messages arrive in its own order.
    int next[3] = {0, 0, 0};
    for (const auto& entry : console->logs) {
        const std::string& m = entry.message;  // "<size=30>wN I</size>"
        ASSERT_EQ(m.rfind("<size=30>w", 0), 0u) << m;
        int w = m[10] - '0';
        int i = std::stoi(m.substr(12));
        EXPECT_EQ(i, next[w]) << m;
        next[w] = i + 1;
    }
    EXPECT_GT(next[0] + next[1] + next[2], 0);
}

}  // namespace
}  // namespace gs
