// Text layout against the packed CJK font: quads, lines, alignment, sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/text/text_generator.h"
#include "text_fixture.h"

namespace gs::text {
namespace {

// Gives each test a fresh generator, and helpers that lay text out and read the result back by
// character index. The layout keeps four vertices per character, tags and line feeds included, so
// character c owns vertices 4c to 4c+3. The corner helpers and every hand-counted index in the
// tests rest on that.
class TextLayoutTest : public ::testing::Test {
protected:
    // Size 20 in a 400 x 300 rectangle is the baseline many tests assume: "one em is 20" and "size
    // 40 doubles the height" both depend on it. The remaining settings keep their defaults, so a
    // test sets just what it is about.
    TextGenerationSettings Settings(float width = 400, float height = 300) {
        TextGenerationSettings s;
        s.font = test::PackedCjkFont();
        s.fontSize = 20;
        s.width = width;
        s.height = height;
        return s;
    }
    TextLayout Layout(std::string_view text, const TextGenerationSettings& s) {
        TextLayout layout;
        generator.Populate(text, s, layout);
        return layout;
    }
    // Measures with the font instead of hard-coding widths. Since the preferred width leaves out
    // trailing spaces, AdvanceOf("ab cd ") equals AdvanceOf("ab cd"), which matters when a test
    // derives a wrapping width from it.
    float AdvanceOf(std::string_view text) {
        TextGenerationSettings s = Settings();
        s.horizontalOverflow = HorizontalWrapMode::Overflow;
        return generator.PreferredWidth(text, s);
    }
    // A character that draws nothing still has its four vertices, all at one point. The comparison
    // is exact, so the generator has to write the same position four times and not four nearly
    // equal ones.
    static bool Degenerate(const TextLayout& l, int c) {
        const TextVertex* v = &l.vertices[static_cast<size_t>(c) * 4];
        for (int k = 1; k < 4; ++k)
            if (v[k].x != v[0].x || v[k].y != v[0].y) return false;
        return true;
    }
    // Left and right edge of character c's quad.
    static float Left(const TextLayout& l, int c) { return l.vertices[static_cast<size_t>(c) * 4].x; }
    // Corner 0 is the upper left and y grows upwards, so Top is greater than Bottom for a visible
    // quad.
    static float Top(const TextLayout& l, int c) { return l.vertices[static_cast<size_t>(c) * 4].y; }
    // Corner 3 is the lower left.
    static float Bottom(const TextLayout& l, int c) { return l.vertices[static_cast<size_t>(c) * 4 + 3].y; }
    // Corner 1 is the upper right. Left and Right both read the top edge, so on a slanted italic
    // quad they give the width but not the position of the foot.
    static float Right(const TextLayout& l, int c) { return l.vertices[static_cast<size_t>(c) * 4 + 1].x; }
    // Starts are character indices into the whole string, with tags and line feeds counted.
    std::vector<int> LineStarts(const TextLayout& l) {
        std::vector<int> starts;
        for (const TextLineInfo& line : l.lines) starts.push_back(line.startCharIdx);
        return starts;
    }
    TextGenerator generator;
};

// Scripts and effects can address character i at vertex 4i only if no character is skipped, so
// invisible ones must keep a collapsed quad. Characters are code points and not bytes: the
// ideograph in the colour case takes three bytes and counts once. Its string has 11 tag
// characters, 1 ideograph, 8 closing tag characters and 1 more ideograph, which makes 21.
TEST_F(TextLayoutTest, FourVerticesPerCharacterInStringOrderTagsIncluded) {
    struct Case {
        const char* text;
        int characters;
        std::string drawn;  // per character: 'x' a visible quad, '.' a degenerate one
    };
    const Case cases[] = {
        {"ab", 2, "xx"},
        {"a b", 3, "x.x"},
        {"a<b>b</b>c", 10, "x...x....x"},
        {"<color=red>中</color>文", 21, "...........x........x"},
        {"x\ny", 3, "x.x"},
        {"<u>", 3, "xxx"},  // unknown tag: drawn as text
        {"a\xE4\xB8", 2, "xx"},  // a truncated sequence: one replacement character
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLayout l = Layout(c.text, Settings());
        // These three are assertions because the loop below indexes up to c.characters and would
        // read past the end of a shorter layout.
        ASSERT_EQ(l.characterCount, c.characters);
        ASSERT_EQ(l.vertices.size(), static_cast<size_t>(c.characters) * 4);
        ASSERT_EQ(l.characters.size(), static_cast<size_t>(c.characters));
        std::string drawn;
        for (int i = 0; i < c.characters; ++i) drawn += Degenerate(l, i) ? '.' : 'x';
        EXPECT_EQ(drawn, c.drawn);
    }
}

// The corner order is a contract with the mesh code, which cuts the quad into triangles by corner
// number. Upright glyphs have axis-aligned quads, so shared edges can be compared exactly.
TEST_F(TextLayoutTest, QuadCornersRunUpperLeftUpperRightLowerRightLowerLeft) {
    TextLayout l = Layout("Ag中", Settings());
    for (int c = 0; c < 3; ++c) {
        const TextVertex* v = &l.vertices[static_cast<size_t>(c) * 4];
        EXPECT_EQ(v[0].y, v[1].y);
        EXPECT_EQ(v[2].y, v[3].y);
        EXPECT_GT(v[0].y, v[3].y);
        EXPECT_EQ(v[0].x, v[3].x);
        EXPECT_EQ(v[1].x, v[2].x);
        EXPECT_GT(v[1].x, v[0].x);
        // UVs: same corners of the glyph's rectangle in the atlas.
        EXPECT_EQ(v[0].u, v[3].u);
        EXPECT_EQ(v[0].v, v[1].v);
        EXPECT_GT(v[1].u, v[0].u);
        // v grows upwards like y, so the upper corners carry the larger v.
        EXPECT_GT(v[0].v, v[3].v);
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(v[k].u, 0);
            EXPECT_LE(v[k].u, 1);
            EXPECT_GE(v[k].v, 0);
            EXPECT_LE(v[k].v, 1);
            EXPECT_EQ(v[k].color, (Rgba8{255, 255, 255, 255}));
        }
    }
    // Degenerate quads sit at the pen position on the baseline.
    TextLayout s = Layout("a b", Settings());
    // Vertex 4 is the first corner of character 1, the space.
    EXPECT_FLOAT_EQ(s.vertices[4].x, s.characters[1].x);
    // A character's y is the top of its line, so the baseline must lie below it.
    EXPECT_LT(s.vertices[4].y, s.characters[1].y);
    EXPECT_NEAR(s.vertices[4].y, s.vertices[3].y, 1);  // the bottom of 'a' is on the baseline
}

// Scales the quad's UVs back to texels and looks at the atlas itself, which catches UVs that are
// well formed but point at the wrong place.
TEST_F(TextLayoutTest, GlyphsAreRasterisedIntoTheAtlasWhereTheirUvsPoint) {
    TextLayout l = Layout("W", Settings());
    Texture2D* atlas = l.atlas.Get();
    ASSERT_NE(atlas, nullptr);
    const TextVertex* v = l.vertices.data();
    int inked = 0;
    const int x0 = static_cast<int>(std::lround(v[0].u * atlas->GetWidth()));
    const int x1 = static_cast<int>(std::lround(v[1].u * atlas->GetWidth()));
    // Row numbers grow with v, so the lower corner gives the first row and the upper corner the
    // end. Both ranges are half open: x1 and y1 are the first texels outside the glyph.
    const int y0 = static_cast<int>(std::lround(v[3].v * atlas->GetHeight()));
    const int y1 = static_cast<int>(std::lround(v[0].v * atlas->GetHeight()));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) inked += atlas->GetPixel(x, y).a > 128;
    // Requiring ink on more than an eighth of the rectangle accepts the thin strokes of a 'W' but
    // refuses an empty area or a few stray texels from a neighbour.
    EXPECT_GT(inked, (x1 - x0) * (y1 - y0) / 8);
    // Just outside the glyph's rectangle is the padding.
    EXPECT_EQ(atlas->GetPixel(x0 - 1, y0).a, 0);
    EXPECT_EQ(atlas->GetPixel(x1, y0).a, 0);
}

