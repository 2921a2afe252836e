#pragma once
// Reading the parts of an HTTP answer that say which bytes of which file it
// carries: the Content-Range of a 206 ("bytes FIRST-LAST/SIZE").
#include <cstdint>
#include <string_view>

namespace gs {

struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t size = -1;  // -1: "*", the size is not told
};

// Parses a Content-Range value of the form "bytes FIRST-LAST/SIZE" (SIZE may
// be "*"); the unit is compared without regard to case. False for anything
// else, including FIRST > LAST, LAST >= SIZE and numbers that do not fit.
bool ParseContentRange(std::string_view value, ContentRange& out);

}  // namespace gs
