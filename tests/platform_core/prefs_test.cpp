/*
 * Drives the static Prefs store against a real file in a per-test temporary folder, which the
 * fixture opens before a test and closes after it. Round-trip tests set values, save, close and
 * open the same path again, so what they then read must have come from disk. Other tests write the
 * JSON by hand to see what a load does with damage, or fork a child that dies in the middle of a
 * save.
 */
#include <gtest/gtest.h>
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

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string, not an error, so a caller should know that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrefsTest : public ::testing::Test {
protected:
    // Nothing here creates the "prefs" folder inside the temporary one, so the first successful
    // save also shows that missing folders are made by the store.
    void SetUp() override { Prefs::Open(path()); }
    void TearDown() override {
        // The hook is set through a static call and would outlive the fixture, so it is cleared to
        // keep it out of the next test's saves.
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
    // Two three-byte UTF-8 characters, written as escapes so that the test does not depend on the
    // encoding of this source.
    Prefs::SetString("unicode", "\xe4\xbd\xa0\xe5\xa5\xbd");
    Prefs::SetInt("n", 42);
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    EXPECT_EQ(Prefs::GetString("Clear1"), "1");
    EXPECT_EQ(Prefs::GetString("unicode"), "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(Prefs::GetInt("n"), 42);
}

TEST_F(PrefsTest, EveryStorableValueReadsBack) {
    const float inf = std::numeric_limits<float>::infinity();
    // JSON has no number for NaN or the infinities. The others lose something in a careless text
    // form: the sign of -0, the extremes of the range, or the last bits of 1/3.
    const std::vector<std::pair<std::string, float>> floats = {
        {"nan", std::numeric_limits<float>::quiet_NaN()}, {"+inf", inf}, {"-inf", -inf},
        {"-0", -0.0f}, {"max", std::numeric_limits<float>::max()}, {"tiny", std::numeric_limits<float>::denorm_min()},
        {"third", 1.0f / 3.0f},
    };
    const std::vector<std::pair<std::string, int>> ints = {
        {"int min", std::numeric_limits<int>::min()}, {"int max", std::numeric_limits<int>::max()}, {"zero", 0}};
    // Covers strings that JSON text cannot carry directly, as values and as a key. The one with a
    // NUL inside needs the explicit length 3, since building it from the literal alone would stop
    // after "a".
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
    // The prefixes keep the float and int names apart from the string keys, which go in unprefixed
    // because the ill-formed key and the empty key are themselves under test.
    for (auto& [k, v] : floats) Prefs::SetFloat("f " + k, v);
    for (auto& [k, v] : ints) Prefs::SetInt("i " + k, v);
    for (auto& [k, v] : strings) Prefs::SetString(k, v);
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    Prefs::Open(path());
    for (auto& [k, v] : floats) {
        ASSERT_TRUE(Prefs::HasKey("f " + k)) << k;
        // The default 42 is not among the stored values, so a lost entry shows up as a mismatch.
        const float got = Prefs::GetFloat("f " + k, 42.0f);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(got)) << k;
        } else {
            EXPECT_EQ(got, v) << k;
            // -0 and 0 compare equal, so only the sign bit shows whether the minus survived.
            EXPECT_EQ(std::signbit(got), std::signbit(v)) << k;
        }
    }
    for (auto& [k, v] : ints) EXPECT_EQ(Prefs::GetInt("i " + k, 42), v) << k;
    for (auto& [k, v] : strings) EXPECT_EQ(Prefs::GetString(k, "<missing>"), v) << k;
    // The "NaN" key holds a string, not a float.
    EXPECT_EQ(Prefs::GetFloat("NaN", 7.0f), 7.0f);
}

// Each case loads three good entries and one damaged one. The damaged key must be absent, the good
// ones intact, and the single warning must name both the key and the file.
TEST_F(PrefsTest, ADamagedEntryIsDroppedAloneWithAWarning) {
    struct Case {
        const char* what;
        const char* entry;  // the damaged entry's JSON
    };
    // The numeric cases sit just outside what the type holds: 4294967297 is 2^32 + 1 and would
    // become 1 if cut to 32 bits, -2147483649 is one below the smallest int, and 1e300 is far
    // above the largest float.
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
    // An ofstream does not create folders, so the parent must exist before the file is written by
    // hand.
    std::filesystem::create_directories(dir.path() / "prefs");
    for (const Case& c : cases) {
        // Written as earlier versions wrote it, with one entry damaged.
        std::ofstream(path(), std::ios::trunc) << R"({"format": "gameshell-prefs", "version": 1, "entries": {
            "Clear1": {"type": "string", "value": "1"},
            "level": {"type": "int", "value": 12},
            "volume": {"type": "float", "value": 0.5},
            "bad": )" << c.entry << "}}";
        std::vector<std::string> warnings;
        // The subscription spans only the Open call, so the count covers the load alone. It must
        // end within this round, because the lambda refers to the local warnings vector.
        const uint64_t sub = Log::Subscribe([&](LogLevel level, const std::string& m) {
            if (level == LogLevel::Warning) warnings.push_back(m);
        });
        Prefs::Open(path());
        Log::Unsubscribe(sub);
        EXPECT_FALSE(Prefs::HasKey("bad")) << c.what;
        EXPECT_EQ(Prefs::GetString("Clear1"), "1") << c.what;
        EXPECT_EQ(Prefs::GetInt("level"), 12) << c.what;
        EXPECT_EQ(Prefs::GetFloat("volume"), 0.5f) << c.what;
        // An ASSERT, because the next lines index the first warning.
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_NE(warnings[0].find("\"bad\""), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(path()), std::string::npos) << warnings[0];
        Prefs::Close();
    }
}

// The JSON breaks off right after the key "a". Unlike a bad entry in a well-formed file, this
// leaves nothing to keep, and Open still has to return normally.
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

    // The child gets its own copy of the store in memory but shares the file on disk, so the
    // parent sees only what the child did to the file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Much longer than the old value, so a save that wrote over the file in place would leave
        // a visible change.
        Prefs::SetString("k", std::string(100000, 'n'));
        // _exit skips destructors, so the child does not delete the temporary folder the parent
        // still uses. Status 3 proves that the hook ran; a save that got past it would end in the
        // _exit(0) below.
        Prefs::SetMidSaveHookForTesting([] { _exit(3); });  // the process dies half way
        Prefs::Save();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadFile(path()), before);
    // The parent still holds "old" in memory, so only a reopen shows that the file itself loads.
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
