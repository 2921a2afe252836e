#pragma once
// Constants of the bundle file format. docs/bundle-format.md describes the
// layout; every multi-byte number is little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gs::bundle_format {

// Bundle data (at the byte offset the bundle is opened at).
inline constexpr char kMagic[4] = {'G', 'S', 'B', 'N'};
// Version 3 adds the lookup table (hash tables of the names, read in place
// from the mapping); version 2 added each entry's source path (the file in
// the project it was packed from). Versions 1 and 2 are still read.
inline constexpr uint16_t kVersion = 3;
inline constexpr uint16_t kVersionWithoutLookup = 2;
inline constexpr uint16_t kVersionWithoutSourcePaths = 1;
inline constexpr uint16_t kFlagSceneBundle = 0x0001;
inline constexpr uint16_t kKnownFlags = kFlagSceneBundle;

inline constexpr size_t kHeaderSize = 80;               // version 3
inline constexpr size_t kHeaderSizeWithoutLookup = 64;  // versions 1 and 2
inline constexpr size_t kEntrySize = 56;                // versions 2 and 3
inline constexpr size_t kEntrySizeWithoutSourcePaths = 48;  // version 1
inline constexpr size_t kSpriteSize = 32;
inline constexpr size_t kDataAlignment = 16;
inline constexpr size_t kLookupSlotSize = 8;  // u32 name hash, u32 entry index + 1 (0: empty)

// The hash of the lookup table, over the name with ASCII letters
// lower-cased: the bytes taken 8 at a time as little-endian 64-bit words
// (the last word zero-padded), h = 0; for each word w: h = (h ^ w) *
// 0x9E3779B97F4A7C15, h ^= h >> 29; then h ^= the byte length, h *=
// 0x9E3779B97F4A7C15, and the hash is the upper 32 bits of h.
inline uint64_t LowerAsciiWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t low7 = w & ~kHigh;
    const uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes;   // high bit: low 7 bits > 'Z'
    const uint64_t fromA = low7 + (0x80 - 'A') * kOnes;    // high bit: low 7 bits >= 'A'
    const uint64_t upper = (fromA & ~aboveZ) & ~w & kHigh;  // ASCII 'A'..'Z'
    return w | (upper >> 2);                                // + 0x20
}

// The 8 bytes at `p` as a little-endian word.
inline uint64_t LoadLittleEndianWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The lookup hash; `onWord` sees each word hashed (as read, before
// lower-casing; the last one zero-padded), for readers that want to learn
// something else about the name in the same pass.
template <class OnWord>
inline uint32_t LookupHash(const char* s, size_t n, OnWord&& onWord) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = 0;
    size_t i = 0;
    auto mix = [&](uint64_t w) {
        onWord(w);
        h = (h ^ LowerAsciiWord(w)) * kMul;
        h ^= h >> 29;
    };
    for (; i + 8 <= n; i += 8) mix(LoadLittleEndianWord(s + i));
    if (const size_t rest = n - i; rest > 0) {
        if (n >= 8) {
            // The last 8 bytes, shifted down so that only the `rest` bytes
            // not hashed yet remain, zero-padded above: the padded last word.
            mix(LoadLittleEndianWord(s + n - 8) >> (8 * (8 - rest)));
        } else {
            uint64_t w = 0;
            for (size_t k = 0; k < rest; ++k) w |= uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
            mix(w);
        }
    }
    h = (h ^ n) * kMul;
    return static_cast<uint32_t>(h >> 32);
}

inline uint32_t LookupHash(const char* s, size_t n) {
    return LookupHash(s, n, [](uint64_t) {});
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
