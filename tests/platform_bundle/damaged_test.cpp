// Damaged input: truncated files, offsets and counts past the end, bad magic,
// bad offsets, damaged payloads. Every case is a BundleError that names the
// file, never a crash or an out-of-bounds read (this suite runs under ASan).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bundle_fixtures.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_writer.h"
#include "platform/bundle/decode.h"
#include "platform/core/dispatcher.h"

namespace gs {
namespace {

using bundle_format::EntryType;
using bundle_format::kEntrySize;
using bundle_format::kHeaderSize;

// Overwrites four bytes in place, lowest byte first: 1000 is written as E8 03 00 00. The vector
// must already reach to at + 4, since the index is not checked.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Expects `fn` to throw a BundleError whose message contains `file`.
template <class Fn>
void ExpectErrorNaming(const std::string& file, Fn fn, const std::string& what) {
    // Failures are recorded without stopping, so a loop over many cases reports every bad one,
    // labelled by `what`. Any other standard exception is caught separately and counts as a
    // failure too, because callers rely on the BundleError type.
    try {
        fn();
        ADD_FAILURE() << what << ": no error";
    } catch (const BundleError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << what << ": " << e.what();
        // The message only has to contain the file name, but File() must equal it exactly.
        EXPECT_EQ(e.File(), file) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": not a BundleError: " << e.what();
    }
}

class DamagedTest : public ::testing::Test {
protected:
    // Closes whatever a case managed to open before the folder is removed with the fixture.
    void TearDown() override {
        Bundle::Shutdown();
        MainThreadDispatcher::Instance().Drain();
    }
    test::TempDir dir;
};

TEST_F(DamagedTest, EveryTruncationOfAContentFileIsAnError) {
    const std::string path = (dir / "sample").string();
    test::SampleBundle().WriteFile(path, true);
    const auto full = test::ReadFile(path);
    // Guards against a nearly empty file, for which the loop below would pass while testing
    // little.
    ASSERT_GT(full.size(), 500u);
    // The length runs from size - 1 down to 0. It has to shrink, because the same file is cut
    // again and again, and growing it would add zero bytes instead of the original content.
    // Lengths up to 8 also put the bundle offset at or past the end.
    for (size_t len = full.size(); len-- > 0;) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(len)), 0);
        ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, 8); }, "length " + std::to_string(len));
    }
    // A refused file must not leave a half-opened bundle in the list.
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
}

TEST_F(DamagedTest, EveryTruncationInMemoryIsAnError) {
    const auto full = test::SampleBundle().Build();
    for (size_t len = 0; len < full.size(); ++len) {
        // Each cut gets its own buffer of len bytes, so a read past the end leaves the allocation
        // and ASan can report it. Slicing a view of the full bytes would hide such a read.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        ExpectErrorNaming("mem:cut", [&] { BundleFile::FromMemory(std::move(cut), "mem:cut"); },
                          "length " + std::to_string(len));
    }
}

