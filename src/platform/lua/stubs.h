#pragma once
// Annotation files for the Lua language server and a luacheck
// configuration, written from what registration declared (SurfaceInfo) and
// from the global table of a state after its initialisation.
#include <lua.hpp>

#include <string>
#include <vector>

namespace gs::lua {

struct StubFile {
    std::string name;  // "Engine.lua", "Global.lua", ...
    std::string text;
};

// One file per top-level module (Engine, System, Tweening, ...), one for
// the global module ("Global.lua") and "ValueTypes.lua" for the value types
// the binder converts. Every file is valid Lua (tables and empty functions
// under ---@meta), so LuaJIT loads and runs it.
std::vector<StubFile> GenerateStubs(lua_State* L);

// The names (identifiers only) in the global table of L.
std::vector<std::string> GlobalNames(lua_State* L);
// Standard globals of LuaJIT (a fresh state with its libraries open).
std::vector<std::string> StandardGlobalNames();
// Standard tables of L that hold keys a fresh state's do not
// ("coroutine" once the base script added coroutine.wait).
std::vector<std::string> ExtendedStandardTables(lua_State* L);

// A .luacheckrc for code running in L: std "luajit"; `readOnly` as
// read-only globals and `writable` as globals the game may set, each with
// the fields it has in L (plain tables and class tables list their fields,
// so a misspelt member is caught; a class table's are its members and its
// bases').
std::string GenerateLuacheckConfig(lua_State* L, const std::vector<std::string>& readOnly,
                                   const std::vector<std::string>& writable);

}  // namespace gs::lua
