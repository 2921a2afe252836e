// Lua registration of pointer input (Engine module).
#include "platform/input/input_lua.h"

#include "platform/input/input.h"
#include "platform/lua/lua_state.h"

namespace gs {

void RegisterInputLua(lua::LuaState& state) {
    state.ModuleNamed("Engine")
        .Class<Input>("Input")
        .Static<&Input::GetMouseButton>("GetMouseButton")
        .Static<&Input::GetMouseButtonDown>("GetMouseButtonDown")
        .Static<&Input::GetMouseButtonUp>("GetMouseButtonUp")
        .StaticProperty<&Input::mousePosition>("mousePosition");
}

}  // namespace gs
