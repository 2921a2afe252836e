/*
 * Checks the MiscUtils helpers against tables of inputs and expected results. Where a fixed result
 * would not do, something outside judges: the openssl command encrypts or decrypts the same data,
 * and real files in temporary folders show what copying and creating left behind. Tests that need
 * the log or delayed calls run on an engine fixture, and the device tests put a desktop bridge
 * into Sdk. Time zone, random seed, log and bridge belong to the whole process, so the tests that
 * depend on them set them first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/core/random.h"
#include "platform/sdk/sdk.h"
#include "test_support.h"
#include "util/log_utils.h"
#include "util/misc_utils.h"

namespace gs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Gives the exact bytes, so a byte-order mark or a stray newline would show. A missing file reads
// as empty.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& cmd) {
    // The exit status is not looked at: a command that fails gives empty or wrong text, which the
    // caller's comparison catches. Line ends at the end of the output are dropped, so compared
    // texts must not end in one.
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The shell returns 0 only if the command was found and ran, and the tests that need it skip
// themselves otherwise.
bool HaveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

// Sets TZ for the scope of a test.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // The old value is copied at once, because setenv may change or free the storage that
        // getenv points to.
        const char* old = std::getenv("TZ");
        if (old) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the earlier state, including TZ not being set at all. tzset makes the C library
    // read the variable again. The zone applies to the whole process, so scopes have to nest.
    ~ZoneScope() {
        if (m_old) ::setenv("TZ", m_old->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

// Adds plain durations to midnight of the given day, so neither the zone nor daylight saving
// enters into an expected value.
LocalDateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return LocalDateTime{local_days{year{y} / month{mo} / day{d}}} + hours(h) + minutes(mi) + seconds(s) +
           milliseconds(ms);
}

// Each case goes both ways, in seconds and in milliseconds. The extra 250 ms show that the
// fraction survives, also before 1970, where -86400 s becomes -86399750 ms.
TEST(MiscUtils, TimeStampsUseTheZonesOffsetAtTheEpoch) {
    struct Case {
        const char* zone;
        int64_t seconds;
        LocalDateTime local;
    };
    // POSIX zone strings count hours west of UTC, so CST-8 is UTC+8 and EST5 is UTC-5. The stamp
    // -86400 is midnight UTC on 31 December 1969, which is 19:00 on the 30th in EST5.
    const Case cases[] = {
        {"UTC0", 0, At(1970, 1, 1, 0, 0, 0)},
        {"CST-8", 0, At(1970, 1, 1, 8, 0, 0)},  // UTC+8, no daylight saving
        {"CST-8", 1700000000, At(2023, 11, 15, 6, 13, 20)},
        {"EST5", -86400, At(1969, 12, 30, 19, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope zone(c.zone);
        EXPECT_EQ(MiscUtils::TimestampInSecondsToDateTime(c.seconds), c.local);
        EXPECT_EQ(MiscUtils::TimestampInMillisecondsToDateTime(c.seconds * 1000 + 250), c.local + milliseconds(250));
        EXPECT_EQ(MiscUtils::DateTimeToTimestampInSeconds(c.local), c.seconds);
        EXPECT_EQ(MiscUtils::DateTimeToTimestampInMilliseconds(c.local + milliseconds(250)), c.seconds * 1000 + 250);
    }
    ZoneScope utc("UTC0");
    // Seconds are rounded to the nearest, halves to even.
    EXPECT_EQ(MiscUtils::DateTimeToTimestampInSeconds(At(1970, 1, 1, 0, 0, 1, 500)), 2);
    EXPECT_EQ(MiscUtils::DateTimeToTimestampInSeconds(At(1970, 1, 1, 0, 0, 2, 500)), 2);
    EXPECT_EQ(MiscUtils::DateTimeToTimestampInSeconds(At(1970, 1, 1, 0, 0, 2, 501)), 3);
    // Formatting drops the milliseconds: 999 of them do not round the second up.
    EXPECT_EQ(MiscUtils::FormatDateTime(At(2024, 2, 9, 7, 5, 3, 999)), "2024-02-09 07:05:03");
}

// The offset at stamp 0 serves for all times. 1704067200 is midnight UTC on 1 January 2024, when
// London is on UTC+0, yet the result is 01:00. The test needs the system's zone data, since an
// unknown zone name would count as UTC.
TEST(MiscUtils, DaylightSavingIsNotTakenIntoAccount) {
    // London was on UTC+1 all year in 1970 (British Standard Time).
    ZoneScope zone("Europe/London");
    EXPECT_EQ(MiscUtils::TimestampInSecondsToDateTime(0), At(1970, 1, 1, 1, 0, 0));
    EXPECT_EQ(MiscUtils::TimestampInSecondsToDateTime(1704067200), At(2024, 1, 1, 1, 0, 0));  // offset at the epoch
}

// The table fixes the irregular forms: zero is empty text, 10 to 19 drop the leading 一 but 110 and
// 1010 keep it, and a run of zeros between digits is read as one 零, as in 10010.
TEST(MiscUtils, ChineseNumerals) {
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {5, "五"},
        {10, "十"},
        {15, "十五"},
        {19, "十九"},
        {20, "二十"},
        {99, "九十九"},
        {100, "一百"},
        {101, "一百零一"},
        {110, "一百一十"},
        {1001, "一千零一"},
        {1010, "一千零一十"},
        {1011, "一千零一十一"},
        {10000, "一万"},
        {10010, "一万零一十"},
        {10230, "一万零二百三十"},
        {12345, "一万二千三百四十五"},
        {20304, "二万零三百零四"},
        {99999, "九万九千九百九十九"},
    };
    for (auto& [n, text] : cases) EXPECT_EQ(MiscUtils::NumToString(n), text) << n;
    // Just below the range, just above it, and the largest int. The message has to begin with the
    // function's name.
    for (int bad : {-1, 100000, 2147483647}) {
        try {
            MiscUtils::NumToString(bad);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()).rfind("NumToString:", 0), 0u);
        }
    }
}

// 62 is 26 small letters, 26 capitals and 10 digits. With that many different characters, all of
// them alphanumeric, the whole alphabet has been drawn. The fixed seed makes the outcome the same
// on each run.
TEST(MiscUtils, RandomStringsDrawFromTheAlphabet) {
    Random::InitState(1);
    EXPECT_EQ(MiscUtils::GetRandomString(0), "");
    EXPECT_EQ(MiscUtils::GetRandomString(-3), "");
    std::string s = MiscUtils::GetRandomString(5000);
    ASSERT_EQ(s.size(), 5000u);
    std::set<char> seen(s.begin(), s.end());
    EXPECT_EQ(seen.size(), 62u);
    for (char c : seen) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    // The first string was drawn after the two empty requests, so equality also shows that those
    // took nothing from the sequence.
    Random::InitState(1);
    EXPECT_EQ(MiscUtils::GetRandomString(5000), s);  // the engine's seeded sequence
}

// The widths equal the number of UTF-16 units plus half the surplus of UTF-8 bytes over units,
// rounded down. For 中文 that is 2 + (6 - 2) / 2 = 4. Absent text counts as 0.
TEST(MiscUtils, DisplayWidths) {
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"abc", 3},
        {"中文", 4},
        {"a中b", 4},
        {"\xF0\x9F\x98\x80", 3},      // outside the basic plane: 2 units, 4 bytes
        {"\xC3\xA9", 1},              // é: 1 + 1 / 2
        {"\xC3\xA9\xC3\xA9", 3},      // 2 + 2 / 2
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 4},
    };
    for (auto& [s, w] : cases) EXPECT_EQ(MiscUtils::GetStringLengthByGBK(s), w) << s.value_or("(absent)");
}

// Adds a running engine, a temporary folder and an empty log to the tests that need them.
class LogFixture : public ::testing::Test, public test::EngineFixture {
protected:
    void SetUp() override { LogUtils::Reset(); }
    void TearDown() override { LogUtils::Reset(); }
};

// The ellipsis counts towards the length: 10 less 2 leaves 8, room for four Chinese characters.
// Text that already fits comes back whole. For the emoji, length 6 leaves 4: ab with the whole
// pair is 5 wide, ab with one half is 4. Length 5 leaves 3, so the half goes too.
TEST_F(LogFixture, ShortensToADisplayWidth) {
    struct Case {
        std::string text;
        int length;
        std::string result;
    };
    const Case cases[] = {
        {"一二三四五六", 10, "一二三四.."},
        {"一二三四五六", 12, "一二三四五六"},
        {"abcdefgh", 6, "abcd.."},
        {"ab\xF0\x9F\x98\x80" "cd", 6, "ab\xEF\xBF\xBD.."},  // half a pair left: one unit, shown as U+FFFD
        {"ab\xF0\x9F\x98\x80" "cd", 5, "ab.."},
        {"abc", 3, "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(MiscUtils::ReduceStringToLength(c.text, c.length, ".."), c.result) << c.text;
    // Too narrow even for the ellipsis: the empty text, and a note in the buffer.
    EXPECT_EQ(MiscUtils::ReduceStringToLength("abc", 1, ".."), "");
    EXPECT_NE(LogUtils::AllLogStr().find("ReduceStringToLength"), std::string::npos);
}

// Digests are lower-case hexadecimal over the UTF-8 bytes. Empty or absent text gives no value
// instead of the digest of nothing, and a missing file or an empty path does the same.
TEST_F(LogFixture, DigestsOfKnownVectors) {
    EXPECT_EQ(MiscUtils::GetMd5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MiscUtils::GetSha1Hash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(MiscUtils::GetMd5Hash("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
    EXPECT_EQ(MiscUtils::GetMd5Hash(""), std::nullopt);
    EXPECT_EQ(MiscUtils::GetSha1Hash(std::nullopt), std::nullopt);
    fs::path f = dir.path() / "f.bin";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is hashed.
    std::ofstream(f, std::ios::binary) << "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(MiscUtils::GetMD5HashFromFile(f.string()), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(MiscUtils::GetMD5HashFromFile((dir.path() / "missing").string()), std::nullopt);
    EXPECT_EQ(MiscUtils::GetMD5HashFromFile(std::string()), std::nullopt);
    if (::geteuid() != 0) {  // root reads anything
        // A file without read permission has no digest either, and by then the error log must have
        // a file. The folder can still be cleared afterwards, as deleting needs rights on the
        // folder, not on the file.
        fs::permissions(f, fs::perms::none);
        EXPECT_EQ(MiscUtils::GetMD5HashFromFile(f.string()), std::nullopt);
        EXPECT_FALSE(LogUtils::LogErrorPath().empty());
    }
}

TEST(MiscUtils, Base64) {
    EXPECT_EQ(MiscUtils::EncodeBase64("utf-8", std::string("foobar")), "Zm9vYmFy");
    EXPECT_EQ(MiscUtils::EncodeBase64("utf-8", std::string("fo")), "Zm8=");
    EXPECT_EQ(MiscUtils::EncodeBase64("utf-8", std::string("中")), "5Lit");
    // 中 is U+4E2D and gives the bytes 2D 4E, and a gives 61 00. These four bytes encode to
    // LU5hAA==, so no byte-order mark is put in front.
    EXPECT_EQ(MiscUtils::EncodeBase64("unicode", std::string("中a")), "LU5hAA==");  // UTF-16LE
    EXPECT_EQ(MiscUtils::EncodeBase64("gbk", std::string("中")), "1tA=");
    // Encoding nothing gives no value, both for text and for bytes, while decoding the empty text
    // gives the empty text back.
    EXPECT_EQ(MiscUtils::EncodeBase64("utf-8", std::string()), std::nullopt);
    EXPECT_EQ(MiscUtils::EncodeBase64(std::vector<uint8_t>{0, 0xff, 0x10}), "AP8Q");
    EXPECT_EQ(MiscUtils::EncodeBase64(std::vector<uint8_t>{}), std::nullopt);

    EXPECT_EQ(MiscUtils::DecodeBase64("utf-8", "Zm9vYmFy"), "foobar");
    EXPECT_EQ(MiscUtils::DecodeBase64("utf-8", ""), "");  // nothing decoded: the text itself
    EXPECT_EQ(MiscUtils::DecodeBase64("unicode", "LU5hAA=="), "中a");
    EXPECT_EQ(MiscUtils::DecodeBase64("gbk", "1tA="), "中");
    EXPECT_EQ(MiscUtils::DecodeBase64ToBytes("AP8Q"), (std::vector<uint8_t>{0, 0xff, 0x10}));
    // A line break after the padding is skipped, not rejected.
    EXPECT_EQ(MiscUtils::DecodeBase64ToBytes("Zm8=\n"), (std::vector<uint8_t>{'f', 'o'}));
    // In turn: a length that is not a multiple of four, padding inside the group, too much
    // padding, a character outside the alphabet, and padding alone.
    for (const char* bad : {"Zm8", "Zm=8", "Z===", "Zm9v!mFy", "===="}) {
        EXPECT_THROW(MiscUtils::DecodeBase64ToBytes(bad), std::invalid_argument) << bad;
        EXPECT_THROW(MiscUtils::DecodeBase64("utf-8", bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(MiscUtils::EncodeBase64("no-such-encoding", std::string("x")), std::invalid_argument);
}

// The bytes are taken as unsigned: a byte above 127 held in a signed char would give a negative
// index. The letter a, 0x61, becomes "61", the form openssl expects for its key.
std::string Hex(const std::string& s) {
    static const char* h = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += h[c >> 4];
        out += h[c & 15];
    }
    return out;
}

// The key's length picks the cipher: 16, 24 or 32 bytes for AES-128, 192 or 256. ECB uses no
// initialization vector, so equal input gives equal output and the two results can be compared
// directly.
TEST(MiscUtils, AesMatchesTheOpensslCommand) {
    if (!HaveOpenssl()) GTEST_SKIP() << "the openssl command is not installed (scripts/install-deps installs it)";
    test::TempDir dir;
    struct Case {
        std::string text, key;
        const char* cipher;
    };
    const Case cases[] = {
        {"hello", "0123456789abcdef", "aes-128-ecb"},
        {"exactly sixteen!", "0123456789abcdef", "aes-128-ecb"},  // a whole padding block
        {"登录 token=42", "0123456789abcdef01234567", "aes-192-ecb"},
        {std::string(100, 'x'), "0123456789abcdef0123456789abcdef", "aes-256-ecb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        // The text goes through a file, so spaces and Chinese characters never meet the shell's
        // quoting rules.
        fs::path in = dir.path() / "in";
        std::ofstream(in, std::ios::binary) << c.text;
        std::string expected =
            Shell(std::string("openssl enc -") + c.cipher + " -K " + Hex(c.key) + " -base64 -A -in " + in.string());
        EXPECT_EQ(MiscUtils::AesEncrypt(c.text, c.key), expected);
    }
    // Empty text or an absent key gives no value, but a key of the wrong length, here nine bytes,
    // is an error.
    EXPECT_EQ(MiscUtils::AesEncrypt(std::string(), "0123456789abcdef"), std::nullopt);
    EXPECT_EQ(MiscUtils::AesEncrypt("x", std::nullopt), std::nullopt);
    EXPECT_THROW(MiscUtils::AesEncrypt("x", "short key"), std::invalid_argument);
}

// Random padding rules out a fixed expected result, so each cipher text is decrypted with the
// private key and compared with the plain text.
TEST(MiscUtils, RsaIsDecryptedByTheOpensslCommand) {
    if (!HaveOpenssl()) GTEST_SKIP() << "the openssl command is not installed (scripts/install-deps installs it)";
    test::TempDir dir;
    const std::string key = (dir.path() / "key.pem").string();
    // 1024 bits make a modulus of 128 bytes. RSAEncrypt is given the modulus alone, so its public
    // exponent has to agree with the one genrsa uses by default, 65537.
    ASSERT_TRUE(std::system(("openssl genrsa -out " + key + " 1024 >/dev/null 2>&1").c_str()) == 0);
    // The modulus as Base64 of its big-endian bytes.
    std::string modulusHex = Shell("openssl rsa -in " + key + " -noout -modulus");
    // The command prints the name Modulus, an equals sign and the digits; what follows the sign is
    // kept.
    modulusHex = modulusHex.substr(modulusHex.find('=') + 1);
    std::string modulus;
    // Two digits make one byte, so "C3" becomes 0xC3. The bound leaves out a single digit at the
    // end.
    for (size_t i = 0; i + 1 < modulusHex.size(); i += 2) modulus += static_cast<char>(std::stoi(modulusHex.substr(i, 2), nullptr, 16));
    std::string rsaKey = *MiscUtils::EncodeBase64(std::vector<uint8_t>(modulus.begin(), modulus.end()));
    // 117 bytes is the longest text that fits, as the padding takes at least 11 of the 128.
    for (const std::string& text : {std::string("secret"), std::string("密码 123"), std::string(117, 'm')}) {
        auto cipher = MiscUtils::RSAEncrypt(text, rsaKey);
        ASSERT_TRUE(cipher);
        std::ofstream(dir.path() / "c.b64") << *cipher;
        std::string plain = Shell("openssl base64 -d -A -in " + (dir.path() / "c.b64").string() +
                                  " | openssl pkeyutl -decrypt -inkey " + key + " -pkeyopt rsa_padding_mode:pkcs1");
        EXPECT_EQ(plain, text);
        EXPECT_NE(MiscUtils::RSAEncrypt(text, rsaKey), cipher);  // PKCS#1 v1.5 padding is random
    }
    EXPECT_EQ(MiscUtils::RSAEncrypt(std::string(), rsaKey), std::nullopt);
    EXPECT_THROW(MiscUtils::RSAEncrypt(std::string(118, 'm'), rsaKey), std::invalid_argument);  // over 128 - 11
    // This is valid Base64 but only three bytes long, far too short a modulus to hold the padding.
    // The next key fails earlier, in decoding.
    EXPECT_THROW(MiscUtils::RSAEncrypt("x", "AQAB"), std::invalid_argument);
    EXPECT_THROW(MiscUtils::RSAEncrypt("x", "not base64!"), std::invalid_argument);
}

// isDeleteExist overwrites files of the same name and leaves the others, while isReplace empties
// the target first, so old.txt disappears. The pattern applies in subfolders as well, which is why
// sub/c.txt is copied under *.txt. The .meta and .DS_Store files are left out even under *.
TEST(MiscUtils, CopyDirectoryFlags) {
    struct Case {
        const char* name;
        bool isDeleteExist, isReplace;
        const char* pattern;
        std::set<std::string> files;  // in the target afterwards
        const char* keptA;            // content of a.txt afterwards
    };
    const Case cases[] = {
        {"keep existing", false, false, "*", {"a.txt", "b.png", "sub/c.txt", "old.txt"}, "old"},
        {"overwrite existing", true, false, "*", {"a.txt", "b.png", "sub/c.txt", "old.txt"}, "new"},
        {"replace the target", false, true, "*", {"a.txt", "b.png", "sub/c.txt"}, "new"},
        {"pattern", true, false, "*.txt", {"a.txt", "sub/c.txt", "old.txt"}, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own trees, because the copy changes the target.
        test::TempDir dir;
        const std::string src = (dir.path() / "src").string(), dst = (dir.path() / "dst").string();
        fs::create_directories(dir.path() / "src/sub");
        fs::create_directories(dir.path() / "dst");
        std::ofstream(dir.path() / "src/a.txt") << "new";
        std::ofstream(dir.path() / "src/b.png") << "png";
        std::ofstream(dir.path() / "src/sub/c.txt") << "c";
        std::ofstream(dir.path() / "src/a.txt.meta") << "meta";
        std::ofstream(dir.path() / "src/sub/.DS_Store") << "ds";
        std::ofstream(dir.path() / "dst/a.txt") << "old";
        std::ofstream(dir.path() / "dst/old.txt") << "o";
        MiscUtils::CopyDirectory(src, dst, c.isDeleteExist, c.isReplace, c.pattern);
        // The complete set of relative paths is compared, so a file too many fails as surely as
        // one missing.
        std::set<std::string> files;
        for (auto& e : fs::recursive_directory_iterator(dst))
            if (e.is_regular_file()) files.insert(fs::relative(e.path(), dst).generic_string());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(ReadFile(dir.path() / "dst/a.txt"), c.keptA);
    }
    EXPECT_THROW(MiscUtils::CopyDirectory("/no/such/folder", "/tmp/x", true, false, "*"), std::invalid_argument);
}

TEST_F(LogFixture, CreatesFilesAndReportsFailures) {
    fs::path f = dir.path() / "new/folder/t.txt";
    EXPECT_TRUE(MiscUtils::CreateTextFile(f.string(), "文本"));
    EXPECT_EQ(ReadFile(f), "文本");  // no byte-order mark
    EXPECT_TRUE(MiscUtils::CreateTextFile(f.string(), "x"));
    EXPECT_EQ(ReadFile(f), "x");
    EXPECT_TRUE(MiscUtils::CreateBytesFile((dir.path() / "b.bin").string(), {0, 1, 2}));
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(ReadFile(dir.path() / "b.bin"), std::string("\0\1\2", 3));
    // A plain file stands where a folder is needed, so creation fails. The failure is returned as
    // false and has to appear both in the buffer and in the error file.
    std::ofstream(dir.path() / "blocker") << "x";
    EXPECT_FALSE(MiscUtils::CreateTextFile((dir.path() / "blocker/t.txt").string(), "x"));
    EXPECT_NE(LogUtils::AllLogStr().find("创建文件失败："), std::string::npos);
    EXPECT_NE(ReadFile(LogUtils::LogErrorPath()).find("创建文件失败："), std::string::npos);
}

// InvokeForRealTime ignores the time scale and InvokeForUnrealTime follows it, so at half speed
// the second takes twice as many ticks. A delay of zero or less runs the call at once, without
// waiting for a tick.
TEST_F(LogFixture, DelayedCallsOnRealAndGameTime) {
    SceneNode* node = SceneNode::Create("host");
    // The delayed calls need a component to run on; this one has no behaviour of its own.
    struct HostC : Component {
        const char* TypeName() const override { return "HostC"; }
    };
    auto* host = node->AddComponent<HostC>();
    engine->SetTimeScale(0.5);
    int real = 0, game = 0, now = 0;
    MiscUtils::InvokeForRealTime(host, [&] { ++now; }, 0);
    EXPECT_EQ(now, 1);  // before the call returns
    MiscUtils::InvokeForUnrealTime(host, [&] { ++now; }, -1);
    EXPECT_EQ(now, 2);
    MiscUtils::InvokeForRealTime(host, [&] { ++real; }, 1.0f);
    MiscUtils::InvokeForUnrealTime(host, [&] { ++game; }, 1.0f);
    RoutineHandle stopped = MiscUtils::InvokeForRealTime(host, [&] { ++now; }, 0.5f);
    // Stopped before its half second is over, so now still has to be 2 after all the ticks.
    stopped.Stop();
    // Eleven ticks rather than ten, since ten additions of 0.1 in floating point come out just
    // under 1.
    for (int i = 0; i < 11; ++i) Tick(0.1);  // 1.1 s real, 0.55 s game
    EXPECT_EQ(real, 1);
    EXPECT_EQ(game, 0);
    for (int i = 0; i < 10; ++i) Tick(0.1);  // 1.05 s game
    EXPECT_EQ(game, 1);
    EXPECT_EQ(now, 2);
    MiscUtils::InvokeForUnrealTime(host, [&] { ++game; }, 0.2f);
    // Destroyed with a call still pending. The ten ticks that follow give 0.5 s of game time, well
    // past the 0.2 s delay, so the call would have run if it were still alive.
    Object::Destroy(node);
    for (int i = 0; i < 10; ++i) Tick(0.1);
    EXPECT_EQ(game, 1);  // the host went away: cancelled
    // A missing host is an error even with a delay of zero, where the call would not have to wait
    // for anything.
    EXPECT_THROW(MiscUtils::InvokeForRealTime(nullptr, [] {}, 0), std::invalid_argument);
}

enum class Three { A, B, C };
GS_ENUM_MEMBERS(Three, A, B, C)
enum class Sparse : int { Low = -5, Mid = 7, High = 300 };
// Negative values and gaps: the count must not be worked out from the smallest and largest value.
GS_ENUM_MEMBERS(Sparse, Low, Mid, High)
enum Plain : unsigned char { P0, P1 };
GS_ENUM_MEMBERS(Plain, P0, P1)
// Values far from zero, and names that share a value.
enum class Quality { Low = 1000, High = 2000, Best = 3000 };
GS_ENUM_MEMBERS(Quality, Low, High, Best)
enum class Aliased { First = 1, Second = 2, Default = 1 };
// Default has the value of First, so three names share two values. The expected count is 3: names
// are counted, not different values.
GS_ENUM_MEMBERS(Aliased, First, Second, Default)
enum class Wide : int64_t { Min = INT64_MIN, Max = INT64_MAX };
// The ends of the 64-bit range, where a difference between the values would overflow.
GS_ENUM_MEMBERS(Wide, Min, Max)
struct Holder {
    enum class Inner { X, Y, Z, W };
    // An enum inside a class is listed with a macro of its own, used within that class.
    GS_NESTED_ENUM_MEMBERS(Inner, X, Y, Z, W)
};

// The divisor is 1048576, so 3 * 524288 = 1572864 bytes give 1.5, which a float holds exactly. A
// type that is not an enum counts 0 members.
TEST(MiscUtils, SmallConversions) {
    EXPECT_EQ(MiscUtils::GetCurrentPlatform(), "Android");
    EXPECT_EQ(MiscUtils::GetMillionFromByte(1048576), 1.0f);
    EXPECT_EQ(MiscUtils::GetMillionFromByte(3 * 524288), 1.5f);
    EXPECT_EQ(MiscUtils::GetMillionFromByte(0), 0.0f);
    EXPECT_EQ(MiscUtils::GetEnumCount<Three>(), 3);
    EXPECT_EQ(MiscUtils::GetEnumCount<Sparse>(), 3);
    EXPECT_EQ(MiscUtils::GetEnumCount<Plain>(), 2);
    EXPECT_EQ(MiscUtils::GetEnumCount<Quality>(), 3);
    EXPECT_EQ(MiscUtils::GetEnumCount<Aliased>(), 3);
    EXPECT_EQ(MiscUtils::GetEnumCount<Wide>(), 2);
    EXPECT_EQ(MiscUtils::GetEnumCount<Holder::Inner>(), 4);
    EXPECT_EQ(MiscUtils::GetEnumCount<int>(), 0);
}

TEST(MiscUtils, DeviceAddresses) {
    std::string mac = MiscUtils::GetDeviceMacAddress();
    // Capital hexadecimal digits without separators. An empty address passes, for machines that
    // have no hardware address to report.
    for (char c : mac) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c)));
    EXPECT_NE(mac, "000000000000");  // loopback has no hardware address
    // 1 asks for IPv4 and 2 for IPv6. Other numbers give empty text, not an absent value.
    std::optional<std::string> v4 = MiscUtils::GetIP(1);
    ASSERT_TRUE(v4);
    EXPECT_FALSE(v4->empty());  // at least loopback
    EXPECT_EQ(v4->find(':'), std::string::npos);
    EXPECT_EQ(MiscUtils::GetIP(0), std::string());
    EXPECT_EQ(MiscUtils::GetIP(3), std::string());
    // A machine may have no IPv6 address, so the form is checked only when one is returned.
    if (auto v6 = MiscUtils::GetIP(2); v6 && !v6->empty()) {
        EXPECT_NE(v6->find(':'), std::string::npos);
    }
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// Puts a desktop bridge into Sdk for each test, so a test can choose what the device reports.
class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bridge = std::make_unique<DesktopDeviceBridge>();
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        m_bridge = bridge.get();
        Sdk::SetDeviceBridge(std::move(bridge));
    }
    void TearDown() override { Sdk::Reset(); }
    // Does not own the bridge: Sdk received it, and the pointer may be used only as long as Sdk
    // keeps it.
    DesktopDeviceBridge* m_bridge = nullptr;
};

// The two slots are joined with a comma. A number in the second slot alone keeps the comma in
// front, so the position still tells the slots apart; with neither there is no comma.
TEST_F(DeviceIdTest, ImeiOfBothSlotsAndTheAndroidId) {
    struct Case {
        std::optional<std::string> slot0, slot1;
        std::string result;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, ""},
        {"861234567890123", std::nullopt, "861234567890123"},
        {"861234567890123", "861234567890124", "861234567890123,861234567890124"},
        {std::nullopt, "861234567890124", ",861234567890124"},
    };
    for (const Case& c : cases) {
        // Both slots are set in each pass, so nothing of the case before remains.
        m_bridge->SetImei(0, c.slot0);
        m_bridge->SetImei(1, c.slot1);
        EXPECT_EQ(MiscUtils::GetDeviceIMEI_IDFA(), c.result);
    }
    m_bridge->SetAndroidId("a1b2c3d4e5f60718");
    EXPECT_EQ(MiscUtils::GetAndroidId(), "a1b2c3d4e5f60718");

    // The same failure ends in two ways: the IMEI call turns it into empty text, although slot 1
    // still holds a number from the last case, while GetAndroidId throws with its own name in
    // front of the message.
    m_bridge->SetFailure("java.lang.SecurityException: READ_PHONE_STATE");
    EXPECT_EQ(MiscUtils::GetDeviceIMEI_IDFA(), "");
    try {
        MiscUtils::GetAndroidId();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "GetAndroidId: java.lang.SecurityException: READ_PHONE_STATE");
    }
}

}  // namespace
}  // namespace gs