// Each case lists the character index at which every line must start. Widths are built from
// measured advances plus or minus a small margin, so a case sits clearly on one side of the limit
// whatever the font's exact metrics are.
TEST_F(TextLayoutTest, LineBreaks) {
    const float w = AdvanceOf("hello wo") - 1;  // "hello " and "world" fit, "hello wo" does not
    // The CJK cases use four of these plus 1, so four ideographs fit and a fifth does not.
    const float cjk = AdvanceOf("中");
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::vector<int> starts;
    };
    // A line feed belongs to the line it ends: in "ab, feed, cd, feed, feed, ef" the feeds are
    // characters 2, 5 and 6, so lines start at 0, 3, 6 and 7. For closing punctuation, four
    // characters fit and the comma would be the fifth; as it may not start a line, the ideograph
    // at 3 goes down with it. An opening bracket at index 3 would fit but may not end a line, so
    // it moves down too. At zero width each line still takes one character, otherwise wrapping
    // would never advance.
    const Case cases[] = {
        {"line feeds", "ab\ncd\n\nef", 1000, {0, 3, 6, 7}},
        {"trailing line feed starts an empty line", "ab\n", 1000, {0, 3}},
        {"at the space", "hello world", w, {0, 6}},
        {"spaces hang past the edge", "hello          world", w, {0, 15}},
        {"a word longer than the line is cut", "aaaaaaaaaaaaaaaa", AdvanceOf("aaaaa") + 0.5f, {0, 5, 10, 15}},
        {"between CJK characters", "中文中文中文", cjk * 4 + 1, {0, 4}},
        {"closing punctuation stays on its line", "中文中文，中文", cjk * 4 + 1, {0, 3}},
        {"opening punctuation goes with the next", "中文中（文中文", cjk * 4 + 1, {0, 3}},
        {"no-break space holds words together", "ab cd\u00A0ef", AdvanceOf("ab cd ") + 1, {0, 3}},
        {"tags before a word move with it", "hello <b>world</b>", w, {0, 6}},
        {"Latin word after CJK", "中文hi", cjk * 2 + 1, {0, 2}},
        {"zero width: one character a line", "abc", 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A height of 1000 keeps vertical truncation out of the way, as it would drop lines from
        // the end.
        TextLayout l = Layout(c.text, Settings(c.width, 1000));
        EXPECT_EQ(LineStarts(l), c.starts);
        // Empty lines count here too: one without height would let the next line overprint it.
        for (const TextLineInfo& line : l.lines) EXPECT_GT(line.height, 0);
    }
}

