#pragma once
// Constants of the bundle file format. docs/bundle-format.md describes the
// layout; every multi-byte number is little-endian.
#include <cstddef>
#include <cstdint>

namespace gs::bundle_format {

// Bundle data (at the byte offset the bundle is opened at).
inline constexpr char kMagic[4] = {'G', 'S', 'B', 'N'};
// Version 2 adds the lookup table (a hash table of the names, read in place);
// version 1 bundles, without it, are still read.
inline constexpr uint16_t kVersion = 2;
inline constexpr uint16_t kVersion1 = 1;
inline constexpr uint16_t kFlagSceneBundle = 0x0001;
inline constexpr uint16_t kKnownFlags = kFlagSceneBundle;

inline constexpr size_t kHeaderSize = 80;    // version 2
inline constexpr size_t kHeaderSizeV1 = 64;  // version 1
inline constexpr size_t kEntrySize = 48;
inline constexpr size_t kSpriteSize = 32;
inline constexpr size_t kDataAlignment = 16;
inline constexpr size_t kLookupSlotSize = 8;  // u32 name hash, u32 entry index + 1 (0: empty)

// The hash of the lookup table: 32-bit FNV-1a over the name's bytes with
// ASCII letters lower-cased.
inline uint32_t LookupHash(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// The 8 leading bytes of a content bundle file: "GSPF" then the revision of
// the file wrapper (u32). The shell skips them and opens content bundles at
// byte offset 8.
inline constexpr char kFilePrefixMagic[4] = {'G', 'S', 'P', 'F'};
inline constexpr uint32_t kFilePrefixRevision = 1;
inline constexpr size_t kFilePrefixSize = 8;

// Entry type codes stored in the index.
enum class EntryType : uint32_t {
    Text = 1,
    Texture = 2,
    Audio = 3,
    Prefab = 4,
    Scene = 5,
    Manifest = 6,
    Font = 7,
    Shader = 8,
};

inline bool IsKnownEntryType(uint32_t code) { return code >= 1 && code <= 8; }
const char* EntryTypeName(EntryType type);  // "TextAsset", "Texture2D", ...

}  // namespace gs::bundle_format
