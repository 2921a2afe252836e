#include "platform/ui/text/text_generator.h"

#include <fribidi.h>
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>

namespace gs::text {

namespace {

// tan(12 degrees): the slant of synthetic italics.
constexpr float kItalicSlant = 0.21255656f;
// Rounding slack when comparing a line's width with the rectangle's.
constexpr float kFitSlack = 0.001f;

// Spaces of every width, breaking or not.
bool IsWhite(char32_t c) {
    if (c < 0x2000) return c == ' ' || c == '\t' || c == 0x00A0;
    return c <= 0x200A || c == 0x202F || c == 0x3000;
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Scripts whose characters need no contextual shaping: they stay in the run
// of the text around them (mixed Chinese and English shapes in one call
// instead of one per word). Every other script gets runs of its own.
bool JoinsAnyRun(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN ||
           script == HB_SCRIPT_HAN || script == HB_SCRIPT_HIRAGANA || script == HB_SCRIPT_KATAKANA ||
           script == HB_SCRIPT_BOPOMOFO || script == HB_SCRIPT_HANGUL;
}

// Scripts whose letters keep a glyph each: discretionary ligatures are off
// for them, so that tags, colours and the typewriter can still address
// single letters. Every other script is shaped with its font's features.
bool KeepsLettersApart(hb_script_t script) {
    return JoinsAnyRun(script) || script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK ||
           script == HB_SCRIPT_CYRILLIC || script == HB_SCRIPT_ARMENIAN || script == HB_SCRIPT_GEORGIAN;
}

// Code points that belong to the character before them without needing a
// glyph of their own font (joiners, variation selectors, emoji tags).
bool IsIgnorable(char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF) ||
           c == 0x034F || c == 0x180B || c == 0x180C || c == 0x180D || c == 0x180E;
}

// Code points that draw nothing in any font (HarfBuzz hides them): they
// stay in the text's font and never send the fallback search through the
// whole chain.
bool IsDefaultIgnorable(char32_t c) {
    return IsIgnorable(c) || c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || c == 0x061C;
}

// Code points that ask for the emoji presentation of their character.
bool AsksForEmoji(char32_t c) {
    return c == 0xFE0F || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F300 && c <= 0x1FAFF);
}

// Whether `c` can make the bidi algorithm lay anything out right to left:
// without any of these every level is 0.
bool MayBeRtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
           c == 0x202E || c == 0x2067 || c == 0x061C;
}

// Code points that are each a grapheme cluster of their own whatever
// surrounds them (printable ASCII and Latin-1, CJK ideographs, kana and
// CJK punctuation, full-width forms, line feed and tab): a text of only
// these needs no grapheme segmentation.
bool AlwaysOwnCluster(char32_t c) {
    if (c < 0x80) return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t';
    if (c < 0x100) return c >= 0xA0 && c != 0xAD;
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x3098) ||
           (c >= 0x309B && c <= 0x30FF) || (c >= 0xFF01 && c <= 0xFF60);
}

// NaN and both infinities give `lo`, so an infinite font size ends up at the lower bound.
float Clamp(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// Bidi types that rule L1 resets at the end of a line: white space,
// isolate and embedding controls, boundary neutrals.
bool ResetsAtLineEnd(uint32_t type) {
    return (type & (FRIBIDI_MASK_WS | FRIBIDI_MASK_ISOLATE | FRIBIDI_MASK_EXPLICIT | FRIBIDI_MASK_BN)) != 0;
}

// The script of `c`, without a table lookup for the ideographs and the
// CJK punctuation that make up most of Chinese text.
hb_script_t ScriptOf(hb_unicode_funcs_t* unicode, char32_t c) {
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return HB_SCRIPT_HAN;
    if (c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF01 || c == 0xFF1F) return HB_SCRIPT_COMMON;
    return hb_unicode_script(unicode, c);
}

// The line breaking classes (UAX #14) of the code points whose break
// opportunities the layout works out itself, from their neighbours alone:
// CJK ideographs (ID), ASCII letters and digits (AL, NU), the ASCII space
// (SP) and the closing and exclamation marks of CJK text (CL, EX). Every
// other code point, and every context these do not settle, is asked of ICU.
enum class BreakClass : uint8_t { Other, Ideograph, Alnum, Space, Closing };

BreakClass BreakClassOf(char32_t c) {
    if (c < 0x80) {
        if (c == ' ') return BreakClass::Space;
        const char32_t lower = c | 0x20;
        return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z') ? BreakClass::Alnum : BreakClass::Other;
    }
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return BreakClass::Ideograph;
    // 、。，！？ (CL, CL, CL, EX, EX)
    if (c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF01 || c == 0xFF1F) return BreakClass::Closing;
    return BreakClass::Other;
}

// Whether UAX #14 allows a break before `codes[p]` (p > 0): 1 yes, 0 no,
// -1 when it takes rules or context beyond these classes. No break before a
// space or a closing mark (LB7, LB13) nor inside a run of letters and digits
// (LB23, LB25, LB28); a break after spaces that follow a letter, digit,
// ideograph or closing mark (LB18: none of the rules that keep what follows
// spaces with what precedes them, LB14 to LB17, has one of these before the
// spaces); a break between ideographs, and between an ideograph, a closing
// mark or a letter and a following ideograph or letter (LB31: no rule joins
// them).
int QuickBreakBefore(const char32_t* codes, int p) {
    const BreakClass y = BreakClassOf(codes[p]);
    if (y == BreakClass::Other) return -1;
    if (y == BreakClass::Space || y == BreakClass::Closing) return 0;
    BreakClass x = BreakClassOf(codes[p - 1]);
    if (x == BreakClass::Other) return -1;
    if (x == BreakClass::Alnum && y == BreakClass::Alnum) return 0;
    if (x == BreakClass::Space) {
        int q = p - 1;
        while (q >= 0 && codes[q] == ' ') --q;
        if (q < 0) return -1;
        x = BreakClassOf(codes[q]);
        if (x == BreakClass::Other) return -1;
    }
    return 1;
}

}  // namespace