// The rectangle is 10 wide, far too narrow for the text, so any wrapping would show up as extra
// line starts. The first line is 11 characters and its line feed, which puts the second at 12. The
// layout's width is that of its widest line, not of the rectangle.
TEST_F(TextLayoutTest, OverflowKeepsOneLinePerLineFeed) {
    TextGenerationSettings s = Settings(10, 1000);
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    TextLayout l = Layout("hello world\nagain", s);
    EXPECT_EQ(LineStarts(l), (std::vector<int>{0, 12}));
    EXPECT_FLOAT_EQ(l.width, AdvanceOf("hello world"));
}

// Anchors are numbered row by row: the remainder by 3 picks left, centre or right and the quotient
// picks upper, middle or lower. Anchor 5, for example, is column 2 and row 1, so middle right. The
// two lines differ in length so that aligning the block as a whole, instead of each line by
// itself, would fail.
TEST_F(TextLayoutTest, AlignmentPlacesLinesInTheRectangle) {
    // Rectangle 300 x 200 with its pivot at (0.25, 0.75): x from -75 to 225,
    // y from -150 to 50.
    const float left = -75, right = 225, top = 50, bottom = -150;
    for (int anchor = 0; anchor < 9; ++anchor) {
        SCOPED_TRACE(anchor);
        TextGenerationSettings s = Settings(300, 200);
        s.pivotX = 0.25f;
        s.pivotY = 0.75f;
        s.alignment = static_cast<TextAnchor>(anchor);
        TextLayout l = Layout("ab\nabcd", s);
        ASSERT_EQ(l.lines.size(), 2u);
        const float lineA = AdvanceOf("ab"), lineB = AdvanceOf("abcd");
        // In "ab, feed, abcd" the second line starts at character 3.
        const float xA = l.characters[0].x, xB = l.characters[3].x;
        switch (anchor % 3) {
            case 0:
                EXPECT_FLOAT_EQ(xA, left);
                EXPECT_FLOAT_EQ(xB, left);
                break;
            case 1:
                // A centred line has its middle at (-75 + 225) / 2 = 75, whatever its own length.
                EXPECT_NEAR(xA + lineA / 2, (left + right) / 2, 1e-3);
                EXPECT_NEAR(xB + lineB / 2, (left + right) / 2, 1e-3);
                break;
            case 2:
                EXPECT_NEAR(xA + lineA, right, 1e-3);
                EXPECT_NEAR(xB + lineB, right, 1e-3);
                break;
        }
        const float textTop = l.lines[0].topY;
        // y grows upwards, so the bottom is found by subtracting the height. The sum of both line
        // heights equals the block's height here because line spacing is left at its default.
        const float textBottom = textTop - l.height;
        EXPECT_FLOAT_EQ(l.height, l.lines[0].height + l.lines[1].height);
        switch (anchor / 3) {
            case 0: EXPECT_FLOAT_EQ(textTop, top); break;
            case 1: EXPECT_NEAR((textTop + textBottom) / 2, (top + bottom) / 2, 1e-3); break;
            case 2: EXPECT_NEAR(textBottom, bottom, 1e-3); break;
        }
        // A character's y follows its line's top and not the baseline.
        EXPECT_FLOAT_EQ(l.characters[3].y, l.lines[1].topY);
    }
}

