// gamepack update (the package of what changed between two bundle folders)
// and the built-in resources gamepack build packs from resources/.
#include <gtest/gtest.h>

#include <sstream>

#include "bundle_fixtures.h"
#include "gamepack/gamepack.h"
#include "platform/bundle/bundle_file.h"

namespace gs::gamepack {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
void Put(const fs::path& p, const std::string& text) { test::WriteFile(p, Bytes(text)); }

// Calls Main in-process with the program name put in front. Each call replaces `err`, and what
// Main prints to its output stream is dropped.
int RunCli(std::vector<std::string> args, std::string& err) {
    args.insert(args.begin(), "gamepack");
    std::vector<const char*> argv;
    // The pointers lead into the strings of `args`, so the insert has to come first: growing the
    // vector later could leave them dangling.
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    int rc = Main(static_cast<int>(argv.size()), argv.data(), o, e);
    err = e.str();
    return rc;
}

class UpdateTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Only names a path; the folder comes into being when Put writes a file below it.
    fs::path Old() { return dir / "old"; }
    fs::path New() { return dir / "new"; }
};

TEST_F(UpdateTest, PacksWhatIsMissingOrDifferent) {
    Put(Old() / "StreamingAssets", "cat1");
    Put(Old() / "lua/game", "game1");
    Put(Old() / "ui/common", "same");
    Put(Old() / "gone", "x");
    Put(New() / "StreamingAssets", "cat2");
    Put(New() / "lua/game", "game2");
    Put(New() / "ui/common", "same");
    Put(New() / "ui/login", "new");
    // Exists only in the new folder, yet is expected in neither `files` nor the package: the
    // built-in resources file is left out of updates.
    Put(New() / "Resources", "built in");
    UpdateSummary s = Update(Old(), New(), dir / "pkg/update.bin");
    EXPECT_EQ(s.files, (std::vector<std::string>{"StreamingAssets", "lua/game", "ui/login"}));
    // Removed files are reported in the summary only; the package bytes below hold no record of
    // "gone".
    EXPECT_EQ(s.removed, (std::vector<std::string>{"gone"}));
    // Each record is the name length as two hex digits, the name, the content length as eight hex
    // digits, then the content, with no separators. "StreamingAssets" has 15 letters, hence 0f,
    // and "cat2" has 4 bytes, hence 00000004.
    const std::string want = std::string("0fStreamingAssets00000004cat2") + "08lua/game00000005game2" +
                             "08ui/login00000003new";
    EXPECT_EQ(Text(test::ReadFile(dir / "pkg/update.bin")), want);
    EXPECT_EQ(s.bytes, want.size());
    EXPECT_FALSE(fs::exists(dir / "pkg/update.bin.gamepack-tmp"));

    // No change: an empty package.
    EXPECT_EQ(Update(New(), New(), dir / "empty.bin").files.size(), 0u);
    // The package is still written when nothing changed, as a file of zero bytes.
    EXPECT_EQ(fs::file_size(dir / "empty.bin"), 0u);
    EXPECT_THROW(Update(dir / "none", New(), dir / "x.bin"), GamepackError);
}

// Exit codes: 0 for success, 2 for a missing argument, 1 when the update itself fails. The 12
// bytes are 2 for the name length, 1 for "a", 8 for the content length and 1 for "2".
TEST_F(UpdateTest, CommandLine) {
    Put(Old() / "a", "1");
    Put(New() / "a", "2");
    std::string err;
    EXPECT_EQ(RunCli({"update", Old().string(), New().string(), (dir / "u.bin").string()}, err), 0) << err;
    EXPECT_NE(err.find("changed a"), std::string::npos) << err;
    EXPECT_NE(err.find("wrote 1 files (12 bytes)"), std::string::npos) << err;
    EXPECT_EQ(Text(test::ReadFile(dir / "u.bin")), "01a000000012");
    EXPECT_EQ(RunCli({"update", Old().string(), New().string()}, err), 2);
    EXPECT_EQ(RunCli({"update", (dir / "none").string(), New().string(), (dir / "v.bin").string()}, err), 1);
}

class ResourcesTest : public ::testing::Test {
protected:
    // The smallest project these tests build: one bundle with one asset, whose path in
    // bundles.json is relative to assets/.
    void SetUp() override {
        project = dir / "project";
        Put(project / "bundles.json", R"({"bundles": [{"name": "misc", "assets": ["x.txt"]}]})");
        Put(project / "assets/x.txt", "x");
    }
    test::TempDir dir;
    fs::path project;
};

TEST_F(ResourcesTest, BuildPacksTheResourcesFolder) {
    Put(project / "resources/config/language/config_txt.xml", "<data/>");
    Put(project / "resources/Notes", "no extension");
    test::WriteFile(project / "resources/ui/Logo.png", test::MakePng(4, 2));
    Put(project / "resources/.hidden", "skipped");
    Build(project, dir / "out");
    auto file = BundleFile::Open((dir / "out/Resources").string(), 0);
    std::vector<std::string> names;
    for (auto& e : file->Entries()) names.push_back(e.name + ":" + e.objectName);
    // The entry name is the path below resources/ in lower case without its extension, while the
    // object name keeps the file's own case. Notes comes first, as in a byte-wise sort of the
    // original paths, where capitals precede small letters. The dot file is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"notes:Notes", "config/language/config_txt:config_txt", "ui/logo:Logo"}));
    EXPECT_EQ(file->Entries()[2].type, bundle_format::EntryType::Texture);
}

TEST_F(ResourcesTest, RulesOfTheResourcesFolder) {
    Build(project, dir / "plain");
    EXPECT_FALSE(fs::exists(dir / "plain/Resources"));  // no resources folder, no file

    // Both files reduce to the name "a" once case and extension are dropped, so the build must
    // refuse them.
    Put(project / "resources/a.txt", "1");
    Put(project / "resources/A.xml", "2");
    try {
        Build(project, dir / "dup");
        FAIL() << "no error";
    } catch (const GamepackError& e) {
        EXPECT_NE(std::string(e.what()).find("would both be loaded as \"a\""), std::string::npos) << e.what();
    }
    // Each bad file is deleted before the next step, because EXPECT_THROW accepts any
    // GamepackError and a leftover would hide which rule fired.
    fs::remove(project / "resources/A.xml");
    Put(project / "resources/bad.png", "not an image");
    EXPECT_THROW(Build(project, dir / "bad"), GamepackError);
    fs::remove(project / "resources/bad.png");

    // "Resources" is the output name of the built-in file, so no bundle may take it.
    Put(project / "bundles.json", R"({"bundles": [{"name": "Resources", "assets": ["x.txt"]}]})");
    EXPECT_THROW(Build(project, dir / "reserved"), GamepackError);
}

}  // namespace
}  // namespace gs::gamepack
