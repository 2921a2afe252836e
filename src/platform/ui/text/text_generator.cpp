/*
 * Lays out a string as a mesh of four vertices per character. Prepare decodes the text and
 * resolves size, style and colour into m_chars; Shape adds glyphs and advances through HarfBuzz;
 * BreakLines groups the characters into m_lines. Populate then aligns the lines in the rectangle
 * and fetches glyph images from the face's atlas, while PreferredWidth and PreferredHeight stop at
 * the lines and rasterise nothing. The three steps must run in that order, since each reads what
 * came before from the members. Each call overwrites those members, so one generator serves one
 * call at a time.
 */
#include "platform/ui/text/text_generator.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

namespace gs::text {

namespace {

// tan(12 degrees): the slant of synthetic italics.
constexpr float kItalicSlant = 0.21255656f;
// Rounding slack when comparing a line's width with the rectangle's.
constexpr float kFitSlack = 0.001f;

bool IsBreakingSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || (c >= 0x2000 && c <= 0x200A && c != 0x2007);
}

// Breaking spaces plus the non-breaking ones. Neither kind pushes a line over the limit or counts
// in its width at the end.
bool IsWhite(char32_t c) { return IsBreakingSpace(c) || c == 0x00A0 || c == 0x2007 || c == 0x202F; }

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Characters of scripts written without spaces: a line may break before and
// after each of them.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Closing punctuation: never at the start of a line.
bool NoBreakBefore(char32_t c) {
    if (c < 0x80) return c == '!' || c == '%' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?' ||
                         c == ']' || c == '}';
    static constexpr std::u32string_view kSet =
        U"\u00A2\u00B0\u00B7\u2019\u201D\u2026\u2030\u2032\u2033\u203A\u2103\u3001\u3002\u3003\u3005"
        U"\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019\u301F\u30FC\uFE5A\uFE5C\uFF01\uFF02\uFF05\uFF07\uFF09"
        U"\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\uFF5E";
    // Ideographs and syllables (the bulk of CJK text) are never in the set.
    if (c >= 0x3100 && c < 0xFE00) return false;
    return kSet.find(c) != std::u32string_view::npos;
}

// Opening punctuation: never at the end of a line.
bool NoBreakAfter(char32_t c) {
    if (c < 0x80) return c == '(' || c == '[' || c == '{';
    static constexpr std::u32string_view kSet =
        U"\u00A3\u00A5\u2018\u201C\u2039\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301D\uFE59\uFE5B"
        U"\uFF04\uFF08\uFF3B\uFF5B\uFFE1\uFFE5";
    // As in NoBreakBefore: a character added to the set from U+3100 to U+FDFF would be missed
    // because of this early return.
    if (c >= 0x3100 && c < 0xFE00) return false;
    return kSet.find(c) != std::u32string_view::npos;
}

// Scripts whose characters need no contextual shaping: they stay in the run
// of the text around them (mixed Chinese and English shapes in one call
// instead of one per word). Every other script gets runs of its own.
bool JoinsAnyRun(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN ||
           script == HB_SCRIPT_HAN || script == HB_SCRIPT_HIRAGANA || script == HB_SCRIPT_KATAKANA ||
           script == HB_SCRIPT_BOPOMOFO || script == HB_SCRIPT_HANGUL;
}

// NaN and both infinities give `lo`, so an infinite font size ends up at the lower bound.
float Clamp(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

}  // namespace

// One entry for each code point, at the same index as in m_codes and m_styled. HarfBuzz clusters
// and the vertex blocks of Populate use that index too.
struct TextGenerator::Char {
    char32_t code = 0;
    float size = 0;
    bool bold = false, italic = false;
    bool drawsNothing = false;  // tag, line feed or control character
    bool isQuad = false;
    bool isLineFeed = false;
    bool breakHere = false;  // a line may start at this character
    bool hasGlyph = false;
    uint32_t glyph = 0;
    float advance = 0;
    float xOffset = 0, yOffset = 0;
    float quadWidth = 0, quadHeight = 0;
    Rgba8 color;
};

void TextLayout::Clear() {
    vertices.clear();
    characters.clear();
    lines.clear();
    characterCount = 0;
    width = height = 0;
    atlas = nullptr;
    atlasGeneration = 0;
}

TextGenerator::TextGenerator() : m_buffer(hb_buffer_create()) {}

TextGenerator::~TextGenerator() { hb_buffer_destroy(static_cast<hb_buffer_t*>(m_buffer)); }

void TextGenerator::Prepare(std::string_view text, const TextGenerationSettings& s) {
    m_face = s.font ? FontFace::For(*s.font) : nullptr;
    DecodeUtf8(text, m_codes);
    ParseRichText(m_codes, s.richText, m_styled);
    const float baseSize = Clamp(s.fontSize, kMinFontSize, kMaxFontSize);
    const bool baseBold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
    const bool baseItalic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
    m_chars.resize(m_styled.size());
    for (size_t i = 0; i < m_styled.size(); ++i) {
        const StyledChar& st = m_styled[i];
        Char& c = m_chars[i];
        // resize keeps old elements, so what the last call wrote, such as hasGlyph and advance,
        // must be wiped.
        c = Char{};
        c.code = st.code;
        c.size = st.size > 0 ? Clamp(st.size, kMinFontSize, kMaxFontSize) : baseSize;
        c.bold = baseBold || st.bold;
        c.italic = baseItalic || st.italic;
        c.isLineFeed = !st.isTag && st.code == '\n';
        // The first character of a quad tag is marked as a tag but carries the box, so it is
        // exempt.
        c.drawsNothing = (st.isTag && !st.isQuad) || IsControl(st.code);
        if (st.isQuad) {
            c.isQuad = true;
            c.quadHeight = st.quadHeight > 0 ? Clamp(st.quadHeight, kMinFontSize, kMaxFontSize) : c.size;
            // The ratio becomes a width here: height 10 and ratio 1.5 give 15.
            c.quadWidth = c.quadHeight * Clamp(st.quadWidth, 0.0f, 100.0f);
            c.advance = c.quadWidth;
        }
        // A color tag replaces red, green and blue but only scales the alpha of the settings; 127
        // makes the division round to nearest. Tag alpha 128 on 128 gives 16511 / 255 = 64.
        if (st.hasColor)
            c.color = {st.color.r, st.color.g, st.color.b,
                       static_cast<uint8_t>((st.color.a * s.color.a + 127) / 255)};
        else
            c.color = s.color;
    }
}

// Splits the text into runs and writes each run's glyphs and advances back to m_chars. Bold and
// italic do not split a run, as FontFace::Glyph and Populate apply them later.
void TextGenerator::Shape() {
    if (!m_face) return;
    auto* buffer = static_cast<hb_buffer_t*>(m_buffer);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    // One character, one glyph where the font allows it: the mesh keeps a
    // quad per character, so ligatures are turned off.
    static const hb_feature_t kFeatures[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    const size_t n = m_chars.size();
    const auto* codes = reinterpret_cast<const hb_codepoint_t*>(m_codes.data());
    size_t i = 0;
    while (i < n) {
        if (m_chars[i].drawsNothing || m_chars[i].isQuad) {
            ++i;
            continue;
        }
        // A run: shapeable characters of one size and one script (CJK
        // characters join the run of any script).
        const size_t start = i;
        const float size = m_chars[i].size;
        hb_script_t script = HB_SCRIPT_COMMON;  // the run's script that needs shaping, if any
        hb_script_t cjk = HB_SCRIPT_COMMON;     // else its CJK script
        // Ends with i on the first character that does not belong to the run, which is looked at
        // afresh for the next one. Latin followed by Han stays one run; a Cyrillic letter after
        // that ends it.
        for (; i < n; ++i) {
            const Char& c = m_chars[i];
            if (c.drawsNothing || c.isQuad || c.size != size) break;
            if (c.code < 0x80 && !((c.code | 0x20) >= 'a' && (c.code | 0x20) <= 'z')) continue;  // ASCII common
            const hb_script_t sc = c.code < 0x80 ? HB_SCRIPT_LATIN : hb_unicode_script(unicode, c.code);
            if (JoinsAnyRun(sc)) {
                if (cjk == HB_SCRIPT_COMMON && sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED &&
                    sc != HB_SCRIPT_UNKNOWN)
                    cjk = sc;
                continue;
            }
            if (script == HB_SCRIPT_COMMON)
                script = sc;
            else if (sc != script)
                break;
        }
        // A run with no other script is shaped as its first CJK one, so pure Han text is not
        // passed as common.
        if (script == HB_SCRIPT_COMMON) script = cjk;
        hb_buffer_clear_contents(buffer);
        // The whole array goes in with an offset, so HarfBuzz sees the characters around the run
        // and numbers clusters from the start of the text. That is why info[g].cluster indexes
        // m_chars directly.
        hb_buffer_add_codepoints(buffer, codes, static_cast<int>(n), static_cast<unsigned>(start),
                                 static_cast<int>(i - start));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        // The 3 is the number of entries in kFeatures.
        hb_shape(m_face->ShapingFont(size), buffer, kFeatures, 3);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            Char& c = m_chars[info[g].cluster];
            // A character has one quad, so only its first glyph is kept, while the advances of all
            // its glyphs add up. A character merged into another's cluster gets no glyph and no
            // advance.
            if (!c.hasGlyph) {
                c.hasGlyph = true;
                c.glyph = info[g].codepoint;
                c.xOffset = static_cast<float>(pos[g].x_offset) / 64.0f;
                c.yOffset = static_cast<float>(pos[g].y_offset) / 64.0f;
                // Added once per character, to make room for the growth that FontFace::Glyph gives
                // the outline.
                if (c.bold) c.advance += FontFace::BoldExtra(c.size);
            }
            c.advance += static_cast<float>(pos[g].x_advance) / 64.0f;
        }
    }
}

// Fills m_lines with ranges that cover the text without gaps, each line feed being the last
// character of its line. Needs m_face, which the callers ensure by returning early without a font.
void TextGenerator::BreakLines(const TextGenerationSettings& s, bool wrap) {
    m_lines.clear();
    const int n = static_cast<int>(m_chars.size());
    if (n == 0) return;
    if (wrap) {
        // Where a line may start: after a breaking space, or between
        // characters of which one is CJK, unless punctuation forbids it. The
        // break goes right after the previous drawn character, so the tags
        // between them start the new line.
        int prev = -1;
        for (int i = 0; i < n; ++i) {
            Char& c = m_chars[i];
            c.breakHere = false;
            if (c.drawsNothing) continue;
            if (prev >= 0) {
                const char32_t a = m_chars[prev].code, b = c.code;
                const bool allowed = IsBreakingSpace(a) || ((IsCjk(a) || IsCjk(b) || m_chars[prev].isQuad || c.isQuad) &&
                                                            !IsWhite(b) && !NoBreakBefore(b) && !NoBreakAfter(a));
                if (allowed) m_chars[prev + 1].breakHere = true;
            }
            prev = i;
        }
    }
    const float limit = std::max(0.0f, s.width) + kFitSlack;
    auto finish = [&](int start, int end) {
        Line line;
        line.start = start;
        line.end = end;
        float pen = 0;
        float maxAscent = 0, maxHeight = 0;
        bool any = false;
        float metricsSize = -1;
        LineMetrics m;
        for (int k = start; k < end; ++k) {
            const Char& c = m_chars[k];
            pen += c.advance;
            if (c.drawsNothing) continue;
            // Trailing white space is left out: advances 5, 5 and a space of 3 give width 10,
            // although the pen is at 13.
            if (!IsWhite(c.code)) line.width = pen;
            if (c.size != metricsSize) {
                metricsSize = c.size;
                m = m_face->Metrics(c.size);
            }
            float ascent = m.ascent, height = m.lineHeight;
            // The box stands on the baseline and lifts the line's top: ascent 16, line height 24
            // and a box of 30 give ascent 30 and height 38.
            if (c.isQuad && c.quadHeight > ascent) {
                height += c.quadHeight - ascent;
                ascent = c.quadHeight;
            }
            maxAscent = std::max(maxAscent, ascent);
            maxHeight = std::max(maxHeight, height);
            any = true;
        }
        // `start` equals n for the line after a final line feed, which has no character of its
        // own; the last character's size is used then.
        if (!any) {
            // An empty line is as high as the first size on it.
            const LineMetrics empty = m_face->Metrics(start < n ? m_chars[start].size : m_chars[n - 1].size);
            maxAscent = empty.ascent;
            maxHeight = empty.lineHeight;
        }
        line.ascent = maxAscent;
        line.height = maxHeight;
        m_lines.push_back(line);
    };
    int lineStart = 0;
    int lastBreak = -1;
    float pen = 0;
    for (int i = 0; i < n; ++i) {
        const Char& c = m_chars[i];
        if (c.isLineFeed) {
            finish(lineStart, i + 1);
            lineStart = i + 1;
            lastBreak = -1;
            pen = 0;
            continue;
        }
        if (!wrap) {
            pen += c.advance;
            continue;
        }
        if (c.breakHere && i > lineStart) lastBreak = i;
        // White space may hang over the edge. The test pen > 0 lets a character wider than the
        // rectangle stay on a line of its own rather than leave an empty line before it.
        if (!c.drawsNothing && !IsWhite(c.code) && c.advance > 0 && pen > 0 && pen + c.advance > limit) {
            int at = lastBreak > lineStart ? lastBreak : i;
            if (at == i)  // no break opportunity: cut the word, keeping the tags just before i with it
                while (at - 1 > lineStart && m_chars[at - 1].drawsNothing) --at;
            finish(lineStart, at);
            lineStart = at;
            lastBreak = -1;
            pen = 0;
            // The characters from `at` to i have moved to the new line, so their advances are
            // counted again. With limit 30, letters of 8 and a space of 4, "aa bbb" overflows at
            // the second b, where 28 + 8 is too wide; the new line starts at the first b with pen
            // 8.
            for (int k = at; k < i; ++k) pen += m_chars[k].advance;
        }
        pen += c.advance;
    }
    // A final line feed opens one more, empty line, so "a" followed by a line feed has two.
    if (lineStart < n || m_chars[n - 1].isLineFeed) finish(lineStart, n);
}

namespace {

// Non-finite numbers from outside (scene data, scripts) must not reach the
// geometry.
TextGenerationSettings Sanitized(const TextGenerationSettings& in) {
    TextGenerationSettings s = in;
    auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    s.width = finite(s.width, 0);
    s.height = finite(s.height, 0);
    s.pivotX = finite(s.pivotX, 0.5f);
    s.pivotY = finite(s.pivotY, 0.5f);
    s.lineSpacing = finite(s.lineSpacing, 1);
    return s;
}

}  // namespace

// `out` is cleared first, so an early return or a FontError from Prepare leaves an empty layout.
void TextGenerator::Populate(std::string_view text, const TextGenerationSettings& settings, TextLayout& out) {
    out.Clear();
    if (!settings.font) return;
    const TextGenerationSettings s = Sanitized(settings);
    Prepare(text, s);
    Shape();
    BreakLines(s, s.horizontalOverflow == HorizontalWrapMode::Wrap);

    const float lineSpacing = std::isfinite(s.lineSpacing) ? s.lineSpacing : 1.0f;
    // Line tops relative to the top of the text, and how many lines fit.
    size_t kept = m_lines.size();
    float textHeight = 0;
    {
        float top = 0;
        for (size_t i = 0; i < m_lines.size(); ++i) {
            // top runs downwards from 0, so its negative is the distance from the top of the text.
            // Two lines of 20 with spacing 1.5 have bottoms at 20 and 50; when truncating, a
            // height of 45 keeps only the first.
            const float bottom = -top + m_lines[i].height;
            if (s.verticalOverflow == VerticalWrapMode::Truncate && bottom > std::max(0.0f, s.height) + kFitSlack) {
                kept = i;
                break;
            }
            textHeight = bottom;
            top -= m_lines[i].height * lineSpacing;
        }
    }
    m_lines.resize(kept);
    // Taken for empty text, or when even the first line is too high for the rectangle.
    if (m_lines.empty()) return;

    // Anchors count by rows of three from the top left: 5 is row 1, column 2, the middle right.
    const int anchor = std::clamp(static_cast<int>(s.alignment), 0, 8);
    const int column = anchor % 3, row = anchor / 3;
    // Coordinates are relative to the pivot with y up: width 200 and pivot 0.5 put the left edge
    // at -100.
    const float rectLeft = -s.pivotX * s.width;
    const float rectTop = (1.0f - s.pivotY) * s.height;
    float textTop = rectTop;
    // With height 100, text 40 and the rectangle's top at 50, the middle row starts at 20 and the
    // bottom row at -10.
    if (row == 1) textTop = rectTop - (s.height - textHeight) * 0.5f;
    if (row == 2) textTop = rectTop - s.height + textHeight;

    GlyphAtlas& atlas = m_face->Atlas();
    const int count = m_lines.back().end;
    out.vertices.resize(static_cast<size_t>(count) * 4);
    out.characters.resize(static_cast<size_t>(count));
    out.lines.resize(m_lines.size());
    out.characterCount = count;
    out.height = textHeight;

    // Geometry first, with texel coordinates in the UVs; they are divided by
    // the atlas size once every glyph is in (the atlas may grow meanwhile).
    m_epochs.assign(static_cast<size_t>(count), 0);
    bool stale = true;
    // The second pass runs only if the atlas started over during the first, whose earlier UVs then
    // point at lost texels.
    for (int attempt = 0; attempt < 2 && stale; ++attempt) {
        const uint32_t epoch = atlas.Epoch();
        float top = textTop;
        for (size_t li = 0; li < m_lines.size(); ++li) {
            const Line& line = m_lines[li];
            out.lines[li] = {line.start, line.height, top};
            out.width = std::max(out.width, line.width);
            float pen = rectLeft;
            if (column == 1) pen += (s.width - line.width) * 0.5f;
            if (column == 2) pen += s.width - line.width;
            const float baseline = top - line.ascent;
            for (int k = line.start; k < line.end; ++k) {
                const Char& c = m_chars[k];
                out.characters[k] = {pen, top, c.drawsNothing ? 0.0f : c.advance};
                TextVertex* v = &out.vertices[static_cast<size_t>(k) * 4];
                // All four corners start at the pen, so a character that draws nothing keeps its
                // place as a quad without area.
                for (int q = 0; q < 4; ++q) v[q] = {pen, baseline, c.color, 0, 0};
                if (c.isQuad) {
                    // Corners run top left, top right, bottom right, bottom left; the lower two
                    // stay on the baseline.
                    v[0].y = v[1].y = baseline + c.quadHeight;
                    v[1].x = v[2].x = pen + c.quadWidth;
                } else if (!c.drawsNothing && c.hasGlyph) {
                    const GlyphImage& g = m_face->Glyph(c.glyph, c.size, c.bold);
                    // Characters without a glyph keep 0; atlas epochs start at 1.
                    m_epochs[static_cast<size_t>(k)] = g.epoch;
                    if (g.width > 0) {
                        const float x0 = pen + c.xOffset + g.left, x1 = x0 + static_cast<float>(g.width);
                        const float y1 = baseline + c.yOffset + g.top, y0 = y1 - static_cast<float>(g.height);
                        // The slant pivots on the baseline: a point 10 above it moves right by
                        // about 2.1, one below it moves left.
                        const float slantTop = c.italic ? (y1 - baseline) * kItalicSlant : 0.0f;
                        const float slantBottom = c.italic ? (y0 - baseline) * kItalicSlant : 0.0f;
                        const auto u0 = static_cast<float>(g.atlasX), u1 = u0 + static_cast<float>(g.width);
                        const auto v0 = static_cast<float>(g.atlasY), v1 = v0 + static_cast<float>(g.height);
                        v[0] = {x0 + slantTop, y1, c.color, u0, v1};
                        v[1] = {x1 + slantTop, y1, c.color, u1, v1};
                        v[2] = {x1 + slantBottom, y0, c.color, u1, v0};
                        v[3] = {x0 + slantBottom, y0, c.color, u0, v0};
                    }
                }
                pen += c.advance;
            }
            top -= line.height * lineSpacing;
        }
        stale = atlas.Epoch() != epoch;  // the atlas started over mid-way: place every glyph again
    }
    const float du = 1.0f / static_cast<float>(atlas.Width()), dv = 1.0f / static_cast<float>(atlas.Height());
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        // A text with more large glyphs than the whole atlas holds: the
        // glyphs placed before the atlas last started over have no texels.
        const bool lost = stale && m_epochs[k] != 0 && m_epochs[k] != atlas.Epoch();
        for (size_t q = 0; q < 4; ++q) {
            TextVertex& v = out.vertices[k * 4 + q];
            v.u = lost ? 0 : v.u * du;
            v.v = lost ? 0 : v.v * dv;
        }
    }
    // Borrowed from the atlas, which replaces the texture when it grows or starts over; compare
    // the generation before using it later.
    out.atlas = atlas.GetTexture();
    out.atlasGeneration = atlas.Generation();
}

// Widest line when only line feeds break the text; trailing spaces do not count.
float TextGenerator::PreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    const TextGenerationSettings s = Sanitized(settings);
    Prepare(text, s);
    Shape();
    BreakLines(s, false);
    float width = 0;
    for (const Line& line : m_lines) width = std::max(width, line.width);
    return width;
}

// Uses the same sum as Populate but drops no lines, so it can exceed settings.height. The width
// still matters when wrapping.
float TextGenerator::PreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    const TextGenerationSettings s = Sanitized(settings);
    Prepare(text, s);
    Shape();
    BreakLines(s, s.horizontalOverflow == HorizontalWrapMode::Wrap);
    const float lineSpacing = std::isfinite(s.lineSpacing) ? s.lineSpacing : 1.0f;
    float top = 0, height = 0;
    for (const Line& line : m_lines) {
        height = -top + line.height;
        top -= line.height * lineSpacing;
    }
    return height;
}

}  // namespace gs::text
