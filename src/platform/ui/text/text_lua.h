#pragma once
// Lua registration of the text graphic (Engine.UI.UiText) and fonts.
namespace gs::lua {
class LuaState;
}

namespace gs {

void RegisterUiTextLua(lua::LuaState& state);

}  // namespace gs
