// Text in every script, compared with the reference tools on the same font
// file and size: glyph by glyph with hb-shape (HarfBuzz's own command, run
// as a subprocess) and, for mixed-direction lines, the visual order of
// FriBidi's reordering.
#include <fribidi.h>
#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/text/rich_text.h"
#include "platform/ui/text/text_caret.h"
#include "platform/ui/text/text_generator.h"

namespace gs::text {
namespace {

const std::string kNoto = "/usr/share/fonts/truetype/noto/";
const std::string kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// A font read from a system file, kept for the whole test program.
Font* FontFile(const std::string& path) {
    static std::map<std::string, std::unique_ptr<Font>> fonts;
    auto& f = fonts[path];
    if (!f) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) return nullptr;
        f = std::make_unique<Font>(std::move(bytes));
    }
    return f.get();
}

struct RefGlyph {
    uint32_t id = 0;
    int cluster = 0;
    int xOffset = 0, yOffset = 0, advance = 0;  // 1/64 px
};

// hb-shape's glyphs for `text` at `size` px (positions in 1/64 px).
std::vector<RefGlyph> HbShape(const std::string& font, const std::string& text, float size, const std::string& dir,
                              const std::string& script, bool lettersApart) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("gs_hbshape_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    std::string cmd = "hb-shape --no-glyph-names --font-size=" + std::to_string(static_cast<int>(size * 64)) +
                      " --direction=" + dir + " --script=" + script + " --text-file='" + file.string() + "' '" +
                      font + "'";
    if (lettersApart) cmd += " --features=-liga,-clig,-dlig";
    std::string output;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(file);
    std::vector<RefGlyph> glyphs;
    static const std::regex kGlyph(R"((\d+)=(\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
    for (std::sregex_iterator it(output.begin(), output.end(), kGlyph), end; it != end; ++it) {
        RefGlyph g;
        g.id = static_cast<uint32_t>(std::stoul((*it)[1]));
        g.cluster = std::stoi((*it)[2]);
        if ((*it)[3].matched) {
            g.xOffset = std::stoi((*it)[3]);
            g.yOffset = std::stoi((*it)[4]);
        }
        g.advance = std::stoi((*it)[5]);
        glyphs.push_back(g);
    }
    return glyphs;
}

TextGenerationSettings OneFont(Font* font, float size) {
    static const std::vector<const Font*> kNone;
    TextGenerationSettings s;
    s.font = font;
    s.fontSize = size;
    s.width = 100000;
    s.height = 1000;
    s.pivotX = s.pivotY = 0;
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.fallbackFonts = &kNone;  // only the font under test
    return s;
}

// The laid-out glyphs in visual order.
std::vector<TextGlyph> VisualGlyphs(const TextLayout& l) {
    std::vector<TextGlyph> glyphs;
    for (const TextGlyph& g : l.glyphs)
        if (g.font >= 0) glyphs.push_back(g);
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const TextGlyph& a, const TextGlyph& b) { return a.visualOrder < b.visualOrder; });
    return glyphs;
}

struct ScriptCase {
    const char* name;
    std::string font;
    const char* text;
    const char* dir;
    const char* script;
    bool lettersApart;  // discretionary ligatures off, as for Latin and CJK
};

const ScriptCase kScripts[] = {
    {"Latin with kerning", kNoto + "NotoSans-Regular.ttf", "AVAWAY To Water, 43 characters of Latin text.", "ltr",
     "Latn", true},
    {"Latin, the UI font, 43 characters", kCjk, "The quick brown fox jumps over the lazy dog", "ltr", "Latn", true},
    {"combining marks", kNoto + "NotoSans-Regular.ttf", "q\u0301 \u0263\u0301 e\u0301\u0323", "ltr", "Latn", true},
    {"Vietnamese", kNoto + "NotoSans-Regular.ttf", "Ti\u1EBFng Vi\u1EC7t c\u00F3 d\u1EA5u", "ltr", "Latn", true},
    {"Hebrew with points", kNoto + "NotoSansHebrew-Regular.ttf", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", "rtl",
     "Hebr", false},
    {"Arabic with lam-alef", kNoto + "NotoSansArabic-Regular.ttf",
     "\u0644\u0627 \u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", "rtl", "Arab", false},
    {"Devanagari conjuncts", kNoto + "NotoSansDevanagari-Regular.ttf",
     "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0939\u093F\u0928\u094D\u0926\u0940", "ltr", "Deva", false},
    {"Thai without spaces", kNoto + "NotoSansThai-Regular.ttf",
     "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A\u0E19\u0E49\u0E33", "ltr", "Thai", false},
    {"CJK", kCjk, "\u4ECA\u5929\u7684\u4EFB\u52A1\u5DF2\u7ECF\u5B8C\u6210\u3002", "ltr", "Hani", true},
    {"emoji with ZWJ and skin tones", kNoto + "NotoColorEmoji.ttf",
     "\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467\u2764\uFE0F", "ltr", "Zyyy", true},
};

