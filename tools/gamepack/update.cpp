// gamepack update: the files of bundle folder NEW that are missing or
// different in OLD, as one update package.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "gamepack/gamepack.h"

namespace gs::gamepack {

namespace fs = std::filesystem;

namespace {

// The largest signed 32-bit number. The eight hex digits of the length field could express more,
// so the limit has to be tested separately.
constexpr uint64_t kMaxEntry = 2147483647;

// Reads the whole file into memory; binary mode keeps the bytes unaltered, which both the
// comparison and the package need.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw GamepackError(p.string() + ": cannot read");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The package names the unpacker accepts.
void CheckName(const std::string& rel) {
    // The name length is written as two hex digits, so 255, "ff", is the most that fits. It counts
    // bytes, not characters.
    if (rel.size() > 255) throw GamepackError(rel + ": the path is longer than 255 bytes");
    if (rel.find('\\') != std::string::npos) throw GamepackError(rel + ": the path contains a backslash");
}

}  // namespace

// Assembles the whole package in memory before touching the disk, so a bad name or an unreadable
// file leaves an existing package as it was.
UpdateSummary Update(const fs::path& oldDir, const fs::path& newDir, const fs::path& package,
                     const BuildOptions& options) {
    if (!fs::is_directory(oldDir)) throw GamepackError(oldDir.string() + ": not a folder");
    if (!fs::is_directory(newDir)) throw GamepackError(newDir.string() + ": not a folder");
    std::error_code ec;
    // The weak form also resolves a path whose file does not exist yet, so it can be compared with
    // the files found in NEW.
    const fs::path pkgAbs = fs::weakly_canonical(package, ec);

    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(newDir); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        // Otherwise the package of an earlier run would be packed into the new one.
        if (fs::weakly_canonical(it->path(), ec) == pkgAbs) continue;  // the package itself, when inside NEW
        std::string rel = fs::relative(it->path(), newDir).generic_string();
        // Built-in resources ship with the installed package; a download
        // cannot replace them.
        if (rel == "Resources") continue;
        files.push_back(std::move(rel));
    }
    // Fixes the order of the entries, so the same two folders give the same package bytes.
    std::sort(files.begin(), files.end());

    UpdateSummary summary;
    std::string out;
    for (const std::string& rel : files) {
        // Checked before the comparison, so a name that cannot be packed fails the update even if
        // its file is unchanged.
        CheckName(rel);
        const std::string bytes = ReadFile(newDir / rel);
        if (bytes.size() > kMaxEntry) throw GamepackError(rel + ": larger than 2147483647 bytes");
        const fs::path before = oldDir / rel;
        // Contents decide, not times or sizes alone.
        if (fs::is_regular_file(before) && ReadFile(before) == bytes) continue;
        // An entry is name length, name, data length, data, with nothing between entries. A file
        // "ui/common" of 300 bytes becomes "09", "ui/common", "0000012c" and then its bytes. The
        // arrays have one extra place for the terminating null, which is not appended.
        char head[3], len[9];
        std::snprintf(head, sizeof head, "%02x", static_cast<unsigned>(rel.size()));
        std::snprintf(len, sizeof len, "%08x", static_cast<unsigned>(bytes.size()));
        out += head;
        out += rel;
        out += len;
        out += bytes;
        summary.files.push_back(rel);
        if (options.log) *options.log << (fs::exists(before) ? "changed " : "added   ") << rel << "\n";
    }
    // A second walk, over OLD this time, finds the paths that NEW no longer has; the first walk
    // cannot see them.
    for (auto it = fs::recursive_directory_iterator(oldDir); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        const std::string rel = fs::relative(it->path(), oldDir).generic_string();
        if (rel != "Resources" && !fs::exists(newDir / rel)) summary.removed.push_back(rel);
    }
    std::sort(summary.removed.begin(), summary.removed.end());

    // Written whole: a temporary file beside the package, renamed into place.
    if (package.has_parent_path()) fs::create_directories(package.parent_path(), ec);
    // Kept in the same folder as the package, so the rename stays within one file system.
    const fs::path temp = package.string() + ".gamepack-tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) throw GamepackError(package.string() + ": cannot write");
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
        // Closing flushes the buffer, so a full disk may show up only here; the stream is
        // therefore tested after the close.
        f.close();
        if (!f) {
            fs::remove(temp, ec);
            throw GamepackError(package.string() + ": cannot write");
        }
    }
    // The error code form leaves room to remove the temporary file before throwing.
    fs::rename(temp, package, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw GamepackError(package.string() + ": cannot move into place");
    }
    // 0 when nothing differs; the package is then still written, as an empty file.
    summary.bytes = out.size();
    return summary;
}

}  // namespace gs::gamepack