// Every field of the header and of an entry that points past the end is an
// error naming the file: at open for the header (and, in bundles without a
// lookup table, for every entry), when the entry is read for a version 3
// bundle, whose index is read in place. Every version, the same patches.
TEST_F(DamagedTest, FieldsPointingPastTheEndAreErrors) {
    struct Patch {
        const char* what;
        size_t at;  // entry fields: from the entry's start
        int width;  // 2, 4 or 8 bytes
        uint64_t value;
        int entry;  // -1: a header field
    };
    const Patch patches[] = {
        {"version", 4, 2, 7, -1},
        {"unknown flag", 6, 2, 0x8000, -1},
        {"bundle name offset", 8, 4, 0xFFFFFFF0u, -1},
        {"bundle name length", 12, 4, 0xFFFFFFFFu, -1},
        {"entry count", 16, 4, 0xFFFFFFFFu, -1},
        {"entry count just over", 16, 4, 1000, -1},
        {"sprite count", 20, 4, 0x40000000u, -1},
        {"entry table offset", 24, 8, ~uint64_t{0} - 8, -1},
        {"sprite table offset", 32, 8, uint64_t{1} << 40, -1},
        {"string table offset", 40, 8, ~uint64_t{0}, -1},
        {"string table size", 48, 8, ~uint64_t{0} - 100, -1},
        {"declared length too large", 56, 8, uint64_t{1} << 33, -1},
        {"declared length too small", 56, 8, 10, -1},
        {"asset name offset", 0, 4, 0x7FFFFFFFu, 0},
        {"asset name length", 4, 4, 0xFFFFFFFFu, 0},
        {"object name length", 12, 4, 1u << 20, 0},
        {"asset type", 16, 4, 99, 0},
        {"sprites on a text asset", 24, 4, 1, 0},
        {"sprite first", 20, 4, 0xFFFFFFFFu, 3},
        {"sprite count of entry", 24, 4, 0xFFFFFFFFu, 3},
        {"data offset", 32, 8, ~uint64_t{0} - 3, 0},
        {"data length", 40, 8, ~uint64_t{0}, 0},
        {"data length just over", 40, 8, uint64_t{1} << 20, 3},
        {"empty asset name", 4, 4, 0, 0},
        {"source path offset", 48, 4, 0xFFFFFF00u, 0},  // versions with source paths only
        {"source path length", 52, 4, 0xFFFFFFFFu, 3},
    };
    for (uint16_t version : {bundle_format::kVersionWithoutSourcePaths, bundle_format::kVersionWithoutLookup,
                             bundle_format::kVersion}) {
        BundleWriter writer = test::SampleBundle();
        writer.SetFormatVersion(version);
        const auto good = writer.Build();
        const bool lookup = version >= bundle_format::kVersion;
        const size_t header = lookup ? kHeaderSize : bundle_format::kHeaderSizeWithoutLookup;
        const size_t entrySize =
            version == bundle_format::kVersionWithoutSourcePaths ? bundle_format::kEntrySizeWithoutSourcePaths : kEntrySize;
        for (const Patch& p : patches) {
            if (p.entry >= 0 && p.at >= entrySize) continue;  // no such field in this version
            auto bytes = good;
            const size_t at = p.entry < 0 ? p.at : header + static_cast<size_t>(p.entry) * entrySize + p.at;
            if (p.width == 2) {
                bytes[at] = static_cast<uint8_t>(p.value);
                bytes[at + 1] = static_cast<uint8_t>(p.value >> 8);
            } else if (p.width == 4) {
                PutU32(bytes, at, static_cast<uint32_t>(p.value));
            } else {
                PutU64(bytes, at, p.value);
            }
            const std::string path = (dir / "patched").string();
            test::WriteFile(path, bytes);
            const std::string what = std::string(p.what) + ", version " + std::to_string(version);
            if (p.entry < 0 || !lookup) {
                ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, 0); }, what);
            } else {
                ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, 0)->LoadAllAssets(); }, what);
            }
            Bundle::Shutdown();
        }
    }
}

// A version 3 bundle whose text entry is damaged opens; reading that text
// without an asset object fails as loading it does, naming the file.
TEST_F(DamagedTest, ReadTextOfADamagedEntryFailsLikeItsLoad) {
    struct Patch {
        const char* what;
        size_t at;  // from the start of entry 0, a text asset
        int width;
        uint64_t value;
        const char* message;  // a part of the error's message
    };
    const Patch patches[] = {
        {"asset name offset", 0, 4, 0x7FFFFFFFu, "damaged index: asset name at"},
        {"asset name length", 4, 4, 0xFFFFFFFFu, "damaged index: asset name at"},
        {"object name length", 12, 4, 1u << 20, "damaged index: object name at"},
        {"asset type", 16, 4, 99, "has unknown type 99"},
        {"sprites on a text asset", 24, 4, 1, "has sprites but is no texture"},
        {"data offset", 32, 8, ~uint64_t{0} - 3, "lies outside the bundle"},
        {"data length", 40, 8, ~uint64_t{0}, "lies outside the bundle"},
        {"source path offset", 48, 4, 0xFFFFFF00u, "damaged index: source path at"},
    };
    const auto good = test::SampleBundle().Build();
    const std::string path = (dir / "patched").string();
    for (const Patch& p : patches) {
        auto bytes = good;
        if (p.width == 4)
            PutU32(bytes, kHeaderSize + p.at, static_cast<uint32_t>(p.value));
        else
            PutU64(bytes, kHeaderSize + p.at, p.value);
        test::WriteFile(path, bytes);
        Bundle* bundle = Bundle::LoadFromFile(path, 0);
        for (const char* name : {"luagame.lua.bytes", "assets/encodelua/lua/update/luagame.lua.bytes"}) {
            const std::string what = std::string(p.what) + ", " + name;
            ExpectErrorNaming(path, [&] { bundle->LoadAsset<TextAsset>(name); }, "load: " + what);
            ExpectErrorNaming(path, [&] { bundle->ReadText(name); }, "read: " + what);
            try {
                bundle->ReadText(name);
            } catch (const BundleError& e) {
                EXPECT_NE(std::string(e.what()).find(p.message), std::string::npos) << what << ": " << e.what();
            }
        }
        EXPECT_EQ(bundle->ReadText("readme.txt"), "hello bundle") << p.what;  // the other entries read as before
        Bundle::Shutdown();
    }
}