TEST(ScriptShaping, EveryGlyphMatchesHbShapeOnTheSameFontAndSize) {
    TextGenerator gen;
    for (const ScriptCase& c : kScripts) {
        SCOPED_TRACE(c.name);
        Font* font = FontFile(c.font);
        ASSERT_NE(font, nullptr) << c.font;
        const float size = 20;
        TextLayout l;
        gen.Populate(c.text, OneFont(font, size), l);
        const std::vector<RefGlyph> ref = HbShape(c.font, c.text, size, c.dir, c.script, c.lettersApart);
        ASSERT_FALSE(ref.empty()) << "hb-shape gave nothing";
        const std::vector<TextGlyph> got = VisualGlyphs(l);
        ASSERT_EQ(got.size(), ref.size());
        const float origin = l.lines[0].left;
        int pen = 0;
        float total = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].id, ref[i].id);
            EXPECT_NEAR(got[i].x - origin, static_cast<float>(pen + ref[i].xOffset) / 64.0f, 1e-3);
            EXPECT_NEAR(got[i].yOffset, static_cast<float>(ref[i].yOffset) / 64.0f, 1e-3);
            EXPECT_NEAR(got[i].advance, static_cast<float>(ref[i].advance) / 64.0f, 1e-3);
            pen += ref[i].advance;
            total += got[i].advance;
        }
        // The whole line: hb-shape's total, not a pixel fraction short.
        EXPECT_NEAR(l.lines[0].right - l.lines[0].left, static_cast<float>(pen) / 64.0f, 0.25f);
        EXPECT_NEAR(total, static_cast<float>(pen) / 64.0f, 1e-3);
    }
}

// Every code point belongs to exactly one character, and every glyph
// hb-shape gives is drawn by a character (nothing is dropped).
TEST(ScriptShaping, CharactersAreGraphemeClustersAndOwnAllTheirGlyphs) {
    struct Case {
        const char* name;
        std::string font;
        const char* text;
        std::vector<int> clusterSizes;  // code points per character
    };
    const Case cases[] = {
        {"accent on q", kNoto + "NotoSans-Regular.ttf", "q\u0301a", {2, 1}},
        {"pointed shin", kNoto + "NotoSansHebrew-Regular.ttf", "\u05E9\u05C1\u05B8\u05DC", {3, 1}},
        {"family emoji", kNoto + "NotoColorEmoji.ttf", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {5}},
        {"skin tone", kNoto + "NotoColorEmoji.ttf", "\U0001F44D\U0001F3FD", {2}},
        {"tags are characters", kNoto + "NotoSans-Regular.ttf", "<b>e\u0301</b>", {1, 1, 1, 2, 1, 1, 1, 1}},
    };
    TextGenerator gen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout l;
        gen.Populate(c.text, OneFont(FontFile(c.font), 20), l);
        std::vector<int> sizes;
        int vertices = 0;
        for (const TextCluster& cl : l.clusters) {
            sizes.push_back(cl.charCount);
            EXPECT_EQ(cl.firstVertex, vertices);
            vertices += cl.vertexCount;
        }
        EXPECT_EQ(sizes, c.clusterSizes);
        EXPECT_EQ(static_cast<size_t>(vertices), l.vertices.size());
        EXPECT_EQ(l.glyphs.size() * 4, l.vertices.size());
        for (size_t k = 0; k < l.characters.size(); ++k) {
            const TextCluster& cl = l.clusters[static_cast<size_t>(l.characters[k].cluster)];
            EXPECT_GE(static_cast<int>(k), cl.firstChar);
            EXPECT_LT(static_cast<int>(k), cl.firstChar + cl.charCount);
        }
    }
    // Pointed "shalom": every glyph of hb-shape is in the mesh, shin and vav included.
    const std::string hebrew = kNoto + "NotoSansHebrew-Regular.ttf";
    const char* shalom = "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD";
    TextLayout l;
    gen.Populate(shalom, OneFont(FontFile(hebrew), 20), l);
    std::vector<uint32_t> got, want;
    for (const TextGlyph& g : l.glyphs)
        if (g.font >= 0) got.push_back(g.id);
    for (const RefGlyph& g : HbShape(hebrew, shalom, 20, "rtl", "Hebr", false)) want.push_back(g.id);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// A text in the UI font takes each character its font lacks from the first
