#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// CLanguageData through the reflection access only (no global name).
void RegisterTextLua(lua::LuaState& state);
}  // namespace gs
