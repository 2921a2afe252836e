/*
 * Parses by eating a string_view from the left: unit, first number, dash, last number, slash,
 * size. The caller's struct is written only once the whole value has passed, so a false return
 * leaves it untouched.
 */
#include "net/http_range.h"

#include <cctype>
#include <charconv>

namespace gs {

bool ParseContentRange(std::string_view t, ContentRange& out) {
    static constexpr std::string_view kUnit = "bytes ";
    if (t.size() < kUnit.size()) return false;
    for (size_t i = 0; i < kUnit.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(t[i])) != kUnit[i]) return false;
    t.remove_prefix(kUnit.size());
    auto number = [&](int64_t& v) {
        // from_chars would accept a minus sign here, so the first character must be a digit.
        if (t.empty() || t.front() < '0' || t.front() > '9') return false;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc()) return false;
        t.remove_prefix(static_cast<size_t>(p - t.data()));
        return true;
    };
    ContentRange r;
    if (!number(r.first) || t.empty() || t.front() != '-') return false;
    t.remove_prefix(1);
    if (!number(r.last) || t.empty() || t.front() != '/' || r.last < r.first) return false;
    t.remove_prefix(1);
    if (t == "*") {
        r.size = -1;
    } else if (!number(r.size) || !t.empty() || r.last >= r.size) {
        return false;
    }
    out = r;
    return true;
}

}  // namespace gs
