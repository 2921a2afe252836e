#pragma once
// The stats line of the debug console (and of `gameshell play --stats`):
// frames per second, frame time and its split by the engine's phases, draw
// calls, triangles, Lua memory and garbage-collection time per frame, net
// bytes in and out.
//
// The split and the GC time come from the profiler's frame records, so they
// are shown while the profiler runs (a trace, --stats, or the console once
// opened); without it the line shows the rest.
#include <cstdint>
#include <utility>
#include <vector>
#include <string>

namespace gs::devtools {

class StatsLine {
public:
    // Called once per drawn frame: reads the counters and returns the line.
    std::string Update();

    // The line from explicit figures (formatting; tests).
    struct Figures {
        double fps = 0;
        double frameMs = 0;
        std::vector<std::pair<std::string, double>> phasesMs;  // largest first
        int drawCalls = 0;
        long long triangles = 0;
        double luaKB = 0;
        double gcMs = 0;
        bool haveZones = false;
        uint64_t netIn = 0, netOut = 0;
    };
    static std::string Format(const Figures& f);

private:
    double m_fps = 0;
    double m_lastReal = -1;
};

}  // namespace gs::devtools
