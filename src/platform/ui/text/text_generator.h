#pragma once
// Text layout: a string in a rectangle, in every script. Each paragraph is
// split by the Unicode bidi algorithm (FriBidi) and by script into runs;
// each run is shaped by HarfBuzz with its direction, script and font (the
// text's font, else the first font of the fallback chain that has the
// character); lines break where UAX #14 allows (ICU's line break iterator);
// runs are placed in visual order. Glyphs are rasterised with FreeType into
// each font's glyph atlas.
//
// Characters are grapheme clusters (UAX #29): a letter with its accents, an
// emoji with its modifiers and joiners. The output has, per character in
// string order, one quad (four vertices: upper-left, upper-right,
// lower-right, lower-left) per glyph the character draws, and one quad when
// it draws none: characters that draw nothing (spaces, line feeds, the
// characters of rich-text tags, the second letter of a ligature) get a
// degenerate quad whose four vertices sit at the character's pen position
// on the baseline. Each rich-text tag character is a character of its own.
// A character of one code point that draws one glyph (all of Latin, CJK
// and tags) thus has 4 vertices, as code point i has vertices 4i to 4i + 3
// in such a text. Characters cut off by a truncating rectangle get no quad
// at all, so the mesh is always a prefix of the string. Positions are in the
// local space of the rectangle, whose pivot is the origin; y grows upwards.
//
// Alignment follows each paragraph's direction: "left" is the start of the
// line, so a right-to-left paragraph aligned UpperLeft sits at the right
// edge (and UpperRight at the left edge).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/ui/text/font_face.h"
#include "platform/ui/text/rich_text.h"

namespace gs::text {

// Where the text sits in its rectangle.
enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// Font sizes are clamped to this range.
inline constexpr float kMinFontSize = 1.0f;
inline constexpr float kMaxFontSize = 500.0f;

struct TextGenerationSettings {
    const Font* font = nullptr;
    float fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 1;  // multiple of each line's height from one line to the next
    bool richText = true;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float width = 0, height = 0;   // the rectangle
    float pivotX = 0.5f, pivotY = 0.5f;
    Rgba8 color{255, 255, 255, 255};  // of characters without a color tag
    // Fonts tried, in order, for characters `font` lacks; null: the default
    // chain (DefaultFallbackFontPaths). An empty list turns fallback off.
    const std::vector<const Font*>* fallbackFonts = nullptr;
};

struct TextVertex {
    float x = 0, y = 0;
    Rgba8 color;
    float u = 0, v = 0;  // into the glyph atlas texture; 0 for quads that draw nothing
};

// One code point of the laid-out string.
struct TextCharInfo {
    float x = 0, y = 0;  // cursor: the pen position where it starts (its
                         // left edge, right edge when right to left), on the
                         // top of its line
    float advance = 0;   // how far the pen moves past it (0 for tags and line feeds)
    int cluster = 0;     // the character (grapheme cluster) it belongs to
};

// One character: a grapheme cluster of one or more code points.
struct TextCluster {
    int firstChar = 0, charCount = 1;       // its code points
    int firstVertex = 0, vertexCount = 4;   // its quads: 4 vertices per glyph, at least one quad
    int line = 0;
    bool rtl = false;                       // laid out right to left
    bool lineFeed = false;                  // a line feed (ends its paragraph)
    float left = 0, right = 0;              // its horizontal extent on the line
    // The caret before it: at `right` when right to left, else at `left`.
    float CaretX() const { return rtl ? right : left; }
};

// The glyph of one quad of the mesh (quad i: vertices 4i to 4i + 3).
struct TextGlyph {
    uint32_t id = 0;      // glyph index in its font; 0 with font -1: the quad draws no glyph
    int font = -1;        // index in the font chain: 0 the text's font, k the k-th fallback
    float x = 0;          // where HarfBuzz puts its origin: pen plus x offset, on its line
    float yOffset = 0;    // HarfBuzz's y offset
    float advance = 0;
    int visualOrder = -1;  // its place among the text's glyphs, left to right and line by line
};

// One laid-out line.
struct TextLineInfo {
    int startCharIdx = 0;  // its first character
    float height = 0;      // its height (the tallest size on it), before line spacing
    float topY = 0;        // its top edge
    int startCluster = 0, endCluster = 0;  // [start, end) of the clusters
    bool rtl = false;      // its paragraph runs right to left
    float left = 0, right = 0;  // horizontal extent of its text
};

struct TextLayout {
    std::vector<TextVertex> vertices;  // per laid-out character, 4 per glyph (at least 4)
    std::vector<TextCharInfo> characters;  // per laid-out code point
    std::vector<TextCluster> clusters;     // per laid-out character, in string order
    std::vector<TextGlyph> glyphs;         // per quad of `vertices`
    std::vector<TextLineInfo> lines;
    int characterCount = 0;  // code points laid out (a prefix of the string)
    float width = 0;         // widest line
    float height = 0;        // from the top of the first line to the bottom of the last
    Handle<Texture2D> atlas;  // the texture the UVs refer to
    uint32_t atlasGeneration = 0;

