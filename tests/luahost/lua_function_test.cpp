// CLuaFunction: conversions, splitting, time stamps, files and folders,
// file streams, update packages, textures and the installer call.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <fstream>
#include <sstream>

#include "luahost/lua_function.h"
#include "luahost/update_package.h"
#include "platform/bundle/assets.h"
#include "platform/core/log.h"
#include "platform/sdk/sdk.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;
using F = CLuaFunction;

// Reads in binary mode through the raw buffer, so comparisons see the exact bytes, NULs and
// byte-order marks included. A file that cannot be opened gives an empty string rather than an
// error, so a match with "" does not by itself show that the file exists.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Makes the missing parent folders first, because ofstream does not. The stream is a temporary, so
// it is flushed and closed at the end of its statement, and the code under test can open the file
// as soon as this returns. An existing file is cut and rewritten.
void Spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
// Every file below `root`, as relative paths.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    // The iterator throws on a missing root, so a folder that was never made or was removed counts
    // as empty.
    if (!fs::exists(root)) return out;
    // A link to a folder is neither entered, which is the iterator's default, nor listed, because
    // is_directory() looks through the link. RefusedNamesWriteNothingOutside counts on this when
    // it expects a single file in the whole tree.
    for (auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).generic_string());
    // Directory order is unspecified; sorting lets callers compare with a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// ------------------------------------------------------------ conversions

