#pragma once
// Dates and times as scripts use them: an instant (milliseconds since the
// Unix epoch, UTC) seen in local time or in UTC, durations, and the local
// time zone (the process's, as the C library knows it from TZ).
#include <cstdint>
#include <string>

namespace gs {

class TimeSpan {
public:
    TimeSpan() = default;
    static TimeSpan FromMilliseconds(double ms);  // finite, else std::invalid_argument
    static TimeSpan FromSeconds(double s) { return FromMilliseconds(s * 1000.0); }
    static TimeSpan FromMinutes(double m) { return FromMilliseconds(m * 60000.0); }
    static TimeSpan FromHours(double h) { return FromMilliseconds(h * 3600000.0); }
    static TimeSpan FromDays(double d) { return FromMilliseconds(d * 86400000.0); }

    double TotalMilliseconds() const { return static_cast<double>(m_ms); }
    double TotalSeconds() const { return m_ms / 1000.0; }
    double TotalMinutes() const { return m_ms / 60000.0; }
    double TotalHours() const { return m_ms / 3600000.0; }
    double TotalDays() const { return m_ms / 86400000.0; }
    // Components (all of the sign of the span).
    int Days() const { return static_cast<int>(m_ms / 86400000); }
    int Hours() const { return static_cast<int>(m_ms / 3600000 % 24); }
    int Minutes() const { return static_cast<int>(m_ms / 60000 % 60); }
    int Seconds() const { return static_cast<int>(m_ms / 1000 % 60); }
    int Milliseconds() const { return static_cast<int>(m_ms % 1000); }
    int64_t ms() const { return m_ms; }

private:
    explicit TimeSpan(int64_t ms) : m_ms(ms) {}
    int64_t m_ms = 0;
};

class DateTime {
public:
    enum class Kind { Local = 0, Utc = 1 };

    DateTime() = default;
    static DateTime Now();
    static DateTime UtcNow();
    static DateTime Today();  // local midnight
    // A local date and time (month 1 to 12, day 1 to its month's length,
    // hour 0 to 23, ...; else std::invalid_argument).
    static DateTime FromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int millisecond = 0);
    static DateTime FromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0);
    static DateTime FromUnixTimeMilliseconds(int64_t ms);  // UTC

    Kind kind() const { return m_kind; }
    int Year() const { return Fields().year; }
    int Month() const { return Fields().month; }
    int Day() const { return Fields().day; }
    int Hour() const { return Fields().hour; }
    int Minute() const { return Fields().minute; }
    int Second() const { return Fields().second; }
    int Millisecond() const { return Fields().millisecond; }
    int DayOfWeek() const { return Fields().dayOfWeek; }  // 0 Sunday
    int DayOfYear() const { return Fields().dayOfYear; }  // 1 to 366

    int64_t ToUnixTimeMilliseconds() const { return m_ms; }
    DateTime ToUniversalTime() const { return DateTime(m_ms, Kind::Utc); }
    DateTime ToLocalTime() const { return DateTime(m_ms, Kind::Local); }
    DateTime Add(TimeSpan span) const { return DateTime(m_ms + span.ms(), m_kind); }
    TimeSpan Subtract(const DateTime& other) const { return TimeSpan::FromMilliseconds(double(m_ms - other.m_ms)); }

    // "yyyy-MM-dd HH:mm:ss" by default; the tokens yyyy, MM, M, dd, d, HH,
    // H, mm, m, ss, s and fff are replaced, text in single quotes and every
    // other character is kept.
    std::string ToString(const std::string& format = "yyyy-MM-dd HH:mm:ss") const;

    struct Parts {
        int year, month, day, hour, minute, second, millisecond, dayOfWeek, dayOfYear;
    };
    Parts Fields() const;

private:
    DateTime(int64_t ms, Kind kind) : m_ms(ms), m_kind(kind) {}
    int64_t m_ms = 0;  // since the epoch, UTC
    Kind m_kind = Kind::Local;
};

struct TimeZone {
    // The standard name of the local zone ("CST", "UTC", ...).
    static std::string LocalName();
    // The local zone's offset from UTC at `when` (daylight saving included).
    static TimeSpan LocalOffsetAt(const DateTime& when);
};

}  // namespace gs
