#pragma once
namespace gs::lua {
class LuaState;
// System.DateTime, System.TimeSpan and System.TimeZoneInfo.
void RegisterDateTimeLua(LuaState& state);
}  // namespace gs::lua