struct TextGenerator::Char {
    char32_t code = 0;
    float size = 0;
    bool bold = false, italic = false;
    bool drawsNothing = false;  // tag, line feed or control character
    bool isQuad = false;
    bool isLineFeed = false;
    bool clusterStart = true;   // starts a character (grapheme cluster)
    bool paragraphRtl = false;  // its paragraph runs right to left
    int visible = -1;           // index among the shaped code points; -1 for tags
    int font = 0;               // index in the font chain (0: the text's font)
    int firstGlyph = 0, glyphCount = 0;  // in m_glyphOrder, for the first code point of a cluster
    float advance = 0;
    float quadWidth = 0, quadHeight = 0;
    float left = 0, right = 0;  // extent on its line, once placed
    Rgba8 color;
};

struct TextGenerator::Glyph {
    uint32_t id = 0;
    int font = 0;
    int visible = 0;  // HarfBuzz cluster: the visible index of its first code point
    int owner = 0;    // string index of the character that draws it
    float advance = 0, xOffset = 0, yOffset = 0;
    float x = 0;      // pen position on its line, once placed
    int order = 0;    // place in visual order, once placed
};

struct TextGenerator::Run {
    int vStart = 0, vEnd = 0;  // visible code points
    int glyphStart = 0, glyphEnd = 0;
    uint8_t level = 0;
};

// A part of a line in one direction: a run cut to the line, or a single
// visible code point that is not shaped (a quad, a tab, a line feed).
struct TextGenerator::Piece {
    int run = -1;
    int vFrom = 0, vTo = 0;
    uint8_t level = 0;
};

// ICU's grapheme and line break iterators, opened once.
struct TextGenerator::Breakers {
    UBreakIterator* graphemes = nullptr;
    UBreakIterator* lines = nullptr;
    std::vector<UChar> utf16;
    std::vector<int> visibleOf;  // per UTF-16 unit: the visible index it belongs to
    std::vector<int> unitOf;     // per visible index: its first UTF-16 unit
    bool linesSet = false;

    Breakers() {
        UErrorCode err = U_ZERO_ERROR;
        graphemes = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
        if (U_FAILURE(err)) graphemes = nullptr;
        err = U_ZERO_ERROR;
        lines = ubrk_open(UBRK_LINE, "", nullptr, 0, &err);
        if (U_FAILURE(err)) lines = nullptr;
    }
    ~Breakers() {
        if (graphemes) ubrk_close(graphemes);
        if (lines) ubrk_close(lines);
    }
    // The text to segment, converted to UTF-16 when first segmented (a text
    // that needs neither graphemes nor line breaks is never converted).
    const std::vector<char32_t>* pending = nullptr;
    const std::vector<char32_t>* text = nullptr;
    void SetText(const std::vector<char32_t>& codes) {
        pending = text = &codes;
        linesSet = false;
    }
    void Convert() {
        if (!pending) return;
        const std::vector<char32_t>& codes = *pending;
        pending = nullptr;
        utf16.clear();
        visibleOf.clear();
        unitOf.clear();
        utf16.reserve(codes.size() + 1);
        visibleOf.reserve(codes.size() + 1);
        unitOf.reserve(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) {
            const char32_t c = codes[i];
            unitOf.push_back(static_cast<int>(utf16.size()));
            if (c < 0x10000) {
                utf16.push_back(static_cast<UChar>(c));
                visibleOf.push_back(static_cast<int>(i));
            } else {
                utf16.push_back(static_cast<UChar>(U16_LEAD(c)));
                utf16.push_back(static_cast<UChar>(U16_TRAIL(c)));
                visibleOf.push_back(static_cast<int>(i));
                visibleOf.push_back(static_cast<int>(i));
            }
        }
        visibleOf.push_back(static_cast<int>(codes.size()));
    }
    // The last line break opportunity at or before visible index `v` (a
    // break before that code point) after visible index `floor`, or -1.
    // Asked only where a line overflows, so a paragraph costs one look-back
    // per line, not a pass over every boundary. Breaks between ideographs,
    // after spaces and inside words of ASCII letters are found without ICU
    // (no conversion, no iterator); the first place they cannot settle asks
    // ICU for the whole answer.
    int BreakAtOrBefore(int v, int floor) {
        const char32_t* c = text->data();
        for (int p = v; p > floor; --p) {
            const int quick = QuickBreakBefore(c, p);
            if (quick > 0) return p;
            if (quick < 0) return IcuBreakAtOrBefore(v);
        }
        return -1;
    }
    int IcuBreakAtOrBefore(int v) {
        Convert();
        if (!lines || utf16.empty()) return -1;
        if (!linesSet) {
            UErrorCode err = U_ZERO_ERROR;
            ubrk_setText(lines, utf16.data(), static_cast<int32_t>(utf16.size()), &err);
            if (U_FAILURE(err)) return -1;
            linesSet = true;
        }
        const int32_t p = ubrk_preceding(lines, unitOf[static_cast<size_t>(v)] + 1);
        return p == UBRK_DONE || p <= 0 ? -1 : visibleOf[static_cast<size_t>(p)];
    }
    // Calls `f(visible index)` for every boundary strictly inside the text.
    template <typename F>
    void Boundaries(UBreakIterator* it, F&& f) {
        Convert();
        if (!it || utf16.empty()) return;
        UErrorCode err = U_ZERO_ERROR;
        ubrk_setText(it, utf16.data(), static_cast<int32_t>(utf16.size()), &err);
        if (U_FAILURE(err)) return;
        for (int32_t p = ubrk_next(it); p != UBRK_DONE && p < static_cast<int32_t>(utf16.size()); p = ubrk_next(it))
            f(visibleOf[static_cast<size_t>(p)]);
    }
};

