#pragma once
// The memory report: what the Lua heap holds and what it keeps alive.
//
// A snapshot (a JSON object) gives the Lua heap (collectgarbage("count")),
// the native memory held by Lua-reachable objects, counts and estimated
// sizes of Lua values by type, tables grouped by class (metatable name, or
// the global the metatable is found under; top 50 by count and by bytes),
// the bound objects Lua holds by class, the open bundles with their users
// and loaded assets, and the textures, meshes, audio clips and other assets
// with their bytes.
//
// While creation sites are recorded (only when a report is asked for), each
// engine object that arrives in Lua notes the Lua file:line it came from, so
// the leak list at exit names where each object still held was made.
#include <lua.hpp>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace gs::devtools {

class MemoryReport {
public:
    // Creation sites: recorded while on (a hook in the binder; off: none).
    static void RecordCreationSites(bool on);
    static bool RecordingCreationSites();

    // A snapshot of the state of `L` now. The heap is walked from the
    // registry, the globals and the main thread's stack (weak references
    // are not followed).
    static nlohmann::json Snapshot(lua_State* L);
    // What grew from `before` to `after` (heap, types, classes, objects,
    // native bytes): only the entries that changed, with before, after and
    // the difference.
    static nlohmann::json Diff(const nlohmann::json& before, const nlohmann::json& after);
    // Engine objects, bundles and assets still held from Lua (to be taken
    // after LuaGame.Destroy, after a full collection), each object with its
    // creation site when one was recorded.
    static nlohmann::json Leaks(lua_State* L);
    // "Memory report: ..." — one line of what Leaks found.
    static std::string LeakSummary(const nlohmann::json& leaks);

    // Snapshots taken through Engine.Debug.MemorySnapshot(path) and by the
    // console: each file holds the snapshot and its diff from the previous
    // one taken in the run. False and `error` when the file cannot be
    // written.
    static bool WriteSnapshot(lua_State* L, const std::string& path, std::string& error);
    // Forgets the previous snapshot and the recorded sites (a new run).
    static void Reset();

    // Lets Engine.Debug.MemorySnapshot(path) write snapshots.
    static void InstallLuaFunction();
};

}  // namespace gs::devtools
