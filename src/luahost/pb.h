#pragma once
#include <lua.hpp>

// The protocol-buffer module "pb": schemas from serialised
// FileDescriptorSets, messages encoded from and decoded into Lua tables
// (docs/lua-conventions.md). Each Lua state that opens it gets its own
// schemas. The opener registers the module in package.loaded as "pb" and
// leaves it on the stack.
extern "C" int luaopen_pb(lua_State* L);
