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
        .StaticProperty<&Input::mousePosition>("mousePosition")
        // For scripted play (tests and CI runs of a game): pointer events
        // as a device would deliver them, processed at the next frame.
        .Static<&Input::InjectPointerDown>("InjectPointerDown")
        .Static<&Input::InjectPointerMove>("InjectPointerMove")
        .Static<&Input::InjectPointerUp>("InjectPointerUp");
}

}  // namespace gs
