#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/core/prefs.h"
#include "test_support.h"

namespace gs {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override { Prefs::Open(path()); }
    void TearDown() override {
        Prefs::SetMidSaveHookForTesting(nullptr);
        Prefs::Close();
    }
    std::string path() const { return (dir.path() / "prefs" / "prefs.json").string(); }
    test::TempDir dir;
};

TEST_F(PrefsTest, TypedValuesDefaultsAndDeletion) {
    EXPECT_EQ(Prefs::GetString("missing"), "");
    EXPECT_EQ(Prefs::GetInt("missing", 7), 7);
    Prefs::SetString("s", "v");
    Prefs::SetInt("i", -3);
    Prefs::SetFloat("f", 1.5f);
    EXPECT_EQ(Prefs::GetString("s"), "v");
    EXPECT_EQ(Prefs::GetInt("i"), -3);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("f"), 1.5f);
    // A key read as another type gives the default, as the engine's store does.
    EXPECT_EQ(Prefs::GetInt("s", 9), 9);
    EXPECT_TRUE(Prefs::HasKey("i"));
    Prefs::DeleteKey("i");
    EXPECT_FALSE(Prefs::HasKey("i"));
    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("s"));
}

TEST_F(PrefsTest, SaveAndReload) {
    Prefs::SetString("Clear1", "1");
    Prefs::SetString("unicode", "\xe4\xbd\xa0\xe5\xa5\xbd");
    Prefs::SetInt("n", 42);
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("Clear1"), "1");
    EXPECT_EQ(Prefs::GetString("unicode"), "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(Prefs::GetInt("n"), 42);
}

TEST_F(PrefsTest, ADamagedFileIsAnEmptyStore) {
    Prefs::Close();
    std::filesystem::create_directories(dir.path() / "prefs");
    std::ofstream(path()) << "{\"entries\": {\"a\": ";
    Prefs::Open(path());
    EXPECT_FALSE(Prefs::HasKey("a"));
}

TEST_F(PrefsTest, ACrashMidSaveLeavesTheOldContent) {
    Prefs::SetString("k", "old");
    ASSERT_TRUE(Prefs::Save());
    const std::string before = ReadFile(path());

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Prefs::SetString("k", std::string(100000, 'n'));
        Prefs::SetMidSaveHookForTesting([] { _exit(3); });  // the process dies half way
        Prefs::Save();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadFile(path()), before);
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("k"), "old");

    // The next save goes through and replaces the leftover temporary file.
    Prefs::SetString("k", "new");
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("k"), "new");
}

}  // namespace
}  // namespace gs
