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

class MappedFile final : public ByteSource {
public:
    MappedFile(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    ~MappedFile() override {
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
    explicit MemoryBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    const uint8_t* Data() const override { return m_bytes.data(); }
    size_t Size() const override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// What tells one version of a file from another: a file replaced by a new one
// has a new inode; one rewritten in place, a new modification time.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const FileIdentity&) const = default;
};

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
    static constexpr size_t kKept = 16;

    std::shared_ptr<const BundleFile> Find(const std::string& path, uint64_t offset, const FileIdentity& id) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            if (it->path == path && it->offset == offset && it->id == id) {
                m_files.splice(m_files.begin(), m_files, it);  // most recent first
                return m_files.front().file;
            }
        }
        return nullptr;
    }
    void Keep(const std::string& path, uint64_t offset, const FileIdentity& id, std::shared_ptr<const BundleFile> file) {
        std::list<Kept> dropped;
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_files.begin(); it != m_files.end();) {
            auto next = std::next(it);
            if (it->path == path && it->offset == offset) dropped.splice(dropped.end(), m_files, it);  // an older version
            it = next;
        }
        m_files.push_front({path, offset, id, std::move(file)});
        while (m_files.size() > kKept) dropped.splice(dropped.end(), m_files, std::prev(m_files.end()));
    }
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

ParsedFiles& TheParsedFiles() {
    static ParsedFiles* files = new ParsedFiles();  // never destroyed: used up to exit
    return *files;
}

std::shared_ptr<const ByteSource> MapFile(const std::string& path, FileIdentity* identity) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw BundleError(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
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

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t ReadU64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}
float ReadF32(const uint8_t* p) {
    uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// True when [offset, offset + length) lies inside [0, limit), without overflow.
bool InRange(uint64_t offset, uint64_t length, uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

}  // namespace

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view FileNameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (auto kept = TheParsedFiles().Find(path, offset, IdentityOf(st))) return kept;
    }
    FileIdentity id;
    auto file = Parse(MapFile(path, &id), path, offset);
    TheParsedFiles().Keep(path, offset, id, file);
    return file;
}

void BundleFile::ForgetParsedFiles() { TheParsedFiles().Clear(); }

std::shared_ptr<const BundleFile> BundleFile::FromMemory(std::vector<uint8_t> bytes, std::string label,
                                                         uint64_t offset) {
    return Parse(std::make_shared<MemoryBytes>(std::move(bytes)), std::move(label), offset);
}

std::shared_ptr<const BundleFile> BundleFile::Parse(std::shared_ptr<const ByteSource> source, std::string path,
                                                    uint64_t offset) {
    std::shared_ptr<BundleFile> file(new BundleFile());
    file->m_source = std::move(source);
    file->m_path = std::move(path);
    file->m_offset = offset;
    uint64_t size = file->m_source->Size();
    if (offset > size)
        file->Fail("offset " + std::to_string(offset) + " is past the end of the file (" + std::to_string(size) +
                   " bytes)");
    file->m_base = file->m_source->Data() ? file->m_source->Data() + offset : nullptr;
    file->m_length = size - offset;
    file->ParseIndex();
    return file;
}

void BundleFile::Fail(const std::string& what) const { throw BundleError(m_path, what); }

