// The Content-Range of a 206 answer, as a download reads it.
#include "net/http_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gs {
namespace {

// A row without a value in want must make ParseContentRange return false and leave got as it was.
TEST(HttpContentRange, ReadsBytesFirstLastSizeAndRefusesTheRest) {
    struct Case {
        const char* value;
        std::optional<ContentRange> want;
    };
    // Both ends are inclusive, so 0-0/1 is a file of one byte and 400-999/1000 stops at its last
    // index. A size of * is accepted and reported as -1.
    const Case cases[] = {
        {"bytes 400-999/1000", ContentRange{400, 999, 1000}},
        {"Bytes 0-0/1", ContentRange{0, 0, 1}},
        {"bytes 16777216-16777218/16777219", ContentRange{16777216, 16777218, 16777219}},
        {"bytes 5-9/*", ContentRange{5, 9, -1}},
        {"bytes 400-999/999", std::nullopt},  // last byte past the size
        {"bytes 10-9/100", std::nullopt},     // first after last
        {"bytes */1000", std::nullopt},       // the form of a 416
        {"bytes -5-9/100", std::nullopt},
        {"bytes 0-9/100 ", std::nullopt},
        {"bytes 0-9/", std::nullopt},
        {"bytes 0-9", std::nullopt},
        {"items 0-9/100", std::nullopt},
        {"bytes 0-99999999999999999999/100", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // No accepted row yields -7, so a first that still holds it was not written.
        ContentRange got{-7, -7, -7};
        const bool ok = ParseContentRange(c.value, got);
        // Must be an ASSERT: going on with an empty want would dereference it below.
        ASSERT_EQ(ok, c.want.has_value());
        if (!ok) {
            EXPECT_EQ(got.first, -7);  // untouched
            continue;
        }
        EXPECT_EQ(got.first, c.want->first);
        EXPECT_EQ(got.last, c.want->last);
        EXPECT_EQ(got.size, c.want->size);
    }
}

}  // namespace
}  // namespace gs
