#pragma once
// What the runner's profiling flags turn on, for one run:
//   --profile FILE          the Chrome trace of the run (zones and Lua samples)
//   --profile-interval MS   Lua sampling interval (default 1)
//   --profile-folded FILE   folded stacks of the Lua samples
//   --memory-report FILE    snapshots, their diffs and the leak list at exit
//   --stats                 the stats line drawn over the game
// Nothing of it is on unless asked for.
#include <lua.hpp>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

struct ProfileOptions {
    std::string trace;
    std::string folded;
    int intervalMs = 1;
    std::string memoryReport;
    bool stats = false;

    bool Profiling() const { return !trace.empty() || !folded.empty(); }
    bool Any() const { return Profiling() || !memoryReport.empty() || stats; }
};

class ProfileSession {
public:
    explicit ProfileSession(ProfileOptions options);
    ~ProfileSession();
    ProfileSession(const ProfileSession&) = delete;
    ProfileSession& operator=(const ProfileSession&) = delete;

    // The Lua state is ready (before the game's entry module runs): the Lua
    // sampling starts on it.
    void AttachState(lua_State* L);
    // After each frame: the report's snapshot "first frame" is taken at the
    // end of the frame the game started in (LuaGame.Start has run).
    void AfterFrame(lua_State* L);
    // Adds a snapshot to the report (Engine.Debug.MemorySnapshot and the
    // console's button also land here while a report is asked for).
    void AddSnapshot(lua_State* L, const std::string& label);
    // At the end of the run, after LuaGame.Destroy and before the state
    // closes: writes the trace, the folded stacks and the memory report with
    // its leak list (summed up in one log line). False when a file could not
    // be written (the reasons go to `err`).
    bool Finish(lua_State* L, std::ostream& err);

    const ProfileOptions& options() const { return m_options; }

    // The parts that are always there at no cost until used: the stats line
    // and the "Memory snapshot" button of the debug console (snapshots go to
    // `snapshotFolder`), Engine.Debug.MemorySnapshot(path); with --stats the
    // line is drawn alone too.
    static void InstallConsoleAndLua(const std::string& snapshotFolder, bool showStatsAlone);
    static void UninstallConsoleAndLua();
    static ProfileSession* Current();

private:
    ProfileOptions m_options;
    std::function<void(lua::LuaState&)> m_previousStateReady;
    bool m_attached = false;
    bool m_startTaken = false;
    std::vector<nlohmann::json> m_snapshots;
};

}  // namespace gs::devtools
