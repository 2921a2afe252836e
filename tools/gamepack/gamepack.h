#pragma once
// gamepack: turns a project folder (assets/ plus bundles.json) into a bundle
// folder, and lists bundle files. docs/gamepack.md describes the project
// format and the commands.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle/bundle_file.h"

namespace gs::gamepack {

// A build or list failure; the message names the file, bundle or asset.
class GamepackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a build remembers for the next one over the same OUT: per project
// file its size, time, content hash and what checking it found; per bundle
// its assets; the catalogue and relation texts. Filled by Build.
struct PackCache {
    struct File {
        uint64_t size = 0;
        int64_t mtime = 0;  // nanoseconds
        uint64_t hash = 0;
        int64_t sheetStamp = -1;  // size and time of its sprite sheet, -1: none
        std::vector<std::pair<std::string, std::string>> references;
        std::vector<BundleSpriteRecord> sprites;
        int type = 0;  // how it is stored (bundle_format::EntryType)
        std::string assetName, objectName;
    };
    std::unordered_map<std::string, File> files;  // by path below assets/
    std::unordered_map<std::string, std::vector<std::string>> bundles;  // name -> asset names
    std::string relation, manifest;
    // The bundle list and the files below assets/ it was matched against,
    // the files each bundle matched and the warnings of matching.
    std::string listText;
    std::shared_ptr<const void> parsedList;  // the build's own reading of listText
    std::vector<std::string> fileList;
    std::vector<std::vector<std::string>> matched;
    std::vector<std::string> matchWarnings, sheetWarnings, markerWarnings;
    std::filesystem::path out;  // the bundle folder this describes; empty: none yet
};

struct BuildOptions {
    // Progress lines ("[3/12] packing ui/common") and warnings; null: silent.
    std::ostream* log = nullptr;
    // Incremental builds: with a cache that describes OUT, only the bundles
    // whose inputs changed are packed again and written (each file replaced
    // by a rename); the other bundle files keep their bytes. A file counts as
    // changed when its size or time moved, or when it is listed in `touched`
    // (paths below the project: "assets/ui/bg.png").
    std::shared_ptr<PackCache> cache;
    std::vector<std::string> touched;
    // With a cache: `touched` lists every change since the last build (a
    // file watcher's report), so files not listed are not examined at all
    // and the project is not listed again unless a folder or bundles.json
    // is among them. The cost then follows the change, not the project.
    bool onlyTouched = false;
};

struct BuildSummary {
    size_t bundles = 0;
    size_t assets = 0;
    std::vector<std::string> warnings;
    // Bundles whose file was written (all of them in a whole build), bundles
    // whose file was removed, and whether the catalogue or the relation data
    // changed.
    std::vector<std::string> written;
    std::vector<std::string> removed;
    bool catalogueChanged = false;
    // Assets whose content changed or that are new ("assets/ui/bg.png",
    // as stored), with their bundle.
    std::vector<std::pair<std::string, std::string>> changedAssets;
};

// Builds PROJECT into OUT. OUT is written as a whole: the bundle folder is
// made in a temporary folder beside OUT and renamed into place, replacing an
// older OUT only after success. Throws GamepackError; OUT is then untouched.
// With options.cache describing OUT, the build is incremental (see above);
// a failure then leaves OUT and the cache untouched as well.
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
