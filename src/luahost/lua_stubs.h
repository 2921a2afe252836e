#pragma once
// Type stubs and a luacheck configuration for game code, read from a Lua
// state initialised as the shell initialises its own (`gamepack stubs`).
#include <string>
#include <vector>

namespace gs {

struct LuaStubsSummary {
    std::vector<std::string> files;  // written, relative to the output folder
};

// Writes the LuaCATS annotation files of the whole registered surface and
// ".luacheckrc" into `outDir` (created when missing). With `baseScript`
// (the game's base script file, e.g. .../luabase/luabase.lua), it is run
// first, modules it requires being read beside it, and the globals it
// defines are listed in the configuration as globals the game may set.
// Throws std::runtime_error when a file cannot be written or the base
// script fails.
LuaStubsSummary WriteLuaStubs(const std::string& outDir, const std::string& baseScript = "");

}  // namespace gs