    void Clear();
    // The first and the last vertex of the character that holds code point
    // `index`; the vertex count when it was not laid out. Code point i
    // gives 4i and 4i + 3 in a text whose characters are one code point
    // and one glyph each.
    int FirstVertexOf(int index) const {
        if (index < 0 || index >= characterCount) return static_cast<int>(vertices.size());
        return clusters[static_cast<size_t>(characters[static_cast<size_t>(index)].cluster)].firstVertex;
    }
    int LastVertexOf(int index) const {
        if (index < 0 || index >= characterCount) return static_cast<int>(vertices.size());
        const TextCluster& c = clusters[static_cast<size_t>(characters[static_cast<size_t>(index)].cluster)];
        return c.firstVertex + c.vertexCount - 1;
    }
};

class TextGenerator {
public:
    TextGenerator();
    ~TextGenerator();
    TextGenerator(const TextGenerator&) = delete;
    TextGenerator& operator=(const TextGenerator&) = delete;

    // Lays out `text`. Without a font the layout is empty. Throws FontError
    // when the font's data cannot be used.
    void Populate(std::string_view text, const TextGenerationSettings& settings, TextLayout& out);
    // Width of the widest line with no wrapping (only line feeds break).
    float PreferredWidth(std::string_view text, const TextGenerationSettings& settings);
    // Height of the text wrapped at the settings' width, nothing truncated.
    float PreferredHeight(std::string_view text, const TextGenerationSettings& settings);

private:
    struct Char;
    struct Glyph;
    struct Run;
    struct Piece;
    struct Breakers;
    // Populate's work; false when nothing is laid out.
    bool Lay(std::string_view text, const TextGenerationSettings& settings, TextLayout& out);
    void Prepare(std::string_view text, const TextGenerationSettings& settings);
    void Analyse();
    void Shape();
    void BreakLines(const TextGenerationSettings& settings, bool wrap);
    FontFace* FaceAt(int index);
    int FontFor(char32_t code, int base);
    int GlyphOf(const Char& c, int i) const;  // index in m_glyphs of the character's glyph i

    struct Line {
        int start = 0, end = 0;  // [start, end) characters
        float width = 0;         // without trailing white space
        float full = 0;          // with it
        float ascent = 0, height = 0;
        int vFrom = -1, vTo = -1;  // its visible code points
        bool borrowsPlaces = false;  // has characters placed by their neighbours
    };

    // Scratch kept between calls so that a layout allocates nothing once warm.
    std::vector<char32_t> m_codes;
    std::vector<StyledChar> m_styled;
    std::vector<Char> m_chars;
    std::vector<int> m_visible;       // string index of each shaped code point (tags left out)
    std::vector<char32_t> m_visibleCodes;
    std::vector<uint8_t> m_levels;    // bidi level per visible code point
    std::vector<uint32_t> m_bidiTypes;  // FriBidi's types and brackets per visible code point, when
    std::vector<uint32_t> m_brackets;   // anything may be right to left
    std::vector<int8_t> m_bidiLevels;
    std::vector<Glyph> m_glyphs;
    std::vector<Run> m_runs;
    std::vector<Piece> m_pieces;
    std::vector<Line> m_lines;
    std::vector<int> m_glyphOrder;    // glyphs by character, unless m_glyphsContiguous
    bool m_glyphsContiguous = true;   // each character's glyphs lie one after another in m_glyphs
    std::vector<uint32_t> m_epochs;   // per vertex quad: atlas epoch of its glyph
    std::vector<FontFace*> m_quadFace;  // per vertex quad: the face of its glyph
    void* m_buffer = nullptr;  // hb_buffer_t
    std::unique_ptr<Breakers> m_breakers;
    std::shared_ptr<FontFace> m_face;
    const std::vector<const Font*>* m_fallbacks = nullptr;
    std::vector<std::shared_ptr<FontFace>> m_chain;  // faces of the custom chain, by index - 1
    bool m_anyRtl = false;
    bool m_ownClusters = true;  // every visible code point is a character of its own
};

}  // namespace gs::text