void TextLayout::Clear() {
    vertices.clear();
    characters.clear();
    clusters.clear();
    glyphs.clear();
    lines.clear();
    characterCount = 0;
    width = height = 0;
    atlas = nullptr;
    atlasGeneration = 0;
}

TextGenerator::TextGenerator() : m_buffer(hb_buffer_create()), m_breakers(std::make_unique<Breakers>()) {}

TextGenerator::~TextGenerator() { hb_buffer_destroy(static_cast<hb_buffer_t*>(m_buffer)); }

int TextGenerator::GlyphOf(const Char& c, int i) const {
    return m_glyphsContiguous ? c.firstGlyph + i : m_glyphOrder[static_cast<size_t>(c.firstGlyph + i)];
}

FontFace* TextGenerator::FaceAt(int index) {
    if (index == 0) return m_face.get();
    if (m_fallbacks) return static_cast<size_t>(index - 1) < m_chain.size() ? m_chain[index - 1].get() : nullptr;
    return DefaultFallbackFace(static_cast<size_t>(index - 1)).get();
}

// The first font of the chain, from `base` on, that has `code`; -1 if none.
int TextGenerator::FontFor(char32_t code, int base) {
    const int count = 1 + static_cast<int>(m_fallbacks ? m_chain.size() : DefaultFallbackFontPaths().size());
    for (int k = base; k < count; ++k)
        if (FontFace* f = FaceAt(k); f && f->HasCharacter(code)) return k;
    return -1;
}

void TextGenerator::Prepare(std::string_view text, const TextGenerationSettings& s) {
    m_face = s.font ? FontFace::For(*s.font) : nullptr;
    m_fallbacks = s.fallbackFonts;
    m_chain.clear();
    if (m_fallbacks)
        for (const Font* f : *m_fallbacks) {
            std::shared_ptr<FontFace> face;
            if (f) {
                try {
                    face = FontFace::For(*f);
                } catch (const FontError&) {
                    // An unusable fallback font is skipped; the text's own font reports.
                }
            }
            m_chain.push_back(std::move(face));
        }
    DecodeUtf8(text, m_codes);
    // Without markup (rich text off, or no '<' in the text) no character is
    // part of a tag: the characters come straight from the code points.
    const bool markup = s.richText && std::find(m_codes.begin(), m_codes.end(), U'<') != m_codes.end();
    if (markup) ParseRichText(m_codes, true, m_styled);
    const size_t n = markup ? m_styled.size() : m_codes.size();
    const float baseSize = Clamp(s.fontSize, kMinFontSize, kMaxFontSize);
    const bool baseBold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
    const bool baseItalic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
    m_chars.resize(n);
    m_visible.clear();
    m_visibleCodes.clear();
    m_visible.reserve(n);
    m_visibleCodes.reserve(n);
    m_anyRtl = false;
    m_ownClusters = true;
    auto add = [&](size_t i, const StyledChar& st) {
        Char& c = m_chars[i];
        c = Char{};
        c.code = st.code;
        c.size = st.size > 0 ? Clamp(st.size, kMinFontSize, kMaxFontSize) : baseSize;
        c.bold = baseBold || st.bold;
        c.italic = baseItalic || st.italic;
        c.isLineFeed = !st.isTag && st.code == '\n';
        c.drawsNothing = (st.isTag && !st.isQuad) || IsControl(st.code);
        if (st.isQuad) {
            c.isQuad = true;
            c.quadHeight = st.quadHeight > 0 ? Clamp(st.quadHeight, kMinFontSize, kMaxFontSize) : c.size;
            c.quadWidth = c.quadHeight * Clamp(st.quadWidth, 0.0f, 100.0f);
            c.advance = c.quadWidth;
        }
        if (st.hasColor)
            c.color = {st.color.r, st.color.g, st.color.b,
                       static_cast<uint8_t>((st.color.a * s.color.a + 127) / 255)};
        else
            c.color = s.color;
        if (!st.isTag || st.isQuad) {
            c.visible = static_cast<int>(m_visible.size());
            m_visible.push_back(static_cast<int>(i));
            // A quad is an object in the text: U+FFFC to bidi and line breaking.
            const char32_t code = st.isQuad ? U'\uFFFC' : st.code;
            m_visibleCodes.push_back(code);
            if (MayBeRtl(code)) m_anyRtl = true;
            if (!AlwaysOwnCluster(code)) m_ownClusters = false;
        }
    };
    if (markup) {
        for (size_t i = 0; i < n; ++i) add(i, m_styled[i]);
    } else {
        StyledChar st;
        for (size_t i = 0; i < n; ++i) {
            st.code = m_codes[i];
            add(i, st);
        }
    }
}

