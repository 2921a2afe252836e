// The watcher of a source project: saves as editors make them, bursts.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "devtools/hotreload/file_watcher.h"
#include "test_support.h"

namespace gs::devtools {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// An output stream does not create folders, so the parents are made first. The stream is a
// temporary: the file is closed when the statement ends, before the next rename or poll.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Runs the watcher on real files in a temporary folder but hands it the time: Poll takes the
// moment as an argument, so a test steps over the quiet period without sleeping.
class FileWatcherTest : public ::testing::Test {
protected:
    // The project as it is before the watcher starts.
    static fs::path MakeProject(const fs::path& project) {
        WriteText(project / "bundles.json", "{}");
        WriteText(project / "assets/ui/panel.lua", "return 1");
        WriteText(project / "assets/ui/deep/icon.png", "png");
        return project;
    }
    // What a burst ending now reports once it has been quiet.
    std::vector<std::string> Settle() {
        // The time is read after the saves. The poll at that moment must hold the burst back, and
        // the one 40 ms later must give it whole.
        const auto now = FileWatcher::Clock::now();
        EXPECT_TRUE(watcher.Poll(now).empty()) << "reported before the quiet period";
        return watcher.Poll(now + kQuiet);
    }

    static constexpr milliseconds kQuiet{40};
    test::TempDir dir;
    // Members are built in order of declaration: the folder, the project in it, then the watcher,
    // which so starts on a finished tree. They go in reverse order, the watcher before the folder
    // it watches.
    fs::path project = MakeProject(dir.path() / "project");
    FileWatcher watcher{project, kQuiet};
};

struct Save {
    const char* name;
    std::function<void(const fs::path& file)> save;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Save& c, std::ostream* os) { *os << c.name; }

class FileWatcherSaveTest : public FileWatcherTest, public ::testing::WithParamInterface<Save> {};

TEST_P(FileWatcherSaveTest, EditorSavesAreSeenAsAChangeOfTheFile) {
    GetParam().save(project / "assets/ui/deep/icon.png");
    const auto changed = Settle();
    // Only the presence of the file is required, since a way of saving may touch more than one
    // name in the folder.
    EXPECT_NE(std::find(changed.begin(), changed.end(), "assets/ui/deep/icon.png"), changed.end())
        << ::testing::PrintToString(changed);
    // A path such as assets/ui/deep/.icon.png.tmp contains "/.", so the editors' temporary and
    // backup names must be missing from the report.
    for (const std::string& c : changed) EXPECT_EQ(c.find("/."), std::string::npos) << "hidden file reported: " << c;
    EXPECT_TRUE(watcher.Poll(FileWatcher::Clock::now() + kQuiet * 4).empty());  // reported once
}

INSTANTIATE_TEST_SUITE_P(
    Editors, FileWatcherSaveTest,
    ::testing::Values(
        Save{"Rewrite", [](const fs::path& f) { WriteText(f, "new"); }},
        Save{"RenameOver",
             [](const fs::path& f) {
                 // The new text never goes to the watched name itself: that name only receives the
                 // rename, which replaces the old file in one step.
                 WriteText(f.parent_path() / ".icon.png.tmp", "new");
                 fs::rename(f.parent_path() / ".icon.png.tmp", f);
             }},
        Save{"BackupThenWrite",
             [](const fs::path& f) {
                 // Between this rename and the write the file does not exist under its own name,
                 // yet the save must still come out as a change of it.
                 fs::rename(f, f.parent_path() / ".icon.png.bak");
                 WriteText(f, "new");
                 fs::remove(f.parent_path() / ".icon.png.bak");
             }},
        Save{"Touch", [](const fs::path& f) { fs::last_write_time(f, fs::file_time_type::clock::now()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileWatcherTest, ABurstIsOneChangeOnceItHasBeenQuiet) {
    const auto start = FileWatcher::Clock::now();
    WriteText(project / "assets/ui/panel.lua", "return 2");
    EXPECT_TRUE(watcher.Poll(start).empty());
    WriteText(project / "assets/ui/deep/icon.png", "png2");
    // With kQuiet at 40 ms the polls stand at 0, 20, 30 and 80 ms after start. The second save
    // comes just before the one at 20, so the quiet ends at about 60 and only the last poll may
    // report.
    EXPECT_TRUE(watcher.Poll(start + kQuiet / 2).empty());
    // The second event came later: the quiet period counts from it.
    EXPECT_TRUE(watcher.Poll(start + kQuiet / 2 + kQuiet / 4).empty());
    const auto changed = watcher.Poll(start + kQuiet * 2);
    // The list is sorted by path, not by time of saving: icon.png was saved last and comes first.
    EXPECT_EQ(changed, (std::vector<std::string>{"assets/ui/deep/icon.png", "assets/ui/panel.lua"}));
    EXPECT_LE(watcher.BurstStart(), start + kQuiet / 2);
}

TEST_F(FileWatcherTest, TheBundleListIsWatchedAndOtherProjectFilesAreNot) {
    WriteText(project / "notes.txt", "not content");
    EXPECT_TRUE(watcher.Poll(FileWatcher::Clock::now() + kQuiet * 2).empty());
    WriteText(project / "bundles.json.tmp", "{\"bundles\": []}");
    fs::rename(project / "bundles.json.tmp", project / "bundles.json");
    // The comparison is exact, so bundles.json.tmp, written beside the list before the rename,
    // must not be reported.
    EXPECT_EQ(Settle(), (std::vector<std::string>{"bundles.json"}));
}

TEST_F(FileWatcherTest, FoldersMadeOrMovedInAreWatchedWithTheirFiles) {
    WriteText(dir.path() / "outside/sub/a.txt", "a");
    // The folder arrives whole with one rename, and nothing is written to a.txt inside the
    // project. Its path can be reported only if the watcher looks through what was moved in.
    fs::rename(dir.path() / "outside", project / "assets/moved");
    fs::create_directories(project / "assets/made");
    // No poll lies between making the folder and filling it, so the file can be there before the
    // watcher has learned of its folder.
    WriteText(project / "assets/made/b.txt", "b");
    const auto changed = Settle();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "assets/moved/sub/a.txt"), changed.end())
        << ::testing::PrintToString(changed);
    EXPECT_NE(std::find(changed.begin(), changed.end(), "assets/made/b.txt"), changed.end());
    // Later saves inside them are seen too.
    WriteText(project / "assets/moved/sub/a.txt", "a2");
    EXPECT_EQ(Settle(), (std::vector<std::string>{"assets/moved/sub/a.txt"}));
}

}  // namespace
}  // namespace gs::devtools
