#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// CLuaFunction (with the StringDictionary it makes), LuaUtils and
// NotifySystem in the global module.
void RegisterScriptUtilsLua(lua::LuaState& state);
}  // namespace gs
