#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// CAssetManager in the global module.
void RegisterAssetsLua(lua::LuaState& state);
}  // namespace gs
