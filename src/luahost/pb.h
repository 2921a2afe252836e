#pragma once
#include <lua.hpp>

// The protocol-buffer module "pb": schemas from serialised
// FileDescriptorSets, messages encoded from and decoded into Lua tables
// (docs/lua-conventions.md). Each Lua state that opens it gets its own
// schemas. The opener registers the module in package.loaded as "pb" and
// leaves it on the stack.
extern "C" int luaopen_pb(lua_State* L);

namespace gs::pb {

// Whether pb.encode and pb.decode of the "pb" module opened in L (the one in
// package.loaded) take the direct codec first (the default) or go through
// libprotobuf's dynamic messages only; for cross-checks of the two. False
// when L has no such module.
bool SetDirectCodec(lua_State* L, bool on);

}  // namespace gs::pb
