#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// The analytics classes of the global module: GameAnalytics,
// AnalyticsProfile (with its ProfileType and Gender enums),
// AnalyticsVirtualCurrency, AnalyticsItem and AnalyticsMission.
void RegisterAnalyticsLua(lua::LuaState& state);
}  // namespace gs