// font of the default chain that has it: no tofu (glyph 0), measured and
// drawn in that font.
TEST(FontFallback, CharactersTheUiFontLacksComeFromTheDefaultChain) {
    const char* const cases[] = {
        "\u0644\u0627 \u0633\u0644\u0627\u0645",                    // Arabic
        "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD",               // pointed Hebrew
        "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",         // Devanagari
        "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35",                     // Thai
        "ok \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467",  // emoji
    };
    TextGenerator gen;
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        TextGenerationSettings s = OneFont(FontFile(kCjk), 20);
        s.fallbackFonts = nullptr;  // the default chain
        TextLayout l;
        gen.Populate(text, s, l);
        int drawn = 0;
        for (size_t q = 0; q < l.glyphs.size(); ++q) {
            const TextGlyph& g = l.glyphs[q];
            if (g.font < 0) continue;
            EXPECT_NE(g.id, 0u) << "tofu at quad " << q << " (font " << g.font << ")";
            const TextVertex* v = &l.vertices[q * 4];
            if (v[1].x > v[0].x && v[0].y > v[3].y) ++drawn;
        }
        EXPECT_GT(drawn, 3);
    }
}

// The text of each laid-out line.
std::vector<std::u32string> LineTexts(const TextLayout& l, const std::string& text) {
    std::vector<char32_t> codes;
    DecodeUtf8(text, codes);
    std::vector<std::u32string> out;
    for (size_t i = 0; i < l.lines.size(); ++i) {
        const size_t a = static_cast<size_t>(l.lines[i].startCharIdx);
        const size_t b = i + 1 < l.lines.size() ? static_cast<size_t>(l.lines[i + 1].startCharIdx)
                                                : static_cast<size_t>(l.characterCount);
        std::u32string line(codes.begin() + static_cast<ptrdiff_t>(a), codes.begin() + static_cast<ptrdiff_t>(b));
        while (!line.empty() && line.back() == U' ') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Lines break where UAX #14 allows: between Thai words written without
// spaces, between CJK characters but not before closing punctuation, and
// never inside a number or a URL's parts that the rules keep together.
TEST(LineBreaking, FollowsTheUnicodeLineBreakingRules) {
    struct Case {
        const char* name;
        std::string font;
        std::string text;
        float width;
        std::vector<std::u32string> lines;
    };
    const std::string thai = kNoto + "NotoSansThai-Regular.ttf";
    const Case cases[] = {
        // "hello" "krap" "drink" "water": Thai words, no spaces between them.
        {"Thai between words", thai, "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", 60,
         {U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", U"\u0E04\u0E23\u0E31\u0E1A"}},
        // Four ideographs and a full stop, four fit: the stop never starts a
        // line, so the fourth goes down with it.
        {"CJK, closing punctuation stays", kCjk, "\u4ECA\u5929\u5B8C\u6210\u3002", 85,
         {U"\u4ECA\u5929\u5B8C", U"\u6210\u3002"}},
        {"CJK between characters", kCjk, "\u4ECA\u5929\u5B8C\u6210", 45, {U"\u4ECA\u5929", U"\u5B8C\u6210"}},
        {"numbers stay whole", kNoto + "NotoSans-Regular.ttf", "cost 1,234.50 now", 80, {U"cost", U"1,234.50", U"now"}},
        {"no break after an opening bracket", kNoto + "NotoSans-Regular.ttf", "ab (cd)", 40, {U"ab", U"(cd)"}},
    };
    TextGenerator gen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextGenerationSettings s = OneFont(FontFile(c.font), 20);
        s.horizontalOverflow = HorizontalWrapMode::Wrap;
        s.width = c.width;
        TextLayout l;
        gen.Populate(c.text, s, l);
        EXPECT_EQ(LineTexts(l, c.text), c.lines);
    }
}

// UTF-8 of code points.
std::string Utf8(const std::u32string& codes) {
    std::string text;
    for (char32_t c : codes) {
        if (c < 0x80) text += static_cast<char>(c);
        else if (c < 0x800) text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        else
            text += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return text;
}

// Where the lines of `codes` start when wrapped at `width`, by the greedy
// rule (a line ends where the next character that is not a space would pass
// the edge, at the last break opportunity after the line's start, else
// before that character) with ICU's line break iterator as the judge of
// opportunities. `advances` are the characters' advances on one line.
std::vector<int> IcuLineStarts(const std::u32string& codes, const std::vector<float>& advances, float width) {
    std::vector<UChar> utf16;
    std::vector<int> unitOf, codeOf;
    for (size_t i = 0; i < codes.size(); ++i) {
        unitOf.push_back(static_cast<int>(utf16.size()));
        if (codes[i] < 0x10000) {
            utf16.push_back(static_cast<UChar>(codes[i]));
            codeOf.push_back(static_cast<int>(i));
        } else {
            utf16.push_back(static_cast<UChar>(U16_LEAD(codes[i])));
            utf16.push_back(static_cast<UChar>(U16_TRAIL(codes[i])));
            codeOf.insert(codeOf.end(), 2, static_cast<int>(i));
        }
    }
    codeOf.push_back(static_cast<int>(codes.size()));
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", utf16.data(), static_cast<int32_t>(utf16.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err));
    std::vector<int> starts = {0};
    float pen = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const bool white = codes[i] == U' ' || codes[i] == 0x3000 || codes[i] == 0xA0;
        if (!white && advances[i] > 0 && pen > 0 && pen + advances[i] > width) {
            const int32_t p = ubrk_preceding(it, unitOf[i] + 1);
            const int at = p != UBRK_DONE && p > 0 && codeOf[static_cast<size_t>(p)] > starts.back()
                               ? codeOf[static_cast<size_t>(p)]
                               : static_cast<int>(i);
            starts.push_back(at);
            pen = 0;
            for (size_t k = static_cast<size_t>(at); k < i; ++k) pen += advances[k];
        }
        pen += advances[i];
    }
    ubrk_close(it);
    return starts;
}

// Random mixes of ideographs, CJK and ASCII punctuation, letters, digits,
// spaces of several kinds, kana and accented letters wrap where ICU's line
// breaker says, at many widths: the places the layout settles without ICU
// (between ideographs, after spaces, inside ASCII words) agree with it in
// every context, and the rest is asked of it.
TEST(LineBreaking, BreaksAgreeWithIcuInMixedChineseAndLatinText) {
    const char32_t alphabet[] = {U'a', U'Z', U'7', U' ', U' ', U'\u4E2D', U'\u6587', U'\u3400', U'\uFF0C', U'\u3002',
                                 U'\uFF01', U'\uFF1F', U'\u3001', U'(', U')', U'-', U'.', U',', U'!', U'"', U'$',
                                 U'%', U'\u00E9', U'\u3000', U'\u00A0', U'\u300C', U'\u300D', U'\u3041', U'\u30FC',
                                 U'\u3042', U'\uFF08', U'/'};
    Font* font = FontFile(kCjk);
    TextGenerator gen;
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 1500; ++round) {
        std::u32string codes;
        const int n = 2 + static_cast<int>(next() % 30);
        for (int i = 0; i < n; ++i) {
            // Mostly the classes settled without ICU, so that they meet each other.
            const size_t pick = next() % 100 < 75 ? next() % 12 : next() % std::size(alphabet);
            codes.push_back(alphabet[pick]);
        }
        const std::string text = Utf8(codes);
        SCOPED_TRACE(text);
        TextGenerationSettings s = OneFont(font, 20);
        s.richText = false;
        TextLayout one;
        gen.Populate(text, s, one);
        ASSERT_EQ(one.characters.size(), codes.size());
        std::vector<float> advances;
        for (const TextCharInfo& c : one.characters) advances.push_back(c.advance);
        for (float width : {23.37f, 41.37f, 67.37f, 120.37f}) {
            SCOPED_TRACE(width);
            s.horizontalOverflow = HorizontalWrapMode::Wrap;
            s.width = width;
            TextLayout l;
            gen.Populate(text, s, l);
            std::vector<int> starts;
            for (const TextLineInfo& line : l.lines) starts.push_back(line.startCharIdx);
            ASSERT_EQ(starts, IcuLineStarts(codes, advances, width));
        }
    }
}

// Random strings of code points from many scripts (marks, joiners, bidi
// controls, emoji and tags among them): characters tile the mesh and the
// string, carets stay between characters, nothing is lost or drawn twice.
TEST(ScriptShaping, RandomUnicodeKeepsTheLayoutWhole) {
    const char32_t blocks[][2] = {
        {0x20, 0x7E},   {0x300, 0x36F},   {0x5D0, 0x5EA},   {0x620, 0x64A},   {0x64B, 0x652},
        {0x915, 0x94D}, {0xE01, 0xE3A},   {0x200B, 0x200F}, {0x202A, 0x202E}, {0x4E00, 0x4E40},
        {0xFE0F, 0xFE0F}, {0x1F44D, 0x1F44F}, {0x1F3FB, 0x1F3FF}, {0x200D, 0x200D}, {0x0A, 0x0A},
    };
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    TextGenerator gen;
    for (int round = 0; round < 150; ++round) {
        std::u32string codes;
        const int n = 1 + static_cast<int>(next() % 40);
        for (int i = 0; i < n; ++i) {
            const auto& b = blocks[next() % std::size(blocks)];
            codes.push_back(b[0] + next() % (b[1] - b[0] + 1));
        }
        std::string text;
        for (char32_t c : codes) {
            if (c < 0x80) text += static_cast<char>(c);
            else if (c < 0x800) text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            else if (c < 0x10000)
                text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
            else
                text += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        SCOPED_TRACE(round);
        TextGenerationSettings s = OneFont(FontFile(kCjk), 16);
        s.fallbackFonts = nullptr;
        s.horizontalOverflow = (round & 1) ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
        s.width = 120;
        TextLayout l;
        gen.Populate(text, s, l);
        ASSERT_EQ(l.characterCount, static_cast<int>(codes.size()));
        int chars = 0, vertices = 0;
        for (const TextCluster& c : l.clusters) {
            ASSERT_EQ(c.firstChar, chars);
            ASSERT_EQ(c.firstVertex, vertices);
            ASSERT_LE(c.left, c.right);
            chars += c.charCount;
            vertices += c.vertexCount;
        }
        ASSERT_EQ(chars, l.characterCount);
        ASSERT_EQ(static_cast<size_t>(vertices), l.vertices.size());
        std::vector<int> orders;
        for (const TextGlyph& g : l.glyphs)
            if (g.font >= 0) orders.push_back(g.visualOrder);
        std::sort(orders.begin(), orders.end());
        for (size_t i = 0; i < orders.size(); ++i) ASSERT_EQ(orders[i], static_cast<int>(i)) << "every glyph once";
        for (int k = 0; k <= l.characterCount; ++k) {
            const int caret = SnapCaret(l, k);
            for (int moved : {MoveCaretVisually(l, caret, 1), MoveCaretVisually(l, caret, -1),
                              MoveCaretLogically(l, caret, 1)})
                ASSERT_EQ(SnapCaret(l, moved), moved);
        }
    }
}

// FriBidi's visual order of a line's code points, as logical indices.
std::vector<int> FriBidiVisualOrder(const std::u32string& text) {
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    std::vector<FriBidiChar> visual(text.size() + 1);
    std::vector<FriBidiStrIndex> v2l(text.size());
    FriBidiParType dir = FRIBIDI_PAR_ON;
    fribidi_log2vis(reinterpret_cast<const FriBidiChar*>(text.data()), n, &dir, visual.data(), nullptr, v2l.data(),
                    nullptr);
    return {v2l.begin(), v2l.end()};
}

TEST(ScriptShaping, MixedDirectionLinesFollowFriBidisVisualOrder) {
    const char* const cases[] = {
        "abc \u05E9\u05DC\u05D5\u05DD def",
        "\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD",
        "\u0627\u0644\u0639\u062F\u062F 2027 \u0648 GameShell 3.5",
        "price: \u05DE\u05D7\u05D9\u05E8 45.90 (\u05E9\u05F4\u05D7)",
        "\u0645\u0631\u062D\u0628\u0627 world \u0661\u0662\u0663!",
    };
    std::vector<const Font*> chain = {FontFile(kNoto + "NotoSansHebrew-Regular.ttf"),
                                      FontFile(kNoto + "NotoSansArabic-Regular.ttf")};
    TextGenerator gen;
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        TextGenerationSettings s = OneFont(FontFile(kNoto + "NotoSans-Regular.ttf"), 20);
        s.fallbackFonts = &chain;
        TextLayout l;
        gen.Populate(text, s, l);
        std::vector<char32_t> codes;
        DecodeUtf8(text, codes);
        ASSERT_EQ(l.characters.size(), codes.size());
        // Characters by their place on the line, left to right.
        std::vector<const TextCluster*> byX;
        for (const TextCluster& cl : l.clusters) byX.push_back(&cl);
        std::stable_sort(byX.begin(), byX.end(),
                         [](const TextCluster* a, const TextCluster* b) { return a->left < b->left; });
        std::vector<int> got;
        for (const TextCluster* cl : byX) got.push_back(cl->firstChar);
        std::vector<int> want;
        for (int k : FriBidiVisualOrder(std::u32string(codes.begin(), codes.end())))
            if (l.clusters[static_cast<size_t>(l.characters[static_cast<size_t>(k)].cluster)].firstChar == k)
                want.push_back(k);
        EXPECT_EQ(got, want);
    }
}

// FriBidi's visual order of the code points [start, end) of `text`, one
// paragraph, as a line of it: the paragraph's levels, then the line
// reordered by itself (rule L1 at its end, then L2).
std::vector<int> FriBidiLineOrder(const std::u32string& text, int start, int end) {
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    const auto* codes = reinterpret_cast<const FriBidiChar*>(text.data());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(codes, n, types.data());
    fribidi_get_bracket_types(codes, n, types.data(), brackets.data());
    FriBidiParType dir = FRIBIDI_PAR_ON;
    EXPECT_GT(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()), 0);
    std::vector<FriBidiStrIndex> map(text.size());
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<FriBidiStrIndex>(i);
    EXPECT_GT(fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), end - start, start, dir, levels.data(), nullptr,
                                   map.data()),
              0);
    return {map.begin() + start, map.begin() + end};
}