// Version 3 only: the lookup table is checked at open; a damaged slot never
// reads outside the bundle and never finds another asset than the one named.
TEST_F(DamagedTest, LookupTableFieldsAndSlots) {
    const auto good = test::SampleBundle().Build();
    auto file = BundleFile::FromMemory(good, "mem:good");
    ASSERT_EQ(file->FormatVersion(), bundle_format::kVersion);
    struct Patch {
        const char* what;
        size_t at;
        int width;
        uint64_t value;
    };
    const Patch header[] = {
        {"lookup table offset", 64, 8, ~uint64_t{0} - 7},
        {"lookup table past the end", 64, 8, good.size() - 8},
        {"slot count not a power of two", 72, 4, 12},
        {"fewer slots than entries", 72, 4, 2},
        {"slot count too large", 72, 4, 0x80000000u},
    };
    for (const Patch& p : header) {
        auto bytes = good;
        if (p.width == 4)
            PutU32(bytes, p.at, static_cast<uint32_t>(p.value));
        else
            PutU64(bytes, p.at, p.value);
        ExpectErrorNaming("mem:patched", [&] { BundleFile::FromMemory(std::move(bytes), "mem:patched"); }, p.what);
    }
    // Every slot's entry index set to each of a few values: a lookup of every
    // asset finds that asset or nothing.
    const uint64_t lookup = [&] {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t{good[64 + static_cast<size_t>(i)]} << (8 * i);
        return v;
    }();
    const uint32_t slots = static_cast<uint32_t>(good[72] | (good[73] << 8) | (good[74] << 16) | (good[75] << 24));
    std::vector<std::string> names;
    for (const BundleEntry& e : file->Entries()) names.push_back(e.name);
    for (uint32_t slot = 0; slot < 2 * slots; ++slot) {
        for (uint32_t value : {0u, 1u, 3u, 0xFFFFFFFFu}) {
            auto bytes = good;
            PutU32(bytes, lookup + size_t{slot} * bundle_format::kLookupSlotSize + 4, value);
            auto patched = BundleFile::FromMemory(std::move(bytes), "mem:slots");
            for (size_t i = 0; i < names.size(); ++i) {
                const int found = patched->Find(names[i]);
                EXPECT_TRUE(found == static_cast<int>(i) || found == -1) << names[i] << " slot " << slot;
            }
        }
    }
}

TEST_F(DamagedTest, BadMagicBadOffsetsAndOddFiles) {
    const std::string path = (dir / "sample").string();
    test::SampleBundle().WriteFile(path, true);
    const size_t size = test::ReadFile(path).size();

    auto bad = test::ReadFile(path);
    // Byte 8 is the first byte of the bundle itself, right behind the prefix.
    bad[8] = 'X';
    const std::string badMagic = (dir / "badmagic").string();
    test::WriteFile(badMagic, bad);
    ExpectErrorNaming(badMagic, [&] { Bundle::LoadFromFile(badMagic, 8); }, "bad magic");

    // The last readable byte is at size - 1, so size itself already leaves nothing to read. The
    // largest 64-bit offset further down would wrap to a small number if a length were added to
    // it.
    ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, size); }, "offset at the end");
    ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, size + 1); }, "offset past the end");
    ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, ~uint64_t{0}); }, "huge offset");
    // One byte too far, the magic is read shifted; at offset 0 the prefix is read in its place.
    // Both must be refused even though enough bytes follow.
    ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, 9); }, "offset inside the bundle");
    ExpectErrorNaming(path, [&] { Bundle::LoadFromFile(path, 0); }, "content file at offset 0");

    const std::string empty = (dir / "empty").string();
    test::WriteFile(empty, {});
    ExpectErrorNaming(empty, [&] { Bundle::LoadFromFile(empty, 0); }, "empty file");
    ExpectErrorNaming(empty, [&] { Bundle::LoadFromFile(empty, 8); }, "empty file at 8");
    const std::string missing = (dir / "missing").string();
    ExpectErrorNaming(missing, [&] { Bundle::LoadFromFile(missing, 8); }, "missing file");
    // A folder exists, and on POSIX systems it can even be opened for reading, so a successful
    // open does not prove that there is a file to read.
    const std::string folder = dir.Path().string();
    ExpectErrorNaming(folder, [&] { Bundle::LoadFromFile(folder, 0); }, "folder");
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
}

