#pragma once
// Engine.AudioSource as scripts see it.
namespace gs {
namespace lua {
class LuaState;
}
void RegisterAudioLua(lua::LuaState& state);
}  // namespace gs
