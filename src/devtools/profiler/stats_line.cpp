/*
 * Builds a one-line text of performance figures. Update gathers the figures from the engine clock,
 * the profiler, the renderer, the Lua state and the socket counters, then hands them to Format,
 * which only turns them into text. Each source is checked for presence first, except the socket
 * counters, and an absent one leaves its figures at their defaults. Between calls only the
 * smoothed frame rate and the last clock reading are kept.
 */
#include "devtools/profiler/stats_line.h"

#include <algorithm>
#include <cstdio>

#include "devtools/profiler/profiler.h"
#include "luahost/lua_manager.h"
#include "net/client_socket.h"
#include "platform/core/engine.h"
#include "platform/render/frame_renderer.h"

namespace gs::devtools {

namespace {

// Units are steps of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 3145728 gives "3.0 MB".
std::string Bytes(uint64_t n) {
    char text[32];
    if (n < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
    else if (n < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(n) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / (1024.0 * 1024.0));
    return text;
}

// Frames averaged for the split.
constexpr size_t kAveraged = 30;

}  // namespace

std::string StatsLine::Format(const Figures& f) {
    char text[160];
    std::string line;
    std::snprintf(text, sizeof text, "FPS %.1f | frame %.2f ms", f.fps, f.frameMs);
    line += text;
    if (f.haveZones && !f.phasesMs.empty()) {
        line += " (";
        // Five phases at most keep the line short; since Update sorts them by cost, the cheapest
        // are the ones left out.
        for (size_t i = 0; i < f.phasesMs.size() && i < 5; ++i) {
            std::snprintf(text, sizeof text, "%s%s %.2f", i ? ", " : "", f.phasesMs[i].first.c_str(), f.phasesMs[i].second);
            line += text;
        }
        line += ")";
    }
    std::snprintf(text, sizeof text, " | draw calls %d, triangles %lld | Lua %.1f KB", f.drawCalls, f.triangles, f.luaKB);
    line += text;
    if (f.haveZones) {
        std::snprintf(text, sizeof text, ", GC %.2f ms/frame", f.gcMs);
        line += text;
    }
    line += " | net in " + Bytes(f.netIn) + ", out " + Bytes(f.netOut);
    return line;
}

std::string StatsLine::Update() {
    Figures f;
    if (Engine* e = Engine::Current()) {
        const double real = e->realtimeSinceStartup();
        // m_lastReal starts at -1, so the first call has no earlier reading and uses the engine's
        // own frame delta.
        const double dt = m_lastReal >= 0 ? real - m_lastReal : e->unscaledDeltaTime();
        m_lastReal = real;
        // Exponential smoothing: the first rate is taken as it is, later ones weigh a tenth. At 60
        // FPS, one frame of 1/30 s gives 60 * 0.9 + 30 * 0.1 = 57. A zero delta is skipped to
        // avoid dividing by it.
        if (dt > 0) m_fps = m_fps <= 0 ? 1.0 / dt : m_fps * 0.9 + (1.0 / dt) * 0.1;
        f.frameMs = e->unscaledDeltaTime() * 1000.0;
    }
    f.fps = m_fps;
    Profiler& p = Profiler::Get();
    if (p.Running()) {
        std::vector<Profiler::FrameRecord> frames = p.RecentFrames();
        const size_t n = std::min(kAveraged, frames.size());
        if (n > 0) {
            f.haveZones = true;
            std::vector<std::pair<std::string, double>> phases;
            double total = 0, gc = 0;
            // The records run oldest first, so the newest n are at the end: with 120 kept and n =
            // 30, indices 90 to 119.
            for (size_t i = frames.size() - n; i < frames.size(); ++i) {
                total += frames[i].totalMs;
                gc += frames[i].ZoneMs("Lua GC step");
                for (const auto& phase : frames[i].phasesMs) {
                    // Compares the text, not the pointer, so equal names from different literals
                    // add up in one entry.
                    const std::string& name = phase.first;
                    auto it = std::find_if(phases.begin(), phases.end(), [&](const auto& x) { return x.first == name; });
                    if (it == phases.end()) phases.emplace_back(name, phase.second);
                    else it->second += phase.second;
                }
            }
            // Divides by all n frames, also for a phase absent from some: 3 ms in 15 of 30 frames
            // shows as 1.5 ms.
            for (auto& ph : phases) ph.second /= static_cast<double>(n);
            std::sort(phases.begin(), phases.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            f.phasesMs = std::move(phases);
            // Replaces the single-frame delta set above, so the total covers the same frames as
            // its split.
            f.frameMs = total / static_cast<double>(n);
            f.gcMs = gc / static_cast<double>(n);
        }
    }
    if (FrameRenderer* r = FrameRenderer::Find()) {
        f.drawCalls = r->stats().drawCalls;
        f.triangles = r->stats().trianglesDrawn;
    }
    // LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remaining bytes: 2048 and 512 make
    // 2048.5 KB.
    if (LuaManager::IsInit())
        if (lua::LuaState* s = LuaManager::instance->GetLuaState(); s && s->IsOpen())
            f.luaKB = lua_gc(s->L(), LUA_GCCOUNT, 0) + lua_gc(s->L(), LUA_GCCOUNTB, 0) / 1024.0;
    f.netIn = CClientSocket::TotalBytesReceived();
    f.netOut = CClientSocket::TotalBytesSent();
    return Format(f);
}

}  // namespace gs::devtools
