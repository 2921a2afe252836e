#pragma once
// Registers the Engine module: Object, Component, SceneNode, Application,
// Time, Prefs, Debug, Screen, SleepTimeout and AsyncOperation.
// See docs/lua-conventions.md for what each member does in Lua.
namespace gs::lua {

class LuaState;

void RegisterEngineModule(LuaState& state);

}  // namespace gs::lua