// Spacing scales the step from one line top to the next but not the last line's own height. With
// three lines of height h the block is 3h at spacing 1, 4h at 1.5 and 2h at 0.5, where the lines
// overlap.
TEST_F(TextLayoutTest, LineSpacingSpreadsLineTops) {
    for (float spacing : {1.0f, 1.5f, 0.5f}) {
        SCOPED_TRACE(spacing);
        TextGenerationSettings s = Settings();
        s.lineSpacing = spacing;
        TextLayout l = Layout("a\nb\nc", s);
        ASSERT_EQ(l.lines.size(), 3u);
        const float h = l.lines[0].height;
        EXPECT_NEAR(l.lines[1].topY, l.lines[0].topY - h * spacing, 1e-3);
        EXPECT_NEAR(l.lines[2].topY, l.lines[0].topY - 2 * h * spacing, 1e-3);
        EXPECT_NEAR(l.height, 2 * h * spacing + h, 1e-3);
        // The measuring path must agree with the real layout, or a parent that sizes itself by the
        // preferred height would cut or pad the text.
        EXPECT_NEAR(generator.PreferredHeight("a\nb\nc", s), l.height, 1e-3);
    }
}

// The rectangle is deliberately too small both ways: 60 is narrower than "hello world" and 10 is
// lower than a line. Preferred width must ignore it altogether, while preferred height uses its
// width for wrapping but not its height.
TEST_F(TextLayoutTest, PreferredWidthAndHeight) {
    TextGenerationSettings s = Settings(60, 10);  // wrapping, truncating rectangle
    const float a = AdvanceOf("a"), b = AdvanceOf("b");
    EXPECT_NEAR(AdvanceOf("ab"), a + b, 0.5f);  // kerning may move them slightly
    EXPECT_GT(a, 0);
    // Widest line, no wrapping, whatever the rectangle.
    EXPECT_FLOAT_EQ(generator.PreferredWidth("ab\nabc\na", s), AdvanceOf("abc"));
    EXPECT_FLOAT_EQ(generator.PreferredWidth("hello world hello world", s), AdvanceOf("hello world hello world"));
    // Trailing spaces do not count.
    EXPECT_FLOAT_EQ(generator.PreferredWidth("ab   ", s), AdvanceOf("ab"));
    // Tags take no room.
    EXPECT_FLOAT_EQ(generator.PreferredWidth("<b></b>ab<color=red></color>", s), AdvanceOf("ab"));
    // Empty text measures zero in both directions; it does not reserve a line.
    EXPECT_FLOAT_EQ(generator.PreferredWidth("", s), 0);

    // Height: wrapped at the rectangle's width, nothing cut.
    const float line = Layout("a", Settings()).lines[0].height;
    // "hello world" breaks at its space at width 60, hence two lines, although the rectangle could
    // not show them.
    EXPECT_NEAR(generator.PreferredHeight("hello world", s), 2 * line, 1e-3);
    EXPECT_NEAR(generator.PreferredHeight("a\nb\nc", s), 3 * line, 1e-3);
    EXPECT_FLOAT_EQ(generator.PreferredHeight("", s), 0);
}

