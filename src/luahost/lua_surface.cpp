#include "luahost/lua_surface.h"

#include "assets/assets_lua.h"
#include "boot/boot_lua.h"
#include "net/net_lua.h"
#include "platform/bundle/bundle_lua.h"
#include "platform/lua/engine_lua.h"
#include "platform/lua/lua_state.h"
#include "util/util_lua.h"

namespace gs {

void RegisterLuaSurface(lua::LuaState& state) {
    // The engine module first: the shell's classes derive from its Component.
    lua::RegisterEngineModule(state);
    lua::RegisterBundleLua(state);
    RegisterUtilLua(state);
    // The global module: the shell's own classes.
    RegisterBootLua(state);
    RegisterAssetsLua(state);
    RegisterNetLua(state);
}

}  // namespace gs
