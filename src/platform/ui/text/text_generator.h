#pragma once
// Text layout: a string in a rectangle, shaped with HarfBuzz and rasterised
// with FreeType into the font's glyph atlas.
//
// The output has one quad (four vertices: upper-left, upper-right,
// lower-right, lower-left) per character of the string, in string order:
// characters that draw nothing (spaces, line feeds, the characters of
// rich-text tags) get a degenerate quad whose four vertices sit at the
// character's pen position on the baseline. Characters cut off by a
// truncating rectangle get no quad at all, so the mesh is always a prefix of
// the string. Positions are in the local space of the rectangle, whose pivot
// is the origin; y grows upwards.
#include <cstdint>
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
};

struct TextVertex {
    float x = 0, y = 0;
    Rgba8 color;
    float u = 0, v = 0;  // into the glyph atlas texture; 0 for quads that draw nothing
};

// One character of the laid-out string.
struct TextCharInfo {
    float x = 0, y = 0;  // cursor: the pen position, on the top of its line
    float advance = 0;   // how far the pen moves past it (0 for tags and line feeds)
};

// One laid-out line.
struct TextLineInfo {
    int startCharIdx = 0;  // its first character
    float height = 0;      // its height (the tallest size on it), before line spacing
    float topY = 0;        // its top edge
};

struct TextLayout {
    std::vector<TextVertex> vertices;  // 4 per laid-out character
    std::vector<TextCharInfo> characters;
    std::vector<TextLineInfo> lines;
    int characterCount = 0;  // characters laid out (a prefix of the string)
    float width = 0;         // widest line
    float height = 0;        // from the top of the first line to the bottom of the last
    Handle<Texture2D> atlas;  // the texture the UVs refer to
    uint32_t atlasGeneration = 0;

    void Clear();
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
    void Prepare(std::string_view text, const TextGenerationSettings& settings);
    void Shape();
    void BreakLines(const TextGenerationSettings& settings, bool wrap);

    struct Line {
        int start = 0, end = 0;  // [start, end) characters
        float width = 0;         // without trailing white space
        float ascent = 0, height = 0;
    };

    // Scratch kept between calls so that a layout allocates nothing once warm.
    std::vector<char32_t> m_codes;
    std::vector<StyledChar> m_styled;
    std::vector<Char> m_chars;
    std::vector<Line> m_lines;
    std::vector<uint32_t> m_epochs;  // per laid-out character: atlas epoch of its glyph
    void* m_buffer = nullptr;  // hb_buffer_t
    std::shared_ptr<FontFace> m_face;
};

}  // namespace gs::text
