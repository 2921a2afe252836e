#pragma once
// Lua registration of the dropdown and the text input field (Engine.UI).
namespace gs::lua {
class LuaState;
}

namespace gs {

void RegisterUiWidgetsLua(lua::LuaState& state);

}  // namespace gs
