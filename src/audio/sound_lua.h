#pragma once
// SoundManager as scripts see it (global module).
namespace gs {
namespace lua {
class LuaState;
}
void RegisterSoundLua(lua::LuaState& state);
}  // namespace gs
