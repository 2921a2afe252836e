#pragma once
// Checks a trace as the Chrome trace event format asks.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace gs::test {

using nlohmann::json;

// Checks what the Chrome trace event format asks of every event, and that
// the begin and end events of each thread nest.
inline void CheckTrace(const json& trace) {
    EXPECT_TRUE(trace.is_object());
    EXPECT_TRUE(trace.contains("traceEvents") && trace["traceEvents"].is_array());
    std::map<uint64_t, std::vector<std::string>> open;
    std::map<uint64_t, double> lastTs;
    for (const json& e : trace["traceEvents"]) {
        SCOPED_TRACE(e.dump());
        ASSERT_TRUE(e.contains("ph") && e["ph"].is_string() && e["ph"].get<std::string>().size() == 1);
        ASSERT_TRUE(e.contains("name") && e["name"].is_string());
        ASSERT_TRUE(e.contains("pid") && e["pid"].is_number_integer());
        ASSERT_TRUE(e.contains("tid") && e["tid"].is_number_integer());
        ASSERT_TRUE(e.contains("ts") && e["ts"].is_number());
        const std::string ph = e["ph"];
        EXPECT_NE(std::string("BEiM").find(ph), std::string::npos);
        EXPECT_TRUE(!e.contains("args") || e["args"].is_object());
        const uint64_t tid = e["tid"];
        if (ph == "M") continue;
        EXPECT_GE(e["ts"].get<double>(), lastTs[tid]) << "events of a thread in time order";
        lastTs[tid] = e["ts"];
        if (ph == "B") open[tid].push_back(e["name"]);
        if (ph == "E") {
            ASSERT_FALSE(open[tid].empty()) << "an end without a begin";
            EXPECT_EQ(open[tid].back(), e["name"].get<std::string>());
            open[tid].pop_back();
        }
        EXPECT_TRUE(ph != "i" || e["s"] == "t") << "instant events of a thread";
    }
    for (auto& [tid, names] : open) EXPECT_TRUE(names.empty()) << "thread " << tid << " left " << names.size() << " open";
}

}  // namespace gs::test
