#pragma once
#include <lua.hpp>

// The protocol-buffer support module "pb". It opens as an empty table
// (registered in package.loaded as "pb"); encoding comes later.
extern "C" int luaopen_pb(lua_State* L);
