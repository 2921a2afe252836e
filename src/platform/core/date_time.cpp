/*
 * Converts between a signed count of milliseconds since the Unix epoch and calendar fields, using
 * the C library's time functions. That count is the instant; the Local or Utc kind only picks
 * which breakdown Fields() asks for, and formatting works from those fields. Calendar input passes
 * Check before it reaches mktime or timegm, which would otherwise quietly normalise a date such as
 * 31 April.
 */
#include "platform/core/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace gs {

namespace {

// Rounds toward negative infinity, where plain division truncates toward zero; instants before
// 1970 need this. FloorDiv(-1, 1000) is 0 - 1 = -1, so -1 ms belongs to second -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && Leap(y) ? 29 : days[m - 1];
}

void Check(int year, int month, int day, int hour, int minute, int second, int ms) {
    if (year < 1 || year > 9999) throw std::invalid_argument("year must be 1 to 9999");
    if (month < 1 || month > 12) throw std::invalid_argument("month must be 1 to 12");
    // The month has to be checked before this, because DaysIn indexes its table with month - 1.
    if (day < 1 || day > DaysIn(year, month))
        throw std::invalid_argument("day must be 1 to " + std::to_string(DaysIn(year, month)));
    if (hour < 0 || hour > 23) throw std::invalid_argument("hour must be 0 to 23");
    if (minute < 0 || minute > 59) throw std::invalid_argument("minute must be 0 to 59");
    if (second < 0 || second > 59) throw std::invalid_argument("second must be 0 to 59");
    if (ms < 0 || ms > 999) throw std::invalid_argument("millisecond must be 0 to 999");
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::tm Broken(int64_t ms, bool local) {
    std::time_t t = static_cast<std::time_t>(FloorDiv(ms, 1000));
    std::tm tm{};
    if (local) localtime_r(&t, &tm);
    else gmtime_r(&t, &tm);
    return tm;
}

std::string Pad(int v, int width) {
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

}  // namespace

TimeSpan TimeSpan::FromMilliseconds(double ms) {
    // llround has no defined result for values it can't represent, so NaN, infinities and huge
    // magnitudes are refused. The bound lies below 2^53, where a double still holds every whole
    // millisecond exactly.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15) throw std::invalid_argument("a time span must be a finite number");
    return TimeSpan(static_cast<int64_t>(std::llround(ms)));
}

DateTime DateTime::Now() { return DateTime(NowMs(), Kind::Local); }
DateTime DateTime::UtcNow() { return DateTime(NowMs(), Kind::Utc); }

DateTime DateTime::Today() {
    // Midnight is a calendar notion, so this goes to local fields and back; FromLocal then uses
    // the offset in force at midnight, which may differ from the present one.
    Parts p = Now().Fields();
    return FromLocal(p.year, p.month, p.day);
}

// The broken-down time of a checked date and time of day.
static std::tm CalendarTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

DateTime DateTime::FromLocal(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    Check(year, month, day, hour, minute, second, millisecond);
    std::tm tm = CalendarTime(year, month, day, hour, minute, second);
    tm.tm_isdst = -1;  // the zone's rule decides
    std::time_t t = std::mktime(&tm);
    return DateTime(static_cast<int64_t>(t) * 1000 + millisecond, Kind::Local);
}

DateTime DateTime::FromUtc(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    Check(year, month, day, hour, minute, second, millisecond);
    std::tm tm = CalendarTime(year, month, day, hour, minute, second);
    // timegm reads the fields as UTC, so the process's zone plays no part, unlike mktime in
    // FromLocal.
    std::time_t t = timegm(&tm);
    return DateTime(static_cast<int64_t>(t) * 1000 + millisecond, Kind::Utc);
}

DateTime DateTime::FromUnixTimeMilliseconds(int64_t ms) { return DateTime(ms, Kind::Utc); }

DateTime::Parts DateTime::Fields() const {
    std::tm tm = Broken(m_ms, m_kind == Kind::Local);
    // The floor keeps this in 0 to 999 before the epoch too: -1 ms gives -1 + 1000 = 999, matching
    // the second chosen in Broken.
    int ms = static_cast<int>(m_ms - FloorDiv(m_ms, 1000) * 1000);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, tm.tm_wday,
            tm.tm_yday + 1};
}

// Consumes the format one run of equal characters at a time; the run's length picks the padding,
// so in March "MM" gives 03 and "M" gives 3.
std::string DateTime::ToString(const std::string& format) const {
    const Parts p = Fields();
    std::string out;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < format.size() && format[i + n] == c) ++n;
        return n;
    };
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\'') {
            size_t end = format.find('\'', i + 1);
            // An unclosed quote takes the rest of the format; i then becomes size() + 1, which
            // still ends the loop.
            if (end == std::string::npos) end = format.size();
            out.append(format, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        size_t n = run(c);
        switch (c) {
            case 'y': out += n >= 4 ? Pad(p.year, 4) : Pad(p.year % 100, 2); break;
            case 'M': out += n >= 2 ? Pad(p.month, 2) : std::to_string(p.month); break;
            case 'd': out += n >= 2 ? Pad(p.day, 2) : std::to_string(p.day); break;
            case 'H': out += n >= 2 ? Pad(p.hour, 2) : std::to_string(p.hour); break;
            case 'm': out += n >= 2 ? Pad(p.minute, 2) : std::to_string(p.minute); break;
            case 's': out += n >= 2 ? Pad(p.second, 2) : std::to_string(p.second); break;
            // Keeps the leading digits: 45 ms pads to 045, so "f" prints 0 and "ff" prints 04.
            // Longer runs stop at three digits.
            case 'f': out += Pad(p.millisecond, 3).substr(0, n > 3 ? 3 : n); break;
            default: out.append(n, c); break;
        }
        i += n;
    }
    return out;
}

std::string TimeZone::LocalName() {
    tzset();
    return tzname[0] ? tzname[0] : "";
}

TimeSpan TimeZone::LocalOffsetAt(const DateTime& when) {
    std::tm tm = Broken(when.ToUnixTimeMilliseconds(), true);
    return TimeSpan::FromSeconds(static_cast<double>(tm.tm_gmtoff));
}

}  // namespace gs