TEST(LuaFunctionText, ConversionExamples) {
    struct Case {
        const char* fn;
        std::string in;
        std::string out;
    };
    // Units above the BMP come from the surrogate formula: U+1F600 minus 0x10000 is 0xF600, whose
    // upper ten bits 0x3D give d83d and lower ten bits 0x200 give de00. The literal before "A" is
    // split in two because a hex escape takes every hex digit that follows, and A is one.
    const Case cases[] = {
        {"StringToUnicode", "AB", "u0041u0042"},
        {"StringToUnicode", "\xE4\xB8\xAD", "u4e2d"},               // 中
        {"StringToUnicode", "", ""},
        {"StringToUnicode", "\xF0\x9F\x98\x80", "ud83dude00"},      // outside the BMP: two code units
        {"UnicodeToString", "u4e2du0041", "\xE4\xB8\xAD" "A"},
        {"UnicodeToString", "no letters here", ""},
        {"UnicodeToString", "ABCu0041", "A"},                       // the part before the first u is skipped
        {"UnicodeToString", "u1004e", "N"},  // the low 16 bits of 0x1004e
        {"UnicodeToString", "ud83dude00", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        // Any fn other than "StringToUnicode" runs the reverse conversion, so a new row must spell
        // that name exactly.
        std::string got = std::string(c.fn) == "StringToUnicode" ? F::StringToUnicode(c.in) : F::UnicodeToString(c.in);
        EXPECT_EQ(got, c.out) << c.fn << "(" << c.in << ")";
    }
    // Only text made of "u" and hex digits after the first u converts.
    EXPECT_THROW(F::UnicodeToString("uzz"), std::invalid_argument);
    // There are no digits between the two u's, and such an empty piece is an error, not skipped.
    EXPECT_THROW(F::UnicodeToString("uu0041"), std::invalid_argument);
}

TEST(LuaFunctionText, HexNumbers) {
    // The text gives a 32-bit pattern, not a signed value: ffffffff has all bits set and so reads
    // as -1, while 7fffffff is the largest positive result.
    const std::pair<const char*, int32_t> ok[] = {
        {"ff", 255}, {"FF", 255}, {"0x1A", 26}, {"0", 0}, {"7fffffff", 2147483647}, {"ffffffff", -1},
    };
    for (auto& [text, value] : ok) EXPECT_EQ(F::ConvertStrToInt10(text), value) << text;
    // In order: no digits, a prefix without digits, a letter past f, a trailing space, a sign, and
    // a ninth digit that needs a 33rd bit.
    for (const char* bad : {"", "0x", "g1", "12 ", "-1", "100000000"})
        EXPECT_THROW(F::ConvertStrToInt10(bad), std::invalid_argument) << bad;
}

TEST(LuaFunctionText, Split) {
    struct Case {
        std::string text, sep;
        std::vector<std::string> parts;
    };
    // A text with n separators gives n + 1 parts, and empty ones are kept: "a--b--" holds two, so
    // the third part is "". An empty text is therefore one empty part. The separator matches only
    // as a whole, and an empty one splits nothing.
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"a--b--", "--", {"a", "b", ""}},
        {"abc", "", {"abc"}},
        {"a-b", "--", {"a-b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(F::GetSplitResult(c.text, c.sep), c.parts) << c.text << " at " << c.sep;
}

TEST(LuaFunctionText, BytesToStringReplacesInvalidSequences) {
    EXPECT_EQ(F::ConvertBytesToString("ok\xE4\xB8\xAD"), "ok\xE4\xB8\xAD");
    // The byte FF cannot occur in UTF-8, so it turns into U+FFFD, written EF BF BD.
    EXPECT_EQ(F::ConvertBytesToString(std::string("a\xFF", 2)), "a\xEF\xBF\xBD");
    // The explicit length is needed because a plain literal would end at the NUL, which is a valid
    // character and has to survive.
    EXPECT_EQ(F::ConvertBytesToString(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(LuaFunctionText, TimeStampsRoundHalfToEven) {
    using namespace std::chrono;
    // Goes through the clock's own duration because its tick length differs between standard
    // libraries.
    const auto at = [](int64_t ms) { return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(ms))); };
    struct Case {
        int64_t ms;
        bool inMs;
        double want;
    };
    // Exact halves tell the rounding rules apart: 2500 ms lies midway between 2 and 3 and goes to
    // 2, where rounding half up would give 3, and one millisecond more does go to 3. Comparing
    // doubles with EXPECT_EQ is exact here, as whole numbers of this size are far below 2^53.
    const Case cases[] = {
        {1500, false, 2},        // 1.5 s -> 2 (even)
        {2500, false, 2},        // 2.5 s -> 2 (even)
        {3500, false, 4},
        {2499, false, 2},
        {2501, false, 3},
        {1700000000123, true, 1700000000123},
        {1700000000123, false, 1700000000},
    };
    for (const Case& c : cases) EXPECT_EQ(F::TimeStampAt(at(c.ms), c.inMs), c.want) << c.ms << " " << c.inMs;
    // Half a millisecond rounds to even as well.
    const auto halfMs = system_clock::time_point(duration_cast<system_clock::duration>(microseconds(2500)));
    // 2500 microseconds are 2.5 ms, so the even neighbour is 2.
    EXPECT_EQ(F::TimeStampAt(halfMs, true), 2);
    const double now = F::CurrentTimeStamp(false);
    // The two clock readings happen at different moments, and one is rounded while the other is
    // truncated, so they may differ by a second even without delay; hence the tolerance of 2.
    EXPECT_NEAR(now, static_cast<double>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count()), 2);
    EXPECT_TRUE(F::floatIsNaN(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(F::floatIsNaN(1.0f));
}

// ---------------------------------------------------------------- files

class LuaFunctionFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    // P and S name the same place under the temporary folder: P as a path for the test helpers and
    // std::filesystem, S as the string that CLuaFunction takes.
    fs::path P(const std::string& rel) const { return dir.path() / rel; }
    std::string S(const std::string& rel) const { return P(rel).string(); }
};

TEST_F(LuaFunctionFiles, FoldersAndListing) {
    F::CreateDirectory(S("a/b/c"));
    F::CreatFolder(S("a/b/c"));  // exists: nothing happens
    F::CreatFolder(S("x/y"));
    EXPECT_TRUE(F::DirectoryExists(S("a/b/c")));
    EXPECT_TRUE(F::DirectoryExists(S("x/y")));
    EXPECT_FALSE(F::DirectoryExists(S("nope")));
    Spit(P("a/1.txt"), "1");
    Spit(P("a/b/c/2.txt"), "2");
    EXPECT_TRUE(F::FileExists(S("a/1.txt")));
    EXPECT_FALSE(F::FileExists(S("a/b")));
    // Results keep the root as the caller wrote it, go down into subfolders, and come in this
    // order, since vectors compare element by element.
    EXPECT_EQ(F::GetAllFiles(S("a")), (std::vector<std::string>{S("a") + "/1.txt", S("a") + "/b/c/2.txt"}));
    // A root that already ends in a slash must not give a doubled one.
    EXPECT_EQ(F::GetAllFiles(S("a") + "/"), (std::vector<std::string>{S("a") + "/1.txt", S("a") + "/b/c/2.txt"}));
    EXPECT_ANY_THROW(F::GetAllFiles(S("nope")));

    F::ClearFolder(S("a"));
    EXPECT_TRUE(F::DirectoryExists(S("a")));
    EXPECT_TRUE(Tree(P("a")).empty());
    // Tree lists files only, so leftover empty folders such as b/c would pass the check above;
    // is_empty shows that they went too.
    EXPECT_TRUE(fs::is_empty(P("a")));
    F::ClearFolder(S("missing"));  // nothing happens
}

TEST_F(LuaFunctionFiles, ClearFolderDoesNotFollowLinks) {
    Spit(P("outside/keep.txt"), "keep");
    Spit(P("data/x.txt"), "x");
    // Clearing must remove the link itself. A recursive delete that went through it would take
    // outside/keep.txt along.
    fs::create_directory_symlink(P("outside"), P("data/link"));
    F::ClearFolder(S("data"));
    EXPECT_TRUE(fs::is_empty(P("data")));
    EXPECT_EQ(Slurp(P("outside/keep.txt")), "keep");
}

TEST_F(LuaFunctionFiles, DeleteFile) {
    Spit(P("d/f.txt"), "f");
    F::DeleteFile(S("d/f.txt"));
    EXPECT_FALSE(fs::exists(P("d/f.txt")));
    F::DeleteFile(S("d/f.txt"));  // a missing file is fine
    EXPECT_ANY_THROW(F::DeleteFile(S("missing/f.txt")));  // a missing folder is not
}

TEST_F(LuaFunctionFiles, DirectoryNames) {
    // An empty string and no value are different answers: "c.txt" has a folder part that is empty,
    // while "/" and "" have no parent at all. A run of slashes counts as one separator, so "a//b"
    // gives "a".
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a/b/c.txt", "a/b"}, {"c.txt", ""}, {"/a", "/"}, {"a/b/", "a/b"}, {"a//b", "a"},
        {"/", std::nullopt},  {"", std::nullopt},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(F::GetDirectoryName(in), out) << in;
}

TEST_F(LuaFunctionFiles, ReadingAndWriting) {
    F::WriteAllText(S("t.txt"), "h\xC3\xA9");
    EXPECT_EQ(Slurp(P("t.txt")), "h\xC3\xA9");  // no byte-order mark
    EXPECT_EQ(F::FileReadAllText(S("t.txt")), "h\xC3\xA9");
    // The UTF-32 little-endian mark FF FE 00 00 starts with the UTF-16 one, FF FE, so the longer
    // mark has to be tried first; otherwise the fourth row would read as NUL, h, NUL. In the last
    // row the bytes 2D 4E are the little-endian unit 0x4E2D. Lengths are given where the bytes
    // contain NULs.
    const std::pair<std::string, std::string> boms[] = {
        {"\xEF\xBB\xBFhi", "hi"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {std::string("\xFF\xFE\0\0h\0\0\0", 8), "h"},
        {std::string("\xFF\xFE\x2D\x4E", 4), "\xE4\xB8\xAD"},
    };
    for (auto& [bytes, text] : boms) {
        Spit(P("bom.txt"), bytes);
        EXPECT_EQ(F::FileReadAllText(S("bom.txt")), text);
    }
    const std::string bin("\0\1\2\xff", 4);
    F::WriteAllBytes(S("b.bin"), bin);
    EXPECT_EQ(F::ReadByteFile(S("b.bin")), bin);
    // Two bytes go over four here, and below one goes over six, so a writer that left the old tail
    // in place would be noticed.
    F::WriteBytesByFileStream(S("b.bin"), "xy");
    EXPECT_EQ(Slurp(P("b.bin")), "xy");
    F::WriteBundle(S("b.bin"), "bundle");
    EXPECT_EQ(Slurp(P("b.bin")), "bundle");
    // This one takes the bytes first and the path second, the reverse of the other writers.
    F::WriteByteFile("z", S("b.bin"));
    EXPECT_EQ(Slurp(P("b.bin")), "z");
    F::WriteByteFile("new", S("c.bin"));
    EXPECT_EQ(Slurp(P("c.bin")), "new");
    EXPECT_EQ(F::CreateByteArr(3), std::string(3, '\0'));
    EXPECT_THROW(F::CreateByteArr(-1), std::invalid_argument);

    EXPECT_ANY_THROW(F::FileReadAllText(S("missing.txt")));
    EXPECT_ANY_THROW(F::ReadByteFile(S("missing.bin")));
    // Writing does not create the missing parent folder; callers have to make it first.
    EXPECT_ANY_THROW(F::WriteAllText(S("no/folder.txt"), "x"));
}

// Every writer replaces the file whole: a write that fails part-way (here a
// file-size limit, as a full disk) leaves the old file as it was and nothing
// beside it; an existing file keeps its permission bits; a link stays a link.
TEST_F(LuaFunctionFiles, WritersReplaceTheFileWholeOrNotAtAll) {
    // The lambdas bring every writer to one (path, bytes) signature, so the loop can treat them
    // alike; WriteByteFile has its arguments swapped here.
    const std::pair<const char*, std::function<void(const std::string&, const std::string&)>> writers[] = {
        {"WriteAllText", [](const std::string& p, const std::string& b) { F::WriteAllText(p, b); }},
        {"WriteAllBytes", [](const std::string& p, const std::string& b) { F::WriteAllBytes(p, b); }},
        {"WriteBytesByFileStream", [](const std::string& p, const std::string& b) { F::WriteBytesByFileStream(p, b); }},
        {"WriteBundle", [](const std::string& p, const std::string& b) { F::WriteBundle(p, b); }},
        {"WriteByteFile", [](const std::string& p, const std::string& b) { F::WriteByteFile(b, p); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        // Each writer gets its own folder, so the listing at the end shows only what that writer
        // left.
        const fs::path folder = P(name);
        Spit(folder / "save.dat", "the old contents");
        // Mode 0640 differs from the usual 0644 or 0600 of a newly made file, so a replacement
        // that did not copy the old bits would show.
        fs::permissions(folder / "save.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        write((folder / "save.dat").string(), "new");
        EXPECT_EQ(Slurp(folder / "save.dat"), "new");
        EXPECT_EQ(fs::status(folder / "save.dat").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

        Spit(folder / "real.dat", "x");
        // A relative link target is resolved from the link's own folder, so the bare name is
        // enough. Renaming a finished file onto the link's path would turn the link into a regular
        // file; the writer has to replace what the link leads to.
        fs::create_symlink("real.dat", folder / "link.dat");
        write((folder / "link.dat").string(), "through the link");
        EXPECT_TRUE(fs::is_symlink(folder / "link.dat"));
        EXPECT_EQ(Slurp(folder / "real.dat"), "through the link");

        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write call returns an error instead, and the writer can throw.
        sigaction(SIGXFSZ, &ignore, &before);
        rlimit limit{}, saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        limit = saved;
        // Only the soft limit goes down. The hard limit stays, because an unprivileged process
        // could not raise it again afterwards. With 8 bytes allowed, the 4096-byte write below
        // fails part-way.
        limit.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &limit);
        // EXPECT, not ASSERT: a fatal failure would return from the test at once and leave the
        // process-wide limit and signal setting in force for the tests that follow.
        EXPECT_ANY_THROW(write((folder / "save.dat").string(), std::string(4096, 'z')));
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &before, nullptr);
        EXPECT_EQ(Slurp(folder / "save.dat"), "new");
        // A temporary file left by the failed write would appear here as a fourth name.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"link.dat", "real.dat", "save.dat"}));
    }
}

TEST_F(LuaFunctionFiles, FileStreams) {
    Spit(P("s.bin"), "hello");
    {
        auto s = F::CreateFileStream(S("s.bin"), 3, 3);  // open, read and write
        EXPECT_EQ(s->Length(), 5);
        EXPECT_EQ(s->Read(2), "he");
        // Reads and writes share one position: after two bytes read it stands at 2, so "LL"
        // replaces the bytes at 2 and 3 and leaves it at 4.
        s->Write("LL");
        EXPECT_EQ(s->Position(), 4);
        s->Seek(0, SeekOrigin::Begin);
        EXPECT_EQ(s->ReadToEnd(), "heLLo");
        s->Seek(-1, SeekOrigin::End);
        // A read returns what is left when that is less than asked for, and an empty string at the
        // end, not an error.
        EXPECT_EQ(s->Read(10), "o");
        EXPECT_EQ(s->Read(10), "");
        s->SetLength(2);
        EXPECT_EQ(s->Length(), 2);
        s->Close();
        s->Close();  // harmless
        EXPECT_THROW(s->Read(1), std::runtime_error);
        try {
            s->Length();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "attempt to use a closed FileStream");
        }
    }
    EXPECT_EQ(Slurp(P("s.bin")), "he");

    // Append starts at the end of the existing "he" and never goes back into it: seeking to the
    // start is refused, and so is reading.
    auto append = F::CreateFileStream(S("s.bin"), 6, 2);
    append->Write("!");
    EXPECT_THROW(append->Seek(0, SeekOrigin::Begin), std::invalid_argument);
    EXPECT_THROW(append->Read(1), std::runtime_error);
    append->Close();
    EXPECT_EQ(Slurp(P("s.bin")), "he!");

    struct Bad {
        const char* file;
        int mode, access;
    };
    const Bad bad[] = {
        {"s.bin", 1, 2},      // create new: exists
        {"missing", 3, 1},    // open: missing
        {"missing", 5, 2},    // truncate: missing
        {"s.bin", 0, 1},      // no such mode
        {"s.bin", 7, 1},
        {"s.bin", 3, 0},      // no such access
        {"s.bin", 2, 1},      // create with read access only
        {"s.bin", 6, 3},      // append with read access
    };
    for (const Bad& b : bad) EXPECT_ANY_THROW(F::CreateFileStream(S(b.file), b.mode, b.access)) << b.mode << "/" << b.access;
    // A refused open or truncate must not leave a new empty file behind.
    EXPECT_FALSE(fs::exists(P("missing")));

    auto created = F::CreateFileStream(S("n.bin"), 4, 3);  // open or create
    EXPECT_EQ(created->Length(), 0);
    created->Write("ab");
    created->Close();
    // Create on an existing file cuts it: nothing is written before Close, so opening alone
    // removes "ab". Compare create new, which refuses an existing file.
    auto cut = F::CreateFileStream(S("n.bin"), 2, 2);
    cut->Close();
    EXPECT_EQ(Slurp(P("n.bin")), "");
}

// ---------------------------------------------------------- update packages

class UpdatePackageTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Target, outside and the package are siblings: "../outside" from inside the target reaches
    // the second, and Tree(Target()) never includes the package.
    fs::path Target() const { return dir.path() / "target"; }
    fs::path Outside() const { return dir.path() / "outside"; }
    fs::path Package() const { return dir.path() / "update.pkg"; }
    void Unpack(const std::string& bytes) {
        Spit(Package(), bytes);
        F::UnpackUpdateFile(Package().string(), Target().string());
    }
    // Returns the message so that tests can look for parts of it. "no error" contains none of the
    // texts searched for, so an unpack that wrongly succeeds fails the search.
    std::string UnpackError(const std::string& bytes) {
        try {
            Unpack(bytes);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(UpdatePackageTest, TheTwentyTwoBytePackage) {
    // An entry is two hex digits of name length, the name, eight hex digits of content length,
    // then the content: 2 + 9 + 8 + 3 = 22 bytes.
    const std::string pkg = std::string("09") + "cfg/a.txt" + "00000003" + "abc";
    ASSERT_EQ(pkg.size(), 22u);
    EXPECT_EQ(EncodeUpdateEntry("cfg/a.txt", "abc"), pkg);
    Unpack(pkg);
    EXPECT_TRUE(fs::is_directory(Target() / "cfg"));
    EXPECT_EQ(Slurp(Target() / "cfg/a.txt"), "abc");
    EXPECT_TRUE(fs::exists(Package()));  // left in place
}

TEST_F(UpdatePackageTest, EntriesInOrderLaterWins) {
    // The middle entry is written by hand, so its lengths do not depend on the encoder: 0000000A
    // is hexadecimal for the ten content bytes, which begin with a NUL. The content is therefore
    // taken by length, not up to a terminator.
    Unpack(EncodeUpdateEntry("a.txt", "one") + "09" + "b/c/d.bin" + "0000000A" + std::string("\0\1\2\3\4\5\6\7\x8\x9", 10) +
           EncodeUpdateEntry("a.txt", "two") + EncodeUpdateEntry("empty", ""));
    EXPECT_EQ(Tree(Target()), (std::vector<std::string>{"a.txt", "b/c/d.bin", "empty"}));
    EXPECT_EQ(Slurp(Target() / "a.txt"), "two");
    EXPECT_EQ(Slurp(Target() / "b/c/d.bin").size(), 10u);
    Unpack("");  // an empty package writes nothing
    // The three files from before are still there: unpacking adds to the target and does not clear
    // it first.
    EXPECT_EQ(Tree(Target()).size(), 3u);
}

TEST_F(UpdatePackageTest, RefusedNamesWriteNothingOutside) {
    fs::create_directories(Outside());
    fs::create_directories(Target());
    fs::create_directory_symlink(Outside(), Target() / "link");
    // Resolved from the target folder, so this leads to the same outside folder as the absolute
    // link above.
    fs::create_directory_symlink("../outside", Target() / "rel");
    fs::create_directories(Target() / "inner");
    fs::create_directory_symlink(Target() / "inner", Target() / "in");  // a link is never followed, even inside
    // The list mixes names refused by their text alone, such as "a//b", with names refused for
    // what is on disk: three go through the links made above, and "inner" is an existing folder
    // that a file cannot replace.
    const std::string bad[] = {
        "../x.txt", "a/../../x.txt", "/tmp/x.txt", "a\\..\\x.txt", std::string("a\0b", 3), "", "a//b", "a/",
        "link/x.txt", "rel/x.txt", "in/x.txt", "..", ".gs-update-1/x", "inner",
    };
    for (const std::string& name : bad) {
        // A good entry first: a refused one later stops the whole package.
        std::string err = UnpackError(EncodeUpdateEntry("first.txt", "1") + EncodeUpdateEntry(name, "x"));
        EXPECT_NE(err.find("UnpackUpdateFile: refused"), std::string::npos) << name << ": " << err;
    }
    EXPECT_TRUE(Tree(Outside()).empty());
    EXPECT_TRUE(Tree(Target() / "inner").empty());
    // The valid first.txt that led every package is missing too, so a refusal holds back the
    // entries before it as well. The links to folders do not count, since Tree leaves them out.
    EXPECT_EQ(Tree(dir.path()).size(), 1u);  // the package alone
    // A name that is itself a link replaces the link; the folder it led to
    // stays as it was.
    Unpack(EncodeUpdateEntry("link", "y"));
    // symlink_status looks at the name itself; status would follow a link and report on its
    // target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target() / "link")));
    EXPECT_EQ(Slurp(Target() / "link"), "y");
    EXPECT_TRUE(Tree(Outside()).empty());
}

TEST_F(UpdatePackageTest, DamagedPackages) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    const std::string good = EncodeUpdateEntry("first.txt", "1");
    // Entries count from 1 and the good one comes first, so the damage is in entry 2. In the
    // fourth row the name is "abcde", the length says 9 and only "xyz" remains. A minus sign is
    // not a hex digit, even where a general number parser would take it. ffffffff is 4294967295,
    // above the limit of 2^31 - 1. The last row needs first.txt as a file and as a folder at once.
    const Case cases[] = {
        {good + "0", "ends inside the name length of entry 2"},
        {good + "05ab", "ends inside the name of entry 2"},
        {good + "05abcde0000", "ends inside the content length of entry 2 'abcde'"},
        {good + "05abcde00000009xyz", "ends inside the content of entry 2 'abcde' (9 bytes declared, 3 present)"},
        {good + "zz", "the name length of entry 2 is not hexadecimal text: 'zz'"},
        {good + "05abcde0000000g", "the content length of entry 2 'abcde' is not hexadecimal text"},
        {good + "05abcde-0000001x", "is not hexadecimal text"},
        {good + "05abcdeffffffff", "is over 2147483647"},
        {good + EncodeUpdateEntry("first.txt/x", "2"), "'first.txt' is a file of the same package"},
    };
    for (const Case& c : cases) {
        // Starting without a target means that a file found afterwards can only come from this
        // case.
        fs::remove_all(Target());
        std::string err = UnpackError(c.bytes);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_TRUE(Tree(Target()).empty()) << c.message;  // all or nothing: earlier entries are not written
    }
    // With no good entry ahead, the same damage is reported for entry 1.
    EXPECT_NE(UnpackError("0").find("entry 1"), std::string::npos);
    fs::remove(Package());
    EXPECT_THROW(F::UnpackUpdateFile(Package().string(), Target().string()), UpdatePackageError);
}

TEST(UpdateEntryNames, Rules) {
    // Only a component that is exactly ".." is refused: dots inside a name ("a..b"), a leading dot
    // and a single "." component all pass.
    for (const char* ok : {"a", "a/b.txt", "lua/base", ".hidden", "a/./b", "a..b"}) EXPECT_TRUE(IsSafeEntryName(ok)) << ok;
    for (const char* bad : {"", "/a", "a//b", "a/", "..", "../a", "a/../b", "a\\b"}) EXPECT_FALSE(IsSafeEntryName(bad)) << bad;
}

// ---------------------------------------------------------------- platform

class LuaFunctionPlatform : public ::testing::Test, public test::EngineFixture {
protected:
    void SetUp() override {
        // The callback holds this, so TearDown has to unsubscribe before the fixture object goes;
        // a later log message would otherwise reach a destroyed vector. Messages of every level
        // are collected.
        sub = Log::Subscribe([this](LogLevel, const std::string& m) { logs.push_back(m); });
    }
    void TearDown() override {
        Log::Unsubscribe(sub);
        Sdk::Reset();
    }
    std::vector<std::string> logs;
    uint64_t sub = 0;
};

TEST_F(LuaFunctionPlatform, InstallApkAsksTheActivity) {
    const fs::path apk = dir.path() / "game.apk";
    Spit(apk, "apk");
    F::InstallAPK(apk.string(), false);
    // ASSERT, because the next lines index both messages.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "开始安装新包");
    EXPECT_EQ(logs[1], "DeviceBridge: activity.installApk(\"" + apk.string() + "\")");
    try {
        F::InstallAPK((dir.path() / "missing.apk").string(), true);
        FAIL() << "no error";
    } catch (const BridgeException& e) {
        // The Java exception reaches C++ as a BridgeException with the Java class name in its
        // text; only that name is checked.
        EXPECT_NE(std::string(e.what()).find("java.io.FileNotFoundException"), std::string::npos);
    }
}

TEST_F(LuaFunctionPlatform, LoadTexture) {
    // A missing file gives null, while a file that exists but does not decode gives a placeholder
    // further down, so a non-null result does not prove that the image was read.
    EXPECT_EQ(F::LoadTexture((dir.path() / "none.png").string(), 4, 4), nullptr);
    // A 2x1 PNG: red, then green.
    const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
        0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x01, 0x00, 0x07, 0xff,
        0x01, 0xff, 0x01, 0x7f, 0x89, 0xa7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // sizeof passes the full length; the PNG contains NUL bytes, where a plain C string would
    // stop.
    Spit(dir.path() / "img.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    Texture2D* t = F::LoadTexture((dir.path() / "img.png").string(), 64, 64);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), 2);  // the image's own size
    EXPECT_EQ(t->GetHeight(), 1);
    // The image is one row high, so these checks hold whether rows count from the top or the
    // bottom.
    EXPECT_EQ(t->GetPixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(t->GetPixel(1, 0), (Rgba8{0, 255, 0, 255}));
    Spit(dir.path() / "junk.png", "not an image");
    Texture2D* junk = F::LoadTexture((dir.path() / "junk.png").string(), 8, 4);
    ASSERT_NE(junk, nullptr);  // the placeholder of the requested size
    EXPECT_EQ(junk->GetWidth(), 8);
    EXPECT_EQ(junk->GetHeight(), 4);
    // The image brings its own size: any given size passes, 0 x 0 too.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{1, 1}}) {
        Texture2D* own = F::LoadTexture((dir.path() / "img.png").string(), w, h);
        ASSERT_NE(own, nullptr) << w << "x" << h;
        EXPECT_EQ(own->GetWidth(), 2);
        EXPECT_EQ(own->GetHeight(), 1);
    }
    // A placeholder needs a size; a negative or oversized one is refused.
    EXPECT_THROW(F::LoadTexture((dir.path() / "junk.png").string(), 0, 4), std::invalid_argument);
    // img.png is valid and would bring its own size, so these two show that the given range is
    // checked even when the size is not used for the result.
    EXPECT_THROW(F::LoadTexture((dir.path() / "img.png").string(), -1, 4), std::invalid_argument);
    EXPECT_THROW(F::LoadTexture((dir.path() / "img.png").string(), 4, 16385), std::invalid_argument);
    // The handle does not keep the texture alive: once the engine has destroyed it, Get() returns
    // null. The raw pointer t gives no such sign and must not be used after the reset.
    Handle<Texture2D> kept(t);
    engine.reset();  // the engine's shutdown destroys what is left
    EXPECT_EQ(kept.Get(), nullptr);
}

}  // namespace
}  // namespace gs
