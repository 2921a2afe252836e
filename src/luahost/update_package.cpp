/*
 * Installs a package of files into a target folder so that an interruption leaves either the old
 * files or an update that can be finished later. UnpackUpdateStream reads the entries in order,
 * copies them to numbered files in a staging folder inside the target, and writes a commit record
 * that pairs targets with staged files. Switch then renames the staged files into place.
 * RecoverUpdates, run before a new unpack, repeats Switch where a commit record exists and deletes
 * the staging folder where none does. The order of the flushes matters: contents first, then the
 * record, then the renames.
 */
#include "luahost/update_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "util/small_helpers.h"

namespace gs {

namespace fs = std::filesystem;

namespace {

// Eight hex digits can name up to 4294967295 bytes, so this lower limit needs its own check, in
// EncodeUpdateEntry and when unpacking.
constexpr uint64_t kMaxContent = 2147483647;
constexpr size_t kChunk = 1 << 16;
// Staging folders lie inside the target folder under this prefix. RecoverUpdates finds them by it,
// and IsSafeEntryName refuses names that begin with it.
constexpr std::string_view kStagingPrefix = ".gs-update-";
// A staging folder holding a file of this name counts as committed. The record is written under
// the second name and then renamed, so it is not found half written under the first.
constexpr const char* kCommit = "commit";
constexpr const char* kCommitTmp = "commit.tmp";

std::function<void(std::string_view)>& Hook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

void At(std::string_view point) {
    if (auto& h = Hook()) h(point);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text shown for bytes of a damaged package: printable ASCII, the rest as \xNN.
std::string Printable(std::string_view s) {
    std::string out;
    // The bytes are taken as unsigned, so the shift below gives an index from 0 to 15. Byte 0xe9
    // is shown as \xe9: the high half, 14, gives 'e' and the low half gives '9'.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char* kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// RecoverUpdates and the switch in UnpackUpdateStream catch this exception type and no other, so
// failures meant for them must go through here.
[[noreturn]] void Fail(const std::string& what) { throw UpdatePackageError("UnpackUpdateFile: " + what); }

[[noreturn]] void FailErrno(const std::string& what, int err) { Fail(what + ": " + std::strerror(err)); }

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            // The descriptor held so far is closed before the new one is taken; OpenParent relies
            // on this as it walks from folder to folder.
            Reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// write may take fewer bytes than asked, so the loop moves on by what was taken; a call
// interrupted by a signal is repeated.
void WriteAll(int fd, const char* data, size_t len, const std::string& what) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno("cannot write " + what, errno);
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

void Sync(int fd, const std::string& what) {
    if (::fsync(fd) != 0) FailErrno("cannot flush " + what + " to disk", errno);
}

// Reads the package in order and counts the position against the declared size. Callers compare
// Left() with the amount they want before Take or CopyTo; past the end, the unsigned difference in
// Left() would wrap to a huge number.
class Reader {
public:
    Reader(std::istream& in, uint64_t size) : m_in(in), m_size(size) {}
    uint64_t Left() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }
    std::string Take(size_t n) {
        std::string out(n, '\0');
        if (n && !m_in.read(out.data(), static_cast<std::streamsize>(n))) Fail("cannot read the package");
        m_pos += n;
        return out;
    }
    void CopyTo(int fd, uint64_t n, const std::string& what) {
        std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(n, kChunk)));
        while (n > 0) {
            size_t step = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
            if (!m_in.read(buf.data(), static_cast<std::streamsize>(step))) Fail("cannot read the package");
            WriteAll(fd, buf.data(), step, what);
            m_pos += step;
            n -= step;
        }
    }

private:
    std::istream& m_in;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

// Callers pass two or eight digits, which fit the 64-bit result. "1f" gives 1 * 16 + 15 = 31. The
// entry number and name serve the error text only, and the name is empty while it is still unread.
uint64_t ParseHexField(const std::string& text, const char* field, size_t entry, const std::string& name) {
    uint64_t v = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0) {
            std::string where = "entry " + std::to_string(entry) + (name.empty() ? "" : " '" + Printable(name) + "'");
            Fail("the " + std::string(field) + " of " + where + " is not hexadecimal text: '" + Printable(text) + "'");
        }
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

// Splits at each slash and keeps empty parts, so the result has at least one element and back() on
// it is valid. "a/b/c.txt" gives "a", "b" and "c.txt".
std::vector<std::string> Segments(const std::string& name) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        out.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// The folder that holds `name`, opened segment by segment below `root`
// without following a link. With `create`, missing folders are made (and
// their parent flushed); without it, a missing folder yields an invalid Fd.
Fd OpenParent(int root, const std::string& name, bool create) {
    const std::vector<std::string> segs = Segments(name);
    // The walk starts on a duplicate, so the caller's root stays open when cur is replaced. A name
    // without a slash returns this duplicate.
    Fd cur(::dup(root));
    if (!cur.Valid()) FailErrno("cannot open the target folder", errno);
    // The last segment is the file itself and is left out: for "a/b/c.txt" the folders a and b are
    // opened.
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        const std::string& seg = segs[i];
        int fd = ::openat(cur.Get(), seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (!create) return Fd();
            if (::mkdirat(cur.Get(), seg.c_str(), 0755) != 0 && errno != EEXIST)
                FailErrno("cannot create the folder of '" + Printable(name) + "'", errno);
            Sync(cur.Get(), "the folder of '" + Printable(name) + "'");
            fd = ::openat(cur.Get(), seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // Saved because fstatat below can change errno.
            const int err = errno;
            struct stat st {};
            if (::fstatat(cur.Get(), seg.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                Fail("refused entry '" + Printable(name) + "': its path runs through a symbolic link ('" +
                     Printable(seg) + "'), which is never followed");
            if (err == ENOTDIR || err == ELOOP)
                Fail("refused entry '" + Printable(name) + "': '" + Printable(seg) + "' is a file, not a folder");
            FailErrno("cannot open the folder of '" + Printable(name) + "'", err);
        }
        cur = Fd(fd);
    }
    return cur;
}

// Refuses a target that the switch could not replace (a folder in the way,
// a link on the way), before anything is committed.
void CheckTarget(int root, const std::string& name) {
    Fd parent = OpenParent(root, name, false);
    if (!parent.Valid()) return;  // the folders are made at the switch
    struct stat st {};
    const std::string leaf = Segments(name).back();
    // A link is examined itself, not what it points to. A file or link of that name passes, since
    // renameat replaces it; a folder cannot be replaced by a file.
    if (::fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        Fail("refused entry '" + Printable(name) + "': a folder of that name is in the way");
}

struct Record {
    std::string name;    // the target, relative to the target folder
    std::string staged;  // the file in the staging folder
};

// The record uses the package's own entry format, with the staged file name in place of the
// content. Target "a/b" staged as "f1" is written as 03a/b00000002f1.
std::string EncodeRecords(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) out += EncodeUpdateEntry(r.name, r.staged);
    return out;
}

// Every entry of `dir` except "." and "..".
std::vector<std::string> List(int dir) {
    std::vector<std::string> out;
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and the
    // caller's stays open. The duplicate shares its read position, which is why the stream is
    // rewound.
    int copy = ::dup(dir);
    if (copy < 0) return out;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return out;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(std::move(n));
    }
    ::closedir(d);
    return out;
}

// Removes a staging folder: it only ever holds files the unpacker made.
void RemoveStaging(int root, const std::string& staging) {
    int fd = ::openat(root, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        Fd dir(fd);
        // The commit record goes first, so an interrupted removal is never
        // taken for a committed update with files missing.
        ::unlinkat(dir.Get(), kCommit, 0);
        ::fsync(dir.Get());
        for (const std::string& n : List(dir.Get())) ::unlinkat(dir.Get(), n.c_str(), 0);
    }
    ::unlinkat(root, staging.c_str(), AT_REMOVEDIR);
    ::fsync(root);
}

// Renames every staged file over its target, in record order. A staged file
// that is gone was moved by an earlier, interrupted switch.
void Switch(int root, int staging, const std::vector<Record>& records) {
    for (const Record& r : records) {
        Fd parent = OpenParent(root, r.name, true);
        const std::string leaf = Segments(r.name).back();
        if (::renameat(staging, r.staged.c_str(), parent.Get(), leaf.c_str()) != 0) {
            if (errno != ENOENT) FailErrno("cannot put '" + Printable(r.name) + "' in place", errno);
        }
        // The rename has to be on disk before RemoveStaging deletes the record that could repeat
        // it.
        Sync(parent.Get(), "the folder of '" + Printable(r.name) + "'");
        At("entry switched");
    }
    At("switched");
}

std::string StagingName() {
    std::random_device rd;
    char buf[64];
    // Process number, then sixteen random hex digits. Should the name exist all the same, mkdirat
    // in Staging fails rather than share the folder.
    std::snprintf(buf, sizeof buf, "%d-%08x%08x", static_cast<int>(::getpid()), rd(), rd());
    return std::string(kStagingPrefix) + buf;
}

std::string ReadAll(int dir, const char* name) {
    int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) FailErrno(std::string("cannot read the commit record"), errno);
    Fd f(fd);
    std::string out;
    char buf[kChunk];
    for (;;) {
        ssize_t n = ::read(f.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailErrno("cannot read the commit record", errno);
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Reverses EncodeRecords. pos stays within the bytes, so the size difference in the helpers does
// not wrap, and a record cut short is reported as damaged.
std::vector<Record> DecodeRecords(const std::string& bytes) {
    std::vector<Record> out;
    size_t pos = 0;
    auto hex = [&](size_t n) {
        if (bytes.size() - pos < n) Fail("the commit record is damaged");
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            int d = HexDigit(bytes[pos + i]);
            if (d < 0) Fail("the commit record is damaged");
            v = v * 16 + static_cast<uint64_t>(d);
        }
        pos += n;
        return v;
    };
    auto take = [&](uint64_t n) {
        if (bytes.size() - pos < n) Fail("the commit record is damaged");
        std::string s = bytes.substr(pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        return s;
    };
    while (pos < bytes.size()) {
        Record r;
        r.name = take(hex(2));
        r.staged = take(hex(8));
        // The names are checked again because they come from disk: the target must pass the rules
        // for entries, and the staged name must not lead into another folder by a slash.
        if (!IsSafeEntryName(r.name) || r.staged.find('/') != std::string::npos) Fail("the commit record is damaged");
        out.push_back(std::move(r));
    }
    return out;
}

Fd OpenRoot(const std::string& targetDir) {
    int fd = ::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailErrno("cannot open the target folder '" + targetDir + "'", errno);
    return Fd(fd);
}

// The staging folder of one unpack. Removed when the unpack ends, unless it
// was committed and could not be switched: then the next RecoverUpdates
// finishes it.
class Staging {
public:
    // The root descriptor is borrowed and has to outlive this object. Staging inside the target
    // lets renameat move the files without copying, which it cannot do across file systems.
    explicit Staging(int root) : m_root(root), m_name(StagingName()) {
        if (::mkdirat(root, m_name.c_str(), 0700) != 0) FailErrno("cannot create a staging folder", errno);
        int fd = ::openat(root, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // The destructor does not run when the constructor throws, so the new folder is
            // removed by hand, with errno saved first.
            const int err = errno;
            ::unlinkat(root, m_name.c_str(), AT_REMOVEDIR);
            FailErrno("cannot open the staging folder", err);
        }
        m_dir = Fd(fd);
        Sync(root, "the target folder");
    }
    ~Staging() {
        m_dir.Reset();
        if (!m_keep) RemoveStaging(m_root, m_name);
    }
    void Keep(bool keep) { m_keep = keep; }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    int Dir() const { return m_dir.Get(); }

    // A new file in the staging folder, never an existing one.
    Fd Create(const std::string& name) {
        int fd = ::openat(m_dir.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) FailErrno("cannot create a staged file", errno);
        return Fd(fd);
    }

private:
    int m_root;
    std::string m_name;
    Fd m_dir;
    bool m_keep = false;
};

}  // namespace

void SetUnpackHookForTesting(std::function<void(std::string_view)> hook) { Hook() = std::move(hook); }

// Decides whether a name may be used below the target folder. An absolute path, an empty segment
// ("a//b", "a/"), a ".." segment, a backslash or a zero byte refuses it; "..a" passes, since whole
// segments are compared.
bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.substr(0, kStagingPrefix.size()) == kStagingPrefix) return false;
    size_t start = 0;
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

// One entry is two hex digits of name length, the name, eight hex digits of content length and the
// content: "a.txt" with "hi" gives 05a.txt00000002hi. Two digits reach 255, hence the limit on
// names.
std::string EncodeUpdateEntry(std::string_view name, std::string_view content) {
    if (name.size() > 255) throw std::invalid_argument("update entry name longer than 255 bytes: " + std::string(name));
    if (content.size() > kMaxContent) throw std::invalid_argument("update entry larger than 2147483647 bytes: " + std::string(name));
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

size_t RecoverUpdates(const std::string& targetDir) {
    std::error_code ec;
    if (targetDir.empty() || !fs::is_directory(targetDir, ec)) return 0;
    Fd root = OpenRoot(targetDir);
    size_t finished = 0;
    for (const std::string& n : List(root.Get())) {
        if (n.compare(0, kStagingPrefix.size(), kStagingPrefix) != 0) continue;
        struct stat st {};
        if (::fstatat(root.Get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        int fd = ::openat(root.Get(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        Fd staging(fd);
        // The record decides: with it the switch is run again, passing over files already moved;
        // without it no target file was replaced yet, and the staging folder is just deleted.
        if (::faccessat(staging.Get(), kCommit, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            try {
                Switch(root.Get(), staging.Get(), DecodeRecords(ReadAll(staging.Get(), kCommit)));
                ++finished;
                Log::Info("UnpackUpdateFile: finished the update that was interrupted while it was put in place (" +
                          targetDir + "/" + n + ")");
            } catch (const UpdatePackageError& e) {
                // Kept: a committed update is never dropped half way.
                Log::Error(std::string(e.what()) + " (while finishing " + targetDir + "/" + n +
                           "; tried again at the next start)");
                // Skips RemoveStaging, so the record and the remaining files are there for the
                // next call.
                continue;
            }
        } else {
            Log::Info("UnpackUpdateFile: removed an unfinished update (" + targetDir + "/" + n +
                      "); the files it was to replace are unchanged");
        }
        staging.Reset();
        RemoveStaging(root.Get(), n);
    }
    return finished;
}

size_t UnpackUpdateStream(std::istream& in, uint64_t size, const std::string& targetDir) {
    if (targetDir.empty()) Fail("empty target folder");
    std::error_code ec;
    fs::create_directories(targetDir, ec);
    if (ec) Fail("cannot create the target folder '" + targetDir + "': " + ec.message());
    // Older updates go first: switched in after this one, they would put older files over newer
    // ones.
    RecoverUpdates(targetDir);
    Fd root = OpenRoot(targetDir);
    // Declared after root, so it is destroyed first and its cleanup still has an open root
    // descriptor.
    Staging staging(root.Get());
    Reader r(in, size);
    std::vector<Record> records;
    // A failure in this loop leaves by exception, and the Staging destructor then deletes the
    // copies; no file of this package has reached its target yet.
    for (size_t entry = 1; !r.AtEnd(); ++entry) {
        const std::string where = "entry " + std::to_string(entry);
        if (r.Left() < 2) Fail("the package ends inside the name length of " + where);
        const size_t n = static_cast<size_t>(ParseHexField(r.Take(2), "name length", entry, ""));
        if (r.Left() < n) Fail("the package ends inside the name of " + where);
        const std::string raw = r.Take(n);
        const std::string name = Utils::ByteToString(std::vector<uint8_t>(raw.begin(), raw.end()));
        const std::string label = where + " '" + Printable(name) + "'";
        if (r.Left() < 8) Fail("the package ends inside the content length of " + label);
        const uint64_t len = ParseHexField(r.Take(8), "content length", entry, name);
        if (len > kMaxContent) Fail("the content length of " + label + " is over 2147483647");
        if (r.Left() < len)
            Fail("the package ends inside the content of " + label + " (" + std::to_string(len) +
                 " bytes declared, " + std::to_string(r.Left()) + " present)");
        if (!IsSafeEntryName(name))
            Fail("refused entry name '" + Printable(name) + "': it must be a relative path inside the target folder");
        CheckTarget(root.Get(), name);

        // A later entry of the same name replaces the earlier one.
        auto same = std::find_if(records.begin(), records.end(), [&](const Record& x) { return x.name == name; });
        // With the same name in entries 1 and 3, f1 is deleted and f3 is kept, so the count
        // returned at the end is of distinct names.
        if (same != records.end()) {
            ::unlinkat(staging.Dir(), same->staged.c_str(), 0);
            records.erase(same);
        }
        // Staged files are named by entry number, which is unique in the package and keeps package
        // paths out of the staging folder.
        Record rec{name, "f" + std::to_string(entry)};
        Fd file = staging.Create(rec.staged);
        r.CopyTo(file.Get(), len, label);
        struct stat st {};
        if (::fstat(file.Get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != len)
            Fail("the staged copy of " + label + " does not have its " + std::to_string(len) + " bytes");
        // Contents must be on disk before the commit record can name them.
        Sync(file.Get(), label);
        records.push_back(std::move(rec));
        At("entry staged");
    }
    // A name that is a folder of another name could never be switched in.
    std::set<std::string> names;
    for (const Record& rec : records) names.insert(rec.name);
    for (const Record& rec : records) {
        // For "a/b/c" the prefixes "a" and "a/b" are looked up, so a package holding both "a" and
        // "a/b" is refused.
        for (size_t slash = rec.name.find('/'); slash != std::string::npos; slash = rec.name.find('/', slash + 1)) {
            if (names.count(rec.name.substr(0, slash)))
                Fail("refused entry '" + Printable(rec.name) + "': '" + Printable(rec.name.substr(0, slash)) +
                     "' is a file of the same package");
        }
    }
    // Folders new to the target are made now, while the old version is
    // still the one that counts (an empty folder changes nothing).
    for (const Record& rec : records) OpenParent(root.Get(), rec.name, true);
    // Flushes the names of the staged files; the record must not reach the disk ahead of them.
    Sync(staging.Dir(), "the staging folder");
    At("staged");

    // The switch: once the commit record is in place the update counts.
    {
        Fd commit = staging.Create(kCommitTmp);
        const std::string bytes = EncodeRecords(records);
        WriteAll(commit.Get(), bytes.data(), bytes.size(), "the commit record");
        Sync(commit.Get(), "the commit record");
    }
    if (::renameat(staging.Dir(), kCommitTmp, staging.Dir(), kCommit) != 0)
        FailErrno("cannot write the commit record", errno);
    // Set before the flush: the record may already be in effect, so an error from here on must
    // leave the folder for RecoverUpdates.
    staging.Keep(true);
    Sync(staging.Dir(), "the staging folder");
    At("committed");
    try {
        Switch(root.Get(), staging.Dir(), records);
    } catch (const UpdatePackageError& e) {
        throw UpdatePackageError(std::string(e.what()) +
                                 " (the update is installed and is finished at the next start)");
    }
    // The switch is complete, so the destructor may delete the staging folder with its record.
    staging.Keep(false);
    return records.size();
}

size_t UnpackUpdatePackage(const std::string& packagePath, const std::string& targetDir) {
    std::ifstream in(packagePath, std::ios::binary);
    if (!in) Fail("cannot open the package '" + packagePath + "'");
    std::error_code ec;
    // The size is read apart from the stream; a file that turns out shorter fails in Reader.
    uint64_t size = fs::file_size(packagePath, ec);
    if (ec) Fail("cannot read the size of '" + packagePath + "': " + ec.message());
    return UnpackUpdateStream(in, size, targetDir);
}

}  // namespace gs
