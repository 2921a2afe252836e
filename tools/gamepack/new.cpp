// gamepack new NAME: a starter project that `gameshell test` passes on at
// once: the entry module, one screen (a prefab and its script), a spec,
// bundles.json, settings, the base script, type stubs and a .luacheckrc.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "gamepack/gamepack.h"
#include "luahost/lua_stubs.h"

namespace gs::gamepack {

namespace {

// The included file is pasted in as the initializer of this array, so it has to hold something
// that can initialize a char array, such as a string literal. NewProject turns the array into a
// string_view through its pointer, so the text ends at the first zero character.
constexpr const char kEntry[] =
#include "starter_luagame.inc"
    ;
constexpr const char kScreen[] =
#include "starter_mainscreen.inc"
    ;
constexpr const char kPrefab[] =
#include "starter_prefab.inc"
    ;
constexpr const char kSpec[] =
#include "starter_spec.inc"
    ;
constexpr const char kBaseScript[] =
#include "starter_luabase.inc"
    ;

// Busted's globals and the shell's test helpers, for the test files.
constexpr const char kSpecCheck[] = R"(
-- Spec files: busted's globals and gameshell test's helpers.
files["spec"] = {
    std = "+busted",
    read_globals = { "WaitFrames", "WaitUntil", "FindNode", "ScreenRect", "Tap", "Drag", "PressKey", "KeyDown",
                     "KeyUp", "LabelText", "Screenshot", "MatchesGolden" },
}
-- The main screen's table is a global: its component script binds it by name.
files["assets/encodelua/lua/game/mainscreen.lua"] = { globals = { "MainScreen" } }
)";

// Makes the parent folders first, so callers can write files in whatever order they like. Binary
// mode keeps the line ends as they are in the text.
void WriteStarterFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw GamepackError("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string; no error is raised.
std::string ReadStarterFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The order matters: the base script must be on disk before WriteLuaStubs is given its path, and
// the stubs must exist before the .luacheckrc among them is read back and extended.
std::vector<std::string> NewProject(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
        throw GamepackError(dir.string() + " exists and is not an empty folder");
    std::string name = fs::absolute(dir).lexically_normal().filename().string();
    // The last path component is empty when the path ends in a separator after normalizing, as for
    // "demo/" or ".". Other names are adjusted below: "My Game" becomes "My_Game".
    if (name.empty()) name = "game";
    // The product name keys the game's data folders: letters, digits, ".", "-", "_".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';

    nlohmann::ordered_json bundles = {
        {"bundles",
         {{{"name", "lua/base"}, {"assets", {"encodelua/luabase/**"}}},
          {{"name", "lua/game"}, {"assets", {"encodelua/lua/**"}}, {"depends", {"lua/base"}}},
          {{"name", "ui/main"}, {"assets", {"ui/**"}}}}}};
    nlohmann::ordered_json settings = {
        {"productName", name}, {"unpackMode", "Release"}, {"packageVersion", 1}, {"showLog", false}};

    const std::vector<std::pair<std::string, std::string_view>> files = {
        {"bundles.json", {}},
        {"settings.json", {}},
        {"assets/encodelua/luabase/luabase.lua", kBaseScript},
        {"assets/encodelua/lua/update/luagame.lua", kEntry},
        {"assets/encodelua/lua/game/mainscreen.lua", kScreen},
        {"assets/ui/main/mainscreen.prefab.json", kPrefab},
        {"spec/mainscreen_spec.lua", kSpec},
    };
    std::vector<std::string> written;
    for (const auto& [path, text] : files) {
        // The two JSON files have no text in the table; they are serialized here, and their
        // entries only fix their place in the returned list.
        if (path == "bundles.json")
            WriteStarterFile(dir / path, bundles.dump(2) + "\n");
        else if (path == "settings.json")
            WriteStarterFile(dir / path, settings.dump(2) + "\n");
        else
            WriteStarterFile(dir / path, text);
        written.push_back(path);
    }
    // Type stubs of the shell's Lua surface and the linter's globals.
    LuaStubsSummary stubs = WriteLuaStubs((dir / "types").string(), (dir / "assets/encodelua/luabase/luabase.lua").string());
    // The stub names are relative to the types folder, while the returned list is relative to
    // `dir`.
    for (const auto& f : stubs.files) written.push_back("types/" + f);
    WriteStarterFile(dir / ".luacheckrc", ReadStarterFile(dir / "types/.luacheckrc") + kSpecCheck);
    written.push_back(".luacheckrc");
    return written;
}

}  // namespace gs::gamepack
