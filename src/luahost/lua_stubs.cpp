/*
 * Builds a temporary Lua state with the shell's surface, optionally runs the game's base script in
 * it, and writes stubs and a luacheck configuration from what the state then holds. Global names
 * are split by comparing snapshots: those beyond the standard set count as the shell's, those that
 * appear while the base script runs as the game's. Each snapshot therefore has to be taken before
 * the step whose additions it should reveal.
 */
#include "luahost/lua_stubs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "luahost/lua_manager.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/stubs.h"

namespace gs {

namespace {

namespace fs = std::filesystem;

// The global tables the shell calls into by name (the game defines them).
const std::vector<std::string> kEntryPoints = {"LuaGame", "LuaCGameManager"};

std::vector<std::string> Minus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    for (const auto& x : a)
        if (std::find(b.begin(), b.end(), x) == b.end()) out.push_back(x);
    return out;
}

void AddUnique(std::vector<std::string>& to, const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
}

std::optional<std::string> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // An empty file still yields an empty string, so the reader below tries its second path only
    // when the first cannot be opened.
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a write that fails only at that point is caught by the
    // test below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

LuaStubsSummary WriteLuaStubs(const std::string& outDir, const std::string& baseScript) {
    lua::LuaState state;
    LuaManager::OpenSurface(state);
    lua::detail::RunAllPreloads(state.L());  // the stubs list them too
    state.InstallCoroutineWaits(nullptr);
    lua_State* L = state.L();

    const std::vector<std::string> standard = lua::StandardGlobalNames();
    std::vector<std::string> shell = Minus(lua::GlobalNames(L), standard);
    // Extended standard tables keep their standard names, so the subtraction above drops them and
    // they are added back.
    const std::vector<std::string> shellExtended = lua::ExtendedStandardTables(L);
    AddUnique(shell, shellExtended);

    std::vector<std::string> game = kEntryPoints;
    if (!baseScript.empty()) {
        const fs::path base(baseScript);
        const fs::path dir = base.parent_path();
        if (!fs::is_regular_file(base)) throw std::runtime_error("no base script " + baseScript);
        // The folder is captured by value because the state keeps the reader after this block
        // ends. A request for "a/b" tries dir/a/b, then dir/a/b.lua.
        state.SetReader([dir](const std::string& path) -> std::optional<std::string> {
            if (auto s = ReadFile(dir / path)) return s;
            return ReadFile(dir / (path + ".lua"));
        });
        const std::vector<std::string> before = lua::GlobalNames(L);
        state.Start(base.filename().string());
        AddUnique(game, Minus(lua::GlobalNames(L), before));
        AddUnique(game, Minus(lua::ExtendedStandardTables(L), shellExtended));
    }
    // A name in both lists stays only in the game's: shell {A, B} and game {B} leave shell {A}.
    shell = Minus(shell, game);
    std::sort(shell.begin(), shell.end());
    std::sort(game.begin(), game.end());

    fs::create_directories(outDir);
    LuaStubsSummary summary;
    for (const lua::StubFile& f : lua::GenerateStubs(L)) {
        WriteFile(fs::path(outDir) / f.name, f.text);
        summary.files.push_back(f.name);
    }
    WriteFile(fs::path(outDir) / ".luacheckrc", lua::GenerateLuacheckConfig(L, shell, game));
    summary.files.push_back(".luacheckrc");
    return summary;
}

}  // namespace gs
