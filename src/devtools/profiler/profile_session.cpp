/*
 * Carries out the profiling options at set points of a run. The constructor starts the profiler
 * and hooks the creation of the Lua state, AttachState begins sampling, AfterFrame and AddSnapshot
 * collect memory snapshots, and Finish writes the outputs while the state is still open. The
 * static install functions work without a session: their snapshot handlers look up the current one
 * at each call and add to its report if it exists.
 */
#include "devtools/profiler/profile_session.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "devtools/profiler/memory_report.h"
#include "devtools/profiler/profiler.h"
#include "debug/debuger_gui.h"
#include "devtools/profiler/stats_line.h"
#include "luahost/lua_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/engine_lua.h"

namespace gs::devtools {

namespace {
// Not owned. The destructor clears it only when it still points to the session being destroyed, so
// a newer session stays current.
ProfileSession* g_current = nullptr;
}

ProfileSession* ProfileSession::Current() { return g_current; }

ProfileSession::ProfileSession(ProfileOptions options) : m_options(std::move(options)) {
    g_current = this;
    if (m_options.Profiling() || m_options.stats) {
        // With stats alone this passes false: frame times are kept but no trace events.
        // KeepFrameRecords has to follow, because Start resets m_keepFrames.
        Profiler::Get().Start(m_options.Profiling());
        if (m_options.stats) Profiler::Get().KeepFrameRecords();
    }
    if (!m_options.memoryReport.empty()) MemoryReport::RecordCreationSites(true);
    // The earlier hook is kept and called first. The new one captures `this`, so the destructor
    // must put the old one back before the session is gone.
    m_previousStateReady = LuaManager::onStateReady;
    LuaManager::onStateReady = [this](lua::LuaState& state) {
        if (m_previousStateReady) m_previousStateReady(state);
        AttachState(state.L());
    };
}

ProfileSession::~ProfileSession() {
    LuaManager::onStateReady = m_previousStateReady;
    if (m_options.Profiling() || m_options.stats) Profiler::Get().Stop();
    if (!m_options.memoryReport.empty()) MemoryReport::RecordCreationSites(false);
    if (g_current == this) g_current = nullptr;
}

void ProfileSession::AttachState(lua_State* L) {
    // Set even when no sampling is wanted, since AfterFrame waits for it before taking its
    // snapshot.
    m_attached = true;
    if (!m_options.Profiling()) return;
    std::string error;
    // A failure here is logged and the run goes on; zones are still recorded.
    if (!Profiler::Get().StartLuaSampling(L, m_options.intervalMs, &error)) Log::Warning("Profiler: " + error);
}

void ProfileSession::AfterFrame(lua_State* L) {
    if (m_startTaken || !m_attached || m_options.memoryReport.empty() || !L) return;
    // Limits the automatic snapshot to one per session. A call with a null state returns earlier
    // and leaves the flag unset, so a later frame can still take it.
    m_startTaken = true;
    AddSnapshot(L, "first frame");
}

void ProfileSession::AddSnapshot(lua_State* L, const std::string& label) {
    if (m_options.memoryReport.empty() || !L) return;
    nlohmann::json s = MemoryReport::Snapshot(L);
    s["label"] = label;
    m_snapshots.push_back(std::move(s));
}

bool ProfileSession::Finish(lua_State* L, std::ostream& err) {
    bool ok = true;
    Profiler& p = Profiler::Get();
    if (m_options.Profiling()) {
        // Stopping needs the sampled state, so it happens here, before the state closes.
        p.StopLuaSampling();
        std::string error;
        if (!m_options.trace.empty()) {
            if (p.WriteTrace(m_options.trace, error))
                Log::Info("Profiler: trace written to " + m_options.trace + " (" + std::to_string(p.SampleCount()) +
                          " Lua samples)");
            else {
                err << "gameshell: --profile: " << error << "\n";
                ok = false;
            }
        }
        // Tried even if the trace failed, so one bad path does not cost the other file.
        if (!m_options.folded.empty() && !p.WriteFolded(m_options.folded, error)) {
            err << "gameshell: --profile-folded: " << error << "\n";
            ok = false;
        }
    }
    if (!m_options.memoryReport.empty() && L) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);  // finalizers of the first pass may free more
        // Taken after the collections, so garbage that was merely waiting does not count as held
        // memory.
        AddSnapshot(L, "exit");
        nlohmann::json report;
        report["snapshots"] = m_snapshots;
        nlohmann::json diffs = nlohmann::json::array();
        // Neighbours are compared: "first frame", "a.json" and "exit" give two diffs, while "exit"
        // alone gives an empty array.
        for (size_t i = 1; i < m_snapshots.size(); ++i)
            diffs.push_back({{"from", m_snapshots[i - 1]["label"]},
                             {"to", m_snapshots[i]["label"]},
                             {"diff", MemoryReport::Diff(m_snapshots[i - 1], m_snapshots[i])}});
        report["diffs"] = diffs;
        nlohmann::json leaks = MemoryReport::Leaks(L);
        const std::string summary = MemoryReport::LeakSummary(leaks);
        report["leaks"] = std::move(leaks);
        report["summary"] = summary;
        Log::Info(summary + "; the full list is in " + m_options.memoryReport);
        std::ofstream out(m_options.memoryReport, std::ios::binary | std::ios::trunc);
        if (out) out << report.dump(2) << "\n";
        if (!out) {
            err << "gameshell: --memory-report: cannot write " << m_options.memoryReport << "\n";
            ok = false;
        }
    }
    return ok;
}

