/*
 * Collects assets in memory and lays them out as one bundle image. AddAsset validates and stores
 * each asset; Build first computes every table offset, then fills a zeroed buffer in the order
 * header, entries, lookup tables, sprite records, strings, asset data. WriteFile puts that image
 * on disk, optionally behind a short prefix. Build changes no member, so it can be called
 * repeatedly and between additions. The version chosen with SetFormatVersion decides the header
 * size, the entry size and whether lookup tables exist.
 */
#include "platform/bundle/bundle_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace gs {

using namespace bundle_format;

namespace {

// The Put helpers write the lowest byte first whatever the host's byte order: 0x1234 becomes 34
// 12. They do not check bounds, so the buffer must already have its final size.
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t bits;
    // Copies the bit pattern, since reading a float through an integer pointer is undefined: 1.0f
    // is 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(b, at, bits);
}
uint32_t ReadU32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before the shift; as a plain int, a byte of 128 or more shifted by 24
    // would not fit.
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Works for any non-zero alignment: with 8, 17 gives 24 / 8 * 8 = 24, and 16 stays 16.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

struct StringTable {
    std::string bytes;
    // Returns (offset, length); strings are not deduplicated or terminated.
    std::pair<uint32_t, uint32_t> Add(const std::string& s) {
        // Offsets and lengths are stored in 32 bits, so the limit is checked before anything is
        // appended. Offsets count from the start of the string table, not of the bundle.
        if (bytes.size() + s.size() > UINT32_MAX) throw std::length_error("bundle string table exceeds 4 GiB");
        auto off = static_cast<uint32_t>(bytes.size());
        bytes += s;
        return {off, static_cast<uint32_t>(s.size())};
    }
};

}  // namespace

std::string DefaultObjectName(std::string_view assetName) {
    std::string_view file = FileNameOf(assetName);
    size_t dot = file.rfind('.');
    // A leading dot does not start an extension: ".config" stays whole, while "a.tar.gz" becomes
    // "a.tar".
    if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    return std::string(file);
}

BundleWriter::BundleWriter(std::string bundleName) : m_name(std::move(bundleName)) {}

void BundleWriter::SetFormatVersion(uint16_t version) {
    if (version != kVersion && version != kVersionWithoutLookup && version != kVersionWithoutSourcePaths)
        throw std::invalid_argument("bundle " + m_name + ": cannot write format version " + std::to_string(version));
    m_version = version;
}

void BundleWriter::AddAsset(std::string name, EntryType type, std::vector<uint8_t> data,
                            std::vector<BundleSpriteRecord> sprites, std::string objectName,
                            std::string sourcePath) {
    if (name.empty()) throw std::invalid_argument("bundle " + m_name + ": empty asset name");
    if (!sprites.empty() && type != EntryType::Texture)
        throw std::invalid_argument("bundle " + m_name + ": " + name + " has sprites but is no texture");
    // The insert is both the test and the reservation of the name. It follows the other checks so
    // that a rejected asset does not block its name.
    if (!m_lowerNames.insert(AsciiLower(name)).second)
        throw std::invalid_argument("bundle " + m_name + ": asset " + name + " is added twice");
    // Has to run before the push_back below, which moves the name away.
    if (objectName.empty()) objectName = DefaultObjectName(name);
    m_assets.push_back(
        {std::move(name), std::move(objectName), std::move(sourcePath), type, std::move(data), std::move(sprites)});
}

