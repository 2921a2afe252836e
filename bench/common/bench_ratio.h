#pragma once
// A console reporter that, after the run, prints each benchmark's time per
// iteration relative to its baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gs::bench {

struct RatioPair {
    std::string subject;   // benchmark name (with arguments), e.g. "BM_Cutter/1024"
    std::string baseline;  // e.g. "BM_Memcpy/1024"
    std::string goal;      // printed beside the ratio
    // Also print the difference of the two times (subject minus baseline),
    // for goals on what the subject adds rather than on a ratio.
    bool difference = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<RatioPair> pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median is used, else the single run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                m_times[name] = r.GetAdjustedRealTime();
                m_cpuTimes[name] = r.GetAdjustedCPUTime();
                m_units[name] = r.time_unit;
                m_fromMedian.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !m_fromMedian.count(name)) {
                m_times[name] = r.GetAdjustedRealTime();
                m_cpuTimes[name] = r.GetAdjustedCPUTime();
                m_units[name] = r.time_unit;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nTime relative to the baseline of the same run (lower is better):\n");
        for (const RatioPair& p : m_pairs) {
            auto s = m_times.find(p.subject);
            auto b = m_times.find(p.baseline);
            if (s == m_times.end() || b == m_times.end() || b->second <= 0) continue;
            if (p.difference) {
                const double ms = TimeUnitToMs(m_units[p.subject]);
                std::printf("  %-44s - %-36s = %+9.4f ms (CPU time of the timing thread %+9.4f ms), %6.2fx  (goal %s)\n",
                            p.subject.c_str(), p.baseline.c_str(), (s->second - b->second) * ms,
                            (m_cpuTimes[p.subject] - m_cpuTimes[p.baseline]) * ms, s->second / b->second,
                            p.goal.c_str());
            } else {
                std::printf("  %-44s / %-36s = %6.2fx  (goal %s)\n", p.subject.c_str(), p.baseline.c_str(),
                            s->second / b->second, p.goal.c_str());
            }
        }
        std::fflush(stdout);
    }

private:
    static double TimeUnitToMs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-6;
            case benchmark::kMicrosecond: return 1e-3;
            case benchmark::kMillisecond: return 1.0;
            case benchmark::kSecond: return 1e3;
        }
        return 1.0;
    }
    std::vector<RatioPair> m_pairs;
    std::map<std::string, benchmark::TimeUnit> m_units;
    std::map<std::string, double> m_cpuTimes;
    std::map<std::string, double> m_times;
    std::set<std::string> m_fromMedian;
};

// Repetitions of subject and baseline run interleaved (in random order)
// rather than one benchmark after the other, so that a change in the
// machine's load hits both sides alike; --benchmark_enable_random_interleaving
// on the command line overrides it. A plain run reports the aggregates of 9
// repetitions, and the ratio table uses their medians;
// --benchmark_repetitions and --benchmark_report_aggregates_only given on the
// command line (or by the suite before calling this) win, as later flags do.
inline int RunWithRatios(int argc, char** argv, std::vector<RatioPair> pairs) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char reps[] = "--benchmark_repetitions=9";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
    if (!given) args.insert(args.begin() + 1, interleave);
    args.insert(args.begin() + 1, {reps, aggregates});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace gs::bench
