// Update packages under faults: a process killed at every step of an
// unpack, a full disk, links already present in the target folder. After
// any of them, settling the folder (what every start does first) leaves the
// complete old or the complete new version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "luahost/lua_function.h"
#include "luahost/update_package.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, so Version() reports it as
// torn with 0 bytes instead of failing here.
std::string UpdSlurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// The stream is a temporary, so the file is flushed and closed when the statement ends and a child
// forked afterwards sees the full content. An existing file is truncated first.
void UpdSpit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Content of one file of a version: long enough that a torn write shows,
// and different in length between versions.
std::string VersionContent(const std::string& version, const std::string& name, size_t size) {
    // The prefix is never cut: with size 10, "v2:cfg/new.txt:" stays at its 15 characters. Each
    // padding letter depends on the position, so "v1:lua/base:" (12 characters) goes on with 'm'.
    std::string s = version + ":" + name + ":";
    while (s.size() < size) s += static_cast<char>('a' + s.size() % 26);
    return s;
}

// Version() has the length of this list built in: 5 old files, and 6 new ones counting
// cfg/new.txt. Change those numbers together with the list.
const char* const kFiles[] = {"AssetRelateData.txt", "StreamingAssets", "lua/base", "lua/game", "ui/common"};

class UpdateFaults : public ::testing::Test {
protected:
    fs::path Target() const { return dir.path() / "data"; }
    fs::path Outside() const { return dir.path() / "outside"; }
    fs::path Package() const { return dir.path() / "update.pkg"; }
    // Lays out version 1 and a package of version 2 that replaces the five files and adds
    // cfg/new.txt. Tests also call it to start over, but it only overwrites: cfg/new.txt and
    // staging folders from an earlier round stay until the caller removes them.
    void SetUp() override {
        for (const char* f : kFiles) UpdSpit(Target() / f, VersionContent("v1", f, 3000));
        std::string pkg;
        for (const char* f : kFiles) pkg += EncodeUpdateEntry(f, VersionContent("v2", f, 70000));
        pkg += EncodeUpdateEntry("cfg/new.txt", VersionContent("v2", "cfg/new.txt", 10));
        UpdSpit(Package(), pkg);
    }
    // The tests here set their hooks in forked children only, so this matters for a hook set in
    // the test process itself, which would outlive the locals it captured.
    void TearDown() override { SetUnpackHookForTesting(nullptr); }

    // "v1", "v2", or what is mixed.
    std::string Version() const {
        // A file counts only when its whole content matches, so a cut or half-written one goes to
        // `odd` together with its size.
        int v1 = 0, v2 = 0;
        std::string odd;
        for (const char* f : kFiles) {
            const std::string text = UpdSlurp(Target() / f);
            if (text == VersionContent("v1", f, 3000))
                ++v1;
            else if (text == VersionContent("v2", f, 70000))
                ++v2;
            else
                odd += std::string(" torn ") + f + " (" + std::to_string(text.size()) + " bytes)";
        }
        // The sixth file exists only in the new version. Present with wrong content it raises
        // neither count but still rules out "v1", so the result is "mixed".
        const bool extra = fs::exists(Target() / "cfg/new.txt");
        if (extra && UpdSlurp(Target() / "cfg/new.txt") == VersionContent("v2", "cfg/new.txt", 10)) ++v2;
        if (v1 == 5 && !extra && odd.empty()) return "v1";
        if (v2 == 6 && odd.empty()) return "v2";
        return "mixed: " + std::to_string(v1) + " old, " + std::to_string(v2) + " new" + odd;
    }
    std::vector<std::string> Staging() const {
        std::vector<std::string> out;
        // Looks at direct children of the target only; rfind with position 0 is a starts-with
        // test.
        for (auto& e : fs::directory_iterator(Target()))
            if (e.path().filename().string().rfind(".gs-update-", 0) == 0) out.push_back(e.path().filename());
        return out;
    }

