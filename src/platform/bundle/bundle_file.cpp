/*
 * Opens bundle archives and reads their index. Open returns an already parsed file when path,
 * offset and file identity match; otherwise it maps the file and passes the bytes to Parse, as
 * FromMemory does with a vector. ParseIndex must succeed before names or records are read, because
 * it sets and checks the table positions they rely on. Files with a lookup table are searched in
 * place and their records checked at each read; older versions are checked in full and get two
 * name maps. Names and data are mostly handed out as views into the source bytes, valid only while
 * the BundleFile is held.
 */
#include "platform/bundle/bundle_file.h"
#include "platform/core/profile_zone.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <cmath>
#include <cstring>

namespace gs {

using namespace bundle_format;

namespace {

// Owns a read-only mapping and releases it when the last shared_ptr goes, so pointers taken from
// Data() must not outlive it.
class MappedFile final : public ByteSource {
public:
    MappedFile(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    ~MappedFile() override {
        // An empty file has no mapping, and munmap refuses a length of zero.
        if (m_size) munmap(const_cast<uint8_t*>(m_data), m_size);
    }
    const uint8_t* Data() const override { return m_data; }
    size_t Size() const override { return m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

class MemoryBytes final : public ByteSource {
public:
    // The vector is never changed after this move, so the pointer Parse takes from Data() stays
    // good for the life of the object.
    explicit MemoryBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    const uint8_t* Data() const override { return m_bytes.data(); }
    size_t Size() const override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// What tells one version of a file from another: a file replaced by a new one
// has a new inode; one rewritten in place, a new modification time.
struct FileIdentity {
    // Inode numbers are unique only within one device, so both are compared.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0;
    // Tells apart two writes within the same second, as far as the file system records it.
    int64_t mtimeNsec = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The values follow the declaration order of FileIdentity. Open (from stat) and MapFile (from
// fstat) both come through here, so an unchanged file gives equal identities.
FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// Parsed bundle files kept after their bundle closes, so that reopening an
// unchanged file costs a stat instead of a parse of its whole index: a few of
// the most recently opened files, each with its mapping. Shared with the
// bundle worker, hence the lock.
class ParsedFiles {
public:
    // Each kept file holds its mapping, so the count is bounded; a 17th distinct path and offset
    // pushes out the least recently opened one.
    static constexpr size_t kKept = 16;

    // The offset is part of the key because one file can be opened at several offsets. A record
    // with an outdated identity is simply a miss; it stays listed until Keep replaces it.
    std::shared_ptr<const BundleFile> Find(const std::string& path, uint64_t offset, const FileIdentity& id) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            if (it->path == path && it->offset == offset && it->id == id) {
                // Splicing relinks the node without copying it or touching the reference count.
                m_files.splice(m_files.begin(), m_files, it);  // most recent first
                return m_files.front().file;
            }
        }
        return nullptr;
    }
    // Leaves at most one record per path and offset. When two threads miss at once, both parse and
    // the later Keep replaces the earlier record; each caller still holds a working file.
    void Keep(const std::string& path, uint64_t offset, const FileIdentity& id, std::shared_ptr<const BundleFile> file) {
        // Declared before the lock, so destroyed after it is released: dropping the last reference
        // unmaps a file, and that need not hold up other threads.
        std::list<Kept> dropped;
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_files.begin(); it != m_files.end();) {
            // Taken before the splice, which moves the node into the other list, where its
            // successor is no longer an element of m_files.
            auto next = std::next(it);
            if (it->path == path && it->offset == offset) dropped.splice(dropped.end(), m_files, it);  // an older version
            it = next;
        }
        m_files.push_front({path, offset, id, std::move(file)});
        while (m_files.size() > kKept) dropped.splice(dropped.end(), m_files, std::prev(m_files.end()));
    }
    // Drops only the references held here; a file that an open bundle still holds stays mapped.
    void Clear() {
        std::list<Kept> dropped;
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_files);
    }

private:
    struct Kept {
        std::string path;
        uint64_t offset;
        FileIdentity id;
        std::shared_ptr<const BundleFile> file;
    };
    std::mutex m_lock;
    std::list<Kept> m_files;
};

// Initialisation of a local static is thread-safe, so the main thread and the worker may race to
// make the first call.
ParsedFiles& TheParsedFiles() {
    static ParsedFiles* files = new ParsedFiles();  // never destroyed: used up to exit
    return *files;
}

// Takes the identity from the open descriptor, so it describes the very file that is mapped even
// if the path is replaced meanwhile. The descriptor is closed on every way out; a mapping does not
// need it afterwards.
std::shared_ptr<const ByteSource> MapFile(const std::string& path, FileIdentity* identity) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw BundleError(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno before the message is made.
        int err = errno;
        ::close(fd);
        throw BundleError(path, std::string("cannot stat: ") + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw BundleError(path, "not a regular file");
    }
    *identity = IdentityOf(st);
    size_t size = static_cast<size_t>(st.st_size);
    // mmap refuses a length of zero. An empty source is returned instead, and Parse then reports
    // the file as truncated, or the offset as past its end.
    if (size == 0) {
        ::close(fd);
        return std::make_shared<MappedFile>(nullptr, 0);
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    int err = errno;
    ::close(fd);
    if (data == MAP_FAILED) throw BundleError(path, std::string("cannot map: ") + std::strerror(err));
    return std::make_shared<MappedFile>(data, size);
}

// Little-endian, put together byte by byte, so it works at unaligned addresses and on any host:
// bytes 34 12 give 0x1234.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t ReadU64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}
float ReadF32(const uint8_t* p) {
    uint32_t bits = ReadU32(p);
    float f;
    // Copies the bit pattern; reading the integer through a float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// True when [offset, offset + length) lies inside [0, limit), without overflow.
bool InRange(uint64_t offset, uint64_t length, uint64_t limit) {
    // Subtracts instead of adding: with offset 4, length 2^64-1 and limit 10 the sum would wrap to
    // 3 and pass, while here the length is compared with 6 and fails. The first test keeps the
    // subtraction from wrapping.
    return offset <= limit && length <= limit - offset;
}

}  // namespace

// Independent of the locale; bytes outside A-Z, such as those of UTF-8 sequences, stay as they
// are.
std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result points into the argument. "a/b.lua" gives "b.lua", and a path ending in '/' gives an
// empty name.
std::string_view FileNameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a type is added.
const char* bundle_format::EntryTypeName(EntryType type) {
    switch (type) {
        case EntryType::Text: return "TextAsset";
        case EntryType::Texture: return "Texture2D";
        case EntryType::Audio: return "AudioClip";
        case EntryType::Prefab: return "Prefab";
        case EntryType::Scene: return "Scene";
        case EntryType::Manifest: return "BundleManifest";
        case EntryType::Font: return "Font";
        case EntryType::Shader: return "Shader";
    }
    return "Unknown";
}

std::shared_ptr<const BundleFile> BundleFile::Open(const std::string& path, uint64_t offset) {
    GS_ZONE_NAMED(zone, "Bundle load");
    zone.Arg("file", path);
    struct stat st {};
    // A failed stat or a path that is no regular file is not reported here: it falls through to
    // MapFile, which throws with the reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (auto kept = TheParsedFiles().Find(path, offset, IdentityOf(st))) return kept;
    }
    // Filled by MapFile rather than from the stat above. If the file is replaced between the two
    // calls, the parse is still filed under the version it was made from.
    FileIdentity id;
    auto file = Parse(MapFile(path, &id), path, offset);
    // Reached only when Parse did not throw, so a file that fails to parse is never kept and the
    // next open tries it afresh.
    TheParsedFiles().Keep(path, offset, id, file);
    return file;
}

void BundleFile::ForgetParsedFiles() { TheParsedFiles().Clear(); }

// Does not use the kept files: a label has no file identity to compare.
std::shared_ptr<const BundleFile> BundleFile::FromMemory(std::vector<uint8_t> bytes, std::string label,
                                                         uint64_t offset) {
    return Parse(std::make_shared<MemoryBytes>(std::move(bytes)), std::move(label), offset);
}

std::shared_ptr<const BundleFile> BundleFile::Parse(std::shared_ptr<const ByteSource> source, std::string path,
                                                    uint64_t offset) {
    std::shared_ptr<BundleFile> file(new BundleFile());
    // The source is stored before m_base is set, since m_base points into it, and the path before
    // any check, since Fail puts it in the message.
    file->m_source = std::move(source);
    file->m_path = std::move(path);
    file->m_offset = offset;
    uint64_t size = file->m_source->Size();
    // An offset equal to the size passes here; the remaining length is then 0 and ParseIndex
    // reports a truncated header.
    if (offset > size)
        file->Fail("offset " + std::to_string(offset) + " is past the end of the file (" + std::to_string(size) +
                   " bytes)");
    // An empty source may have a null pointer, on which no arithmetic is done.
    file->m_base = file->m_source->Data() ? file->m_source->Data() + offset : nullptr;
    file->m_length = size - offset;
    file->ParseIndex();
    return file;
}

// Always throws. Checks throughout the class count on it not returning.
void BundleFile::Fail(const std::string& what) const { throw BundleError(m_path, what); }

void BundleFile::ParseIndex() {
    const std::string at = m_offset ? " (bundle at offset " + std::to_string(m_offset) + ")" : "";
    // Only the shortest header can be demanded at first; the version, which decides the real
    // header size, has to be read before the second length check.
    if (m_length < kHeaderSizeWithoutLookup)
        Fail("truncated bundle header: " + std::to_string(m_length) + " bytes" + at + ", the header needs " +
             std::to_string(kHeaderSizeWithoutLookup));
    const uint8_t* h = m_base;
    if (std::memcmp(h, kMagic, 4) != 0) Fail("not a bundle (bad magic" + at + ")");
    m_version = ReadU16(h + 4);
    if (m_version != kVersion && m_version != kVersionWithoutLookup && m_version != kVersionWithoutSourcePaths)
        Fail("unsupported bundle version " + std::to_string(m_version));
    const bool lookup = m_version >= kVersion;
    const size_t headerSize = lookup ? kHeaderSize : kHeaderSizeWithoutLookup;
    // The shorter entries of the oldest accepted version have no source path fields; the fields
    // before those sit at the same positions in every version.
    m_entrySize = m_version >= kVersionWithoutLookup ? kEntrySize : kEntrySizeWithoutSourcePaths;
    if (m_length < headerSize)
        Fail("truncated bundle header: " + std::to_string(m_length) + " bytes" + at + ", the header needs " +
             std::to_string(headerSize));
    uint16_t flags = ReadU16(h + 6);
    if (flags & ~kKnownFlags) Fail("unknown bundle flags " + std::to_string(flags));
    m_scene = (flags & kFlagSceneBundle) != 0;

    const uint32_t nameOff = ReadU32(h + 8), nameLen = ReadU32(h + 12);
    m_entryCount = ReadU32(h + 16);
    m_spriteCount = ReadU32(h + 20);
    m_entryTable = ReadU64(h + 24);
    m_spriteTable = ReadU64(h + 32);
    m_stringTable = ReadU64(h + 40);
    m_stringSize = ReadU64(h + 48);
    const uint64_t declared = ReadU64(h + 56);

    // The declared length, not the file's, becomes the limit for every table and data range below,
    // so nothing can reach into bytes that follow the bundle.
    if (declared < headerSize) Fail("damaged header: bundle length " + std::to_string(declared));
    if (declared > m_length)
        Fail("truncated: the bundle is " + std::to_string(declared) + " bytes but only " + std::to_string(m_length) +
             " are present" + at);
    m_length = declared;  // ignore anything after the bundle

    // The count is widened to 64 bits before it is multiplied, so the table size cannot wrap and
    // slip past the range check.
    if (m_entryCount > m_length / m_entrySize ||
        !InRange(m_entryTable, uint64_t{m_entryCount} * m_entrySize, m_length))
        Fail("damaged index: " + std::to_string(m_entryCount) + " entries at " + std::to_string(m_entryTable) +
             " do not fit in " + std::to_string(m_length) + " bytes");
    if (m_spriteCount > m_length / kSpriteSize ||
        !InRange(m_spriteTable, uint64_t{m_spriteCount} * kSpriteSize, m_length))
        Fail("damaged index: " + std::to_string(m_spriteCount) + " sprites at " + std::to_string(m_spriteTable) +
             " do not fit in " + std::to_string(m_length) + " bytes");
    if (!InRange(m_stringTable, m_stringSize, m_length))
        Fail("damaged index: string table at " + std::to_string(m_stringTable) + " of " + std::to_string(m_stringSize) +
             " bytes does not fit in " + std::to_string(m_length) + " bytes");

    // Must follow the string table check, because String tests only against m_stringSize.
    m_name = std::string(String(nameOff, nameLen, "bundle name"));

    if (!lookup) {
        ReadIndexWithoutLookup();
        return;
    }
    // Version 3: the lookup table is read in place; entries and sprites are
    // checked as they are read.
    m_lookupTable = ReadU64(h + 64);
    m_lookupSlots = ReadU32(h + 72);
    // Two tables of equal size lie back to back: full paths first, then file names alone.
    const uint64_t slotBytes = 2 * kLookupSlotSize;
    // Probe wraps with a mask, which needs a power of two: 8 & 7 is 0, but 12 & 11 is 8 and is
    // refused. Zero slots pass only when there are no entries.
    if ((m_lookupSlots & (m_lookupSlots - 1)) != 0 || m_lookupSlots < m_entryCount ||
        m_lookupSlots > m_length / slotBytes || !InRange(m_lookupTable, uint64_t{m_lookupSlots} * slotBytes, m_length))
        Fail("damaged index: a lookup table of " + std::to_string(m_lookupSlots) + " slots at " +
             std::to_string(m_lookupTable) + " does not fit " + std::to_string(m_entryCount) + " entries in " +
             std::to_string(m_length) + " bytes");
}

// Sprite and Entry throw on a bad record, so a damaged file of an older version already fails to
// open, not at a later load.
void BundleFile::ReadIndexWithoutLookup() {
    // Every sprite and entry checked now, and the name maps made.
    for (uint32_t i = 0; i < m_spriteCount; ++i) Sprite(i);
    m_byPath.reserve(m_entryCount);
    m_byFileName.reserve(m_entryCount);
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        const BundleEntryView e = Entry(i);
        std::string lower = AsciiLower(e.name);
        m_byPath.emplace(lower, i);  // first one wins on duplicates
        // Here too the lowest index wins: with "a/x.lua" at 0 and "b/x.lua" at 1, "x.lua" finds 0.
        m_byFileName.emplace(std::string(FileNameOf(lower)), i);
    }
}

void BundleFile::FailString(uint32_t off, uint32_t len, const char* what) const {
    Fail(std::string("damaged index: ") + what + " at " + std::to_string(off) + " of " + std::to_string(len) +
         " bytes lies outside the string table (" + std::to_string(m_stringSize) + " bytes)");
}

// The view has no terminating zero and points into the source bytes. An empty string is accepted
// at any offset up to the table's end.
std::string_view BundleFile::String(uint32_t off, uint32_t len, const char* what) const {
    if (!InRange(off, len, m_stringSize)) [[unlikely]]
        FailString(off, len, what);
    return {reinterpret_cast<const char*>(m_base + m_stringTable + off), len};
}

// `i` counts over the whole sprite table; a texture's sprites start at its entry's spriteFirst.
BundleSpriteRecord BundleFile::Sprite(uint32_t i) const {
    if (i >= m_spriteCount) Fail("sprite " + std::to_string(i) + " is past the sprite table");
    const uint8_t* s = m_base + m_spriteTable + uint64_t{i} * kSpriteSize;
    BundleSpriteRecord rec;
    rec.name = std::string(String(ReadU32(s), ReadU32(s + 4), "sprite name"));
    rec.x = ReadF32(s + 8);
    rec.y = ReadF32(s + 12);
    rec.width = ReadF32(s + 16);
    rec.height = ReadF32(s + 20);
    rec.pivotX = ReadF32(s + 24);
    rec.pivotY = ReadF32(s + 28);
    // Has to come before the rectangle test: comparisons with NaN are false, so a NaN width would
    // pass `width <= 0`.
    for (float v : {rec.x, rec.y, rec.width, rec.height, rec.pivotX, rec.pivotY})
        if (!std::isfinite(v)) Fail("damaged index: sprite " + std::to_string(i) + " has a non-finite value");
    if (rec.x < 0 || rec.y < 0 || rec.width <= 0 || rec.height <= 0)
        Fail("damaged index: sprite " + std::to_string(i) + " has an invalid rectangle");
    return rec;
}

// Runs all checks on every call and returns views without copying, which keeps a single lookup
// cheap. A check added here needs its counterpart in FailEntry to get its own message.
BundleEntryView BundleFile::Entry(uint32_t i) const {
    if (i >= m_entryCount) [[unlikely]]
        FailEntry(i);
    // Every check of FailEntry at once; the messages are made there.
    const uint8_t* e = m_base + m_entryTable + uint64_t{i} * m_entrySize;
    const uint32_t nameOff = ReadU32(e), nameLen = ReadU32(e + 4);
    const uint32_t objectOff = ReadU32(e + 8), objectLen = ReadU32(e + 12);
    const uint32_t type = ReadU32(e + 16);
    const bool withSource = m_entrySize >= kEntrySize;
    // In shorter entries these positions belong to the next record or lie past the table. The
    // zeros used instead pass the range check below.
    const uint32_t sourceOff = withSource ? ReadU32(e + 48) : 0, sourceLen = withSource ? ReadU32(e + 52) : 0;
    BundleEntryView entry;
    entry.spriteFirst = ReadU32(e + 20);
    entry.spriteCount = ReadU32(e + 24);
    entry.dataOffset = ReadU64(e + 32);
    entry.dataLength = ReadU64(e + 40);
    // spriteFirst is checked even for entries without sprites. With 5 sprites in the table, first
    // 3 and count 2 fit, while first 4 and count 2 do not.
    const bool valid = InRange(nameOff, nameLen, m_stringSize) && InRange(objectOff, objectLen, m_stringSize) &&
                       IsKnownEntryType(type) && InRange(sourceOff, sourceLen, m_stringSize) && nameLen != 0 &&
                       (entry.spriteCount == 0 || type == static_cast<uint32_t>(EntryType::Texture)) &&
                       InRange(entry.spriteFirst, entry.spriteCount, m_spriteCount) &&
                       InRange(entry.dataOffset, entry.dataLength, m_length);
    if (!valid) [[unlikely]]
        FailEntry(i);
    // The ranges were checked above, so the views are made directly instead of through String.
    const char* strings = reinterpret_cast<const char*>(m_base + m_stringTable);
    entry.name = {strings + nameOff, nameLen};
    entry.objectName = {strings + objectOff, objectLen};
    if (withSource) entry.sourcePath = {strings + sourceOff, sourceLen};
    entry.type = static_cast<EntryType>(type);
    return entry;
}

// The checks of Entry one by one, each with its message; called when one of
// them failed, so it throws.
void BundleFile::FailEntry(uint32_t i) const {
    // Stays first: the record of an index past the table must not be read.
    if (i >= m_entryCount) Fail("asset " + std::to_string(i) + " is past the entry table");
    const uint8_t* e = m_base + m_entryTable + uint64_t{i} * m_entrySize;
    BundleEntryView entry;
    // String throws by itself when the range is bad, so these reads are checks as well.
    entry.name = String(ReadU32(e), ReadU32(e + 4), "asset name");
    entry.objectName = String(ReadU32(e + 8), ReadU32(e + 12), "object name");
    uint32_t type = ReadU32(e + 16);
    if (!IsKnownEntryType(type))
        Fail("damaged index: asset " + std::to_string(i) + " has unknown type " + std::to_string(type));
    entry.type = static_cast<EntryType>(type);
    entry.spriteFirst = ReadU32(e + 20);
    entry.spriteCount = ReadU32(e + 24);
    entry.dataOffset = ReadU64(e + 32);
    entry.dataLength = ReadU64(e + 40);
    if (m_entrySize >= kEntrySize) entry.sourcePath = String(ReadU32(e + 48), ReadU32(e + 52), "source path");
    if (entry.name.empty()) Fail("damaged index: asset " + std::to_string(i) + " has an empty name");
    if (entry.spriteCount && entry.type != EntryType::Texture)
        Fail("damaged index: asset " + std::string(entry.name) + " has sprites but is no texture");
    if (!InRange(entry.spriteFirst, entry.spriteCount, m_spriteCount))
        Fail("damaged index: sprites of " + std::string(entry.name) + " lie outside the sprite table");
    if (!InRange(entry.dataOffset, entry.dataLength, m_length))
        Fail("damaged index: data of " + std::string(entry.name) + " at " + std::to_string(entry.dataOffset) + " of " +
             std::to_string(entry.dataLength) + " bytes lies outside the bundle (" + std::to_string(m_length) +
             " bytes)");
    // Would be reached if Entry refused something that no check above repeats; throwing here still
    // keeps Entry from returning a bad record.
    Fail("damaged index: asset " + std::to_string(i) + " cannot be read");  // not reached
}

const std::vector<BundleEntry>& BundleFile::Entries() const {
    // Built once, on first use, whichever thread asks. If a record is bad the exception leaves the
    // flag unset, so the next call tries again, and the local vector keeps a half-made list out of
    // m_entries.
    std::call_once(m_entriesOnce, [this] {
        std::vector<BundleEntry> all;
        all.reserve(m_entryCount);
        for (uint32_t i = 0; i < m_entryCount; ++i) {
            const BundleEntryView v = Entry(i);
            // Unlike Entry's views, these records own their strings. The values follow the field
            // order of BundleEntry.
            all.push_back({std::string(v.name), std::string(v.objectName), std::string(v.sourcePath), v.type,
                           v.spriteFirst, v.spriteCount, v.dataOffset, v.dataLength});
        }
        m_entries = std::move(all);
    });
    return m_entries;
}

const std::vector<BundleSpriteRecord>& BundleFile::Sprites() const {
    // Works as in Entries: one bad sprite makes the whole call throw and leaves m_sprites
    // untouched.
    std::call_once(m_spritesOnce, [this] {
        std::vector<BundleSpriteRecord> all;
        all.reserve(m_spriteCount);
        for (uint32_t i = 0; i < m_spriteCount; ++i) all.push_back(Sprite(i));
        m_sprites = std::move(all);
    });
    return m_sprites;
}

namespace {
// Eight bytes at a time, letters lower-cased as the lookup hash does; the
// last word of a name of 8 bytes or more is its last 8 bytes (overlapping
// the word before), so no byte is read outside either name.
bool EqualsIgnoringAsciiCase(const char* a, const char* b, size_t n) {
    // memcpy allows loads from unaligned addresses. Equal raw words are accepted at once; the
    // lower-casing is done only when they differ.
    auto sameWord = [&](size_t at) {
        uint64_t x, y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        return x == y || LowerAsciiWord(x) == LowerAsciiWord(y);
    };
    // A short name has no full word to load, and n - 8 would wrap.
    if (n < 8) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        for (size_t i = 0; i < n; ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    }
    // For n = 11 the loop compares bytes 0-7 and the last call bytes 3-10; for n = 16 they are 0-7
    // and 8-15; for n = 8 the loop does not run.
    for (size_t i = 0; i + 8 < n; i += 8)
        if (!sameWord(i)) return false;
    return sameWord(n - 8);
}
}  // namespace

// Inlined into Find, its only caller: a probe that ends at an empty slot
// costs a load and a test.
template <bool byFileName>
[[gnu::always_inline]] inline int BundleFile::Probe(std::string_view name, uint32_t hash) const {
    if (m_lookupSlots == 0) return -1;
    const uint32_t mask = m_lookupSlots - 1;
    const uint8_t* base = m_base + m_lookupTable + (byFileName ? uint64_t{m_lookupSlots} * kLookupSlotSize : 0);
    // At most one pass over the slots, even in a damaged table without a
    // free slot.
    for (uint32_t probe = 0; probe < m_lookupSlots; ++probe) {
        // Linear probing that wraps at the end: with 8 slots, a hash ending in binary 111 tries
        // slot 7, then slot 0.
        const uint8_t* slot = base + uint64_t{(hash + probe) & mask} * kLookupSlotSize;
        // A slot holds the hash and then the entry index plus one, so that zero can mark a free
        // slot, which ends the search.
        const uint32_t entry = ReadU32(slot + 4);
        if (entry == 0) return -1;
        // The hash is compared first, so most foreign slots cost no read of the entry. A number
        // beyond the entry table is skipped, as its record would lie outside.
        if (ReadU32(slot) != hash || entry > m_entryCount) continue;
        const uint8_t* e = m_base + m_entryTable + uint64_t{entry - 1} * m_entrySize;
        const std::string_view stored = String(ReadU32(e), ReadU32(e + 4), "asset name");
        if (stored.size() < name.size()) continue;
        // By file name (`name` holds no '/'): the stored name ends in `name`,
        // after a '/' or as the whole name. Its last '/' is then the one
        // before `name`, as no byte that compares equal to one of `name` is
        // a '/'.
        const size_t start = stored.size() - name.size();
        // For "X.lua", stored "Game/X.lua" has start 5 and a '/' at 4, so it goes on to the
        // comparison; "MyX.lua" has start 2 and 'y' at 1, so it is passed over.
        if (byFileName ? (start > 0 && stored[start - 1] != '/') : start != 0) continue;
        if (EqualsIgnoringAsciiCase(stored.data() + start, name.data(), name.size())) return static_cast<int>(entry - 1);
    }
    return -1;
}

// Returns the entry index, or -1 when nothing matches or the name is empty. A match on the full
// path wins over one on the file name, and a name holding a '/' is never tried as a file name.
int BundleFile::Find(std::string_view name) const {
    if (name.empty()) return -1;
    if (m_version < kVersion) {
        std::string lower = AsciiLower(name);
        if (auto it = m_byPath.find(lower); it != m_byPath.end()) return static_cast<int>(it->second);
        if (lower.find('/') == std::string::npos) {
            if (auto it = m_byFileName.find(lower); it != m_byFileName.end()) return static_cast<int>(it->second);
        }
        return -1;
    }
    // The hash and whether the name holds a '/', in one pass over it.
    uint64_t slashes = 0;
    const uint32_t hash = LookupHash(name.data(), name.size(), [&slashes](uint64_t w) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        const uint64_t x = w ^ (kOnes * '/');  // a zero byte where w has a '/'
        // A '/' byte becomes 0, and 0 - 1 sets its high bit while ~0 keeps it; 'a' becomes 0x4e,
        // whose high bit ends up clear. A borrow can also mark the byte above a real '/', which is
        // harmless as only zero or non-zero matters.
        slashes |= (x - kOnes) & ~x & kHigh;
    });
    if (int found = Probe<false>(name, hash); found >= 0) return found;
    if (slashes == 0) return Probe<true>(name, hash);  // the same name, the same hash
    return -1;
}

// Expects a lower-case path: only the stored name is folded, so a capital letter in the argument
// gives false even though Find ignores case.
bool BundleFile::HoldsLowerCasePath(std::string_view lowerPath) const {
    const int found = Find(lowerPath);
    if (found < 0) return false;
    const std::string_view name = Entry(static_cast<uint32_t>(found)).name;
    // Find may have matched by file name alone: "x.lua" finds "game/x.lua", but 5 bytes against 10
    // shows that it is not the full path.
    if (name.size() != lowerPath.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != lowerPath[i]) return false;
    }
    return true;
}

// Returns a view, not a copy, so the BundleFile must be held while it is used. The range is not
// checked again: `entry` has to come from this same file, where Entry has tested it against the
// bundle's length.
std::span<const uint8_t> BundleFile::Data(const BundleEntry& entry) const {
    if (entry.dataLength == 0) return {};
    return {m_base + entry.dataOffset, static_cast<size_t>(entry.dataLength)};
}


}  // namespace gs
