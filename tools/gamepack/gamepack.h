#pragma once
// gamepack: turns a project folder (assets/ plus bundles.json) into a bundle
// folder, and lists bundle files. docs/gamepack.md describes the project
// format and the commands.
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gs::gamepack {

// A build or list failure; the message names the file, bundle or asset.
class GamepackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BuildOptions {
    // Progress lines ("[3/12] packing ui/common") and warnings; null: silent.
    std::ostream* log = nullptr;
};

struct BuildSummary {
    size_t bundles = 0;
    size_t assets = 0;
    std::vector<std::string> warnings;
};

// Builds PROJECT into OUT. OUT is written as a whole: the bundle folder is
// made in a temporary folder beside OUT and renamed into place, replacing an
// older OUT only after success. Throws GamepackError; OUT is then untouched.
BuildSummary Build(const std::filesystem::path& project, const std::filesystem::path& out,
                   const BuildOptions& options = {});

struct UpdateSummary {
    std::vector<std::string> files;    // packed, in package order
    std::vector<std::string> removed;  // in OLD but not in NEW (a package cannot remove files)
    size_t bytes = 0;                  // size of the package
};

// Writes an update package (the format luahost/update_package.h reads) of
// every file of bundle folder NEW that is missing or different in OLD,
// except the built-in resources. The package is written whole (temporary
// file, then rename). Throws GamepackError.
UpdateSummary Update(const std::filesystem::path& oldDir, const std::filesystem::path& newDir,
                     const std::filesystem::path& package, const BuildOptions& options = {});

// Packs PROJECT/resources into the built-in resource file; returns the
// number of files (0, and no file, when there is no resources folder).
size_t PackResources(const std::filesystem::path& resourcesDir, const std::filesystem::path& outFile);

// Prints a bundle file (content bundle or catalogue). Throws GamepackError.
void List(const std::filesystem::path& file, std::ostream& out);

// Writes a starter project into `dir` (missing or empty): entry module, a
// screen, a spec, bundles.json, settings.json, the base script, type stubs
// and .luacheckrc. Returns the files written, relative to `dir`. Throws
// GamepackError.
std::vector<std::string> NewProject(const std::filesystem::path& dir);

// The command line: "build PROJECT OUT [--quiet]", "list FILE", "--help".
// Returns the exit status (0 success, 1 failure, 2 usage error).
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The component reference of the prefab and scene format (Markdown), from
// the component registry that prefabs are checked against.
std::string PrefabFormatReference();
// Replaces the text between the reference markers of a Markdown file (the
// format docs) by PrefabFormatReference(); GamepackError when the file has
// no markers.
void WritePrefabFormatReference(const std::filesystem::path& file);
inline constexpr const char* kReferenceBegin = "<!-- component reference: written by `gamepack prefab-format --write` -->";
inline constexpr const char* kReferenceEnd = "<!-- end of the component reference -->";

// Glob over "/"-separated relative paths, without regard to ASCII case:
// "*" any run of characters within one path segment, "?" one character other
// than "/", "**" any run of characters across segments ("**/" also matches
// no folder at all).
bool GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace gs::gamepack
