#pragma once
// The bundle reader: a memory-mapped (or in-memory) bundle whose index is
// read in place. Open checks the header and that every table lies inside
// the bundle; each entry is checked when it is read. Immutable after Open
// (the listings made on first use are made once, under a once flag), so it
// may be shared between the main thread and the bundle worker.
//
// Every offset, length and count read from the file is checked against the
// bytes that are really there before anything is read through it; a file
// that fails a check is refused with a BundleError naming the file.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/bundle/bundle_error.h"
#include "platform/bundle/bundle_format.h"

namespace gs {

struct BundleSpriteRecord {
    std::string name;
    float x = 0, y = 0, width = 0, height = 0;  // pixels, origin bottom-left
    float pivotX = 0.5f, pivotY = 0.5f;         // normalized over the rect
};

struct BundleEntry {
    std::string name;        // full asset name as stored ("assets/ui/bg.png")
    std::string objectName;  // name given to the loaded object ("Bg")
    // The file in the project the asset was packed from, in its own case
    // ("assets/encodelua/lua/Game/X.lua"); empty when the bundle does not
    // record it (version 1 bundles).
    std::string sourcePath;
    bundle_format::EntryType type = bundle_format::EntryType::Text;
    uint32_t spriteFirst = 0;
    uint32_t spriteCount = 0;
    uint64_t dataOffset = 0;  // from the start of the bundle data
    uint64_t dataLength = 0;
};

// An entry read in place: the names are views of the mapped string table,
// valid while the BundleFile lives.
struct BundleEntryView {
    std::string_view name;
    std::string_view objectName;
    std::string_view sourcePath;  // empty when not recorded (version 1)
    bundle_format::EntryType type = bundle_format::EntryType::Text;
    uint32_t spriteFirst = 0;
    uint32_t spriteCount = 0;
    uint64_t dataOffset = 0;
    uint64_t dataLength = 0;
};

// Read-only bytes of a bundle file: a memory mapping or an owned buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual const uint8_t* Data() const = 0;
    virtual size_t Size() const = 0;
};

class BundleFile : public std::enable_shared_from_this<BundleFile> {
public:
    // Maps `path` and reads the bundle that starts at byte `offset`. The last
    // few files opened stay parsed after their bundles close: opening one
    // again while the file is unchanged (same inode, size and modification
    // time) returns the same parsed file without reading its index again.
    static std::shared_ptr<const BundleFile> Open(const std::string& path, uint64_t offset);
    // Drops the parsed files kept for reopening (and their mappings).
    static void ForgetParsedFiles();
    // Reads a bundle held in memory; `label` stands for the file in messages.
    static std::shared_ptr<const BundleFile> FromMemory(std::vector<uint8_t> bytes, std::string label,
                                                        uint64_t offset = 0);

    const std::string& Path() const { return m_path; }
    uint64_t Offset() const { return m_offset; }
    const std::string& Name() const { return m_name; }
    bool IsSceneBundle() const { return m_scene; }
    uint64_t Length() const { return m_length; }

    uint16_t FormatVersion() const { return m_version; }
    uint32_t EntryCount() const { return m_entryCount; }
    uint32_t SpriteCount() const { return m_spriteCount; }

    // Entry `index` (< EntryCount()) and sprite record `index`
    // (< SpriteCount()), read from the file and checked on each call; a
    // damaged one throws a BundleError naming the file.
    BundleEntryView Entry(uint32_t index) const;
    BundleSpriteRecord Sprite(uint32_t index) const;

    // Every entry and every sprite record, made (and checked) on the first
    // call; for listings. Lookups use Find and Entry, which read the index
    // in place.
    const std::vector<BundleEntry>& Entries() const;
    const std::vector<BundleSpriteRecord>& Sprites() const;

    // Index of the entry named by its full asset name or by its file name
    // alone, compared without regard to ASCII case; -1 when absent. Reads
    // the lookup table in place (version 3), or the maps made at open
    // (versions 1 and 2).
    int Find(std::string_view name) const;
    // Whether an entry's full asset name, lower-cased, is `lowerPath`
    // exactly (a file name alone or another case does not count).
    bool HoldsLowerCasePath(std::string_view lowerPath) const;

    // The stored bytes of an entry (checked to lie inside the bundle).
    std::span<const uint8_t> Data(const BundleEntry& entry) const;
    std::span<const uint8_t> Data(const BundleEntryView& entry) const {
        if (entry.dataLength == 0) return {};
        return {m_base + entry.dataOffset, static_cast<size_t>(entry.dataLength)};
    }

private:
    BundleFile() = default;
    static std::shared_ptr<const BundleFile> Parse(std::shared_ptr<const ByteSource> source, std::string path,
                                                   uint64_t offset);
    void ParseIndex();
    void ReadIndexWithoutLookup();
    // One table of the lookup: by asset name, or by file name (then `name`
    // holds no '/').
    template <bool byFileName>
    int Probe(std::string_view name, uint32_t hash) const;
    std::string_view String(uint32_t offset, uint32_t length, const char* what) const;
    // The error of a string reference outside the string table: out of
    // line, so that String's check stays small enough to inline.
    [[noreturn, gnu::cold, gnu::noinline]] void FailString(uint32_t offset, uint32_t length, const char* what) const;
    // The error of a damaged entry (or an index past the table), naming
    // what is damaged.
    [[noreturn, gnu::cold, gnu::noinline]] void FailEntry(uint32_t index) const;
    [[noreturn]] void Fail(const std::string& what) const;

    std::shared_ptr<const ByteSource> m_source;
    const uint8_t* m_base = nullptr;  // start of the bundle data
    uint64_t m_length = 0;            // bytes of bundle data
    std::string m_path;
    uint64_t m_offset = 0;
    std::string m_name;
    bool m_scene = false;
    uint16_t m_version = 0;
    uint32_t m_entryCount = 0, m_spriteCount = 0, m_lookupSlots = 0;
    size_t m_entrySize = bundle_format::kEntrySize;
    uint64_t m_entryTable = 0, m_spriteTable = 0, m_stringTable = 0, m_stringSize = 0, m_lookupTable = 0;
    // Versions 1 and 2 only: the name maps, made at open.
    std::unordered_map<std::string, uint32_t> m_byPath;
    std::unordered_map<std::string, uint32_t> m_byFileName;
    // The listings, made on first use.
    mutable std::once_flag m_entriesOnce, m_spritesOnce;
    mutable std::vector<BundleEntry> m_entries;
    mutable std::vector<BundleSpriteRecord> m_sprites;
};

// ASCII lower-case; other bytes unchanged.
std::string AsciiLower(std::string_view s);
// The part after the last '/', or the whole string.
std::string_view FileNameOf(std::string_view path);

}  // namespace gs
