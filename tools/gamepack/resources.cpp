// gamepack build: the project's resources/ folder -> the file "Resources"
// of the bundle folder (built-in package resources).
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "gamepack/gamepack.h"
#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_writer.h"
#include "platform/bundle/decode.h"

namespace gs::gamepack {

namespace fs = std::filesystem;
using bundle_format::EntryType;

namespace {

// Expects a name already in lower case and looks at the extension only; the contents are checked
// later with ImageSize.
bool IsImage(const std::string& lower) {
    auto ends = [&](const char* s) {
        std::string_view e(s);
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    return ends(".png") || ends(".jpg") || ends(".jpeg");
}

// "config/language/config_txt.xml" -> "config/language/config_txt".
std::string WithoutExtension(const std::string& rel) {
    // The last dot may belong to a folder, so it has to lie behind the start of the file name. In
    // "a.b/readme" the dot is at 1 and the name starts at 4, so the path is returned whole;
    // "x/.hidden" is kept too, and "a.tar.gz" loses just ".gz".
    const size_t slash = rel.rfind('/');
    const size_t dot = rel.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) return rel;  // no extension (or a leading dot only)
    return rel.substr(0, dot);
}

}  // namespace

// Gathers the file list first, then sorts it, then reads and adds each file; the output is written
// only after every file has been accepted.
size_t PackResources(const fs::path& resourcesDir, const fs::path& outFile) {
    std::error_code ec;
    if (!fs::is_directory(resourcesDir, ec)) return 0;
    std::map<std::string, std::string> byName;  // stored name -> relative path
    fs::recursive_directory_iterator it(resourcesDir, ec), end;
    if (ec) throw GamepackError(resourcesDir.string() + ": cannot list: " + ec.message());
    std::vector<std::string> files;
    for (; it != end; it.increment(ec)) {
        if (ec) throw GamepackError(resourcesDir.string() + ": cannot list: " + ec.message());
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Skipping the entry alone would still descend into the folder; this keeps the
            // contents of a dot folder out as well.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) continue;
        files.push_back(fs::relative(it->path(), resourcesDir).generic_string());
    }
    // Folder iteration has no fixed order. Sorting gives the same asset order on every machine,
    // and the same pair in the message when names clash.
    std::sort(files.begin(), files.end());
    BundleWriter writer("Resources");
    for (const std::string& rel : files) {
        // "Config/Logo.PNG" is stored as "config/logo", so "config/logo.txt" beside it would
        // clash.
        const std::string stored = AsciiLower(WithoutExtension(rel));
        // On a clash emplace leaves the earlier entry in place and hands it back in prev, which
        // lets the message name both source paths.
        auto [prev, fresh] = byName.emplace(stored, rel);
        if (!fresh)
            throw GamepackError("resources/" + rel + " and resources/" + prev->second +
                                " would both be loaded as \"" + stored + "\"");
        std::ifstream in(resourcesDir / rel, std::ios::binary);
        if (!in) throw GamepackError("resources/" + rel + ": cannot read");
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        std::vector<uint8_t> bytes(text.begin(), text.end());
        EntryType type = EntryType::Text;
        if (IsImage(AsciiLower(rel))) {
            int w = 0, h = 0;
            std::string error;
            // The size is not used; measuring it makes an unreadable picture stop the build here,
            // where its path can be named.
            if (!ImageSize(bytes, w, h, error)) throw GamepackError("resources/" + rel + ": " + error);
            type = EntryType::Texture;
        }
        // The last argument is made from rel with its letter case kept, unlike the lowered stored
        // name.
        writer.AddAsset(stored, type, std::move(bytes), {}, std::string(FileNameOf(WithoutExtension(rel))));
    }
    // A folder without usable files gives the same result as no folder: 0, and no output file.
    if (files.empty()) return 0;
    try {
        writer.WriteFile(outFile.string(), false);
    } catch (const std::exception& e) {
        throw GamepackError(e.what());
    }
    return files.size();
}

}  // namespace gs::gamepack
