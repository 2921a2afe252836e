#include <string_view>

#include "gamepack/gamepack.h"
#include "luahost/lua_stubs.h"

namespace gs::gamepack {

namespace {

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
    "  gamepack --help\n"
    "      Prints this text.\n"
    "See docs/gamepack.md for the project format.\n";

}  // namespace

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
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
            bool quiet = false;
            std::vector<std::string_view> positional;
            for (size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "--quiet" || args[i] == "-q")
                    quiet = true;
                else if (args[i].size() > 1 && args[i][0] == '-') {
                    err << "gamepack build: unknown option " << args[i] << "\n" << kUsage;
                    return 2;
                } else
                    positional.push_back(args[i]);
            }
            if (positional.size() != 2) {
                err << "gamepack build: expected PROJECT and OUT\n" << kUsage;
                return 2;
            }
            BuildOptions options;
            options.log = quiet ? nullptr : &err;
            BuildSummary summary = Build(std::string(positional[0]), std::string(positional[1]), options);
            if (!quiet)
                err << "packed " << summary.assets << " assets into " << summary.bundles << " bundles in "
                    << positional[1] << "\n";
            return 0;
        }
        if (command == "update") {
            bool quiet = false;
            std::vector<std::string_view> positional;
            for (size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "--quiet" || args[i] == "-q")
                    quiet = true;
                else if (args[i].size() > 1 && args[i][0] == '-') {
                    err << "gamepack update: unknown option " << args[i] << "\n" << kUsage;
                    return 2;
                } else
                    positional.push_back(args[i]);
            }
            if (positional.size() != 3) {
                err << "gamepack update: expected OLD, NEW and PACKAGE\n" << kUsage;
                return 2;
            }
            BuildOptions options;
            options.log = quiet ? nullptr : &err;
            UpdateSummary summary =
                Update(std::string(positional[0]), std::string(positional[1]), std::string(positional[2]), options);
            if (!quiet) {
                for (const std::string& r : summary.removed)
                    err << "warning: " << r << " is gone from NEW; an update package cannot remove it\n";
                err << "wrote " << summary.files.size() << " files (" << summary.bytes << " bytes) to "
                    << positional[2] << "\n";
            }
            return 0;
        }
        if (command == "stubs") {
            bool quiet = false;
            std::string base;
            std::vector<std::string_view> positional;
            for (size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "--quiet" || args[i] == "-q") {
                    quiet = true;
                } else if (args[i] == "--base") {
                    if (i + 1 >= args.size()) {
                        err << "gamepack stubs: --base needs a FILE\n" << kUsage;
                        return 2;
                    }
                    base = std::string(args[++i]);
                } else if (args[i].size() > 1 && args[i][0] == '-') {
                    err << "gamepack stubs: unknown option " << args[i] << "\n" << kUsage;
                    return 2;
                } else {
                    positional.push_back(args[i]);
                }
            }
            if (positional.size() != 1) {
                err << "gamepack stubs: expected OUT\n" << kUsage;
                return 2;
            }
            LuaStubsSummary summary = WriteLuaStubs(std::string(positional[0]), base);
            if (!quiet) err << "wrote " << summary.files.size() << " files to " << positional[0] << "\n";
            return 0;
        }
        if (command == "list") {
            if (args.size() != 2) {
                err << "gamepack list: expected FILE\n" << kUsage;
                return 2;
            }
            List(std::string(args[1]), out);
            return 0;
        }
    } catch (const std::exception& e) {
        err << "gamepack " << command << ": " << e.what() << "\n";
        return 1;
    }
    err << "gamepack: unknown command " << command << "\n" << kUsage;
    return 2;
}

}  // namespace gs::gamepack