// Characters (grapheme clusters), fonts and bidi levels of the visible text.
void TextGenerator::Analyse() {
    const int n = static_cast<int>(m_chars.size());
    const int nv = static_cast<int>(m_visible.size());
    m_breakers->SetText(m_visibleCodes);
    // A code point continues the character before it when no grapheme
    // boundary separates them and no tag stands between them.
    // A text whose code points are each a character of their own needs no
    // segmentation: every character starts a cluster, as it was made.
    if (!m_ownClusters && m_breakers->graphemes) {
        std::vector<uint8_t>& starts = m_levels;  // borrowed as scratch until the levels are set
        starts.assign(static_cast<size_t>(nv), 0);
        if (nv > 0) starts[0] = 1;
        m_breakers->Boundaries(m_breakers->graphemes, [&](int v) { starts[static_cast<size_t>(v)] = 1; });
        for (int v = 0; v < nv; ++v) {
            const int k = m_visible[static_cast<size_t>(v)];
            Char& c = m_chars[k];
            c.clusterStart = starts[static_cast<size_t>(v)] || k == 0 || m_chars[k - 1].visible < 0 || c.isQuad ||
                             m_chars[k - 1].isQuad;
        }
    }
    // Fonts, per character: the first font of the chain that has all of its
    // code points (joiners and selectors aside), else the first that has its
    // first one; the emoji font first for emoji presentations.
    for (int k = 0; k < n;) {
        int end = k + 1;
        while (end < n && !m_chars[end].clusterStart) ++end;
        Char& first = m_chars[k];
        int font = 0;
        // The common case: one code point the text's own font has.
        const bool own = end == k + 1 && !AsksForEmoji(first.code) && m_face &&
                         (m_face->HasCharacter(first.code) || IsDefaultIgnorable(first.code));
        if (!own && first.visible >= 0 && !first.isQuad && !first.drawsNothing && m_face) {
            bool emoji = false;
            for (int j = k; j < end; ++j) emoji = emoji || AsksForEmoji(m_chars[j].code);
            font = -1;
            if (emoji) {
                const int count = 1 + static_cast<int>(m_fallbacks ? m_chain.size() : DefaultFallbackFontPaths().size());
                for (int f = 0; f < count && font < 0; ++f)
                    if (FontFace* face = FaceAt(f); face && face->IsColorBitmap() && face->HasCharacter(first.code))
                        font = f;
            }
            for (int from = 0; font < 0;) {
                const int f = FontFor(first.code, from);
                if (f < 0) break;
                bool all = true;
                for (int j = k + 1; j < end && all; ++j)
                    all = IsIgnorable(m_chars[j].code) || FaceAt(f)->HasCharacter(m_chars[j].code);
                if (all) font = f;
                from = f + 1;
            }
            if (font < 0) font = std::max(0, FontFor(first.code, 0));
        }
        for (int j = k; j < end; ++j) m_chars[j].font = font;
        k = end;
    }
    // Bidi levels by paragraph (a line feed ends one).
    m_levels.assign(static_cast<size_t>(nv), 0);
    if (!m_anyRtl) return;
    static_assert(sizeof(FriBidiCharType) == sizeof(uint32_t) && sizeof(FriBidiBracketType) == sizeof(uint32_t) &&
                  sizeof(FriBidiLevel) == sizeof(int8_t));
    m_bidiTypes.resize(static_cast<size_t>(nv));
    m_brackets.resize(static_cast<size_t>(nv));
    m_bidiLevels.resize(static_cast<size_t>(nv));
    auto* types = reinterpret_cast<FriBidiCharType*>(m_bidiTypes.data());
    auto* brackets = reinterpret_cast<FriBidiBracketType*>(m_brackets.data());
    auto* levels = reinterpret_cast<FriBidiLevel*>(m_bidiLevels.data());
    const auto* codes = reinterpret_cast<const FriBidiChar*>(m_visibleCodes.data());
    fribidi_get_bidi_types(codes, nv, types);
    fribidi_get_bracket_types(codes, nv, types, brackets);
    for (int p = 0; p < nv;) {
        int e = p;
        while (e < nv && m_visibleCodes[static_cast<size_t>(e)] != '\n') ++e;
        if (e < nv) ++e;  // the line feed belongs to its paragraph
        FriBidiParType dir = FRIBIDI_PAR_ON;
        const FriBidiLevel max = fribidi_get_par_embedding_levels_ex(types + p, brackets + p, e - p, &dir, levels + p);
        const bool rtl = max > 0 && FRIBIDI_IS_RTL(dir);
        for (int v = p; v < e; ++v) {
            m_levels[static_cast<size_t>(v)] = max > 0 ? static_cast<uint8_t>(levels[v]) : 0;
            m_chars[m_visible[static_cast<size_t>(v)]].paragraphRtl = rtl;
        }
        p = e;
    }
    // Tags between visible code points take their paragraph's direction.
    bool rtl = false;
    for (Char& c : m_chars) {
        if (c.visible >= 0) rtl = c.paragraphRtl;
        else c.paragraphRtl = rtl;
    }
}

