#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The Timer class (global module) and its module's types: Timer.TimerHandle
// and the callback types Timer.OnComplete and Timer.OnUpdate.
void RegisterTimerLua(lua::LuaState& state);
}  // namespace gs
