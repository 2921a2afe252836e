// Lua registration of vibration (the Haptics module).
#include "platform/sdk/haptics_lua.h"

#include <optional>

#include "platform/lua/lua_state.h"
#include "platform/sdk/haptics.h"

namespace gs {

namespace {
// Haptics.Vibrate([milliseconds]): a short tap by default.
bool Vibrate(std::optional<int> milliseconds) { return Haptics::Vibrate(milliseconds.value_or(50)); }
}  // namespace

void RegisterHapticsLua(lua::LuaState& state) {
    state.ModuleNamed("Haptics")
        .Function<&Vibrate>("Vibrate", {"milliseconds"})
        .Function<&Haptics::Cancel>("Cancel")
        .Function<&Haptics::HasVibrator>("HasVibrator");
}

}  // namespace gs
