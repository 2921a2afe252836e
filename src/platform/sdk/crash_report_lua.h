#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The crash-report agent: CrashReportAgent with the SDK's calls and the
// engine log handed to a Lua callback (CrashReportAgent.LogCallbackDelegate).
void RegisterCrashReportLua(lua::LuaState& state);
// Drops the log callback (the state it calls into is going away).
void ClearCrashReportLogCallback();
}  // namespace gs