    // Runs `body` in a child process; returns its wait status.
    template <class Body>
    int InChild(Body body) {
        // The child works on a copy of the memory but on the same files, so hooks and limits set
        // in `body` never reach the parent while its changes to the folder do. _exit skips
        // destructors and exit handlers, which leaves the fixture's teardown to the parent.
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    // Unpacks in a child that is killed (SIGKILL) the `nth` time it reaches `point`.
    int UnpackKilledAt(const std::string& point, int nth) {
        // SIGKILL cannot be caught, so nothing is unwound or cleaned up, as in a real kill. If the
        // point is reached fewer than `nth` times the child exits normally, which callers detect
        // with WIFSIGNALED.
        return InChild([&] {
            int seen = 0;
            SetUnpackHookForTesting([&](std::string_view p) {
                if (p == point && ++seen == nth) raise(SIGKILL);
            });
            try {
                UnpackUpdatePackage(Package().string(), Target().string());
            } catch (...) {
                // An exception must not leave the body, or the child would go on running the test
                // framework; code 4 tells it apart from a kill.
                _exit(4);
            }
        });
    }

    test::TempDir dir;
};

TEST_F(UpdateFaults, AKillAtAnyStepLeavesTheOldOrTheNewVersionAfterTheNextStart) {
    struct Case {
        const char* point;
        int nth;
        const char* expected;
    };
    // "committed" is the dividing line: a kill before it must lead back to v1, a kill at it or
    // later must end in v2. The package has six entries, so "entry switched" 6 is the last one.
    const Case cases[] = {
        {"entry staged", 1, "v1"},   {"entry staged", 4, "v1"},   {"staged", 1, "v1"},
        {"committed", 1, "v2"},      {"entry switched", 1, "v2"}, {"entry switched", 3, "v2"},
        {"entry switched", 6, "v2"}, {"switched", 1, "v2"},
    };
    for (const Case& c : cases) {
        SetUp();  // the old version again
        for (const std::string& s : Staging()) fs::remove_all(Target() / s);
        // SetUp does not touch cfg/new.txt. Left over from a case that ended in v2, it would make
        // a correct old folder read as mixed.
        fs::remove_all(Target() / "cfg");
        const int status = UnpackKilledAt(c.point, c.nth);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.point << " " << c.nth;
        // With three of six entries switched the folder has to be a mix. This proves that the v2
        // seen below is the work of RecoverUpdates and not of the killed unpack.
        if (std::string(c.point) == "entry switched" && c.nth == 3) {
            EXPECT_EQ(Version().rfind("mixed", 0), 0u) << "the kill lands half way through the switch";
        }
        RecoverUpdates(Target().string());  // the next start
        EXPECT_EQ(Version(), c.expected) << c.point << " " << c.nth;
        EXPECT_TRUE(Staging().empty()) << c.point << " " << c.nth;
    }
}

TEST_F(UpdateFaults, AKillWhileTheStartFinishesTheSwitchIsFinishedByTheStartAfter) {
    ASSERT_TRUE(WIFSIGNALED(UnpackKilledAt("entry switched", 2)));
    // The recovery itself is killed at its second switched entry, so it has to cope with work that
    // an earlier recovery already did.
    const int status = InChild([&] {
        int seen = 0;
        SetUnpackHookForTesting([&](std::string_view p) {
            if (p == "entry switched" && ++seen == 2) raise(SIGKILL);
        });
        RecoverUpdates(Target().string());
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    // The hooks existed only in the children, so this recovery runs to its end.
    EXPECT_EQ(RecoverUpdates(Target().string()), 1u);
    EXPECT_EQ(Version(), "v2");
    EXPECT_TRUE(Staging().empty());
}

TEST_F(UpdateFaults, KillsAtRandomMomentsNeverLeaveAMix) {
    // The fixed seed repeats the delays of 0 to 3999 microseconds, but where a kill lands still
    // depends on scheduling. That is why either version is accepted below.
    std::mt19937 rng(20270103);
    for (int round = 0; round < 16; ++round) {
        SetUp();
        for (const std::string& s : Staging()) fs::remove_all(Target() / s);
        fs::remove_all(Target() / "cfg");
        pid_t pid = fork();
        if (pid == 0) {
            try {
                UnpackUpdatePackage(Package().string(), Target().string());
            } catch (...) {
                _exit(4);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child first makes sure that nothing writes to the folder while it is
        // recovered and read.
        waitpid(pid, &status, 0);
        // An unpack that finished before the signal exits with 0, which is fine; only code 4, an
        // exception, fails the round.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
        RecoverUpdates(Target().string());
        const std::string v = Version();
        EXPECT_TRUE(v == "v1" || v == "v2") << "round " << round << ": " << v;
        EXPECT_TRUE(Staging().empty());
    }
}

TEST_F(UpdateFaults, AFullDiskLeavesTheOldVersionAndIsAnError) {
    // The file size limit stands for a full disk: writes past it fail.
    const int status = InChild([&] {
        // By default SIGXFSZ would end the process at the limit. Ignored, it lets the write fail
        // with an error the unpack can report.
        signal(SIGXFSZ, SIG_IGN);
        // Each of the five large entries holds 70000 bytes, so the first one already crosses
        // 20000. The package was written by the parent before the limit applied.
        rlimit lim{20000, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(5);
        try {
            CLuaFunction::UnpackUpdateFile(Package().string(), Target().string());
        } catch (const UpdatePackageError& e) {
            const std::string what = e.what();
            // Exit codes carry the outcome to the parent: 3 is the expected message, 6 another
            // message, 5 a limit that could not be set and 7 an unpack without an error.
            _exit(what.find("cannot write entry 1 'AssetRelateData.txt'") != std::string::npos ? 3 : 6);
        }
        _exit(7);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(Version(), "v1");
    // No recovery is called in this test, so the failed unpack has to remove its own staging
    // folder.
    EXPECT_TRUE(Staging().empty());
}

TEST_F(UpdateFaults, LinksInTheTargetAreReplacedNeverWrittenThrough) {
    fs::create_directories(Outside());
    UpdSpit(Outside() / "kept.txt", "outside");
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    // Writing through a link would show outside: the dangling one would create created.txt, and
    // the other two would change kept.txt.
    const Case cases[] = {
        {"a dangling link", "dangling", [&](const fs::path& p) { fs::create_symlink(Outside() / "created.txt", p); }},
        {"a link to a file outside", "linked", [&](const fs::path& p) { fs::create_symlink(Outside() / "kept.txt", p); }},
        {"a hard link to a file outside", "hard", [&](const fs::path& p) { fs::create_hard_link(Outside() / "kept.txt", p); }},
    };
    std::string pkg;
    for (const Case& c : cases) {
        c.make(Target() / c.name);
        pkg += EncodeUpdateEntry(c.name, std::string("new ") + c.name);
    }
    UpdSpit(Package(), pkg);
    CLuaFunction::UnpackUpdateFile(Package().string(), Target().string());
    for (const Case& c : cases) {
        // symlink_status looks at the entry itself; plain status would follow a link and accept
        // one that points to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target() / c.name))) << c.what;
        EXPECT_EQ(UpdSlurp(Target() / c.name), std::string("new ") + c.name) << c.what;
        EXPECT_EQ(fs::hard_link_count(Target() / c.name), 1u) << c.what;
    }
    EXPECT_FALSE(fs::exists(Outside() / "created.txt"));
    EXPECT_EQ(UpdSlurp(Outside() / "kept.txt"), "outside");
    // The count was 2 while the target held the hard link; 1 shows that the name was detached and
    // the outside file left alone.
    EXPECT_EQ(fs::hard_link_count(Outside() / "kept.txt"), 1u);
}

TEST_F(UpdateFaults, ALeftoverStagingFolderIsRemovedAtTheNextUnpack) {
    fs::create_directories(Target() / ".gs-update-99-dead/");
    UpdSpit(Target() / ".gs-update-99-dead/f1", "half");
    UpdSpit(Package(), EncodeUpdateEntry("a.txt", "a"));
    // The test calls no recovery before this, so the unpack itself has to clear the leftover
    // folder.
    CLuaFunction::UnpackUpdateFile(Package().string(), Target().string());
    EXPECT_TRUE(Staging().empty());
    EXPECT_EQ(UpdSlurp(Target() / "a.txt"), "a");
}

}  // namespace
}  // namespace gs
