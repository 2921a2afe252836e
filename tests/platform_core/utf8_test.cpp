// UTF-8 replacement of ill-formed input and UTF-16 to UTF-8 conversion.
#include "platform/core/utf8.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

// The number of replacements shows how the bytes were grouped. E4 B8 is a correct start of a
// character, so both bytes share one replacement. A0 may not follow ED, so each of the surrogate's
// three bytes gets its own.
TEST(Utf8, IllFormedSubpartsBecomeOneReplacementEach) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ASCII and CJK pass", "a\xE4\xB8\xAD", "a\xE4\xB8\xAD"},
        {"truncated three-byte sequence", "\xE4\xB8", r},
        {"two stray continuation bytes", "\x80\x80", r + r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::Sanitize(c.in), c.out) << c.what;
        // IsValid must agree with Sanitize: an input is valid exactly when sanitizing leaves it
        // unchanged.
        EXPECT_EQ(utf8::IsValid(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.in == c.out)
            << c.what;
    }
}

TEST(Utf8, FromUtf16JoinsPairsAndReplacesLoneSurrogates) {
    struct Case {
        const char* what;
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {"one to three bytes", u"A\u00E9\u4E2D", "A\xC3\xA9\xE4\xB8\xAD"},
        {"a pair is one four-byte character", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8::FromUtf16(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace gs
