/*
 * Turns a command line into calls of the gamepack and Lua stub functions, and their outcome into
 * an exit status. Main picks the command from the first argument; build, update and stubs hand
 * their arguments to ParseCommand, which fills a CommandArgs, while list and prefab-format check a
 * fixed argument count themselves. Requested text, such as a listing or the help, goes to `out`;
 * progress, warnings and errors go to `err`, so `out` can be piped. A usage error returns 2 before
 * any work starts, and a std::exception from the work is caught in one place, printed and returned
 * as 1.
 */
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gamepack/gamepack.h"
#include "luahost/lua_stubs.h"

namespace gs::gamepack {

namespace {

// Goes to `out` with status 0 when help is asked for, and to `err` after a usage error. The
// command names and options here are plain text, so they have to be kept in step with the tests in
// Main and ParseCommand by hand.
constexpr const char* kUsage =
    "usage:\n"
    "  gamepack build PROJECT OUT [--quiet]\n"
    "      Packs PROJECT/assets as PROJECT/bundles.json says into the bundle folder OUT:\n"
    "      OUT/StreamingAssets (the catalogue), OUT/AssetRelateData.txt and one file per\n"
    "      bundle. OUT is replaced only when the build succeeds.\n"
    "  gamepack update OLD NEW PACKAGE [--quiet]\n"
    "      Writes the update package PACKAGE of every file of bundle folder NEW that is\n"
    "      missing or different in bundle folder OLD (CLuaFunction.UnpackUpdateFile applies it).\n"
    "  gamepack list FILE\n"
    "      Prints a bundle file: name, flags, assets with type, size and sprites, and its\n"
    "      dependencies when the catalogue StreamingAssets is in the same bundle folder.\n"
    "  gamepack stubs OUT [--base FILE] [--quiet]\n"
    "      Writes LuaCATS type stubs of every class, function, enum and callback type the\n"
    "      shell registers in its Lua state, and OUT/.luacheckrc with its globals. With\n"
    "      --base, the game's base script FILE runs first and the globals it defines are\n"
    "      listed as the game's own.\n"
    "  gamepack prefab-format [--write FILE]\n"
    "      Prints the component reference of the prefab and scene format: every component\n"
    "      type prefabs may use, with its fields and how their values are written. With\n"
    "      --write, replaces the reference section of FILE (docs/prefab-format.md) instead.\n"
    "  gamepack --help\n"
    "      Prints this text.\n"
    "See docs/gamepack.md for the project format.\n";

struct CommandArgs {
    bool quiet = false;
    std::string base;  // --base FILE, where the command takes it
    // These views point into argv and own nothing, so they must not outlive it; Main copies them
    // into strings where a function takes a path.
    std::vector<std::string_view> positional;
};

// Reads the arguments after the command: --quiet (-q), --base FILE where the
// command takes it, and exactly `count` positional ones (`expected` names
// them). On a bad or missing argument, writes why with the usage and
// returns false.
bool ParseCommand(std::string_view command, const std::vector<std::string_view>& args, size_t count,
                  const char* expected, bool takesBase, CommandArgs& parsed, std::ostream& err) {
    // Index 0 is the command itself. Options may stand before, between or after the positional
    // arguments, since each word is sorted on its own.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--quiet" || args[i] == "-q") {
            parsed.quiet = true;
        } else if (takesBase && args[i] == "--base") {
            if (i + 1 >= args.size()) {
                err << "gamepack " << command << ": --base needs a FILE\n" << kUsage;
                return false;
            }
            // Consumes the following word whatever it looks like, so a FILE beginning with "-" is
            // accepted here. When --base is repeated, the last one counts.
            parsed.base = std::string(args[++i]);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            // A lone "-" has size 1 and counts as positional. For a command that does not take a
            // base, --base ends up here as an unknown option.
            err << "gamepack " << command << ": unknown option " << args[i] << "\n" << kUsage;
            return false;
        } else {
            parsed.positional.push_back(args[i]);
        }
    }
    // Too many is refused as well as too few: "build proj" gives 1 and "build proj out x" gives 3,
    // where 2 are wanted.
    if (parsed.positional.size() != count) {
        err << "gamepack " << command << ": expected " << expected << "\n" << kUsage;
        return false;
    }
    return true;
}

}  // namespace

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Skips the program name, so argc must be at least 1. With nothing after it the vector is
    // empty, and args[0] below is read only once that is ruled out.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string_view command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return 0;
    }
    try {
        if (command == "build") {
            CommandArgs a;
            if (!ParseCommand(command, args, 2, "PROJECT and OUT", false, a, err)) return 2;
            BuildOptions options;
            options.log = a.quiet ? nullptr : &err;
            BuildSummary summary = Build(std::string(a.positional[0]), std::string(a.positional[1]), options);
            if (!a.quiet)
                err << "packed " << summary.assets << " assets into " << summary.bundles << " bundles in "
                    << a.positional[1] << "\n";
            return 0;
        }
        if (command == "update") {
            CommandArgs a;
            if (!ParseCommand(command, args, 3, "OLD, NEW and PACKAGE", false, a, err)) return 2;
            BuildOptions options;
            options.log = a.quiet ? nullptr : &err;
            UpdateSummary summary =
                Update(std::string(a.positional[0]), std::string(a.positional[1]), std::string(a.positional[2]), options);
            if (!a.quiet) {
                for (const std::string& r : summary.removed)
                    err << "warning: " << r << " is gone from NEW; an update package cannot remove it\n";
                err << "wrote " << summary.files.size() << " files (" << summary.bytes << " bytes) to "
                    << a.positional[2] << "\n";
            }
            return 0;
        }
        if (command == "stubs") {
            CommandArgs a;
            if (!ParseCommand(command, args, 1, "OUT", true, a, err)) return 2;
            LuaStubsSummary summary = WriteLuaStubs(std::string(a.positional[0]), a.base);
            if (!a.quiet) err << "wrote " << summary.files.size() << " files to " << a.positional[0] << "\n";
            return 0;
        }
        if (command == "prefab-format") {
            // The count includes the command word: 1 means no arguments, 3 means --write with its
            // FILE.
            if (args.size() == 1) {
                out << PrefabFormatReference();
                return 0;
            }
            if (args.size() == 3 && args[1] == "--write") {
                WritePrefabFormatReference(std::string(args[2]));
                return 0;
            }
            err << "gamepack prefab-format: expected nothing or --write FILE\n" << kUsage;
            return 2;
        }
        if (command == "list") {
            // This command takes no options, so "list FILE --quiet" has three words and is a usage
            // error.
            if (args.size() != 2) {
                err << "gamepack list: expected FILE\n" << kUsage;
                return 2;
            }
            List(std::string(args[1]), out);
            return 0;
        }
    } catch (const std::exception& e) {
        // GamepackError derives from std::runtime_error and so lands here too; its message already
        // names the file, bundle or asset.
        err << "gamepack " << command << ": " << e.what() << "\n";
        return 1;
    }
    err << "gamepack: unknown command " << command << "\n" << kUsage;
    return 2;
}

}  // namespace gs::gamepack