TEST_F(DamagedTest, DamagedPayloadsFailTheLoadNamingFileAndAsset) {
    auto png = test::MakePng(8, 8);
    // The cut keeps the 8 byte signature, the 25 byte IHDR chunk and 7 more bytes, one short of
    // the next chunk's length and type. The image size is readable but the pixels are not.
    std::vector<uint8_t> brokenPng(png.begin(), png.begin() + 40);
    // So many nested arrays would exhaust the stack of a recursive parser that has no depth limit.
    std::string deep(100000, '[');
    BundleWriter w("damaged");
    w.AddAsset("assets/broken.png", EntryType::Texture, brokenPng, {{"s", 0, 0, 1, 1, 0.5f, 0.5f}});
    w.AddAsset("assets/notimage.png", EntryType::Texture, test::Bytes("GIF89a not supported"));
    // The picture itself is intact, but the sprite runs from 4 to 12 in an 8 pixel wide texture.
    w.AddAsset("assets/outside.png", EntryType::Texture, png, {{"big", 4, 4, 8, 8, 0.5f, 0.5f}});
    w.AddAsset("assets/noise.wav", EntryType::Audio, test::Bytes("RIFF\x10\0\0\0WAVEjunkjunkjunk"));
    w.AddAsset("assets/bad.prefab", EntryType::Prefab, test::Bytes("{\"a\": [1, 2"));
    w.AddAsset("assets/deep.scene", EntryType::Scene, test::Bytes(deep));
    w.AddAsset("AssetBundleManifest", EntryType::Manifest, test::Bytes(R"({"version": 1, "bundles": 5})"));
    const std::string path = (dir / "damaged").string();
    w.WriteFile(path, true);
    // Opening succeeds because the index is intact; the payloads are judged only when an asset is
    // loaded.
    Bundle* b = Bundle::LoadFromFile(path, 8);
    for (const std::string& name : b->GetAllAssetNames()) {
        try {
            // The broken picture is requested as a sprite, so a decoding error also has to come
            // through when the texture is needed only for its sprite.
            b->LoadAsset(name, name == "assets/broken.png" ? AssetType::Sprite : AssetType::Any);
            ADD_FAILURE() << name << " loaded";
        } catch (const BundleError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        // The asynchronous load of the same asset must not throw. It finishes with a null asset
        // and puts the error text, including the file, into the request.
        auto request = b->LoadAssetAsync(name);
        // Completion depends on Drain being called on this thread, so a plain wait would not end.
        // At 1 ms per round the loop gives up after about 5 seconds, and the second IsDone check
        // avoids a needless sleep.
        for (int i = 0; i < 5000 && !request->IsDone(); ++i) {
            MainThreadDispatcher::Instance().Drain();
            if (!request->IsDone()) usleep(1000);
        }
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->GetAsset(), nullptr) << name;
        EXPECT_NE(request->GetError().find(path), std::string::npos) << name << ": " << request->GetError();
    }
    // Neither way of loading may leave a partly built asset behind.
    EXPECT_EQ(b->GetLoadedAssetCount(), 0u);
    // One failing asset is enough to make the load of all assets throw.
    EXPECT_THROW(b->LoadAllAssets(), BundleError);
}

