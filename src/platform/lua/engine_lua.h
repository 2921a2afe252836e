#pragma once
// Registers the Engine module: Object, Component, SceneNode, Application,
// Time, Prefs, Debug, Screen, SleepTimeout and AsyncOperation.
// See docs/lua-conventions.md for what each member does in Lua.
#include <lua.hpp>

#include <functional>
#include <string>

namespace gs::lua {

class LuaState;

void RegisterEngineModule(LuaState& state);

// What Engine.Debug.MemorySnapshot(path) does: writes a memory snapshot of
// the calling state to `path`; false and `error` when it cannot. Set by the
// memory report (development tools); unset, the function raises an error.
using MemorySnapshotHandler = std::function<bool(lua_State* L, const std::string& path, std::string& error)>;
void SetMemorySnapshotHandler(MemorySnapshotHandler handler);

}  // namespace gs::lua