// Mixed paragraphs wrapped at many widths: every line is in FriBidi's
// visual order for that line, so the spaces at its end sit at the end of
// the line in the paragraph's direction (rule L1), not among the words of
// the other direction before them.
TEST(ScriptShaping, WrappedMixedDirectionLinesFollowFriBidiLineByLine) {
    const char* const cases[] = {
        "abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def ghi \u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5 jkl",
        "\u05E9\u05DC\u05D5\u05DD abc def \u05E2\u05D5\u05DC\u05DD ghi jkl \u05D0\u05D1\u05D2 mno pq",
        "\u0627\u0644\u0639\u062F\u062F 2027 \u0648 GameShell 3.5 \u0645\u0631\u062D\u0628\u0627 world "
        "\u0627\u0644\u064A\u0648\u0645",
    };
    std::vector<const Font*> chain = {FontFile(kNoto + "NotoSansHebrew-Regular.ttf"),
                                      FontFile(kNoto + "NotoSansArabic-Regular.ttf")};
    TextGenerator gen;
    int wrapped = 0;
    for (const char* text : cases) {
        std::vector<char32_t> decoded;
        DecodeUtf8(text, decoded);
        const std::u32string codes(decoded.begin(), decoded.end());
        for (float width = 40.37f; width < 260; width += 15) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
            TextGenerationSettings s = OneFont(FontFile(kNoto + "NotoSans-Regular.ttf"), 20);
            s.fallbackFonts = &chain;
            s.horizontalOverflow = HorizontalWrapMode::Wrap;
            s.width = width;
            TextLayout l;
            gen.Populate(text, s, l);
            ASSERT_EQ(l.characterCount, static_cast<int>(codes.size()));
            if (l.lines.size() > 1) ++wrapped;
            for (size_t li = 0; li < l.lines.size(); ++li) {
                SCOPED_TRACE(li);
                const int start = l.lines[li].startCharIdx;
                const int end = li + 1 < l.lines.size() ? l.lines[li + 1].startCharIdx : l.characterCount;
                std::vector<const TextCluster*> byX;
                for (int c = l.lines[li].startCluster; c < l.lines[li].endCluster; ++c)
                    byX.push_back(&l.clusters[static_cast<size_t>(c)]);
                std::stable_sort(byX.begin(), byX.end(),
                                 [](const TextCluster* a, const TextCluster* b) { return a->left < b->left; });
                std::vector<int> got;
                for (const TextCluster* cl : byX) got.push_back(cl->firstChar);
                EXPECT_EQ(got, FriBidiLineOrder(codes, start, end));
            }
        }
    }
    EXPECT_GT(wrapped, 20);
}

}  // namespace
}  // namespace gs::text
