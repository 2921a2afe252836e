/*
 * Decodes a package of consecutive entries into files below a folder, and encodes single entries
 * in the same layout. UnpackUpdatePackage opens and measures the file, then hands the stream to
 * UnpackUpdateStream, which pulls each field through a Reader that counts its position against the
 * given size. An entry's lengths, name form and existing path parts are checked in that order
 * before its file is opened, because opening truncates what is there. Encoding reports bad
 * arguments as std::invalid_argument, while damaged packages raise UpdatePackageError.
 */
#include "luahost/update_package.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "util/small_helpers.h"

namespace gs {

namespace fs = std::filesystem;

namespace {

// Largest signed 32-bit value. Eight hex digits can spell up to 4294967295, so both the encoder
// and the decoder have to test against this limit.
constexpr uint64_t kMaxContent = 2147483647;
// Upper bound of the copy buffer, 64 KiB, so a large entry is never held in memory whole.
constexpr size_t kChunk = 1 << 16;

// Gives -1 for anything but a hex digit; callers must test for that before converting to an
// unsigned type.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text shown for bytes of a damaged package: printable ASCII, the rest as \xNN.
std::string Printable(std::string_view s) {
    std::string out;
    // The unsigned type matters: a signed char of 0x80 or more would be negative and make the
    // shift below index outside kHex.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char* kHex = "0123456789abcdef";
            out += "\\x";
            // High nibble first: byte 0x0a gives indexes 0 and 10, shown as \x0a.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The end is decided by the size passed in, not by the stream's own end. Left() subtracts unsigned
// values, so m_pos must not pass m_size; the unpacking loop ensures this by testing Left() before
// each Take and CopyTo.
class Reader {
public:
    Reader(std::istream& in, uint64_t size) : m_in(in), m_size(size) {}
    uint64_t Left() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }
    std::string Take(size_t n) {
        std::string out(n, '\0');
        if (n && !m_in.read(out.data(), static_cast<std::streamsize>(n)))
            throw UpdatePackageError("UnpackUpdateFile: cannot read the package");
        m_pos += n;
        return out;
    }
    void CopyTo(std::ostream& out, uint64_t n) {
        // For 100000 bytes the buffer is 65536 long and the steps are 65536 and 34464. For n = 0
        // it is empty and the loop does not run.
        std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(n, kChunk)));
        while (n > 0) {
            size_t step = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
            if (!m_in.read(buf.data(), static_cast<std::streamsize>(step)))
                throw UpdatePackageError("UnpackUpdateFile: cannot read the package");
            // The result is not tested here; the stream keeps its error state and the caller looks
            // at it after closing.
            out.write(buf.data(), static_cast<std::streamsize>(step));
            m_pos += step;
            n -= step;
        }
    }

private:
    std::istream& m_in;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

// Accumulates digits from the most significant on: "1f" gives 1 * 16 + 15 = 31. Fields are at most
// 8 digits long, so the 64-bit value cannot overflow. An empty name means it is not known yet, and
// the message leaves it out.
uint64_t ParseHexField(const std::string& text, const char* field, size_t entry, const std::string& name) {
    uint64_t v = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0) {
            std::string where = "entry " + std::to_string(entry) + (name.empty() ? "" : " '" + Printable(name) + "'");
            throw UpdatePackageError("UnpackUpdateFile: the " + std::string(field) + " of " + where +
                                     " is not hexadecimal text: '" + Printable(text) + "'");
        }
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

// Compares whole path components, so /a/bc is not inside /a/b although the text begins the same.
// The root itself counts as inside. ".." is not interpreted, so both paths must be resolved
// beforehand.
bool Inside(const fs::path& path, const fs::path& root) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The file to write for `name` below `root` (canonical). Every part of the
// path that exists already is resolved, so a symbolic link on the way that
// leads outside `root` is caught before anything is created.
fs::path TargetOf(const fs::path& root, const std::string& name) {
    fs::path cur = root;
    size_t start = 0;
    // For "a/b/c" this examines root/a, root/a/b and root/a/b/c in turn. The last segment sets
    // start to name.size() + 1, which ends the loop.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        cur /= name.substr(start, slash - start);
        std::error_code ec;
        fs::file_status st = fs::symlink_status(cur, ec);
        if (fs::exists(st) || fs::is_symlink(st)) {
            fs::path real = fs::weakly_canonical(cur, ec);
            if (ec || !Inside(real, root))
                throw UpdatePackageError("UnpackUpdateFile: refused entry '" + Printable(name) +
                                         "': its path leaves the target folder through a symbolic link");
        }
        start = slash + 1;
    }
    return cur;
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    size_t start = 0;
    // The <= lets a trailing slash produce one more, empty segment: "a/" has start = 2 = size
    // after "a" and is refused. Only a segment equal to ".." is refused, so "a..b" passes.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        std::string_view seg = name.substr(start, slash - start);
        if (seg.empty() || seg == "..") return false;
        start = slash + 1;
    }
    for (char c : name)
        if (c == '\\' || c == '\0') return false;
    return true;
}

