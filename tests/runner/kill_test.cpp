// The runner started again after a process was killed (SIGKILL) in the
// middle of writing what the next start reads: an update being unpacked
// into the data folder, the Prefs being saved. The start sees the complete
// old or the complete new state, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gamepack/gamepack.h"
#include "gameshell/runner.h"
#include "luahost/update_package.h"
#include "platform/core/prefs.h"
#include "runner_files.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

using test::ReadSourceFile;
using test::WriteProjectFile;

// Runs `body` in a child process that is killed the `nth` time the hook
// installed by `arm` reports `point`; returns the wait status.
template <class Arm, class Body>
int KilledAt(const std::string& point, int nth, Arm arm, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        int seen = 0;
        arm([point, nth, seen](std::string_view p) mutable {
            if (p == point && ++seen == nth) raise(SIGKILL);
        });
        try {
            body();
        } catch (...) {
            _exit(4);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class RunnerKillTest : public ::testing::Test {
protected:
    // A game of two script bundles; the start prints the version of each.
    fs::path Build(const std::string& version) {
        const fs::path project = dir.path() / ("project-" + version);
        WriteProjectFile(project / "assets/encodelua/luabase/luabase.lua", ReadSourceFile("demo/assets/encodelua/luabase/luabase.lua"));
        WriteProjectFile(project / "assets/encodelua/lua/update/luagame.lua",
                "LuaGame = {}\nfunction LuaGame.Start()\n"
                "    print('versions ' .. '" + version + "' .. ' ' .. require('Update/Part'))\n"
                "    Engine.Prefs.SetString('seen', '" + version + "')\n"
                "    Engine.Application.Quit()\nend\n-- " + std::string(version == "v1" ? 100 : 30000, 'x') + "\n");
        WriteProjectFile(project / "assets/encodelua/lua/update/part.lua", "return '" + version + "'\n");
        WriteProjectFile(project / "bundles.json", R"({"bundles": [
            {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
            {"name": "lua/game", "assets": ["encodelua/lua/update/luagame.lua"]},
            {"name": "lua/part", "assets": ["encodelua/lua/update/part.lua"]}]})");
        const fs::path out = dir.path() / ("content-" + version);
        gamepack::Build(project, out);
        return out;
    }
    runner::Options Options(const fs::path& content) {
        runner::Options o;
        o.content = content.string();
        o.dataDir = (dir.path() / "data").string();
        o.prefsFile = (dir.path() / "config" / "prefs.json").string();
        o.step = 0.02;
        o.frames = 200;
        return o;
    }
    // The versions the started game reports, or the failure.
    std::string Start(const runner::Options& o) {
        std::stringstream out, err;
        const int status = runner::Run(o, out, err);
        if (status != 0) return "exit " + std::to_string(status) + ": " + err.str();
        const std::string log = out.str();
        const size_t at = log.find("[Log] versions ");
        if (at == std::string::npos) return "no versions line: " + log;
        return log.substr(at + 15, log.find('\n', at) - at - 15);
    }
    test::TempDir dir;
};

TEST_F(RunnerKillTest, AnUpdateKilledAtAnyStepStartsAsTheOldOrTheNewVersion) {
    const fs::path v1 = Build("v1"), v2 = Build("v2");
    const fs::path pkg = dir.path() / "update.pkg";
    const int files = static_cast<int>(gamepack::Update(v1, v2, pkg).files.size());
    ASSERT_GE(files, 2);  // two script bundles at least: a kill between them would mix
    const runner::Options o = Options(v1);
    ASSERT_EQ(Start(o), "v1 v1");  // the first start of this package version

    struct Case {
        const char* point;
        int nth;
        const char* expected;
    };
    const Case cases[] = {
        {"entry staged", 1, "v1 v1"},   {"entry staged", files, "v1 v1"},       {"staged", 1, "v1 v1"},
        {"committed", 1, "v2 v2"},      {"entry switched", 1, "v2 v2"}, {"entry switched", files - 1, "v2 v2"},
        {"switched", 1, "v2 v2"},
    };
    for (const Case& c : cases) {
        for (auto& e : fs::directory_iterator(o.dataDir)) fs::remove_all(e.path());
        const int status = KilledAt(c.point, c.nth, SetUnpackHookForTesting,
                                    [&] { UnpackUpdatePackage(pkg.string(), o.dataDir); });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.point;
        EXPECT_EQ(Start(o), c.expected) << c.point << " " << c.nth;
        EXPECT_EQ(Start(o), c.expected) << "started twice, " << c.point << " " << c.nth;
    }
}


TEST_F(RunnerKillTest, APrefsSaveKilledAtAnyPointStartsWithTheOldOrTheNewPrefs) {
    const fs::path v1 = Build("v1");
    const runner::Options o = Options(v1);
    ASSERT_EQ(Start(o), "v1 v1");  // Prefs now hold "Clear1" and "seen"
    WriteProjectFile(fs::path(o.dataDir) / "downloaded.txt", "kept");

    for (const char* point : {"locked", "half written", "written", "renamed"}) {
        const int status = KilledAt(point, 1, Prefs::SetSaveHookForTesting, [&] {
            Prefs::Open(o.prefsFile);
            Prefs::SetString("seen", std::string(50000, 'z'));
            Prefs::SetString("other", point);
            Prefs::Save();
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point;
        Prefs::Close();
        Prefs::Open(o.prefsFile);
        const bool renamed = std::string(point) == "renamed";
        EXPECT_EQ(Prefs::GetString("other"), renamed ? point : "") << point;
        EXPECT_EQ(Prefs::GetString("seen").size(), renamed ? 50000u : 2u) << point;
        Prefs::Close();
        // The start finds its reset key: the data folder is not wiped.
        EXPECT_EQ(Start(o), "v1 v1") << point;
        EXPECT_TRUE(fs::exists(fs::path(o.dataDir) / "downloaded.txt")) << point;
    }
}

}  // namespace
}  // namespace gs
