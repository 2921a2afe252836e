#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The Haptics module: Vibrate, Cancel, HasVibrator.
void RegisterHapticsLua(lua::LuaState& state);
}  // namespace gs