// A PNG as its chunks (type, data); the decoder does not check CRCs, so
// chunks are put back together with a zero CRC.
using Chunk = std::pair<std::string, std::vector<uint8_t>>;
std::vector<Chunk> PngChunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    // Starts behind the 8 byte signature. A chunk takes 12 bytes besides its data: length, type
    // and CRC of 4 bytes each. With IHDR's 13 data bytes the next chunk starts at 8 + 12 + 13 =
    // 33. The input must have true length fields, because n is used as it stands.
    for (size_t p = 8; p + 12 <= png.size();) {
        // PNG lengths are stored highest byte first. Each byte is widened to uint32_t before the
        // shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
        const uint32_t n = (uint32_t{png[p]} << 24) | (uint32_t{png[p + 1]} << 16) | (uint32_t{png[p + 2]} << 8) | png[p + 3];
        chunks.emplace_back(std::string(png.begin() + static_cast<long>(p + 4), png.begin() + static_cast<long>(p + 8)),
                            std::vector<uint8_t>(png.begin() + static_cast<long>(p + 8),
                                                 png.begin() + static_cast<long>(p + 8 + n)));
        p += 12 + n;
    }
    return chunks;
}
std::vector<uint8_t> PngFrom(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const auto& [type, data] : chunks) {
        const auto n = static_cast<uint32_t>(data.size());
        // The length is taken from the data, so chunks built here are consistent; a false length
        // needs WithLength.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), 4, 0);
    }
    return out;
}
// The same chunks with one inserted before the first of `before`.
std::vector<uint8_t> WithChunk(const std::vector<uint8_t>& png, const std::string& before, Chunk extra) {
    auto chunks = PngChunks(png);
    // When no chunk matches, the iterator is the end and the extra chunk is simply appended.
    auto at = std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.first == before; });
    chunks.insert(at, std::move(extra));
    return PngFrom(chunks);
}
// The bytes with the length field of the first `type` chunk replaced.
std::vector<uint8_t> WithLength(std::vector<uint8_t> png, const std::string& type, uint32_t length) {
    // Only the 8 bytes of length and type have to be present. The walk steps by the lengths found
    // in the file and returns right after the first match, so it never follows the false length it
    // has written. Without a match the bytes come back unchanged.
    for (size_t p = 8; p + 8 <= png.size();) {
        const uint32_t n = (uint32_t{png[p]} << 24) | (uint32_t{png[p + 1]} << 16) | (uint32_t{png[p + 2]} << 8) | png[p + 3];
        if (std::string(png.begin() + static_cast<long>(p + 4), png.begin() + static_cast<long>(p + 8)) == type) {
            for (int i = 0; i < 4; ++i) png[p + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
            return png;
        }
        p += 12 + n;
    }
    return png;
}

// What the image decoder would trip over is found before it runs: chunks
// that claim more bytes than the file holds are errors, empty image data
// chunks (legal, but the decoder copies through a null buffer for a leading
// one) decode like the image without them.
TEST_F(DamagedTest, PngChunksAreCheckedBeforeTheDecoderRuns) {
    // This picture, decoded unchanged, is the reference for the variants that have to decode.
    const std::vector<uint8_t> png = test::MakePng(6, 5);
    DecodedImage reference;
    std::string error;
    ASSERT_TRUE(DecodeImage(png, reference, error)) << error;
    std::vector<uint8_t> endCut = WithLength(png, "IEND", 0x7FFFFF00u);
    // Without its CRC the file ends right after the IEND type, so a check that looks only at
    // chunks with all 12 bytes present would miss this one.
    endCut.resize(endCut.size() - 4);  // the last chunk header without its CRC
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool decodes;  // to the reference pixels; else an error naming the chunk
    };
    // As a signed 32-bit number 0x7FFFFFF0 is still positive while 0xFFFFFFF0 becomes -16, so the
    // two lengths try both sides of the sign. The text chunk shows that an extra chunk with a
    // correct length does no harm.
    const Case cases[] = {
        {"an empty image data chunk first", WithChunk(png, "IDAT", {"IDAT", {}}), true},
        {"an empty image data chunk last", WithChunk(png, "IEND", {"IDAT", {}}), true},
        {"image data claiming 2 GB", WithLength(png, "IDAT", 0x7FFFFFF0u), false},
        {"image data claiming more than 2 GB", WithLength(png, "IDAT", 0xFFFFFFF0u), false},
        {"a text chunk before the image data", WithChunk(png, "IDAT", {"tEXt", {'a', 0, 'b'}}), true},
        {"a cut last chunk claiming 2 GB", endCut, false},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        error.clear();
        const bool ok = DecodeImage(c.bytes, image, error);
        EXPECT_EQ(ok, c.decodes) << c.what << ": " << error;
        int w = 0, h = 0;
        std::string sizeError;
        // Asking for the size alone has to reach the same verdict as a full decode, otherwise a
        // picture could report a size and then fail to load.
        EXPECT_EQ(ImageSize(c.bytes, w, h, sizeError), c.decodes) << c.what << ": " << sizeError;
        if (c.decodes) {
            EXPECT_EQ(image.width, 6) << c.what;
            EXPECT_EQ(image.rgba, reference.rgba) << c.what;
        } else {
            // The word "claims" shows that the chunk check refused the data and not a later step
            // of the decoder.
            EXPECT_NE(error.find("claims"), std::string::npos) << c.what << ": " << error;
            EXPECT_NE(sizeError.find("claims"), std::string::npos) << c.what << ": " << sizeError;
        }
        // The same through a bundle: a texture, or an error naming the file and the asset.
        BundleWriter w2("png");
        w2.AddAsset("assets/case.png", EntryType::Texture, c.bytes, {{"s", 0, 0, 1, 1, 0.5f, 0.5f}});
        const std::string path = (dir / "png").string();
        w2.WriteFile(path, true);
        Bundle* b = Bundle::LoadFromFile(path, 8);
        if (c.decodes) {
            auto* texture = dynamic_cast<Texture2D*>(b->LoadAsset("assets/case.png", AssetType::Texture2D));
            ASSERT_NE(texture, nullptr) << c.what;
            EXPECT_EQ(texture->GetWidth(), 6) << c.what;
        } else {
            ExpectErrorNaming(path, [&] { b->LoadAsset("assets/case.png"); }, c.what);
        }
        // The next case rewrites the same path, so this bundle is closed and freed first.
        b->Unload(true);
        MainThreadDispatcher::Instance().Drain();
    }
}

