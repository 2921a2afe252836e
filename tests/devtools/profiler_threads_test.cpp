// The profiler's recorder on several threads and the stats line (run under
// ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "devtools/profiler/profiler.h"
#include "devtools/profiler/stats_line.h"
#include "platform/core/engine.h"
#include "platform/core/profile_zone.h"
#include "trace_check.h"

namespace gs {
namespace {

using nlohmann::json;
using test::CheckTrace;

// ------------------------------------------------------------ the recorder

TEST(ProfilerTest, ZonesRecordOnlyWhileTheProfilerRuns) {
    devtools::Profiler& p = devtools::Profiler::Get();
    p.Stop();
    EXPECT_FALSE(profile::ZonesOn());
    { GS_ZONE("Off"); }
    p.Start();
    EXPECT_TRUE(profile::ZonesOn());
    {
        GS_ZONE_NAMED(z, "On");
        z.Arg("drawCalls", 7);
        z.Arg("what", "a \"quoted\" text");
    }
    std::thread worker([] {
        profile::SetThreadName("worker");
        GS_ZONE("Work");
    });
    worker.join();
    // A zone open when the trace is written is closed in it.
    GS_ZONE_NAMED(open, "StillOpen");
    const json trace = json::parse(p.TraceJson());
    CheckTrace(trace);
    p.Stop();
    EXPECT_FALSE(profile::ZonesOn());
    std::set<std::string> names, threads;
    for (const json& e : trace["traceEvents"]) {
        if (e["ph"] == "B") names.insert(e["name"]);
        if (e["ph"] == "B" && e["name"] == "On") {
            EXPECT_EQ(e["args"]["drawCalls"], 7);
            EXPECT_EQ(e["args"]["what"], "a \"quoted\" text");
        }
        if (e["name"] == "thread_name") threads.insert(e["args"]["name"]);
    }
    EXPECT_EQ(names, (std::set<std::string>{"On", "Work", "StillOpen"}));
    EXPECT_TRUE(threads.count("worker"));
    EXPECT_TRUE(threads.count("main"));
}

TEST(ProfilerTest, AZoneThatBeganBeforeTheStartLeavesNoUnmatchedEnd) {
    devtools::Profiler& p = devtools::Profiler::Get();
    p.Stop();
    {
        GS_ZONE("Outer");  // began while off: records nothing, also at its end
        p.Start();
        { GS_ZONE("Inner"); }
    }
    const json trace = json::parse(p.TraceJson());
    CheckTrace(trace);
    p.Stop();
    size_t zones = 0;
    for (const json& e : trace["traceEvents"])
        if (e["ph"] == "B" || e["ph"] == "E") {
            EXPECT_EQ(e["name"], "Inner");
            ++zones;
        }
    EXPECT_EQ(zones, 2u);
}

// The stats line splits the frame by the zones of the last frames: a
// component that spends its update waiting makes Update the largest phase.
struct SlowUpdate : Component {
    void Update() override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
};

TEST(StatsLineTest, SplitsTheFrameTimeByPhase) {
    devtools::Profiler& p = devtools::Profiler::Get();
    EngineConfig cfg;
    Engine engine(cfg);
    SceneNode::Create("slow")->AddComponent<SlowUpdate>();
    devtools::StatsLine stats;
    // Without the profiler: no split, the rest is there.
    p.Stop();
    engine.Tick(0.016);
    std::string line = stats.Update();
    EXPECT_EQ(line.find("Update"), std::string::npos) << line;
    EXPECT_NE(line.find("draw calls"), std::string::npos) << line;
    EXPECT_NE(line.find("net in"), std::string::npos) << line;
    p.Start(false);
    for (int i = 0; i < 5; ++i) engine.Tick(0.016);
    line = stats.Update();
    p.Stop();
    // "frame X ms (Update Y, ...": Update first, at least the 3 ms it waits.
    const size_t open = line.find(" ms (");
    ASSERT_NE(open, std::string::npos) << line;
    EXPECT_EQ(line.compare(open + 5, 7, "Update "), 0) << line;
    EXPECT_GE(std::stod(line.substr(open + 12)), 3.0) << line;
    EXPECT_NE(line.find("GC "), std::string::npos) << line;
    ASSERT_EQ(p.RecentFrames().size(), 5u);
    EXPECT_GE(p.RecentFrames().back().ZoneMs("Update"), 3.0);
}

}  // namespace
}  // namespace gs
