#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The callback types of the System module (actions, predicates,
// comparisons and functions over the shell's and the engine's types) and
// its Collections sub-module.
void RegisterSystemLua(lua::LuaState& state);
}  // namespace gs