void BundleFile::ParseIndex() {
    const std::string at = m_offset ? " (bundle at offset " + std::to_string(m_offset) + ")" : "";
    if (m_length < kHeaderSize)
        Fail("truncated bundle header: " + std::to_string(m_length) + " bytes" + at + ", the header needs " +
             std::to_string(kHeaderSize));
    const uint8_t* h = m_base;
    if (std::memcmp(h, kMagic, 4) != 0) Fail("not a bundle (bad magic" + at + ")");
    uint16_t version = ReadU16(h + 4);
    if (version != kVersion && version != kVersionWithoutSourcePaths)
        Fail("unsupported bundle version " + std::to_string(version));
    const bool sourcePaths = version >= 2;
    const size_t entrySize = sourcePaths ? kEntrySize : kEntrySizeWithoutSourcePaths;
    uint16_t flags = ReadU16(h + 6);
    if (flags & ~kKnownFlags) Fail("unknown bundle flags " + std::to_string(flags));
    m_scene = (flags & kFlagSceneBundle) != 0;

    const uint32_t nameOff = ReadU32(h + 8), nameLen = ReadU32(h + 12);
    const uint32_t entryCount = ReadU32(h + 16), spriteCount = ReadU32(h + 20);
    const uint64_t entryTable = ReadU64(h + 24), spriteTable = ReadU64(h + 32);
    const uint64_t stringTable = ReadU64(h + 40), stringSize = ReadU64(h + 48);
    const uint64_t declared = ReadU64(h + 56);

    if (declared < kHeaderSize) Fail("damaged header: bundle length " + std::to_string(declared));
    if (declared > m_length)
        Fail("truncated: the bundle is " + std::to_string(declared) + " bytes but only " + std::to_string(m_length) +
             " are present" + at);
    m_length = declared;  // ignore anything after the bundle

    if (entryCount > m_length / entrySize || !InRange(entryTable, uint64_t{entryCount} * entrySize, m_length))
        Fail("damaged index: " + std::to_string(entryCount) + " entries at " + std::to_string(entryTable) +
             " do not fit in " + std::to_string(m_length) + " bytes");
    if (spriteCount > m_length / kSpriteSize || !InRange(spriteTable, uint64_t{spriteCount} * kSpriteSize, m_length))
        Fail("damaged index: " + std::to_string(spriteCount) + " sprites at " + std::to_string(spriteTable) +
             " do not fit in " + std::to_string(m_length) + " bytes");
    if (!InRange(stringTable, stringSize, m_length))
        Fail("damaged index: string table at " + std::to_string(stringTable) + " of " + std::to_string(stringSize) +
             " bytes does not fit in " + std::to_string(m_length) + " bytes");

    const char* strings = reinterpret_cast<const char*>(m_base + stringTable);
    auto str = [&](uint32_t off, uint32_t len, const char* what) -> std::string {
        if (!InRange(off, len, stringSize))
            Fail(std::string("damaged index: ") + what + " at " + std::to_string(off) + " of " + std::to_string(len) +
                 " bytes lies outside the string table (" + std::to_string(stringSize) + " bytes)");
        return std::string(strings + off, len);
    };

    m_name = str(nameOff, nameLen, "bundle name");

    m_sprites.reserve(spriteCount);
    for (uint32_t i = 0; i < spriteCount; ++i) {
        const uint8_t* s = m_base + spriteTable + uint64_t{i} * kSpriteSize;
        BundleSpriteRecord rec;
        rec.name = str(ReadU32(s), ReadU32(s + 4), "sprite name");
        rec.x = ReadF32(s + 8);
        rec.y = ReadF32(s + 12);
        rec.width = ReadF32(s + 16);
        rec.height = ReadF32(s + 20);
        rec.pivotX = ReadF32(s + 24);
        rec.pivotY = ReadF32(s + 28);
        for (float v : {rec.x, rec.y, rec.width, rec.height, rec.pivotX, rec.pivotY})
            if (!std::isfinite(v)) Fail("damaged index: sprite " + std::to_string(i) + " has a non-finite value");
        if (rec.x < 0 || rec.y < 0 || rec.width <= 0 || rec.height <= 0)
            Fail("damaged index: sprite " + std::to_string(i) + " has an invalid rectangle");
        m_sprites.push_back(std::move(rec));
    }

    m_entries.reserve(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint8_t* e = m_base + entryTable + uint64_t{i} * entrySize;
        BundleEntry entry;
        entry.name = str(ReadU32(e), ReadU32(e + 4), "asset name");
        entry.objectName = str(ReadU32(e + 8), ReadU32(e + 12), "object name");
        uint32_t type = ReadU32(e + 16);
        if (!IsKnownEntryType(type))
            Fail("damaged index: asset " + std::to_string(i) + " has unknown type " + std::to_string(type));
        entry.type = static_cast<EntryType>(type);
        entry.spriteFirst = ReadU32(e + 20);
        entry.spriteCount = ReadU32(e + 24);
        entry.dataOffset = ReadU64(e + 32);
        entry.dataLength = ReadU64(e + 40);
        if (sourcePaths) entry.sourcePath = str(ReadU32(e + 48), ReadU32(e + 52), "source path");
        if (entry.name.empty()) Fail("damaged index: asset " + std::to_string(i) + " has an empty name");
        if (entry.spriteCount && entry.type != EntryType::Texture)
            Fail("damaged index: asset " + entry.name + " has sprites but is no texture");
        if (!InRange(entry.spriteFirst, entry.spriteCount, spriteCount))
            Fail("damaged index: sprites of " + entry.name + " lie outside the sprite table");
        if (!InRange(entry.dataOffset, entry.dataLength, m_length))
            Fail("damaged index: data of " + entry.name + " at " + std::to_string(entry.dataOffset) + " of " +
                 std::to_string(entry.dataLength) + " bytes lies outside the bundle (" + std::to_string(m_length) +
                 " bytes)");
        std::string lower = AsciiLower(entry.name);
        m_byPath.emplace(lower, i);  // first one wins on duplicates
        m_byFileName.emplace(std::string(FileNameOf(lower)), i);
        m_entries.push_back(std::move(entry));
    }
}

int BundleFile::Find(std::string_view name) const {
    if (name.empty()) return -1;
    std::string lower = AsciiLower(name);
    if (auto it = m_byPath.find(lower); it != m_byPath.end()) return static_cast<int>(it->second);
    if (lower.find('/') == std::string::npos) {
        if (auto it = m_byFileName.find(lower); it != m_byFileName.end()) return static_cast<int>(it->second);
    }
    return -1;
}

std::span<const uint8_t> BundleFile::Data(const BundleEntry& entry) const {
    if (entry.dataLength == 0) return {};
    return {m_base + entry.dataOffset, static_cast<size_t>(entry.dataLength)};
}

}  // namespace gs
