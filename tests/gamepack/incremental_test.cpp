// Incremental builds: only bundles whose inputs changed are written again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "bundle_fixtures.h"
#include "gamepack/gamepack.h"

namespace gs::gamepack {
namespace {

namespace fs = std::filesystem;

// Tests pass paths in folders that SetUp did not make, such as assets/extra/new.lua, so this
// relies on WriteFile creating the parent folders.
void PutText(const fs::path& file, const std::string& text) { test::WriteFile(file, test::Bytes(text)); }

// Keys are paths relative to the folder with forward slashes, so snapshots of two different
// folders can be compared with ==, which checks names and contents at once. Empty folders leave no
// trace in the result.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), folder).generic_string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

// SetUp packs a small project once, filling the cache, and keeps the output as `before`. A test
// then edits the project on disk, calls Again() to pack into the same folder with the same cache,
// and compares the summary and the bytes.
class IncrementalTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.Path() / "project";
        out = dir.Path() / "content";
        std::string list = R"({"bundles": [)";
        for (int b = 0; b < kBundles; ++b) {
            const std::string name = "b" + std::to_string(b);
            list += (b ? "," : "") + std::string(R"({"name": ")") + name + R"(", "assets": [")" + name + "/**\"]}";
            for (int s = 0; s < 3; ++s)
                PutText(project / "assets" / name / ("game" + std::to_string(s) + ".lua"),
                    "return { bundle = " + std::to_string(b) + ", script = " + std::to_string(s) + " }\n");
            test::WriteFile(project / "assets" / name / "image.png", test::MakePng(4 + b, 4));
        }
        // The list must end in exactly these two characters, because the test that adds a bundle
        // cuts them off to append an entry.
        list += "]}";
        PutText(project / "bundles.json", list);
        // Set before the first Build so that this build fills it. The cache lives in `options`,
        // which Again() reuses, while the comparison builds into "whole" pass no options and so do
        // not share it.
        options.cache = std::make_shared<PackCache>();
        Build(project, out, options);
        before = FolderBytes(out);
    }
    // The touched list is replaced on each call, so a path named in one call does not carry over
    // to the next.
    BuildSummary Again(std::vector<std::string> touched = {}) {
        options.touched = std::move(touched);
        return Build(project, out, options);
    }

    // Tests name b1 to b4 directly, so a value below 5 breaks them.
    static constexpr int kBundles = 5;
    test::TempDir dir;
    fs::path project, out;
    BuildOptions options;
    std::map<std::string, std::vector<uint8_t>> before;
};

TEST_F(IncrementalTest, OnlyTheChangedBundleIsWrittenAndTheOthersKeepTheirBytes) {
    PutText(project / "assets/b2/game1.lua", "return { edited = true }\n");
    const BuildSummary summary = Again();
    EXPECT_EQ(summary.written, (std::vector<std::string>{"b2"}));
    EXPECT_TRUE(summary.removed.empty());
    // Editing a script changes its content but not which assets exist or where they belong, so the
    // catalogue stays as it was.
    EXPECT_FALSE(summary.catalogueChanged);
    // An asset is reported by its packed name, the project path plus ".bytes", paired with its
    // bundle.
    EXPECT_EQ(summary.changedAssets,
              (std::vector<std::pair<std::string, std::string>>{{"assets/b2/game1.lua.bytes", "b2"}}));
    const auto after = FolderBytes(out);
    // Stops the test here if a file came or went, since after.at() below would throw on a missing
    // name.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [file, bytes] : before) {
        if (file == "b2")
            EXPECT_NE(after.at(file), bytes);
        else
            EXPECT_EQ(after.at(file), bytes) << file;
    }
    // The same bytes as a whole build of the edited project.
    Build(project, dir.Path() / "whole");
    EXPECT_EQ(FolderBytes(dir.Path() / "whole"), after);
}

TEST_F(IncrementalTest, NothingChangedWritesNothingAndATouchedFileIsReadAgain) {
    EXPECT_TRUE(Again().written.empty());
    // Saved with the same size and time stamp: only the watcher's word says so.
    const fs::path file = project / "assets/b4/game0.lua";
    // Taken before the write and put back after it. Together with the equal length (the digit 4
    // becomes 9), this leaves nothing for a size and time check to notice.
    const auto stamp = fs::last_write_time(file);
    PutText(file, "return { bundle = 9, script = 0 }\n");
    fs::last_write_time(file, stamp);
    EXPECT_TRUE(Again().written.empty());
    EXPECT_EQ(Again({"assets/b4/game0.lua"}).written, (std::vector<std::string>{"b4"}));
    // Rewritten with the same content: read again, found equal, not written.
    PutText(file, "return { bundle = 9, script = 0 }\n");
    // The time stamp is not restored this time, so the file is read again without being named as
    // touched.
    EXPECT_TRUE(Again().written.empty());
}

TEST_F(IncrementalTest, ToldOfEveryChangeOnlyTheTouchedFilesAreExamined) {
    // Stays set for each Again() in this test, so an edit has to be named to be picked up.
    options.onlyTouched = true;
    PutText(project / "assets/b1/game0.lua", "return 'unseen'\n");
    EXPECT_TRUE(Again().written.empty());  // not told: not examined
    EXPECT_EQ(Again({"assets/b1/game0.lua"}).written, (std::vector<std::string>{"b1"}));
    PutText(project / "assets/b2/new.lua", "return 'new'\n");
    BuildSummary summary = Again({"assets/b2/new.lua"});
    EXPECT_EQ(summary.written, (std::vector<std::string>{"b2"}));
    EXPECT_TRUE(summary.catalogueChanged);  // the relation data lists the new file
    // A deleted file is reported by its old path, and its bundle is written again without it.
    fs::remove(project / "assets/b3/game1.lua");
    EXPECT_EQ(Again({"assets/b3/game1.lua"}).written, (std::vector<std::string>{"b3"}));
    // A folder among the changes: the project is listed again.
    PutText(project / "assets/b4/sub/deep.lua", "return 'deep'\n");
    EXPECT_EQ(Again({"assets/b4/sub"}).written, (std::vector<std::string>{"b4"}));
    // Compares the result of all the partial builds above with one build from nothing, so a change
    // lost at any step shows up here.
    Build(project, dir.Path() / "whole");
    EXPECT_EQ(FolderBytes(dir.Path() / "whole"), FolderBytes(out));
}

struct BadSave {
    const char* name;
    const char* file;
    const char* content;
    const char* message;  // part of the error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadSave's namespace.
// Failures then show the case name instead of the struct's raw bytes.
void PrintTo(const BadSave& c, std::ostream* os) { *os << c.name; }

// WithParamInterface is used rather than TestWithParam because IncrementalTest already derives
// from ::testing::Test, and TestWithParam would bring in a second copy of that base.
class IncrementalFailureTest : public IncrementalTest, public ::testing::WithParamInterface<BadSave> {};

TEST_P(IncrementalFailureTest, AFailedPackLeavesTheOutputAndTheCacheAsTheyWere) {
    const fs::path file = project / GetParam().file;
    std::ifstream in(file, std::ios::binary);
    const std::string original{std::istreambuf_iterator<char>(in), {}};
    // Closed before the same file is rewritten, as an open handle can block that on some
    // platforms.
    in.close();
    PutText(file, GetParam().content);
    try {
        Again();
        FAIL() << "the build did not fail";
    } catch (const GamepackError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(FolderBytes(out), before);
    // Put back: nothing differs from what was packed.
    PutText(file, original);
    // The restored file has a new time stamp but its old content. An empty `written` therefore
    // shows that the failed build did not replace the cached state with that of the bad file.
    const BuildSummary summary = Again();
    EXPECT_TRUE(summary.written.empty());
    EXPECT_FALSE(summary.catalogueChanged);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, IncrementalFailureTest,
    ::testing::Values(BadSave{"LuaSyntaxError", "assets/b1/game2.lua", "local x = {\nreturn x\n", "game2.lua:2:"},
                      BadSave{"DamagedPng", "assets/b3/image.png", "\x89PNG\r\n\x1a\nbroken", "image.png"},
                      BadSave{"BadBundleList", "bundles.json", "{\"bundles\": [", "bundles.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IncrementalTest, ABundleAddedToTheListIsWrittenWithTheCatalogueAndOneTakenAwayIsRemoved) {
    PutText(project / "assets/extra/new.lua", "return 1\n");
    std::ifstream in(project / "bundles.json");
    std::string list{std::istreambuf_iterator<char>(in), {}};
    in.close();
    const std::string added = list.substr(0, list.size() - 2) + R"(, {"name": "extra", "assets": ["extra/*"]}]})";
    PutText(project / "bundles.json", added);
    BuildSummary summary = Again({"bundles.json"});
    EXPECT_EQ(summary.written, (std::vector<std::string>{"extra"}));
    EXPECT_TRUE(summary.catalogueChanged);
    auto after = FolderBytes(out);
    ASSERT_TRUE(after.count("extra"));
    const auto& relation = after.at("AssetRelateData.txt");
    // Each relation entry looked for here has the form asset|bundle, with the packed asset name.
    EXPECT_NE(std::string(relation.begin(), relation.end()).find("assets/extra/new.lua.bytes|extra"), std::string::npos);
    for (int b = 0; b < kBundles; ++b) EXPECT_EQ(after.at("b" + std::to_string(b)), before.at("b" + std::to_string(b)));

    // assets/extra/new.lua stays on disk; taking the bundle off the list is enough to remove its
    // output.
    PutText(project / "bundles.json", list);
    summary = Again({"bundles.json"});
    EXPECT_EQ(summary.removed, (std::vector<std::string>{"extra"}));
    // Covers the relation data too, which must have lost its line for the extra bundle.
    EXPECT_EQ(FolderBytes(out), before);
}

}  // namespace
}  // namespace gs::gamepack
