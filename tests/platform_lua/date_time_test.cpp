// System.DateTime, TimeSpan and TimeZoneInfo from Lua, in a fixed local
// zone (UTC+8, no daylight saving).
#include <cstdlib>
#include <ctime>

#include "lua_fixture.h"
#include "platform/lua/date_time_lua.h"

namespace gs::lua::test {
namespace {

// Each test runs with the process time zone pinned to a known offset, so expected local times
// don't depend on the machine. SetUp saves the TZ variable, replaces it and registers the date
// library; TearDown puts the old value back, or removes the variable if there was none. Lua chunks
// then build dates and spans, and their text, fields and errors are checked.
class DateTimeTest : public LuaTest {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        // Copied at once, because the pointer from getenv may stop being valid when setenv changes
        // the variable.
        if (tz) m_tz = tz;
        // POSIX counts the offset westwards, so CST-8 means eight hours ahead of UTC. CST is just
        // the abbreviation, which StandardName later returns.
        setenv("TZ", "CST-8", 1);
        // Makes the C library reread TZ; this comes before the state and the date library are set
        // up.
        tzset();
        LuaTest::SetUp();
        RegisterDateTimeLua(*lua);
    }
    void TearDown() override {
        LuaTest::TearDown();
        if (m_hadTz) setenv("TZ", m_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, which m_tz alone could not.
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(DateTimeTest, LocalAndUniversalTimesOfOneInstant) {
    Run("d = System.DateTime.New(2024, 2, 29, 13, 5, 9, 7)");
    EXPECT_EQ(Str("d:ToString()"), "2024-02-29 13:05:09");
    EXPECT_EQ(Str("d:ToString('yyyy/M/d H:m:s.fff')"), "2024/2/29 13:5:9.007");
    EXPECT_EQ(Str("d:ToString(\"dd 'of' MM, yy\")"), "29 of 02, 24");
    EXPECT_EQ(Str("d.Kind"), "Local");
    EXPECT_EQ(Num("d.DayOfWeek"), 4);  // a Thursday
    // A leap day: 31 days of January plus 29 of February make 60.
    EXPECT_EQ(Num("d.DayOfYear"), 60);
    EXPECT_EQ(Num("d:ToUnixTimeSeconds()"), 1709183109);
    Run("u = d:ToUniversalTime()");
    EXPECT_EQ(Str("u.Kind"), "Utc");
    EXPECT_EQ(Num("u.Hour"), 5);
    // Equality compares the instant, not the fields: 05:05:09 Utc and 13:05:09 Local are the same
    // moment.
    EXPECT_TRUE(Bool("u:Equals(d)"));
    EXPECT_TRUE(Bool("System.DateTime.NewUtc(2024, 2, 29, 5, 5, 9, 7):Equals(d)"));
    EXPECT_EQ(Str("System.DateTime.FromUnixTimeSeconds(0):ToString()"), "1970-01-01 00:00:00");
    EXPECT_EQ(Str("System.DateTime.FromUnixTimeSeconds(0):ToLocalTime():ToString()"), "1970-01-01 08:00:00");
    EXPECT_EQ(Num("System.TimeZoneInfo.GetUtcOffset(d).TotalHours"), 8);
    EXPECT_EQ(Str("System.TimeZoneInfo.StandardName"), "CST");
}

// 23:30 plus 45 minutes crosses into the new year at 00:15, and one hour back from there is 23:15
// on the old day.
TEST_F(DateTimeTest, ArithmeticWithSpans) {
    Run(R"(
        d = System.DateTime.New(2023, 12, 31, 23, 30)
        n = d:AddMinutes(45)
        span = n:Subtract(d)
        back = n:Add(System.TimeSpan.FromHours(-1))
    )");
    EXPECT_EQ(Str("n:ToString()"), "2024-01-01 00:15:00");
    EXPECT_EQ(Num("span.TotalMinutes"), 45);
    EXPECT_EQ(Num("span.Minutes"), 45);
    EXPECT_EQ(Str("back:ToString()"), "2023-12-31 23:15:00");
    EXPECT_EQ(Num("d:CompareTo(n)"), -1);
    EXPECT_EQ(Num("n:CompareTo(d)"), 1);
    // Hours is the part left after whole days, not the total: 1.5 days is 1 day and 12 hours.
    EXPECT_EQ(Num("System.TimeSpan.FromDays(1.5).Hours"), 12);
    EXPECT_EQ(Num("System.TimeSpan.FromDays(1.5).Days"), 1);
    // Now is near the system clock; Today is its midnight.
    EXPECT_LE(std::abs(Num("System.DateTime.Now:ToUnixTimeSeconds()") - static_cast<double>(std::time(nullptr))), 2);
    EXPECT_EQ(Str("System.DateTime.Today:ToString('HH:mm:ss')"), "00:00:00");
}

TEST_F(DateTimeTest, ImpossibleDatesAreErrorsNamingTheFunction) {
    // 2023 is no leap year, so the upper limit in the message is 28; the limit depends on the year
    // and month given.
    EXPECT_NE(ErrorOf("System.DateTime.New(2023, 2, 29)").find("DateTime.New: day must be 1 to 28"),
              std::string::npos);
    EXPECT_NE(ErrorOf("System.DateTime.New(2023, 13, 1)").find("month must be 1 to 12"), std::string::npos);
    EXPECT_NE(ErrorOf("System.DateTime.New(2023, 1, 1, 24)").find("hour must be 0 to 23"), std::string::npos);
    EXPECT_NE(ErrorOf("System.TimeSpan.FromSeconds(0/0)").find("TimeSpan.FromSeconds: a time span must be"),
              std::string::npos);
}

}  // namespace
}  // namespace gs::lua::test