// Overwrites every byte of the header and index with a few values; each
// result either opens (and every asset then loads or fails cleanly) or is
// refused with a BundleError.
TEST_F(DamagedTest, ByteMutationsOfTheIndexNeverCrash) {
    const auto good = test::SampleBundle().Build();
    auto file = BundleFile::FromMemory(good, "mem:good");
    size_t indexEnd = good.size();
    // The lowest payload offset marks the end of the header, tables and strings. Starting from the
    // full size keeps the result in range, and the loop below then leaves the payloads untouched.
    for (const BundleEntry& e : file->Entries()) indexEnd = std::min<size_t>(indexEnd, e.dataOffset);
    int opened = 0;
    for (size_t at = 0; at < indexEnd; ++at) {
        for (int variant = 0; variant < 4; ++variant) {
            auto bytes = good;
            // The values are no bits, all bits, only the top bit, and the original with its lowest
            // bit flipped. One of the first three may equal the original byte, but the flipped one
            // always differs: 0x00 becomes 0x01.
            const uint8_t values[] = {0x00, 0xFF, 0x80, static_cast<uint8_t>(good[at] ^ 0x01)};
            bytes[at] = values[variant];
            try {
                Bundle* b = Bundle::LoadFromMemory(std::move(bytes), "mem:mutated");
                ++opened;
                // The inner try keeps a failed asset from skipping the Unload below, so each
                // bundle that opened is also closed.
                try {
                    b->LoadAllAssets();
                } catch (const BundleError& e) {
                    EXPECT_NE(std::string(e.what()).find("mem:mutated"), std::string::npos);
                }
                b->Unload(true);
            } catch (const BundleError& e) {
                EXPECT_NE(std::string(e.what()).find("mem:mutated"), std::string::npos);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "byte " << at << ": " << e.what();
            }
        }
        // Draining once per byte position frees the closed bundles, at most four at a time,
        // instead of letting them pile up over the whole index.
        MainThreadDispatcher::Instance().Drain();
    }
    EXPECT_GT(opened, 0);  // e.g. changed string bytes still open
}

}  // namespace
}  // namespace gs