std::vector<uint8_t> BundleWriter::Build() const {
    StringTable strings;
    auto bundleName = strings.Add(m_name);

    size_t spriteCount = 0;
    for (const Asset& a : m_assets) spriteCount += a.sprites.size();
    // The asset limit keeps the slot count within 32 bits: at most 2^30 - 1 assets need at most
    // 2^31 slots.
    if (m_assets.size() > (UINT32_MAX >> 2) || spriteCount > UINT32_MAX)
        throw std::length_error("bundle " + m_name + ": too many assets");

    // The lookup table: two open-addressing hash tables of the same number
    // of slots (a power of two, at least twice the asset count), the first
    // by lower-case asset name, the second by lower-case file name; each
    // name goes to the first free slot from its hash on (linear probing),
    // in asset order, and a name already present is not added again (the
    // first asset of a file name wins).
    const bool lookup = m_version >= kVersion;
    const bool withSourcePaths = m_version >= kVersionWithoutLookup;
    const size_t entrySize = withSourcePaths ? kEntrySize : kEntrySizeWithoutSourcePaths;
    uint32_t slots = 0;
    if (!m_assets.empty() && lookup) {
        // Three assets need at least 6 slots, so the count goes 1, 2, 4, 8. Tables at most half
        // full leave a free slot for every probe to end on.
        slots = 1;
        while (slots < 2 * m_assets.size()) slots *= 2;
    }
    const size_t entryTable = lookup ? kHeaderSize : kHeaderSizeWithoutLookup;
    const size_t lookupTable = entryTable + m_assets.size() * entrySize;
    // Room for both lookup tables. With no slots it adds nothing, and the sprite table directly
    // follows the entries.
    const size_t spriteTable = lookupTable + size_t{slots} * 2 * kLookupSlotSize;
    const size_t stringTable = spriteTable + spriteCount * kSpriteSize;

    // Names first, so the string table size is known before laying out data.
    std::vector<std::pair<uint32_t, uint32_t>> names, objectNames, sourcePaths, spriteNames;
    // Sprite names go into one flat list across all assets. The loop that writes the records must
    // visit assets and sprites in this same order, because it reads the list with a running index.
    for (const Asset& a : m_assets) {
        names.push_back(strings.Add(a.name));
        objectNames.push_back(strings.Add(a.objectName));
        // Older layouts still add an empty string here, which keeps the indexes aligned and takes
        // no bytes.
        sourcePaths.push_back(strings.Add(withSourcePaths ? a.sourcePath : std::string()));
        for (const BundleSpriteRecord& s : a.sprites) spriteNames.push_back(strings.Add(s.name));
    }
    size_t dataStart = AlignUp(stringTable + strings.bytes.size(), kDataAlignment);
    std::vector<size_t> dataOffsets;
    size_t end = dataStart;
    for (const Asset& a : m_assets) {
        // `end` is aligned at this point, so each asset's data starts on a boundary. An empty
        // asset takes no room and shares its offset with the next one.
        dataOffsets.push_back(end);
        end = AlignUp(end + a.data.size(), kDataAlignment);
    }

    // The zero fill matters: padding and the fields not written below rely on it, and a zero index
    // marks a free lookup slot.
    std::vector<uint8_t> out(end, 0);
    std::memcpy(out.data(), kMagic, 4);
    PutU16(out, 4, m_version);
    PutU16(out, 6, m_scene ? kFlagSceneBundle : 0);
    PutU32(out, 8, bundleName.first);
    PutU32(out, 12, bundleName.second);
    PutU32(out, 16, static_cast<uint32_t>(m_assets.size()));
    PutU32(out, 20, static_cast<uint32_t>(spriteCount));
    PutU64(out, 24, entryTable);
    PutU64(out, 32, spriteTable);
    PutU64(out, 40, stringTable);
    PutU64(out, 48, strings.bytes.size());
    // The total size, like all offsets here, is counted from the header; the prefix that WriteFile
    // may add is not included.
    PutU64(out, 56, end);
    if (lookup) {
        PutU64(out, 64, lookupTable);
        PutU32(out, 72, slots);
    }

    for (size_t table = 0; table < 2; ++table) {
        const size_t base = lookupTable + table * slots * kLookupSlotSize;
        std::vector<std::string> keys(slots);  // lower-case name in each used slot
        for (size_t i = 0; i < m_assets.size(); ++i) {
            std::string key = AsciiLower(m_assets[i].name);
            // The second pass keys on the file name alone, so "a/bg.png" and "b/bg.png" meet
            // there. In the first pass keys cannot repeat, since AddAsset rejects duplicates.
            if (table == 1) key = std::string(FileNameOf(key));
            const uint32_t hash = LookupHash(key.data(), key.size());
            for (uint32_t probe = 0; probe < slots; ++probe) {
                // The mask wraps the probe around, as the slot count is a power of two: with 8
                // slots, hash 14 tries slots 6, 7, 0 and so on.
                const uint32_t slot = (hash + probe) & (slots - 1);
                const size_t at = base + size_t{slot} * kLookupSlotSize;
                if (ReadU32At(out, at + 4) == 0) {
                    PutU32(out, at, hash);
                    // The index is stored plus one, because 0 means the slot is free.
                    PutU32(out, at + 4, static_cast<uint32_t>(i + 1));
                    keys[slot] = std::move(key);
                    break;
                }
                if (keys[slot] == key) break;  // the first one wins
            }
        }
    }

    size_t spriteIndex = 0;
    for (size_t i = 0; i < m_assets.size(); ++i) {
        const Asset& a = m_assets[i];
        size_t e = entryTable + i * entrySize;
        PutU32(out, e, names[i].first);
        PutU32(out, e + 4, names[i].second);
        PutU32(out, e + 8, objectNames[i].first);
        PutU32(out, e + 12, objectNames[i].second);
        PutU32(out, e + 16, static_cast<uint32_t>(a.type));
        // Each entry holds its first sprite index and a count. Assets with 2, 0 and 3 sprites get
        // first indexes 0, 0 and 2.
        PutU32(out, e + 20, static_cast<uint32_t>(a.sprites.empty() ? 0 : spriteIndex));
        PutU32(out, e + 24, static_cast<uint32_t>(a.sprites.size()));
        PutU64(out, e + 32, dataOffsets[i]);
        PutU64(out, e + 40, a.data.size());
        if (withSourcePaths) {
            PutU32(out, e + 48, sourcePaths[i].first);
            PutU32(out, e + 52, sourcePaths[i].second);
        }
        for (const BundleSpriteRecord& s : a.sprites) {
            size_t r = spriteTable + spriteIndex * kSpriteSize;
            PutU32(out, r, spriteNames[spriteIndex].first);
            PutU32(out, r + 4, spriteNames[spriteIndex].second);
            PutF32(out, r + 8, s.x);
            PutF32(out, r + 12, s.y);
            PutF32(out, r + 16, s.width);
            PutF32(out, r + 20, s.height);
            PutF32(out, r + 24, s.pivotX);
            PutF32(out, r + 28, s.pivotY);
            ++spriteIndex;
        }
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!a.data.empty()) std::memcpy(out.data() + dataOffsets[i], a.data.data(), a.data.size());
    }
    std::memcpy(out.data() + stringTable, strings.bytes.data(), strings.bytes.size());
    return out;
}

std::vector<uint8_t> BundleWriter::ContentFilePrefix() {
    std::vector<uint8_t> prefix(kFilePrefixSize, 0);
    std::memcpy(prefix.data(), kFilePrefixMagic, 4);
    PutU32(prefix, 4, kFilePrefixRevision);
    return prefix;
}

void BundleWriter::WriteFile(const std::string& path, bool contentPrefix) const {
    // Built before the file is opened: "wb" truncates, so a failure in Build leaves an existing
    // file untouched.
    std::vector<uint8_t> data = Build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw BundleError(path, std::string("cannot create: ") + std::strerror(errno));
    bool ok = true;
    if (contentPrefix) {
        auto prefix = ContentFilePrefix();
        ok = std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size();
    }
    ok = ok && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The flush stands left of && so that it runs even after a failed write; the same goes for
    // fclose below, which must release the file either way.
    ok = (std::fflush(f) == 0) && ok;
    // Saved now because fclose may change errno.
    int err = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw BundleError(path, std::string("cannot write: ") + std::strerror(err));
}

}  // namespace gs