// Name "a.txt" with content "hi" becomes 05a.txt00000002hi. Only the two lengths are checked here;
// the form of the name is judged when unpacking.
std::string EncodeUpdateEntry(std::string_view name, std::string_view content) {
    if (name.size() > 255) throw std::invalid_argument("update entry name longer than 255 bytes: " + std::string(name));
    if (content.size() > kMaxContent) throw std::invalid_argument("update entry larger than 2147483647 bytes: " + std::string(name));
    // Two and eight digits plus the terminating NUL of snprintf. The size checks above keep the
    // numbers within those digits.
    char head[3], len[9];
    std::snprintf(head, sizeof head, "%02x", static_cast<unsigned>(name.size()));
    std::snprintf(len, sizeof len, "%08x", static_cast<unsigned>(content.size()));
    std::string out;
    out.reserve(10 + name.size() + content.size());
    out += head;
    out += name;
    out += len;
    out += content;
    return out;
}

size_t UnpackUpdateStream(std::istream& in, uint64_t size, const std::string& targetDir) {
    if (targetDir.empty()) throw UpdatePackageError("UnpackUpdateFile: empty target folder");
    // Must come before canonical, which fails on a path that does not exist. A package of size 0
    // therefore still creates the folder and returns 0.
    fs::create_directories(targetDir);
    const fs::path root = fs::canonical(targetDir);
    Reader r(in, size);
    size_t written = 0;
    for (size_t entry = 1; !r.AtEnd(); ++entry) {
        const std::string where = "entry " + std::to_string(entry);
        if (r.Left() < 2) throw UpdatePackageError("UnpackUpdateFile: the package ends inside the name length of " + where);
        const size_t n = static_cast<size_t>(ParseHexField(r.Take(2), "name length", entry, ""));
        if (r.Left() < n) throw UpdatePackageError("UnpackUpdateFile: the package ends inside the name of " + where);
        const std::string raw = r.Take(n);
        // The name checks and the target path both use this converted name, so what is judged is
        // also what is written.
        const std::string name = Utils::ByteToString(std::vector<uint8_t>(raw.begin(), raw.end()));
        const std::string label = where + " '" + Printable(name) + "'";
        if (r.Left() < 8)
            throw UpdatePackageError("UnpackUpdateFile: the package ends inside the content length of " + label);
        const uint64_t len = ParseHexField(r.Take(8), "content length", entry, name);
        if (len > kMaxContent)
            throw UpdatePackageError("UnpackUpdateFile: the content length of " + label + " is over 2147483647");
        // Tested before any file is touched, so a cut-off entry leaves an earlier file of the same
        // name as it was.
        if (r.Left() < len)
            throw UpdatePackageError("UnpackUpdateFile: the package ends inside the content of " + label + " (" +
                                     std::to_string(len) + " bytes declared, " + std::to_string(r.Left()) +
                                     " present)");
        if (!IsSafeEntryName(name))
            throw UpdatePackageError("UnpackUpdateFile: refused entry name '" + Printable(name) +
                                     "': it must be a relative path inside the target folder");
        const fs::path target = TargetOf(root, name);
        fs::create_directories(target.parent_path());
        // Binary mode keeps newline bytes unchanged on platforms that translate them; trunc makes
        // a repeated name replace the old content instead of overlaying its start.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) throw UpdatePackageError("UnpackUpdateFile: cannot write '" + target.string() + "'");
        r.CopyTo(out, len);
        // Closing flushes the last buffered bytes, so a full disk may show only now. The test
        // after it also catches failed writes from CopyTo, and the entry is counted only once it
        // passes.
        out.close();
        if (!out) throw UpdatePackageError("UnpackUpdateFile: cannot write '" + target.string() + "'");
        ++written;
    }
    return written;
}

// A package that cannot be opened or measured fails here, before the target folder is created.
size_t UnpackUpdatePackage(const std::string& packagePath, const std::string& targetDir) {
    std::ifstream in(packagePath, std::ios::binary);
    if (!in) throw UpdatePackageError("UnpackUpdateFile: cannot open the package '" + packagePath + "'");
    std::error_code ec;
    uint64_t size = fs::file_size(packagePath, ec);
    if (ec) throw UpdatePackageError("UnpackUpdateFile: cannot read the size of '" + packagePath + "': " + ec.message());
    return UnpackUpdateStream(in, size, targetDir);
}

}  // namespace gs
