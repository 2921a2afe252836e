#include "luahost/pb.h"

extern "C" int luaopen_pb(lua_State* L) {
    lua_newtable(L);
    lua_pushliteral(L, "0");
    lua_setfield(L, -2, "version");
    // package.loaded.pb = the table, as library openers do.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "pb");
    }
    lua_pop(L, 1);
    return 1;
}
