// The update-package unpacker fed arbitrary packages, unpacking into a
// temporary target folder that holds symbolic links to a folder beside it:
// whatever the package says, nothing may land outside the target folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "luahost/update_package.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
    fs::path root, target, outside;
    Sandbox() {
        char tmpl[] = "/tmp/gs-fuzz-unpack-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        root = tmpl;
        target = root / "target";
        outside = root / "outside";
        fs::create_directories(outside);
        Reset();
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The target folder as every run starts: two links out, one link in.
    void Reset() {
        fs::remove_all(target);
        fs::create_directories(target / "inner");
        fs::create_directory_symlink(outside, target / "out");
        fs::create_directory_symlink("../outside", target / "rel");
        fs::create_directory_symlink("inner", target / "in");
    }
    // True when everything beside the target folder is as it was.
    bool OutsideUntouched() const {
        if (!fs::is_empty(outside)) return false;
        size_t n = 0;
        for (auto& e : fs::directory_iterator(root)) {
            (void)e;
            ++n;
        }
        return n == 2;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox box;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        gs::UnpackUpdateStream(in, size, box.target.string());
    } catch (const gs::UpdatePackageError&) {
    } catch (const fs::filesystem_error&) {
        // a name that is a folder already, a file in the way of a folder
    }
    if (!box.OutsideUntouched()) std::abort();
    box.Reset();
    return 0;
}
