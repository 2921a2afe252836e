#pragma once
// MediationAdManager and its singleton base as scripts see them.
namespace gs {
namespace lua {
class LuaState;
}
void RegisterAdsLua(lua::LuaState& state);
}  // namespace gs