void ProfileSession::InstallConsoleAndLua(const std::string& snapshotFolder, bool showStatsAlone) {
    lua::SetMemorySnapshotHandler([](lua_State* L, const std::string& path, std::string& error) {
        if (!MemoryReport::WriteSnapshot(L, path, error)) return false;
        // The file is already written at this point; this takes a further snapshot for the exit
        // report, labelled with the path.
        if (ProfileSession* s = Current()) s->AddSnapshot(L, path);
        Log::Info("Memory snapshot written to " + path);
        return true;
    });
    // Shared so that the copyable std::function can own it; the same StatsLine serves all calls
    // until the hook is cleared.
    auto stats = std::make_shared<StatsLine>();
    DebugerGUI::statsLine = [stats] {
        // The split by phases needs the zones: the open console turns the
        // frame statistics on (no trace is recorded).
        if (!Profiler::Get().Running()) Profiler::Get().Start(false);
        Profiler::Get().KeepFrameRecords();
        return stats->Update();
    };
    DebugerGUI::showStatsAlone = showStatsAlone;
    DebugerGUI::memorySnapshot = [snapshotFolder, n = 0]() mutable {
        if (!LuaManager::IsInit() || !LuaManager::instance->GetLuaState() || !LuaManager::instance->GetLuaState()->IsOpen())
            return;
        std::error_code ec;
        // The error code is not checked here: a folder that could not be made shows up when the
        // snapshot file is written.
        std::filesystem::create_directories(snapshotFolder, ec);
        const long long frame = Engine::Current() ? Engine::Current()->frameCount() : 0;
        // The counter keeps names apart within one frame: two presses at frame 120 give
        // memory-120-1.json and memory-120-2.json.
        const std::string path = snapshotFolder + "/memory-" + std::to_string(frame) + "-" + std::to_string(++n) + ".json";
        lua_State* L = LuaManager::instance->GetLuaState()->L();
        std::string error;
        if (!MemoryReport::WriteSnapshot(L, path, error)) {
            Log::Warning("Memory snapshot: " + error);
            return;
        }
        if (ProfileSession* s = Current()) s->AddSnapshot(L, path);
        Log::Info("Memory snapshot written to " + path);
    };
}

void ProfileSession::UninstallConsoleAndLua() {
    lua::SetMemorySnapshotHandler({});
    DebugerGUI::statsLine = {};
    DebugerGUI::showStatsAlone = false;
    DebugerGUI::memorySnapshot = {};
    MemoryReport::Reset();
    // The stats line may have started the profiler with no session. A live session stops it in its
    // own destructor.
    if (!Current()) Profiler::Get().Stop();
}

}  // namespace gs::devtools
