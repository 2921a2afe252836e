#include "luahost/luahost.h"

#include "luahost/lua_manager.h"

namespace gs {

void RegisterLuaHostComponents() {}

void LuaHostShutdown() { LuaManager::Shutdown(); }

}  // namespace gs
