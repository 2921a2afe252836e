/*
 * Checks that the preference store keeps typed values through a save and a reopen, and what
 * survives a damaged file, a kill during a save and several processes saving at once. Each test
 * starts with the store open on a file in its own temporary folder. Prefs is reached through
 * static calls, so a process has one store and a second instance is made with fork. To see what is
 * really on disk a test saves, closes and opens again. Children leave by _exit or a signal, so
 * only the parent reports results and tears down the fixture.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>
#include <sstream>

#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "test_support.h"

namespace gs {
namespace {

// Returns the raw bytes, with no newline translation; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override { Prefs::Open(path()); }
    // The hook and the lock wait are set through static calls and would carry over into the next
    // test. The folder is a member, so it is removed only after this has closed the store.
    void TearDown() override {
        Prefs::SetSaveHookForTesting(nullptr);
        Prefs::SetLockWaitForTesting(2.0);
        Prefs::Close();
    }
    // TempDir does not create the "prefs" subfolder, so tests that write the file by hand must
    // create it first.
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
    // Without the reopen the getters could answer from memory and prove nothing about the file.
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("Clear1"), "1");
    EXPECT_EQ(Prefs::GetString("unicode"), "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(Prefs::GetInt("n"), 42);
}

TEST_F(PrefsTest, EveryStorableValueReadsBack) {
    const float inf = std::numeric_limits<float>::infinity();
    // JSON has no number for NaN or the infinities, and -0, the smallest denormal and 1/3 are
    // easily changed by a careless text conversion.
    const std::vector<std::pair<std::string, float>> floats = {
        {"nan", std::numeric_limits<float>::quiet_NaN()}, {"+inf", inf}, {"-inf", -inf},
        {"-0", -0.0f}, {"max", std::numeric_limits<float>::max()}, {"tiny", std::numeric_limits<float>::denorm_min()},
        {"third", 1.0f / 3.0f},
    };
    const std::vector<std::pair<std::string, int>> ints = {
        {"int min", std::numeric_limits<int>::min()}, {"int max", std::numeric_limits<int>::max()}, {"zero", 0}};
    // Byte strings that plain JSON text cannot carry, since it must be valid Unicode. The NUL case
    // gives its length of 3, because a bare literal would end at "a".
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"empty", ""},
        {"nul inside", std::string("a\0b", 3)},
        {"not utf-8", "\xff\xfe\x80 bytes"},
        {"cut sequence", "\xe4\xbd"},
        {"surrogate", "\xed\xa0\x80"},
        {"\xc0\xafkey not utf-8", "v"},
        {"", "empty key"},
        {"NaN", "a string that reads like a float word"},
    };
    // The "f " and "i " prefixes keep these keys apart from the string keys, which are used as
    // they stand.
    for (auto& [k, v] : floats) Prefs::SetFloat("f " + k, v);
    for (auto& [k, v] : ints) Prefs::SetInt("i " + k, v);
    for (auto& [k, v] : strings) Prefs::SetString(k, v);
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    for (auto& [k, v] : floats) {
        ASSERT_TRUE(Prefs::HasKey("f " + k)) << k;
        const float got = Prefs::GetFloat("f " + k, 42.0f);
        // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct value.
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(got)) << k;
        } else {
            EXPECT_EQ(got, v) << k;
            // -0.0f equals 0.0f, so only the sign bit shows that a negative zero came back.
            EXPECT_EQ(std::signbit(got), std::signbit(v)) << k;
        }
    }
    for (auto& [k, v] : ints) EXPECT_EQ(Prefs::GetInt("i " + k, 42), v) << k;
    // The default differs from the stored values, so a lost entry cannot pass for the stored empty
    // string.
    for (auto& [k, v] : strings) EXPECT_EQ(Prefs::GetString(k, "<missing>"), v) << k;
    // The "NaN" key holds a string, not a float.
    EXPECT_EQ(Prefs::GetFloat("NaN", 7.0f), 7.0f);
}

TEST_F(PrefsTest, ADamagedEntryIsDroppedAloneWithAWarning) {
    struct Case {
        const char* what;
        const char* entry;  // the damaged entry's JSON
    };
    // The numbers sit just where a careless cast would hide the damage: 4294967297 is 2^32 + 1 and
    // would be cut to 1 in 32 bits, and -2147483649 is one below the smallest int. 1e300 is far
    // above the largest float, about 3.4e38.
    const Case cases[] = {
        {"a float saved as null", R"({"type": "float", "value": null})"},
        {"a float out of range", R"({"type": "float", "value": 1e300})"},
        {"a float word that is not one", R"({"type": "float", "value": "nan"})"},
        {"an int beyond 32 bits", R"({"type": "int", "value": 4294967297})"},
        {"an int below the range", R"({"type": "int", "value": -2147483649})"},
        {"an int with a fraction", R"({"type": "int", "value": 3.5})"},
        {"a string that is a number", R"({"type": "string", "value": 12})"},
        {"bad hex", R"({"type": "string", "valueHex": "zz"})"},
        {"an unknown type", R"({"type": "vector", "value": [1, 2]})"},
        {"no type", R"({"value": 1})"},
        {"not an object", R"("just text")"},
    };
    Prefs::Close();
    std::filesystem::create_directories(dir.path() / "prefs");
    for (const Case& c : cases) {
        // Written as earlier versions wrote it, with one entry damaged.
        std::ofstream(path(), std::ios::trunc) << R"({"format": "gameshell-prefs", "version": 1, "entries": {
            "Clear1": {"type": "string", "value": "1"},
            "level": {"type": "int", "value": 12},
            "volume": {"type": "float", "value": 0.5},
            "bad": )" << c.entry << "}}";
        std::vector<std::string> warnings;
        // Subscribed only around Open, so the warnings counted below come from reading the file.
        const uint64_t sub = Log::Subscribe([&](LogLevel level, const std::string& m) {
            if (level == LogLevel::Warning) warnings.push_back(m);
        });
        Prefs::Open(path());
        Log::Unsubscribe(sub);
        EXPECT_FALSE(Prefs::HasKey("bad")) << c.what;
        EXPECT_EQ(Prefs::GetString("Clear1"), "1") << c.what;
        EXPECT_EQ(Prefs::GetInt("level"), 12) << c.what;
        EXPECT_EQ(Prefs::GetFloat("volume"), 0.5f) << c.what;
        // One warning for one bad entry; the sound entries cause none. The assert also guards the
        // warnings[0] reads that follow.
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_NE(warnings[0].find("\"bad\""), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(path()), std::string::npos) << warnings[0];
        Prefs::Close();
    }
}

TEST_F(PrefsTest, ADamagedFileIsAnEmptyStore) {
    Prefs::Close();
    std::filesystem::create_directories(dir.path() / "prefs");
    // The text breaks off inside the entry for "a", so it is not JSON at all and there are no
    // whole entries to keep.
    std::ofstream(path()) << "{\"entries\": {\"a\": ";
    Prefs::Open(path());
    EXPECT_FALSE(Prefs::HasKey("a"));
}

// Each round saves "old", then a forked child starts saving a long value and kills itself at a
// named point of the save. Only "renamed" expects the new value: until the rename the real path
// still leads to the old file.
TEST_F(PrefsTest, AKillAtAnyPointOfASaveLeavesTheOldOrTheNewContent) {
    struct Case {
        const char* point;
        const char* expected;
    };
    const Case cases[] = {{"locked", "old"}, {"half written", "old"}, {"written", "old"}, {"renamed", "new"}};
    for (const Case& c : cases) {
        // Needed in each round, as the parent's own save has to set the starting content again.
        Prefs::SetString("k", "old");
        ASSERT_TRUE(Prefs::Save());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Prefs::SetString("k", std::string(100000, 'n'));
            Prefs::SetSaveHookForTesting([&](std::string_view p) {
                // SIGKILL cannot be caught, so no destructor or buffer flush tidies up after the
                // child.
                if (p == c.point) kill(getpid(), SIGKILL);
            });
            Prefs::Save();
            // Reached only if the hook never saw this point; the child then exits normally and the
            // WIFSIGNALED check fails.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.point;
        // The parent's open store still has "old" from before the fork, so it must read the file
        // again.
        Prefs::Close();
        Prefs::Open(path());  // the next start
        EXPECT_EQ(Prefs::GetString("k"), std::string(c.expected) == "old" ? "old" : std::string(100000, 'n')) << c.point;
    }
    // The next save goes through and removes what the killed ones left.
    Prefs::SetString("k", "new");
    ASSERT_TRUE(Prefs::Save());
    size_t files = 0;
    // Adding the bool counts regular files; a temporary file left by a killed save would make it
    // more than two.
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "prefs")) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // the file and its lock file
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("k"), "new");
}

// Three children save 25 keys each to one file with no coordination of their own. A save that
// wrote only its own view would drop keys the others had just added.
TEST_F(PrefsTest, InstancesSavingTheSameFileAtOnceKeepEachOthersKeys) {
    Prefs::SetString("Clear1", "1");
    ASSERT_TRUE(Prefs::Save());
    constexpr int kSaves = 25;
    std::vector<pid_t> children;
    for (const char* who : {"a", "b", "c"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child inherits the parent's open store through fork; reopening gives it one of
            // its own.
            Prefs::Close();
            Prefs::Open(path());
            for (int i = 0; i < kSaves; ++i) {
                // Lengths run from 2000 to 2024, so a value can be checked by its size, and the
                // file ends up with about 150,000 bytes of values.
                Prefs::SetString(std::string(who) + std::to_string(i), std::string(2000 + i, who[0]));
                if (!Prefs::Save()) _exit(1);
            }
            // Returning from the test body instead would run the fixture's teardown in the child
            // and remove the folder the others still use.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> logged;
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) { logged.push_back(m); });
    Prefs::Close();
    Prefs::Open(path());
    Log::Unsubscribe(sub);
    // Silence on opening means that no entry was found damaged. The front() call is evaluated only
    // when the check fails, so it is not made on an empty list.
    EXPECT_TRUE(logged.empty()) << logged.front();
    EXPECT_EQ(Prefs::GetString("Clear1"), "1");
    for (const char* who : {"a", "b", "c"})
        for (int i = 0; i < kSaves; ++i)
            EXPECT_EQ(Prefs::GetString(std::string(who) + std::to_string(i)).size(), size_t(2000 + i)) << who << i;
}

TEST_F(PrefsTest, AChangeOfThisInstanceWinsOnlyForTheKeysItChanged) {
    Prefs::SetString("mine", "1");
    Prefs::SetString("theirs", "1");
    ASSERT_TRUE(Prefs::Save());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {  // another instance changes one key and deletes another
        Prefs::Close();
        Prefs::Open(path());
        Prefs::SetString("theirs", "2");
        Prefs::DeleteKey("mine");
        Prefs::SetInt("new", 3);
        _exit(Prefs::Save() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent still remembers theirs = "1" but has not changed it since its last save, so the
    // child's "2" must win. "mine" was set here after the child deleted it, so it comes back.
    Prefs::SetString("mine", "again");
    ASSERT_TRUE(Prefs::Save());
    // Read without reopening: Save also brings the other instance's changes into the open store.
    EXPECT_EQ(Prefs::GetString("mine"), "again");
    EXPECT_EQ(Prefs::GetString("theirs"), "2");
    EXPECT_EQ(Prefs::GetInt("new"), 3);
    // DeleteAll replaces the whole store, whatever the file holds.
    Prefs::DeleteAll();
    Prefs::SetString("only", "1");
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_FALSE(Prefs::HasKey("theirs"));
    EXPECT_TRUE(Prefs::HasKey("only"));
}

TEST_F(PrefsTest, ASaveThatCannotTakeTheLockSaysSoAndKeepsTheChanges) {
    Prefs::SetString("k", "1");
    ASSERT_TRUE(Prefs::Save());
    // Another instance holds the lock (a lock of another open file counts
    // as another owner, even in this process).
    int other = ::open((path() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    // The open has no O_CREAT, so it succeeds only because the save above left the lock file in
    // place.
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::vector<std::string> logged;
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) { logged.push_back(m); });
    // A short wait makes the save give up quickly; TearDown puts 2.0 back.
    Prefs::SetLockWaitForTesting(0.02);
    Prefs::SetString("k", "2");
    EXPECT_FALSE(Prefs::Save());
    Log::Unsubscribe(sub);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("another instance holds " + path() + ".lock"), std::string::npos) << logged.back();
    // The file still has the first value. The quotes are part of the search, so a bare number 1
    // elsewhere in the JSON does not match.
    EXPECT_NE(ReadFile(path()).find("\"1\""), std::string::npos);
    ::close(other);
    // Closing the descriptor released the lock. No key is set again, so this save can write "2"
    // only if the failed one kept the change pending.
    EXPECT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("k"), "2");
}

}  // namespace
}  // namespace gs