void TextGenerator::Shape() {
    m_glyphs.clear();
    m_runs.clear();
    m_glyphOrder.clear();
    m_glyphsContiguous = true;
    if (!m_face) return;
    auto* buffer = static_cast<hb_buffer_t*>(m_buffer);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    static const hb_feature_t kApart[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    const int nv = static_cast<int>(m_visible.size());
    const auto* codes = reinterpret_cast<const hb_codepoint_t*>(m_visibleCodes.data());
    auto shaped = [&](int v) {
        const Char& c = m_chars[m_visible[static_cast<size_t>(v)]];
        return !c.drawsNothing && !c.isQuad;
    };
    // The string index of the character each visible code point belongs to.
    auto owner = [&](int v) {
        int k = m_visible[static_cast<size_t>(v)];
        if (m_ownClusters) return k;
        while (k > 0 && !m_chars[k].clusterStart) --k;
        return k;
    };
    int v = 0;
    while (v < nv) {
        if (!shaped(v)) {
            ++v;
            continue;
        }
        // A run: shaped code points of one size, font, bidi level and
        // script (CJK joins the run of any script; common characters the
        // run they are in).
        const int start = v;
        const Char& head = m_chars[m_visible[static_cast<size_t>(v)]];
        const float size = head.size;
        const int font = head.font;
        const uint8_t level = m_levels[static_cast<size_t>(v)];
        hb_script_t script = HB_SCRIPT_COMMON;
        hb_script_t cjk = HB_SCRIPT_COMMON;
        for (; v < nv; ++v) {
            if (!shaped(v)) break;
            const Char& c = m_chars[m_visible[static_cast<size_t>(v)]];
            if (c.size != size || c.font != font || m_levels[static_cast<size_t>(v)] != level) break;
            if (c.code < 0x80 && !((c.code | 0x20) >= 'a' && (c.code | 0x20) <= 'z')) continue;  // ASCII common
            if (!c.clusterStart) continue;  // marks go with their base
            const hb_script_t sc = c.code < 0x80 ? HB_SCRIPT_LATIN : ScriptOf(unicode, c.code);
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
        if (script == HB_SCRIPT_COMMON) script = cjk;
        FontFace* face = FaceAt(font);
        if (!face) face = m_face.get();
        Run run;
        run.vStart = start;
        run.vEnd = v;
        run.level = level;
        run.glyphStart = static_cast<int>(m_glyphs.size());
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, codes, nv, static_cast<unsigned>(start), v - start);
        hb_buffer_set_direction(buffer, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        const bool apart = KeepsLettersApart(script);
        hb_shape(face->ShapingFont(size), buffer, apart ? kApart : nullptr, apart ? 3 : 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        const size_t base = m_glyphs.size();
        m_glyphs.resize(base + count);
        const int glyphFont = font == 0 || FaceAt(font) ? font : 0;
        for (unsigned g = 0; g < count; ++g) {
            Glyph& glyph = m_glyphs[base + g];
            glyph.id = info[g].codepoint;
            glyph.font = glyphFont;
            glyph.visible = static_cast<int>(info[g].cluster);
            glyph.owner = owner(glyph.visible);
            Char& c = m_chars[glyph.owner];
            glyph.advance = static_cast<float>(pos[g].x_advance) / 64.0f;
            if (c.bold && pos[g].x_advance != 0) glyph.advance += FontFace::BoldExtra(c.size);
            glyph.xOffset = static_cast<float>(pos[g].x_offset) / 64.0f;
            glyph.yOffset = static_cast<float>(pos[g].y_offset) / 64.0f;
            c.advance += glyph.advance;
            const int index = static_cast<int>(base + g);
            if (c.glyphCount == 0) c.firstGlyph = index;
            else if (c.firstGlyph + c.glyphCount != index) m_glyphsContiguous = false;
            ++c.glyphCount;
        }
        run.glyphEnd = static_cast<int>(m_glyphs.size());
        m_runs.push_back(run);
    }
    // The glyphs of each character, in the order HarfBuzz gave them: in
    // place when each character's glyphs came one after another (as
    // HarfBuzz's clusters do), else listed by character.
    if (m_glyphsContiguous) return;
    int next = 0;
    for (Char& c : m_chars) {
        c.firstGlyph = next;
        next += c.glyphCount;
        c.glyphCount = 0;
    }
    m_glyphOrder.resize(m_glyphs.size());
    for (size_t g = 0; g < m_glyphs.size(); ++g) {
        Char& c = m_chars[m_glyphs[g].owner];
        m_glyphOrder[static_cast<size_t>(c.firstGlyph + c.glyphCount++)] = static_cast<int>(g);
    }
}

void TextGenerator::BreakLines(const TextGenerationSettings& s, bool wrap) {
    m_lines.clear();
    const int n = static_cast<int>(m_chars.size());
    if (n == 0) return;
    // Where a line may start: before a code point UAX #14 allows a break
    // before, right after the previous visible character, so that the tags
    // between them start the new line.
    auto lastBreak = [&](int i, int lineStart) {
        // Breaks before the line's first visible code point are of no use.
        int first = lineStart;
        while (m_chars[first].visible < 0) ++first;
        const int p = m_breakers->BreakAtOrBefore(m_chars[i].visible, m_chars[first].visible);
        if (p <= 0) return -1;
        const int k = m_visible[static_cast<size_t>(p - 1)] + 1;
        return k > lineStart ? k : -1;
    };
    const float limit = std::max(0.0f, s.width) + kFitSlack;
    auto finish = [&](int start, int end) {
        Line line;
        line.start = start;
        line.end = end;
        float pen = 0;
        float maxAscent = 0, maxHeight = 0;
        bool any = false;
        float metricsSize = -1;
        int metricsFont = -1;
        LineMetrics m;
        for (int k = start; k < end; ++k) {
            const Char& c = m_chars[k];
            pen += c.advance;
            if (c.visible >= 0) {
                if (line.vFrom < 0) line.vFrom = c.visible;
                line.vTo = c.visible + 1;
            }
            // Tags, later code points of a character and later letters of a
            // ligature get their place from their neighbours.
            if (c.visible < 0 || !c.clusterStart || (c.glyphCount == 0 && !c.isQuad && !c.drawsNothing))
                line.borrowsPlaces = true;
            if (c.drawsNothing) continue;
            if (!IsWhite(c.code)) line.width = pen;
            if (c.size != metricsSize || c.font != metricsFont) {
                metricsSize = c.size;
                metricsFont = c.font;
                const FontFace* face = FaceAt(c.font);
                m = (face ? face : m_face.get())->Metrics(c.size);
            }
            float ascent = m.ascent, height = m.lineHeight;
            if (c.isQuad && c.quadHeight > ascent) {
                height += c.quadHeight - ascent;
                ascent = c.quadHeight;
            }
            maxAscent = std::max(maxAscent, ascent);
            maxHeight = std::max(maxHeight, height);
            any = true;
        }
        if (!any) {
            // An empty line is as high as the first size on it.
            const LineMetrics empty = m_face->Metrics(start < n ? m_chars[start].size : m_chars[n - 1].size);
            maxAscent = empty.ascent;
            maxHeight = empty.lineHeight;
        }
        line.ascent = maxAscent;
        line.height = maxHeight;
        line.full = pen;
        m_lines.push_back(line);
    };
    int lineStart = 0;
    float pen = 0;
    for (int i = 0; i < n; ++i) {
        const Char& c = m_chars[i];
        if (c.isLineFeed) {
            finish(lineStart, i + 1);
            lineStart = i + 1;
            pen = 0;
            continue;
        }
        if (!wrap) {
            pen += c.advance;
            continue;
        }
        if (pen + c.advance > limit && c.advance > 0 && pen > 0 && !c.drawsNothing && !IsWhite(c.code)) {
            const int found = lastBreak(i, lineStart);
            int at = found > lineStart ? found : i;
            if (at == i)  // no break opportunity: cut the word, keeping the tags just before i with it
                while (at - 1 > lineStart && m_chars[at - 1].drawsNothing) --at;
            finish(lineStart, at);
            lineStart = at;
            pen = 0;
            for (int k = at; k < i; ++k) pen += m_chars[k].advance;
        }
        pen += c.advance;
    }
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

void TextGenerator::Populate(std::string_view text, const TextGenerationSettings& settings, TextLayout& out) {
    try {
        if (!settings.font || !Lay(text, settings, out)) out.Clear();
    } catch (...) {
        out.Clear();
        throw;
    }
}

bool TextGenerator::Lay(std::string_view text, const TextGenerationSettings& settings, TextLayout& out) {
    // The per-character arrays of the layout keep their size from the last
    // layout and every entry is written again: a text laid out again (every
    // frame the typewriter runs, say) neither clears nor constructs them.
    out.clusters.clear();
    out.characterCount = 0;
    out.width = out.height = 0;
    out.atlas = nullptr;
    out.atlasGeneration = 0;
    const TextGenerationSettings s = Sanitized(settings);
    Prepare(text, s);
    Analyse();
    Shape();
    BreakLines(s, s.horizontalOverflow == HorizontalWrapMode::Wrap);

    const float lineSpacing = std::isfinite(s.lineSpacing) ? s.lineSpacing : 1.0f;
    // Line tops relative to the top of the text, and how many lines fit.
    size_t kept = m_lines.size();
    float textHeight = 0;
    {
        float top = 0;
        for (size_t i = 0; i < m_lines.size(); ++i) {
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
    if (m_lines.empty()) return false;

    const int anchor = std::clamp(static_cast<int>(s.alignment), 0, 8);
    const int row = anchor / 3;
    const float rectLeft = -s.pivotX * s.width;
    const float rectTop = (1.0f - s.pivotY) * s.height;
    float textTop = rectTop;
    if (row == 1) textTop = rectTop - (s.height - textHeight) * 0.5f;
    if (row == 2) textTop = rectTop - s.height + textHeight;

    GlyphAtlas& atlas = m_face->Atlas();
    const int count = m_lines.back().end;
    out.characters.resize(static_cast<size_t>(count));
    out.lines.resize(m_lines.size());
    out.characterCount = count;
    out.height = textHeight;

    // Horizontal placement, line by line: the pieces of each line in visual
    // order (the bidi algorithm's rule L2), glyphs at HarfBuzz's positions.
    size_t runCursor = 0;
    int order = 0;
    for (size_t li = 0; li < m_lines.size(); ++li) {
        const Line& line = m_lines[li];
        const int vFrom = line.vFrom, vTo = line.vTo;
        const bool rtl = line.start < count && m_chars[line.start].paragraphRtl;
        // Rule L1: white space and bidi controls at the end of a line go to
        // the paragraph's level (what precedes tabs and line feeds already
        // did, per paragraph), so they sit at the line's end in its
        // direction, not among the text of the other direction before them.
        if (m_anyRtl && vFrom >= 0) {
            const uint8_t base = rtl ? 1 : 0;
            for (int v = vTo - 1; v >= vFrom && ResetsAtLineEnd(m_bidiTypes[static_cast<size_t>(v)]); --v)
                m_levels[static_cast<size_t>(v)] = base;
        }
        m_pieces.clear();
        uint8_t maxLevel = 0, minOdd = 255;
        for (int v = vFrom; vFrom >= 0 && v < vTo;) {
            while (runCursor < m_runs.size() && m_runs[runCursor].vEnd <= v) ++runCursor;
            Piece piece;
            piece.level = m_levels[static_cast<size_t>(v)];
            piece.vFrom = v;
            if (runCursor < m_runs.size() && m_runs[runCursor].vStart <= v) {
                piece.run = static_cast<int>(runCursor);
                piece.vTo = std::min(vTo, m_runs[runCursor].vEnd);
                // A run is of one level until rule L1 resets its end.
                if (m_anyRtl)
                    for (int w = v + 1; w < piece.vTo; ++w)
                        if (m_levels[static_cast<size_t>(w)] != piece.level) {
                            piece.vTo = w;
                            break;
                        }
            } else {
                piece.vTo = v + 1;
            }
            maxLevel = std::max(maxLevel, piece.level);
            if (piece.level & 1) minOdd = std::min(minOdd, piece.level);
            m_pieces.push_back(piece);
            v = piece.vTo;
        }
        for (uint8_t lvl = maxLevel; lvl >= minOdd && lvl > 0; --lvl) {
            for (size_t a = 0; a < m_pieces.size();) {
                if (m_pieces[a].level < lvl) {
                    ++a;
                    continue;
                }
                size_t b = a;
                while (b < m_pieces.size() && m_pieces[b].level >= lvl) ++b;
                std::reverse(m_pieces.begin() + static_cast<ptrdiff_t>(a), m_pieces.begin() + static_cast<ptrdiff_t>(b));
                a = b;
            }
        }
        const float full = line.full;
        // Alignment is by the paragraph's direction: its start is "left".
        int column = anchor % 3;
        if (rtl) column = 2 - column;
        float pen = rectLeft;
        if (column == 1) pen += (s.width - line.width) * 0.5f;
        if (column == 2) pen += s.width - line.width;
        if (rtl) pen -= full - line.width;  // trailing white space hangs off the left end
        const float lineLeft = pen;
        for (const Piece& piece : m_pieces) {
            if (piece.run < 0) {
                Char& c = m_chars[m_visible[static_cast<size_t>(piece.vFrom)]];
                c.left = pen;
                c.right = pen + c.advance;
                pen = c.right;
                continue;
            }
            // The run's glyphs on this line: HarfBuzz's clusters rise along
            // a left-to-right run and fall along a right-to-left one, so
            // they are one stretch, found by bisection (a paragraph of many
            // lines stays linear).
            const Run& run = m_runs[static_cast<size_t>(piece.run)];
            const auto first = m_glyphs.begin() + run.glyphStart, last = m_glyphs.begin() + run.glyphEnd;
            const bool falling = (run.level & 1) != 0;
            const auto from = std::partition_point(first, last, [&](const Glyph& g) {
                return falling ? g.visible >= piece.vTo : g.visible < piece.vFrom;
            });
            const auto to = std::partition_point(from, last, [&](const Glyph& g) {
                return falling ? g.visible >= piece.vFrom : g.visible < piece.vTo;
            });
            // The glyphs in the piece's direction: a piece whose level rule
            // L1 changed runs the other way from the run it was shaped in.
            const bool reversed = ((piece.level ^ run.level) & 1) != 0;
            const int gFrom = static_cast<int>(from - m_glyphs.begin()), gTo = static_cast<int>(to - m_glyphs.begin());
            for (int step = 0; step < gTo - gFrom; ++step) {
                const int g = reversed ? gTo - 1 - step : gFrom + step;
                Glyph& glyph = m_glyphs[static_cast<size_t>(g)];
                if (glyph.visible < piece.vFrom || glyph.visible >= piece.vTo) continue;
                Char& c = m_chars[glyph.owner];
                if (c.glyphCount > 0 && g == GlyphOf(c, reversed ? c.glyphCount - 1 : 0)) {
                    c.left = pen;
                    c.right = pen;
                }
                glyph.x = pen + glyph.xOffset;
                glyph.order = order++;
                c.left = std::min(c.left, pen);
                pen += glyph.advance;
                c.right = std::max(c.right, pen);
            }
        }
        TextLineInfo& info = out.lines[li];
        info.rtl = rtl;
        info.left = lineLeft;
        info.right = pen;
        // Characters that draw nothing or share a ligature: at the caret
        // after the character before them, or share its extent.
        float edge = rtl ? pen : lineLeft;
        for (int k = line.borrowsPlaces ? line.start : line.end; k < line.end;) {
            int end = k + 1;
            while (end < line.end && !m_chars[end].clusterStart) ++end;
            Char& c = m_chars[k];
            const bool placed = c.visible >= 0 && (c.glyphCount > 0 || c.isQuad || c.drawsNothing);
            if (!placed && c.visible >= 0) {
                // The later letters of a ligature: the ligature's extent is
                // shared evenly by its characters.
                int first = k - 1;
                while (first > line.start && (!m_chars[first].clusterStart || m_chars[first].glyphCount == 0)) --first;
                int parts = 0;
                for (int j = first; j < line.end; ++j) {
                    if (!m_chars[j].clusterStart) continue;
                    if (j > first && (m_chars[j].glyphCount > 0 || m_chars[j].visible < 0 || m_chars[j].drawsNothing ||
                                      m_chars[j].isQuad))
                        break;
                    ++parts;
                }
                if (first >= line.start && parts > 1 && m_chars[first].glyphCount > 0) {
                    Char& lig = m_chars[first];
                    const bool odd = (m_levels[static_cast<size_t>(lig.visible)] & 1) != 0;
                    const float l = lig.left, w = (lig.right - lig.left) / static_cast<float>(parts);
                    int index = 0;
                    for (int j = first; j < line.end && index < parts; ++j) {
                        if (!m_chars[j].clusterStart) continue;
                        const int slot = odd ? parts - 1 - index : index;
                        m_chars[j].left = l + w * static_cast<float>(slot);
                        m_chars[j].right = m_chars[j].left + w;
                        ++index;
                    }
                } else {
                    c.left = c.right = edge;
                }
            } else if (c.visible < 0) {
                c.left = c.right = edge;
            }
            const bool odd = c.visible >= 0 && (m_levels[static_cast<size_t>(c.visible)] & 1) != 0;
            if (c.visible >= 0) edge = odd ? c.left : c.right;
            for (int j = k + 1; j < end; ++j) {
                m_chars[j].left = c.left;
                m_chars[j].right = c.right;
            }
            k = end;
        }
    }

    // Geometry in string order. UVs are divided by the atlas size of the
    // moment; when the atlas grows or starts over meanwhile, the geometry is
    // made once more (every glyph is in by then).
    size_t quads = 0, clusters = 0;
    for (int k = 0; k < count; ++k)
        if (m_chars[k].clusterStart) {
            quads += static_cast<size_t>(std::max(1, m_chars[k].glyphCount));
            ++clusters;
        }
    out.clusters.resize(clusters);  // the first character always starts one
    out.vertices.resize(quads * 4);
    out.glyphs.resize(quads);
    m_epochs.resize(quads);
    bool stale = true;
    for (int attempt = 0; attempt < 3 && stale; ++attempt) {
        const uint32_t epoch = atlas.Epoch();
        const uint32_t generation = atlas.Generation();
        const float du = 1.0f / static_cast<float>(atlas.Width()), dv = 1.0f / static_cast<float>(atlas.Height());
        float top = textTop;
        size_t quad = 0;
        int cluster = -1;
        for (size_t li = 0; li < m_lines.size(); ++li) {
            const Line& line = m_lines[li];
            TextLineInfo& info = out.lines[li];
            info.startCharIdx = line.start;
            info.height = line.height;
            info.topY = top;
            info.startCluster = cluster + 1;
            out.width = std::max(out.width, line.width);
            const float baseline = top - line.ascent;
            for (int k = line.start; k < line.end; ++k) {
                const Char& c = m_chars[k];
                const bool odd = c.visible >= 0 && (m_levels[static_cast<size_t>(c.visible)] & 1) != 0;
                if (c.clusterStart) {
                    TextCluster& cl = out.clusters[static_cast<size_t>(++cluster)];
                    cl.firstChar = k;
                    cl.charCount = 1;
                    cl.firstVertex = static_cast<int>(quad * 4);
                    cl.vertexCount = 4 * std::max(1, c.glyphCount);
                    cl.line = static_cast<int>(li);
                    cl.rtl = odd;
                    cl.lineFeed = c.isLineFeed;
                    cl.left = c.left;
                    cl.right = c.right;
                } else {
                    TextCluster& cl = out.clusters[static_cast<size_t>(cluster)];
                    ++cl.charCount;
                    cl.lineFeed = cl.lineFeed || c.isLineFeed;  // CR LF
                }
                const TextCluster& cl = out.clusters[static_cast<size_t>(cluster)];
                const bool drawn = c.clusterStart && !c.drawsNothing;
                out.characters[k] = {cl.CaretX(), top, drawn ? cl.right - cl.left : 0.0f, cluster};
                if (!c.clusterStart) continue;
                const float caret = cl.CaretX();
                if (c.glyphCount == 0) {
                    out.glyphs[quad] = TextGlyph{};
                    m_epochs[quad] = 0;
                    TextVertex* v = &out.vertices[quad * 4];
                    for (int q = 0; q < 4; ++q) v[q] = {caret, baseline, c.color, 0, 0};
                    if (c.isQuad) {
                        for (int q = 0; q < 4; ++q) v[q].x = c.left;
                        v[0].y = v[1].y = baseline + c.quadHeight;
                        v[1].x = v[2].x = c.left + c.quadWidth;
                    }
                    ++quad;
                    continue;
                }
                for (int gi = 0; gi < c.glyphCount; ++gi, ++quad) {
                    const Glyph& glyph = m_glyphs[static_cast<size_t>(GlyphOf(c, gi))];
                    TextVertex* v = &out.vertices[quad * 4];
                    out.glyphs[quad] = {glyph.id, glyph.font, glyph.x, glyph.yOffset, glyph.advance, glyph.order};
                    FontFace* face = FaceAt(glyph.font);
                    if (!face) face = m_face.get();
                    const GlyphImage& g = m_face->Glyph(*face, glyph.id, c.size, c.bold && !face->IsColorBitmap());
                    m_epochs[quad] = g.epoch;
                    if (g.width <= 0) {
                        for (int q = 0; q < 4; ++q) v[q] = {caret, baseline, c.color, 0, 0};
                        continue;
                    }
                    Rgba8 color = c.color;
                    if (g.color) color = {255, 255, 255, c.color.a};  // a colour glyph keeps its own colours
                    const float x0 = glyph.x + g.left, x1 = x0 + static_cast<float>(g.width);
                    const float y1 = baseline + glyph.yOffset + g.top, y0 = y1 - static_cast<float>(g.height);
                    const float slantTop = c.italic ? (y1 - baseline) * kItalicSlant : 0.0f;
                    const float slantBottom = c.italic ? (y0 - baseline) * kItalicSlant : 0.0f;
                    const float u0 = static_cast<float>(g.atlasX) * du, u1 = static_cast<float>(g.atlasX + g.width) * du;
                    const float v0 = static_cast<float>(g.atlasY) * dv, v1 = static_cast<float>(g.atlasY + g.height) * dv;
                    v[0] = {x0 + slantTop, y1, color, u0, v1};
                    v[1] = {x1 + slantTop, y1, color, u1, v1};
                    v[2] = {x1 + slantBottom, y0, color, u1, v0};
                    v[3] = {x0 + slantBottom, y0, color, u0, v0};
                }
            }
            info.endCluster = cluster + 1;
            top -= line.height * lineSpacing;
        }
        // The atlas grew (UVs of another size) or started over (glyphs
        // placed again) mid-way: once more.
        stale = atlas.Epoch() != epoch || atlas.Generation() != generation;
    }
    if (stale)
        for (size_t k = 0; k < quads; ++k) {
            // A text with more large glyphs than the whole atlas holds: the
            // glyphs placed before the atlas last started over have no texels.
            if (m_epochs[k] == 0 || m_epochs[k] == atlas.Epoch()) continue;
            for (size_t q = 0; q < 4; ++q) out.vertices[k * 4 + q].u = out.vertices[k * 4 + q].v = 0;
        }
    out.atlas = atlas.GetTexture();
    out.atlasGeneration = atlas.Generation();
    return true;
}

float TextGenerator::PreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    const TextGenerationSettings s = Sanitized(settings);
    Prepare(text, s);
    Analyse();
    Shape();
    BreakLines(s, false);
    float width = 0;
    for (const Line& line : m_lines) width = std::max(width, line.width);
    return width;
}

float TextGenerator::PreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    const TextGenerationSettings s = Sanitized(settings);
    Prepare(text, s);
    Analyse();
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