// Lines are dropped whole, and their characters leave the layout, so the count and the vertices
// shrink together. This is the one case where the layout holds fewer characters than the string.
TEST_F(TextLayoutTest, TruncationDropsLinesThatDoNotFit) {
    const float line = Layout("a", Settings()).lines[0].height;
    struct Case {
        float height;
        int characters;
    };
    // Each line feed goes with the line it ends: with room for two lines, 'a', feed, 'b', feed
    // remain, which is 4. A rectangle lower than one line keeps nothing.
    const Case cases[] = {{line * 3 + 1, 5}, {line * 2 + 1, 4}, {line + 1, 2}, {line - 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        TextLayout l = Layout("a\nb\nc", Settings(400, c.height));
        EXPECT_EQ(l.characterCount, c.characters);
        EXPECT_EQ(l.vertices.size(), static_cast<size_t>(c.characters) * 4);
    }
    // The same height that kept nothing above keeps all 5 characters once vertical overflow is
    // allowed.
    TextGenerationSettings s = Settings(400, line - 1);
    s.verticalOverflow = VerticalWrapMode::Overflow;
    EXPECT_EQ(Layout("a\nb\nc", s).characterCount, 5);
}

TEST_F(TextLayoutTest, CjkAndLatinMix) {
    const std::string text = "Hello 世界, 你好 world!";
    TextLayout l = Layout(text, Settings(1000, 100));
    ASSERT_EQ(l.characterCount, 19);
    ASSERT_EQ(l.lines.size(), 1u);
    // Every character but the spaces draws, and they advance left to right.
    for (int i = 0; i < l.characterCount; ++i) {
        // Counting by character, the ideographs are at 6, 7, 10 and 11 and the comma at 8, which
        // puts the spaces at 5, 9 and 12.
        const bool space = i == 5 || i == 9 || i == 12;
        EXPECT_EQ(Degenerate(l, i), space) << i;
        if (i > 0) {
            EXPECT_GT(l.characters[i].x, l.characters[i - 1].x) << i;
        }
        // Spaces are included: they draw nothing but must still move the pen.
        EXPECT_GT(l.characters[i].advance, 0) << i;
    }
    // Ideographs are one em wide; Latin letters narrower.
    EXPECT_NEAR(l.characters[6].advance, 20, 1);
    // At size 20 the bound of 15 separates a proportional 'e' from a letter given the full em of
    // an ideograph.
    EXPECT_LT(l.characters[1].advance, 15);
    // Both sit on one baseline.
    EXPECT_NEAR(Bottom(l, 0), Bottom(l, 1), 1.5f);  // 'H' and 'e'
    EXPECT_NEAR(Bottom(l, 0), Bottom(l, 6), 3);      // 'H' and '世'
}

// Each style is compared with the same letter laid out plain. Indices count the tag characters:
// the second H is at 10 after "<size=40>", at 18 after the colour tag and at 4 after "<b>".
TEST_F(TextLayoutTest, RichTextStyles) {
    TextGenerationSettings s = Settings();
    // A colour with four different components, none of them 255, shows which parts a tag replaces
    // and which it combines.
    s.color = {10, 20, 30, 200};
    TextLayout plain = Layout("HH", s);
    const float plainHeight = Top(plain, 0) - Bottom(plain, 0);

    TextLayout sized = Layout("H<size=40>H</size>", s);
    EXPECT_NEAR(Top(sized, 10) - Bottom(sized, 10), 2 * plainHeight, 2);
    // One large character raises the whole line's height, so the line is measured by its tallest
    // content.
    EXPECT_GT(sized.lines[0].height, plain.lines[0].height * 1.9f);

    TextLayout coloured = Layout("H<color=#ff000080>H</color>", s);
    // Text outside the tag keeps the text's own colour unchanged.
    EXPECT_EQ(coloured.vertices[0].color, (Rgba8{10, 20, 30, 200}));
    // Red, green and blue come from the tag, while alpha is multiplied: 0x80 is 128, and 128 x 200
    // / 255 is 100 after rounding.
    EXPECT_EQ(coloured.vertices[18 * 4].color, (Rgba8{255, 0, 0, 100}));  // tag alpha times the text's

    s.fontSize = 60;  // synthetic bold adds size / 24 to advance and ink
    TextLayout plain60 = Layout("HH", s);
    TextLayout bold = Layout("H<b>H</b>", s);
    // At size 60 the addition is 60 / 24 = 2.5, large enough to tell apart from rounding.
    EXPECT_NEAR(bold.characters[4].advance, plain60.characters[1].advance + 2.5f, 0.01f);
    EXPECT_GT(Right(bold, 4) - Left(bold, 4), Right(plain60, 1) - Left(plain60, 1) + 1);
    // Back to 20, because the italic check below compares with the plain layout made at that size.
    s.fontSize = 20;

    TextLayout italic = Layout("<i>H</i>", s);
    const TextVertex* v = &italic.vertices[3 * 4];
    EXPECT_GT(v[0].x, v[3].x);  // the top leans right
    // Slanting moves corners sideways only, so the top stays at the height of the upright letter.
    EXPECT_FLOAT_EQ(v[0].y, Top(plain, 0));

    s.richText = false;
    TextLayout off = Layout("<b>H</b>", s);
    // With markup off, character 0 is a visible '<' and not a collapsed tag character.
    EXPECT_FALSE(Degenerate(off, 0));
}

// The box is as high as its size and as wide as size times width, here 30 x 2 = 60.
TEST_F(TextLayoutTest, QuadTagReservesABox) {
    TextLayout l = Layout("a<quad size=30 width=2 />b", Settings());
    // The box belongs to the tag's first character, the '<' at index 1. The tag is 24 characters
    // long, so 2 to 24 are collapsed and 'b' follows at 25.
    const int quad = 1;
    const int after = 1 + static_cast<int>(std::string("<quad size=30 width=2 />").size());
    EXPECT_FLOAT_EQ(Right(l, quad) - Left(l, quad), 60);
    EXPECT_FLOAT_EQ(Top(l, quad) - Bottom(l, quad), 30);
    EXPECT_FLOAT_EQ(l.characters[quad].advance, 60);
    // The pen moves on by the box's full width, so the text after it does not overlap the reserved
    // space.
    EXPECT_NEAR(l.characters[after].x, l.characters[quad].x + 60, 1e-3);
    for (int i = quad + 1; i < after; ++i) EXPECT_TRUE(Degenerate(l, i)) << i;
    EXPECT_EQ(l.vertices[quad * 4].u, 0);
}

// A missing font is a normal state, not an error: layout and measurement return empty results and
// must not touch the null pointer.
TEST_F(TextLayoutTest, NoFontMeansNothingToLayOut) {
    TextGenerationSettings s = Settings();
    s.font = nullptr;
    TextLayout l = Layout("abc", s);
    EXPECT_EQ(l.characterCount, 0);
    EXPECT_TRUE(l.vertices.empty());
    EXPECT_EQ(generator.PreferredWidth("abc", s), 0);
    EXPECT_EQ(generator.PreferredHeight("abc", s), 0);
}

// Settings can come from data and scripts, so values no sensible caller would pass must not put
// infinite, undefined or enormous heights into the mesh. The limit of 100000 is far below the
// 99999999 asked for by the size tag, so that size has to be capped.
TEST_F(TextLayoutTest, ExtremeSettingsStayFinite) {
    struct Case {
        const char* name;
        float size, spacing, width, height;
        const char* text;
    };
    const Case cases[] = {
        {"huge size tag", 20, 1, 100, 100, "<size=99999999>x</size>"},
        {"zero font size", 0, 1, 100, 100, "x"},
        {"not a number", NAN, NAN, NAN, NAN, "x"},
        {"negative rectangle", 20, 1, -5, -5, "xy"},
        {"negative spacing", 20, -1, 100, 100, "x\ny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextGenerationSettings s = Settings(c.width, c.height);
        s.fontSize = c.size;
        s.lineSpacing = c.spacing;
        // With truncation, a negative or tiny rectangle would drop the lines and leave no vertices
        // to check.
        s.verticalOverflow = VerticalWrapMode::Overflow;
        TextLayout l = Layout(c.text, s);
        for (const TextVertex& v : l.vertices) {
            EXPECT_TRUE(std::isfinite(v.y));
            EXPECT_LE(std::fabs(v.y), 1e5f);
        }
    }
}

}  // namespace
}  // namespace gs::text
