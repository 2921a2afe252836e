// Rich-text markup and UTF-8 decoding.
#include <gtest/gtest.h>

#include "platform/ui/text/rich_text.h"

namespace gs::text {
namespace {

// Checks the two steps that turn a UTF-8 string into styled characters: decoding to code points,
// then parsing markup over them. Tags are not removed, so the styled output has one entry per code
// point and can be compared position by position. Picture runs both steps and condenses the result
// to one letter per character, which most markup tests compare with an expected string. Colour
// values are tested directly through ParseTagColor.
TEST(Utf8, DecodesAndReplacesEachMaximalSubpart) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string out;
    };
    // Some literals are split because a hex escape swallows following hex digits: "\x80b" would be
    // a single escape. For the replacements, F0 9F 98 is a valid start cut short and gives one
    // U+FFFD, whereas A0 cannot follow ED, so ED A0 80 gives three.
    const Case cases[] = {
        {"ascii", "ab", U"ab"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"\u00E9\u4E2D\U0001F600"},
        {"stray continuation", "a\x80" "b", U"a\uFFFDb"},
        {"truncated sequence", "\xE4\xB8", U"\uFFFD"},
        {"truncated before ASCII", "\xF0\x9F\x98" "a", U"\uFFFDa"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char32_t> got;
        DecodeUtf8(c.in, got);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.out);
        // The count must agree with the decoder on malformed input too, with each replacement
        // counted as one character.
        EXPECT_EQ(CharacterCount(c.in), c.out.size());
    }
}

// A compact picture of the styling: per character, '.' plain, 't' tag,
// 'q' quad, 'b' bold, 'i' italic, 'B' bold and italic, 's' sized, 'c' coloured.
std::string Picture(std::string_view text, bool rich = true) {
    std::vector<char32_t> chars;
    DecodeUtf8(text, chars);
    std::vector<StyledChar> styled;
    ParseRichText(chars, rich, styled);
    std::string out;
    for (const StyledChar& c : styled) {
        // The order matters: quad and tag come before styles, and bold or italic hides a size or
        // colour on the same character. A case meant to show 's' or 'c' must therefore not be bold
        // or italic.
        if (c.isQuad) out += 'q';
        else if (c.isTag) out += 't';
        else if (c.bold && c.italic) out += 'B';
        else if (c.bold) out += 'b';
        else if (c.italic) out += 'i';
        else if (c.size > 0) out += 's';
        else if (c.hasColor) out += 'c';
        else out += '.';
    }
    return out;
}

TEST(RichText, TagsStyleTheirContentAndStayInTheString) {
    struct Case {
        const char* text;
        const char* picture;
    };
    // Each picture is as long as its text. A quad puts 'q' on its first character and 't' on the
    // rest. In "<b>x</i>" the mismatched closing tag is plain text, and since the bold tag is
    // still open, its four characters come out bold: "tttbbbbb".
    const Case cases[] = {
        {"a<b>x</b>a", ".tttbtttt."},
        {"<i>x</i>", "tttitttt"},
        {"<b><i>x</i>y</b>", "ttttttBttttbtttt"},
        {"<size=20>x</size>", "tttttttttsttttttt"},
        {"<size=12.5>x</size>", "tttttttttttsttttttt"},
        {"<color=#ff000080>x</color>", "tttttttttttttttttctttttttt"},
        {"<color=red>x", "tttttttttttc"},  // not closed: applies to the end
        {"<quad size=20 width=1 />", "qttttttttttttttttttttttt"},
        {"<quad name=star size=10 width=2 />x", "qttttttttttttttttttttttttttttttttt."},
        // Shown as text: unknown, malformed, mismatched, empty.
        {"<u>x</u>", "........"},
        {"<size=abc>x", "..........."},
        {"<size=0>x", "........."},
        {"<size=10%>x", "..........."},
        {"<color=#12>x", "............"},
        {"<color=nope>x", "............."},
        {"<b>x</i>", "tttbbbbb"},
        {"</b>x", "....."},
        {"<>", ".."},
        {"a < b > c", "........."},
        {"<quad size=x />", "..............."},
        {"<b", ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Picture(c.text), c.picture);
    }
}

// A stray '<' is text, and a tag after any number of them still works: the
// search for the closing '>' stops at the longest possible tag.
TEST(RichText, StrayLessThanSignsAreTextAndLeaveLaterTagsWorking) {
    struct Case {
        const char* name;
        std::string text;
        std::string picture;
    };
    // If each '<' scanned to the end of the string for a '>', this run would cost about five
    // billion steps.
    const std::string many(100000, '<');
    // 302 characters, with the '>' 301 places after the '<'.
    const std::string far = "<" + std::string(300, 'a') + ">";
    const Case cases[] = {
        {"one before a tag", "<<b>x</b>", ".tttbtttt"},
        {"closing '>' past the longest tag", far, std::string(far.size(), '.')},
        {"a run of them, then a tag", many + "<b>x</b>", std::string(many.size(), '.') + "tttbtttt"},
        {"a run of them with letters", many + "a>", std::string(many.size() + 2, '.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Picture(c.text), c.picture);
    }
}

TEST(RichText, OffMeansEveryCharacterIsText) { EXPECT_EQ(Picture("<b>x</b>", false), "........"); }

TEST(RichText, InnermostTagWins) {
    std::vector<char32_t> chars;
    DecodeUtf8("<size=10><size=20>x</size>y</size>", chars);
    std::vector<StyledChar> styled;
    ParseRichText(chars, true, styled);
    // Each opening size tag takes 9 characters, so x is at 18; the 7-character closing tag puts y
    // at 26. There the outer size must be back in force.
    EXPECT_FLOAT_EQ(styled[18].size, 20);
    EXPECT_FLOAT_EQ(styled[26].size, 10);
}

TEST(RichText, Colours) {
    struct Case {
        const char* value;
        bool ok;
        Rgba8 color;
    };
    // Six hex digits imply alpha 255, eight set it: "#10203040" ends in 0x40, which is 64. Hex
    // digits may be upper case, but colour names must be lower case, so "Blue" fails.
    const Case cases[] = {
        {"#102030", true, {16, 32, 48, 255}}, {"#10203040", true, {16, 32, 48, 64}}, {"#ABCDEF", true, {171, 205, 239, 255}},
        {"blue", true, {0, 0, 255, 255}},     {"white", true, {255, 255, 255, 255}}, {"Blue", false, {}},
        {"#1020", false, {}},                 {"#10203g", false, {}},                {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string v = c.value;
        // Widening byte by byte is enough because the values are plain ASCII.
        std::u32string u(v.begin(), v.end());
        Rgba8 got;
        EXPECT_EQ(ParseTagColor(u, got), c.ok);
        // On failure only the return value is checked, not what was left in the output colour.
        if (c.ok) {
            EXPECT_EQ(got, c.color);
        }
    }
}

}  // namespace
}  // namespace gs::text
