// Writer -> reader round trips at the file level, name lookup, the catalogue
// asset and the type-name parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "bundle_fixtures.h"
#include "platform/bundle/assets.h"
#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_writer.h"

namespace gs {
namespace {

using bundle_format::EntryType;
using test::Bytes;

// Builds and parses entirely in memory, so a failure here points at the format code and not at
// file handling. Expected values are those of the shared sample bundle; changing that fixture
// means changing the indexes and strings below.
TEST(BundleFormat, RoundTripKeepsNamesTypesSpritesAndData) {
    BundleWriter w = test::SampleBundle();
    std::vector<uint8_t> bytes = w.Build();
    auto file = BundleFile::FromMemory(bytes, "mem:sample");
    EXPECT_EQ(file->Name(), "ui/sample");
    EXPECT_FALSE(file->IsSceneBundle());
    // An ASSERT, because the fixed indexes up to 5 below would run past a shorter list.
    ASSERT_EQ(file->Entries().size(), 6u);
    const BundleEntry& script = file->Entries()[0];
    EXPECT_EQ(script.name, "assets/encodelua/lua/update/luagame.lua.bytes");
    EXPECT_EQ(script.objectName, "LuaGame.lua");
    EXPECT_EQ(script.type, EntryType::Text);
    auto data = file->Data(script);
    EXPECT_EQ(std::string(data.begin(), data.end()), "return { start = 1 }\n");
    EXPECT_EQ(file->Entries()[1].objectName, "readme");  // default: file name without its extension

    const BundleEntry& atlas = file->Entries()[3];
    EXPECT_EQ(atlas.type, EntryType::Texture);
    // Sprites of the whole bundle sit in one table; an entry owns the run that starts at
    // spriteFirst and is spriteCount long. With a count of 3, spriteFirst + 1 is the middle sprite
    // of this atlas.
    ASSERT_EQ(atlas.spriteCount, 3u);
    const BundleSpriteRecord& s2 = file->Sprites()[atlas.spriteFirst + 1];
    EXPECT_EQ(s2.name, "icon_02");
    EXPECT_EQ(s2.x, 4);
    EXPECT_EQ(s2.y, 4);
    EXPECT_EQ(s2.width, 4);
    EXPECT_EQ(s2.height, 4);
    // Exact float comparison is fine here: 0 and 1 have exact binary forms, so a round trip must
    // return them unchanged.
    EXPECT_EQ(s2.pivotX, 0.0f);
    EXPECT_EQ(s2.pivotY, 1.0f);
    EXPECT_EQ(file->Entries()[4].type, EntryType::Audio);
    EXPECT_EQ(file->Entries()[5].type, EntryType::Prefab);
    // The length the reader reports must cover the whole buffer, including whatever follows the
    // last payload.
    EXPECT_EQ(file->Length(), bytes.size());
}

TEST(BundleFormat, ContentFileIsReadAtOffsetEightAndCatalogueAtZero) {
    test::TempDir dir;
    BundleWriter w = test::SampleBundle();
    w.WriteFile((dir / "content").string(), true);
    w.WriteFile((dir / "catalogue").string(), false);
    auto content = test::ReadFile(dir / "content");
    ASSERT_GE(content.size(), 8u);
    // memcmp with an explicit 8 because the prefix contains zero bytes; a string comparison would
    // stop after the fifth byte. These same 8 bytes are why the content file is opened at offset
    // 8.
    EXPECT_EQ(std::memcmp(content.data(), "GSPF\x01\0\0\0", 8), 0);
    EXPECT_EQ(BundleFile::Open((dir / "content").string(), 8)->Name(), "ui/sample");
    EXPECT_EQ(BundleFile::Open((dir / "catalogue").string(), 0)->Name(), "ui/sample");
    EXPECT_THROW(BundleFile::Open((dir / "content").string(), 0), BundleError);  // the prefix is no bundle
}

// Reopening an unchanged file gives the index parsed the first time; a file
// replaced by another, or rewritten in place, is read again.
TEST(BundleFormat, AnUnchangedFileIsNotParsedAgain) {
    test::TempDir dir;
    const std::string path = (dir / "content").string();
    test::SampleBundle().WriteFile(path, true);
    auto first = BundleFile::Open(path, 8);
    // Kept for the address comparison after the reset and never dereferenced, since by then the
    // test no longer owns the object.
    const BundleFile* firstRaw = first.get();
    first.reset();  // the bundle closed
    EXPECT_EQ(BundleFile::Open(path, 8).get(), firstRaw);

    // Replaced by a new file (a new inode), as an update does.
    BundleWriter other("ui/other");
    other.AddAsset("assets/a.txt", EntryType::Text, std::vector<uint8_t>{'a'});
    other.WriteFile((dir / "next").string(), true);
    // Both files exist before the rename, so they cannot share an inode. The path stays the same
    // while the file behind it changes, which a check by path alone would miss.
    std::filesystem::rename(dir / "next", path);
    auto replaced = BundleFile::Open(path, 8);
    EXPECT_EQ(replaced->Name(), "ui/other");

    // Rewritten in place: same inode, new modification time.
    const std::filesystem::file_time_type before = std::filesystem::last_write_time(path);
    test::SampleBundle().WriteFile(path, true);
    // The time is set by hand because two quick writes can land on the same timestamp. One second
    // past the old value makes the difference certain without a sleep.
    std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
    EXPECT_EQ(BundleFile::Open(path, 8)->Name(), "ui/sample");

    // The same file at another offset is another bundle.
    EXPECT_THROW(BundleFile::Open(path, 0), BundleError);
    BundleFile::ForgetParsedFiles();
}

TEST(BundleFormat, SceneFlagRoundTrips) {
    auto file = BundleFile::FromMemory(test::SampleSceneBundle().Build(), "mem:scenes");
    EXPECT_TRUE(file->IsSceneBundle());
    EXPECT_EQ(file->Entries()[0].type, EntryType::Scene);
}

TEST(BundleFormat, SourcePathsRoundTripAndAreFoundByAssetName) {
    BundleWriter w("lua/game");
    const std::string code = "return 1\n";
    // The source path differs from the asset name in letter case and in its ending, so the check
    // below fails if one is derived from the other or lowercased on the way.
    w.AddAsset("assets/encodelua/lua/game/x.lua.bytes", EntryType::Text, Bytes(code), {}, {},
               "assets/encodelua/lua/Game/X.lua");
    w.AddAsset("assets/encodelua/lua/game/y.lua.bytes", EntryType::Text, Bytes(code));  // none recorded
    auto file = BundleFile::FromMemory(w.Build(), "mem:sources");
    ASSERT_EQ(file->Entries().size(), 2u);
    EXPECT_EQ(file->Entries()[0].sourcePath, "assets/encodelua/lua/Game/X.lua");
    // A source path that was not given reads back as an empty string, not as a copy of the asset
    // name.
    EXPECT_EQ(file->Entries()[1].sourcePath, "");
    auto data = file->Data(file->Entries()[0]);
    EXPECT_EQ(std::string(data.begin(), data.end()), code);
}

// A version 1 bundle (48-byte entries, no source paths), laid out by hand
// the way older builders wrote it.
std::vector<uint8_t> VersionOneBundle(const std::string& name, const std::string& asset, const std::string& text) {
    // Stores the low `width` bytes of v, least significant first, whatever the byte order of the
    // host. For example, value 1 with width 2 becomes the bytes 01 00.
    auto put = [](std::vector<uint8_t>& b, size_t at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The header takes 64 bytes and the single entry 48, so the strings start at 112.
    const size_t entry = 64, strings = entry + 48;
    // Bundle name and asset name are joined without a separator or terminator; each is found by
    // its offset and length.
    const std::string table = name + asset;
    // Rounds up to the next multiple of 16. For the call in the test below, the strings are 7 + 37
    // = 44 bytes and end at 156, so the data starts at 160; its 8 bytes end at 168 and the bundle
    // at 176.
    const size_t data = (strings + table.size() + 15) / 16 * 16;
    const size_t end = (data + text.size() + 15) / 16 * 16;
    // Zero filling matters: the flags, the sprite counts and the padding are never written below
    // and must read as zero.
    std::vector<uint8_t> b(end, 0);
    std::memcpy(b.data(), "GSBN", 4);
    put(b, 4, 1, 2);
    // String offsets count from the start of the string table, not of the bundle. The bundle name
    // comes first there, hence 0.
    put(b, 8, 0, 4);
    put(b, 12, name.size(), 4);
    put(b, 16, 1, 4);
    put(b, 24, entry, 8);
    // There are no sprites, so this table is empty and may share its offset with the string table
    // that follows.
    put(b, 32, strings, 8);
    put(b, 40, strings, 8);
    put(b, 48, table.size(), 8);
    // The declared length includes the padding after the payload and so equals the size of the
    // buffer.
    put(b, 56, end, 8);
    // The asset name follows the bundle name in the table, so its offset is the bundle name's
    // length, 7 for "lua/old".
    put(b, entry, name.size(), 4);
    put(b, entry + 4, asset.size(), 4);
    put(b, entry + 8, name.size(), 4);  // object name: the asset name's text again
    put(b, entry + 12, asset.size(), 4);
    put(b, entry + 16, 1, 4);
    // Unlike the string offsets, the payload offset counts from the start of the bundle.
    put(b, entry + 32, data, 8);
    put(b, entry + 40, text.size(), 8);
    std::memcpy(b.data() + strings, table.data(), table.size());
    std::memcpy(b.data() + data, text.data(), text.size());
    return b;
}

TEST(BundleFormat, VersionOneBundlesStillLoadWithoutSourcePaths) {
    auto file = BundleFile::FromMemory(VersionOneBundle("lua/old", "assets/encodelua/lua/game/x.lua.bytes", "return 2"),
                                       "mem:v1");
    EXPECT_EQ(file->Name(), "lua/old");
    ASSERT_EQ(file->Entries().size(), 1u);
    EXPECT_EQ(file->Entries()[0].name, "assets/encodelua/lua/game/x.lua.bytes");
    // Entries of this version have no field for a source path; the reader must give an empty
    // string and not take bytes from beyond the 48-byte entry.
    EXPECT_EQ(file->Entries()[0].sourcePath, "");
    auto data = file->Data(file->Entries()[0]);
    EXPECT_EQ(std::string(data.begin(), data.end()), "return 2");
}

// No assets means empty entry, sprite and string data apart from the name; the reader must accept
// zero counts and not treat them as damage.
TEST(BundleFormat, EmptyBundleIsValid) {
    BundleWriter w("empty");
    auto file = BundleFile::FromMemory(w.Build(), "mem:empty");
    EXPECT_EQ(file->Name(), "empty");
    EXPECT_TRUE(file->Entries().empty());
}

TEST(BundleFormat, WriterRefusesDuplicatesInAnyCaseAndSpritesOnText) {
    BundleWriter w("b");
    w.AddAsset("assets/a.txt", EntryType::Text, Bytes("a"));
    // Names are compared without regard to case because lookups ignore it too; two assets
    // differing just in case could not be told apart by Find.
    EXPECT_THROW(w.AddAsset("ASSETS/A.TXT", EntryType::Text, Bytes("b")), std::invalid_argument);
    EXPECT_THROW(w.AddAsset("", EntryType::Text, Bytes("b")), std::invalid_argument);
    EXPECT_THROW(w.AddAsset("assets/b.txt", EntryType::Text, Bytes("b"), {{"s", 0, 0, 1, 1, 0, 0}}),
                 std::invalid_argument);
    // Each refused call must leave the writer as it was, so the count is still that of the one
    // good asset.
    EXPECT_EQ(w.AssetCount(), 1u);
}

TEST(BundleFormat, FindByFullPathOrFileNameInAnyCase) {
    // Bundles before the current version carry no lookup table, so the reader has to find names
    // another way there. Running the same queries on each version holds both ways to the same
    // answers.
    for (uint16_t version : {bundle_format::kVersionWithoutSourcePaths, bundle_format::kVersionWithoutLookup,
                             bundle_format::kVersion}) {
        BundleWriter writer = test::SampleBundle();
        writer.SetFormatVersion(version);
        auto file = BundleFile::FromMemory(writer.Build(), "mem:sample");
        // Confirms that the requested version was really written; otherwise the loop could test
        // one format three times.
        ASSERT_EQ(file->FormatVersion(), version);
        struct Case {
            const char* query;
            int expected;
        };
        // Expected values are entry positions in the sample bundle, and -1 means not found. A
        // query matches as a whole path or as the part after the last slash, so neither a missing
        // extension nor a leading slash is forgiven.
        const Case cases[] = {
            {"assets/encodelua/lua/update/luagame.lua.bytes", 0},
            {"Assets/EncodeLua/Lua/Update/LuaGame.lua.bytes", 0},
            {"LuaGame.lua.bytes", 0},
            {"luagame.lua.bytes", 0},
            {"README.TXT", 1},
            {"assets/ui/atlas/Common.png", 3},
            {"common.PNG", 3},
            {"update/luagame.lua.bytes", -1},  // a partial path is neither form
            {"luagame.lua", -1},
            {"luagame", -1},
            {"", -1},
            {"/luagame.lua.bytes", -1},
            {"assets/encodelua/lua/update/", -1},
        };
        for (const Case& c : cases) EXPECT_EQ(file->Find(c.query), c.expected) << c.query << ", version " << version;
    }
}

// The lookup hash is part of the file format: it is computed as
// docs/bundle-format.md gives it, byte by byte, for names of every length
// around the word size (the reader takes whole words, and the last 8 bytes
// of a name at once), in any case.
TEST(BundleFormat, TheLookupHashIsTheDocumentedOne) {
    // A plain second implementation to compare against. It is kept slow and literal so that it
    // does not share the reader's shortcuts for whole words and name ends.
    auto documented = [](const std::string& name) {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
        uint64_t h = 0;
        // Takes the name in 8-byte words, first byte lowest, with a short last word padded by
        // zeros. A 17-byte name gives three words, the last holding one character.
        for (size_t i = 0; i < name.size(); i += 8) {
            uint64_t w = 0;
            for (size_t k = 0; k < 8 && i + k < name.size(); ++k) {
                unsigned char c = static_cast<unsigned char>(name[i + k]);
                // Folds ASCII letters and nothing else: 'A' (65) becomes 'a' (97), while bytes
                // from 0x80 up stay as they are. The result thus does not depend on the locale.
                if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
                w |= uint64_t{c} << (8 * k);
            }
            // Unsigned arithmetic wraps modulo 2^64, and the hash relies on that.
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        }
        // Mixing in the length separates names that pad to the same words, such as "a" and "a"
        // followed by a zero byte. For an empty name everything stays 0, which matches the first
        // pinned value.
        h = (h ^ name.size()) * kMul;
        return static_cast<uint32_t>(h >> 32);
    };
    // The tail holds the hard cases for folding several bytes at once: '@', '[', '`' and '{'
    // border the letter ranges, and 0xC1 is 'A' with the high bit set. None of them may change.
    const std::string text = "Assets/EncodeLua/Lua/Update/LuaGame.lua.bytes\x80\xC1\xFF[@`{";
    for (size_t length = 0; length <= text.size(); ++length) {
        // Takes suffixes, not prefixes, so the awkward tail is in the short names too and moves
        // through the byte positions of a word: the final '{' is byte 6 at length 7, byte 7 at
        // length 8, and starts a second word at length 9.
        const std::string name = text.substr(text.size() - length);
        EXPECT_EQ(bundle_format::LookupHash(name.data(), name.size()), documented(name)) << name;
        const std::string lower = AsciiLower(name);
        // The lowered name is held against the hash of the original spelling, which shows that
        // case has no influence.
        EXPECT_EQ(bundle_format::LookupHash(lower.data(), lower.size()), documented(name)) << name;
    }
    // Values of files written before: they must not change.
    struct Pinned {
        const char* name;
        uint32_t hash;
    };
    // The loop above would still pass if both implementations were changed together; these
    // constants would not. A mismatch means lookup tables in existing bundles no longer fit the
    // reader. The lengths cover nothing, a part word, exactly one word, and words plus a
    // remainder.
    const Pinned pinned[] = {
        {"", 0},
        {"a", 0x1ed9851cu},
        {"ABCDEFGH", 0xfe6bbaa1u},
        {"LuaGame.lua.bytes", 0x01bc8d82u},
        {"assets/encodelua/lua/update/luagame.lua.bytes", 0x64ac0727u},
    };
    for (const Pinned& p : pinned)
        EXPECT_EQ(bundle_format::LookupHash(p.name, std::strlen(p.name)), p.hash) << p.name;
}

// A name without '/' finds the asset whose full name it is before an asset
// of that file name, even an earlier one (a hand-made bundle may hold both;
// the builder refuses shared file names). Every format version agrees.
TEST(BundleFormat, AFullNameWinsOverAnEarlierAssetOfTheSameFileName) {
    for (uint16_t version : {bundle_format::kVersionWithoutSourcePaths, bundle_format::kVersionWithoutLookup,
                             bundle_format::kVersion}) {
        BundleWriter w("odd");
        // The order of these calls is the point: the asset in the folder comes first, so a search
        // that stops at the first matching file name would return 0 for "readme.txt" instead of 1.
        w.AddAsset("assets/dir/readme.txt", EntryType::Text, Bytes("in a folder"));
        w.AddAsset("ReadMe.txt", EntryType::Text, Bytes("at the top"));
        w.AddAsset("assets/other/notes.txt", EntryType::Text, Bytes("notes"));
        w.SetFormatVersion(version);
        auto file = BundleFile::FromMemory(w.Build(), "mem:odd");
        struct Case {
            const char* query;
            int expected;
        };
        // "notes.txt" is no asset's full name, so the file name decides and gives 2.
        // "other/notes.txt" contains a slash, is therefore compared as a full path, and finds
        // nothing.
        const Case cases[] = {
            {"readme.txt", 1}, {"README.TXT", 1}, {"assets/dir/readme.txt", 0},
            {"notes.txt", 2},  {"other/notes.txt", -1},
        };
        for (const Case& c : cases) EXPECT_EQ(file->Find(c.query), c.expected) << c.query << ", version " << version;
    }
}

// Bundles of the older formats (version 1: no lookup table, no source
// paths; version 2: no lookup table) read as they always did: the same
// entries, sprites and data as the same bundle in the current format.
TEST(BundleFormat, OlderBundlesReadTheSame) {
    auto current = BundleFile::FromMemory(test::SampleBundle().Build(), "mem:current");
    EXPECT_EQ(current->FormatVersion(), bundle_format::kVersion);
    for (uint16_t version : {bundle_format::kVersionWithoutSourcePaths, bundle_format::kVersionWithoutLookup}) {
        BundleWriter older = test::SampleBundle();
        older.SetFormatVersion(version);
        auto file = BundleFile::FromMemory(older.Build(), "mem:older");
        EXPECT_EQ(file->FormatVersion(), version);
        EXPECT_EQ(file->Name(), current->Name());
        // The counts are asserted first because the loops below use one file's count to index both
        // files.
        ASSERT_EQ(file->EntryCount(), current->EntryCount());
        ASSERT_EQ(file->SpriteCount(), current->SpriteCount());
        for (uint32_t i = 0; i < file->EntryCount(); ++i) {
            // Source paths are left out of this comparison since version 1 cannot store them; a
            // separate test covers them.
            const BundleEntryView a = file->Entry(i), b = current->Entry(i);
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.objectName, b.objectName);
            EXPECT_EQ(a.type, b.type);
            EXPECT_EQ(a.spriteFirst, b.spriteFirst);
            EXPECT_EQ(a.spriteCount, b.spriteCount);
            auto da = file->Data(a), db = current->Data(b);
            // The form of std::equal with four iterators also compares the lengths, so a payload
            // that is merely a prefix of the other fails.
            EXPECT_TRUE(std::equal(da.begin(), da.end(), db.begin(), db.end())) << a.name;
            EXPECT_EQ(file->Find(a.name), static_cast<int>(i));
            EXPECT_EQ(current->Find(b.name), static_cast<int>(i));
        }
        for (uint32_t i = 0; i < file->SpriteCount(); ++i) {
            EXPECT_EQ(file->Sprite(i).name, current->Sprite(i).name);
            EXPECT_EQ(file->Sprite(i).width, current->Sprite(i).width);
        }
    }
    BundleWriter w = test::SampleBundle();
    // Versions 1 to 3 can be written; the numbers just outside that range must be refused when
    // set, before anything is built.
    EXPECT_THROW(w.SetFormatVersion(4), std::invalid_argument);
    EXPECT_THROW(w.SetFormatVersion(0), std::invalid_argument);
}

// Source paths survive in version 2 and 3 and are empty in version 1.
TEST(BundleFormat, SourcePathsInEveryVersionThatHasThem) {
    for (uint16_t version : {bundle_format::kVersionWithoutSourcePaths, bundle_format::kVersionWithoutLookup,
                             bundle_format::kVersion}) {
        BundleWriter w("lua/game");
        w.AddAsset("assets/encodelua/lua/game/x.lua.bytes", EntryType::Text, Bytes("return 1\n"), {}, {},
                   "assets/encodelua/lua/Game/X.lua");
        w.SetFormatVersion(version);
        auto file = BundleFile::FromMemory(w.Build(), "mem:sources");
        // Writing version 1 with a source path is not an error: the path is dropped and the rest
        // of the asset is kept.
        EXPECT_EQ(file->Entry(0).sourcePath,
                  version == bundle_format::kVersionWithoutSourcePaths ? "" : "assets/encodelua/lua/Game/X.lua")
            << version;
    }
}

// Lookups of many names through the in-place table: every asset by its path
// and by its file name (names sharing a file name: the first one wins), and
// names that are not there.
TEST(BundleFormat, TheLookupTableFindsEveryNameOfALargeBundle) {
    BundleWriter w("many");
    const int count = 3000;
    // Assets 2K and 2K + 1 share a file name but get different folders, because i % 7 differs for
    // neighbours. Full paths therefore stay unique and the writer accepts them all. Assets 4 and
    // 5, for example, are dir4/Asset_2.txt and dir5/Asset_2.txt.
    for (int i = 0; i < count; ++i)
        w.AddAsset("assets/dir" + std::to_string(i % 7) + "/Asset_" + std::to_string(i / 2) + ".txt", EntryType::Text,
                   Bytes(std::to_string(i)));
    auto file = BundleFile::FromMemory(w.Build(), "mem:many");
    for (int i = 0; i < count; ++i) {
        // Letter case differs from the stored name in both the file name and the extension, so the
        // table has to match on folded names.
        const std::string path = "assets/dir" + std::to_string(i % 7) + "/asset_" + std::to_string(i / 2) + ".TXT";
        ASSERT_EQ(file->Find(path), i) << path;
        // The file name "asset_K.txt" is shared by assets 2K and 2K + 1.
        ASSERT_EQ(file->Find("ASSET_" + std::to_string(i / 2) + ".txt"), i / 2 * 2) << i;
    }
    // The highest number in use is 2999 / 2 = 1499, so 3000 is certainly absent.
    EXPECT_EQ(file->Find("asset_" + std::to_string(count) + ".txt"), -1);
    EXPECT_EQ(file->Find("assets/dir0/asset_1.txt"), -1);  // asset 2 is in dir2
}

TEST(BundleFormat, DefaultObjectNameDropsTheLastExtension) {
    EXPECT_EQ(DefaultObjectName("assets/ui/Bg.png"), "Bg");
    // Just the last extension goes, so a script keeps its ".lua".
    EXPECT_EQ(DefaultObjectName("x/LuaGame.lua.bytes"), "LuaGame.lua");
    EXPECT_EQ(DefaultObjectName("AssetBundleManifest"), "AssetBundleManifest");
    // A dot at the start of the file name does not begin an extension; cutting there would leave
    // an empty object name.
    EXPECT_EQ(DefaultObjectName("a/.hidden"), ".hidden");
}

TEST(BundleManifest, DependencyQueries) {
    // game -> [ui, lua]; ui -> [common, font]; lua -> [common]; font -> [common]
    BundleManifest m({{"game", {"ui", "lua"}},
                      {"ui", {"common", "font"}},
                      {"lua", {"common"}},
                      {"font", {"common"}},
                      {"common", {}},
                      {"lonely", {}}});
    // Bundles are listed in the order given to the constructor, not sorted.
    EXPECT_EQ(m.GetAllAssetBundles(), (std::vector<std::string>{"game", "ui", "lua", "font", "common", "lonely"}));
    EXPECT_EQ(m.GetDirectDependencies("game"), (std::vector<std::string>{"ui", "lua"}));
    struct Case {
        const char* bundle;
        std::vector<std::string> all;
    };
    // The order is depth first with dependencies in their declared order. For "game", ui is
    // entered first and yields common, font, ui; lua then adds only itself, as common is already
    // listed. The queried bundle is not part of its own result.
    const Case cases[] = {
        {"game", {"common", "font", "ui", "lua"}},  // each after what it depends on
        {"GAME", {"common", "font", "ui", "lua"}},
        {"ui", {"common", "font"}},
        {"font", {"common"}},
        {"common", {}},
        {"lonely", {}},
        {"unknown", {}},
    };
    // An unknown bundle gives an empty list and not an error, the same answer as for a bundle
    // without dependencies.
    for (const Case& c : cases) EXPECT_EQ(m.GetAllDependencies(c.bundle), c.all) << c.bundle;
    EXPECT_TRUE(m.GetDirectDependencies("unknown").empty());
}

TEST(BundleManifest, CyclesAndUnknownNamesDoNotLoop) {
    BundleManifest m({{"a", {"b"}}, {"b", {"c", "ghost"}}, {"c", {"a", "b"}}});
    // From a the walk goes to b and then c, whose dependencies a and b are already being visited,
    // so c is listed first. "ghost" has no entry of its own but is still listed, as a bundle
    // without dependencies; b follows last.
    EXPECT_EQ(m.GetAllDependencies("a"), (std::vector<std::string>{"c", "ghost", "b"}));
    EXPECT_EQ(m.GetAllDependencies("c"), (std::vector<std::string>{"ghost", "b", "a"}));
}

TEST(BundleManifest, DependencyCyclesAreListedOnceEach) {
    struct Case {
        std::vector<BundleManifest::BundleInfo> bundles;
        std::vector<std::string> cycles;
    };
    // In the first case c closes two loops, one back to a and one back to b, and each is reported
    // from the bundle where it starts. "SELF" matches "self" regardless of case and is printed in
    // the declared spelling.
    const Case cases[] = {
        {{{"a", {"b"}}, {"b", {"c", "ghost"}}, {"c", {"a", "b"}}}, {"a -> b -> c -> a", "b -> c -> b"}},
        {{{"self", {"SELF"}}}, {"self -> self"}},
        {{{"top", {"l", "r"}}, {"l", {"base"}}, {"r", {"base"}}, {"base", {}}}, {}},  // a diamond is no cycle
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BundleManifest(c.bundles).DependencyCycles(), c.cycles);
}

TEST(BundleManifest, LongChainDoesNotExhaustTheStack) {
    std::vector<BundleManifest::BundleInfo> chain;
    const int n = 100000;
    // Every bundle depends on the next one, giving a path 100000 links deep. A walk that recursed
    // once per link would need as many stack frames.
    for (int i = 0; i < n; ++i) chain.push_back({"b" + std::to_string(i), {"b" + std::to_string(i + 1)}});
    chain.push_back({"b" + std::to_string(n), {}});
    BundleManifest m(std::move(chain));
    auto all = m.GetAllDependencies("b0");
    // The chain has n + 1 bundles, and b0 itself is not counted. The deepest one, without
    // dependencies, comes first, and b1, the direct dependency, last.
    ASSERT_EQ(all.size(), static_cast<size_t>(n));
    EXPECT_EQ(all.front(), "b" + std::to_string(n));
    EXPECT_EQ(all.back(), "b1");
}

TEST(BundleManifest, JsonRoundTripAndRejectedForms) {
    BundleManifest m({{"lua/game", {"common"}}, {"common", {}}});
    auto back = BundleManifest::FromJson(m.ToJson());
    EXPECT_EQ(back->GetAllAssetBundles(), m.GetAllAssetBundles());
    EXPECT_EQ(back->GetDirectDependencies("lua/game"), (std::vector<std::string>{"common"}));
    EXPECT_EQ(back->GetName(), "AssetBundleManifest");
    // Each document is valid JSON with one fault in its structure: a wrong root, a missing or
    // unsupported version, a wrong type at some level, an empty name, or two names that differ
    // just in case.
    const char* bad[] = {
        R"([])",
        R"({"bundles": []})",
        R"({"version": 2, "bundles": []})",
        R"({"version": 1, "bundles": {}})",
        R"({"version": 1, "bundles": [1]})",
        R"({"version": 1, "bundles": [{"name": ""}]})",
        R"({"version": 1, "bundles": [{"name": "a", "depends": "b"}]})",
        R"({"version": 1, "bundles": [{"name": "a", "depends": [1]}]})",
        R"({"version": 1, "bundles": [{"name": "a"}, {"name": "A"}]})",
    };
    // The parse runs inside the check, but its syntax errors are not std::invalid_argument. A typo
    // in a document above would thus fail the test instead of passing as a rejection.
    for (const char* doc : bad) EXPECT_THROW(BundleManifest::FromJson(nlohmann::json::parse(doc)), std::invalid_argument) << doc;
}

TEST(AssetTypeNames, ParseTheEngineTypeNames) {
    struct Case {
        const char* name;
        std::optional<AssetType> type;
    };
    // Several names may map to one type, as "SceneNode" and "Prefab" do. Unlike asset lookups,
    // type names are case-sensitive, and an unrecognised one gives nullopt, which stays distinct
    // from AssetType::Any.
    const Case cases[] = {
        {"Object", AssetType::Any},           {"TextAsset", AssetType::TextAsset},
        {"Texture2D", AssetType::Texture2D},  {"Texture", AssetType::Texture2D},
        {"Sprite", AssetType::Sprite},        {"AudioClip", AssetType::AudioClip},
        {"SceneNode", AssetType::Prefab},     {"Prefab", AssetType::Prefab},
        {"Scene", AssetType::Scene},          {"SceneAsset", AssetType::Scene},
        {"AssetBundleManifest", AssetType::Manifest}, {"BundleManifest", AssetType::Manifest},
        {"Font", AssetType::Font},            {"sprite", std::nullopt},
        {"font", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseAssetType(c.name), c.type) << c.name;
    // The reverse direction has to settle on one of the accepted names; for this type it is
    // "Prefab" and not "SceneNode".
    EXPECT_STREQ(AssetTypeName(AssetType::Prefab), "Prefab");
}

}  // namespace
}  // namespace gs
