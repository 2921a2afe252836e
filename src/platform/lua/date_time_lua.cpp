// Lua registration of dates, times and the local time zone (System module).
#include "platform/lua/date_time_lua.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/core/date_time.h"
#include "platform/lua/lua_state.h"

namespace gs::lua {

namespace {

using D = DateTime;
using S = TimeSpan;
using SP = std::shared_ptr<S>;
using DP = std::shared_ptr<D>;

// Results go to Lua as new shared objects, so arithmetic such as Add returns another DateTime and
// leaves the one it was called on unchanged.
DP Make(D d) { return std::make_shared<D>(d); }
SP MakeSpan(S s) { return std::make_shared<S>(s); }

// Parts of the time that are left out count as 0, so New(2024, 5, 1) is local midnight at the
// start of 1 May 2024.
DP New(int year, int month, int day, std::optional<int> hour, std::optional<int> minute, std::optional<int> second,
       std::optional<int> ms) {
    return Make(D::FromLocal(year, month, day, hour.value_or(0), minute.value_or(0), second.value_or(0), ms.value_or(0)));
}
// Takes the same arguments as New but reads them as UTC, so equal numbers name a different moment
// wherever the local offset isn't zero.
DP NewUtc(int year, int month, int day, std::optional<int> hour, std::optional<int> minute, std::optional<int> second,
          std::optional<int> ms) {
    return Make(D::FromUtc(year, month, day, hour.value_or(0), minute.value_or(0), second.value_or(0), ms.value_or(0)));
}
int64_t WholeMs(double ms) {
    // NaN needs the isfinite test, as it would pass the size comparison. The limit lies just below
    // 2^53 (about 9.007e15), so whole milliseconds within it are exact in a double and fit
    // int64_t. llround rounds halves away from zero: 62.5 becomes 63 and -62.5 becomes -63.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15) throw std::invalid_argument("a finite number expected");
    return static_cast<int64_t>(std::llround(ms));
}
DP FromUnixMs(double ms) { return Make(D::FromUnixTimeMilliseconds(WholeMs(ms))); }
// Fractions of a second are kept down to the millisecond: 1.5 becomes 1500. The limit in WholeMs
// applies after the multiplication, so it is reached at 9.0e12 seconds.
DP FromUnixS(double s) { return Make(D::FromUnixTimeMilliseconds(WholeMs(s * 1000.0))); }

DP AddSpan(const D& d, const S& s) { return Make(d.Add(s)); }
// The unit is a template argument, so one body serves all the Add methods: AddBy<&S::FromHours>
// called with 2 adds S::FromHours(2).
template <S (*From)(double)>
DP AddBy(const D& d, double v) {
    return Make(d.Add(From(v)));
}
SP Subtract(const D& a, const D& b) { return MakeSpan(a.Subtract(b)); }
std::string ToString(const D& d, std::optional<std::string> format) {
    // A missing format selects the overload without arguments, which is not the same as passing an
    // empty string.
    return format ? d.ToString(*format) : d.ToString();
}
// Compares moments in Unix milliseconds and ignores the kind, so a local and a UTC value for the
// same moment give 0. Equals is built on this and follows the same rule.
int CompareTo(const D& a, const D& b) {
    auto x = a.ToUnixTimeMilliseconds(), y = b.ToUnixTimeMilliseconds();
    return x < y ? -1 : x > y ? 1 : 0;
}

// Counterpart of AddBy for the TimeSpan constructors, with the unit again fixed at compile time.
template <S (*From)(double)>
SP SpanFrom(double v) {
    return MakeSpan(From(v));
}

}  // namespace

void RegisterDateTimeLua(LuaState& state) {
    Module system = state.ModuleNamed("System");
    system.Class<S>("TimeSpan")
        .Static<&SpanFrom<&S::FromMilliseconds>>("FromMilliseconds", {"milliseconds"})
        .Static<&SpanFrom<&S::FromSeconds>>("FromSeconds", {"seconds"})
        .Static<&SpanFrom<&S::FromMinutes>>("FromMinutes", {"minutes"})
        .Static<&SpanFrom<&S::FromHours>>("FromHours", {"hours"})
        .Static<&SpanFrom<&S::FromDays>>("FromDays", {"days"})
        .Property<&S::TotalMilliseconds>("TotalMilliseconds")
        .Property<&S::TotalSeconds>("TotalSeconds")
        .Property<&S::TotalMinutes>("TotalMinutes")
        .Property<&S::TotalHours>("TotalHours")
        .Property<&S::TotalDays>("TotalDays")
        .Property<&S::Days>("Days")
        .Property<&S::Hours>("Hours")
        .Property<&S::Minutes>("Minutes")
        .Property<&S::Seconds>("Seconds")
        .Property<&S::Milliseconds>("Milliseconds");
    // Unix times are returned as doubles, the usual Lua number. Seconds are rounded down rather
    // than toward zero, so times before 1970 stay in order: 1999 ms gives 1 and -1500 ms gives -2.
    system.Class<D>("DateTime")
        .Static<&New>("New", {"year", "month", "day", "hour", "minute", "second", "millisecond"})
        .Static<&NewUtc>("NewUtc", {"year", "month", "day", "hour", "minute", "second", "millisecond"})
        .Static<&FromUnixMs>("FromUnixTimeMilliseconds", {"milliseconds"})
        .Static<&FromUnixS>("FromUnixTimeSeconds", {"seconds"})
        .StaticProperty<[] { return Make(D::Now()); }>("Now")
        .StaticProperty<[] { return Make(D::UtcNow()); }>("UtcNow")
        .StaticProperty<[] { return Make(D::Today()); }>("Today")
        .Property<&D::Year>("Year")
        .Property<&D::Month>("Month")
        .Property<&D::Day>("Day")
        .Property<&D::Hour>("Hour")
        .Property<&D::Minute>("Minute")
        .Property<&D::Second>("Second")
        .Property<&D::Millisecond>("Millisecond")
        .Property<&D::DayOfWeek>("DayOfWeek")
        .Property<&D::DayOfYear>("DayOfYear")
        .Property<[](const D& d) { return std::string(d.kind() == D::Kind::Utc ? "Utc" : "Local"); }>("Kind")
        .Method<[](const D& d) { return Make(d.ToUniversalTime()); }>("ToUniversalTime")
        .Method<[](const D& d) { return Make(d.ToLocalTime()); }>("ToLocalTime")
        .Method<&AddSpan>("Add", {"span"})
        .Method<&AddBy<&S::FromMilliseconds>>("AddMilliseconds", {"milliseconds"})
        .Method<&AddBy<&S::FromSeconds>>("AddSeconds", {"seconds"})
        .Method<&AddBy<&S::FromMinutes>>("AddMinutes", {"minutes"})
        .Method<&AddBy<&S::FromHours>>("AddHours", {"hours"})
        .Method<&AddBy<&S::FromDays>>("AddDays", {"days"})
        .Method<&Subtract>("Subtract", {"other"})
        .Method<&CompareTo>("CompareTo", {"other"})
        .Method<[](const D& a, const D& b) { return CompareTo(a, b) == 0; }>("Equals", {"other"})
        .Method<[](const D& d) { return static_cast<double>(d.ToUnixTimeMilliseconds()); }>("ToUnixTimeMilliseconds")
        .Method<[](const D& d) { return std::floor(d.ToUnixTimeMilliseconds() / 1000.0); }>("ToUnixTimeSeconds")
        .Method<&ToString>("ToString", {"format"});
    // The offset is asked for a given date because a zone can have different offsets over the
    // year, as with daylight saving time.
    system.Class<TimeZone>("TimeZoneInfo")
        .StaticProperty<&TimeZone::LocalName>("StandardName")
        .Static<[](const D& when) { return MakeSpan(TimeZone::LocalOffsetAt(when)); }>("GetUtcOffset", {"dateTime"});
}

}  // namespace gs::lua
