#pragma once
// Engine.Animation and Engine.AnimationEvent.
//
// An AnimationEvent reaches Lua as a copy owned by Lua (its fields read
// only): hand one over with AnimationEventPusher(*event) as a LuaValue, or
// push it with lua::PushValue(L, std::make_shared<AnimationEvent>(*event)).
#include "platform/core/scene_node.h"
#include "platform/lua/lua_ref.h"

namespace gs {
namespace lua {
class LuaState;
}
void RegisterAnimationLua(lua::LuaState& state);

// A pusher of a Lua-owned copy of `event` (for CallFunction and callbacks).
lua::Pusher AnimationEventPusher(const AnimationEvent& event);
}  // namespace gs
