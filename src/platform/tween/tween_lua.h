#pragma once
// The tweening module as scripts see it (Tweening, Tweening.Core).
namespace gs {
namespace lua {
class LuaState;
}
void RegisterTweenLua(lua::LuaState& state);
}  // namespace gs
