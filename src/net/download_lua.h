#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// HttpDownLoad and CThread in the global module; the callback types of the
// download's callbacks (System.Action, System.Action_int) in the system module.
void RegisterDownloadLua(lua::LuaState& state);
}  // namespace gs
