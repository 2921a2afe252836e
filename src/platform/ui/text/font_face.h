#pragma once
// A font ready for layout: its FreeType face, its HarfBuzz font and a glyph
// atlas that rasterises glyphs on first use. Main thread only.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/bundle/assets.h"

struct FT_FaceRec_;
struct hb_font_t;
struct hb_face_t;

namespace gs::text {

// A font whose data FreeType or HarfBuzz cannot use. The message names the
// font ("font 'Body': cannot read font: invalid file format").
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a rasterised glyph lies in the atlas and how to place it.
struct GlyphImage {
    int atlasX = 0, atlasY = 0;  // lower-left texel of the bitmap in the atlas
    int width = 0, height = 0;   // bitmap size in texels (0 for blank glyphs)
    float left = 0, top = 0;     // bitmap's left edge and top edge from the pen on the baseline
    uint32_t epoch = 0;          // atlas epoch the position belongs to
    bool color = false;          // texels carry the glyph's own colours (colour emoji)
};

// Vertical metrics of the font at a size, in local units.
struct LineMetrics {
    float ascent = 0;      // baseline to the top of the line
    float descent = 0;     // baseline to the bottom of the line (positive)
    float lineHeight = 0;  // ascent + descent + line gap
};

class GlyphAtlas;
struct FreeTypeLibrary;
class FontFace;

// The fonts a text falls back on for characters its own font lacks, in the
// order they are tried: a CJK font, then Noto Sans for the rest of Latin,
// Greek and Cyrillic, then the Noto fonts of Arabic, Hebrew, the Indic
// scripts, Thai, Lao, Khmer and Myanmar, then the colour emoji font (the
// Debian packages fonts-wqy-microhei, fonts-noto-core and
// fonts-noto-color-emoji). Files that are not installed are left out.
const std::vector<std::string>& DefaultFallbackFontPaths();
// The face of the default chain's entry `index` (loaded on first use), or
// null when the file is missing or not a usable font.
std::shared_ptr<FontFace> DefaultFallbackFace(size_t index);

class FontFace {
public:
    // The face of `font`, made on first use and kept while the font lives.
    // Throws FontError when the data is not a usable font.
    static std::shared_ptr<FontFace> For(const Font& font);
    // Frees the faces of destroyed fonts (called on every miss of For).
    static void Sweep();

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    LineMetrics Metrics(float size) const;
    // The HarfBuzz font scaled to `size` (positions come out in 1/64 units,
    // rounded by HarfBuzz from the font's units, as hb-shape gives them).
    hb_font_t* ShapingFont(float size);
    // Whether the font maps `code` to a glyph of its own.
    bool HasCharacter(char32_t code) const {
        if (code < 0x10000 && !m_hasBmp.empty())
            if (const uint8_t known = m_hasBmp[code]; known != 0) return known == 1;
        return LookUpCharacter(code);
    }
    // A font of colour bitmaps (CBDT, as colour emoji fonts are): glyphs are
    // scaled from its bitmap strike and keep their colours.
    bool IsColorBitmap() const { return m_colorBitmap; }
    // The glyph rasterised at `size`, synthetic bold when asked.
    GlyphImage Glyph(uint32_t glyph, float size, bool bold);
    // A glyph of another face (a font of the text's fallback chain),
    // rasterised into this face's atlas: a text draws from its own font's
    // atlas whichever fonts its characters come from.
    GlyphImage Glyph(FontFace& source, uint32_t glyph, float size, bool bold);
    // Extra advance of synthetic bold at `size`.
    static float BoldExtra(float size) { return size / 24.0f; }

    // The atlas of this face's glyphs and of the fallback glyphs of texts
    // in this font.
    GlyphAtlas& Atlas() { return *m_atlas; }
    const std::string& Name() const { return m_name; }

private:
    FontFace(const Font& font);
    static int SizeKey(float size) { return static_cast<int>(size * 64.0f + 0.5f); }
    // (source face, size, bold, glyph): OpenType glyph indices fit 16 bits,
    // size keys (up to 500 x 64) 16 bits; never 0 (serials start at 1).
    static uint64_t GlyphKey(const FontFace& source, uint32_t glyph, float size, bool bold) {
        return (static_cast<uint64_t>(source.m_serial) << 33) | (static_cast<uint64_t>(SizeKey(size)) << 17) |
               (static_cast<uint64_t>(bold) << 16) | (glyph & 0xFFFF);
    }
    bool LookUpCharacter(char32_t code) const;
    GlyphImage Rasterise(FontFace& source, uint32_t glyph, float size, bool bold, uint64_t cacheKey);
    GlyphImage ColorGlyph(FontFace& source, uint32_t glyph, float size, GlyphImage image);

    std::shared_ptr<FreeTypeLibrary> m_library;  // first: freed last
    std::shared_ptr<const void> m_keeper;  // the font's bytes, read in place
    std::string m_name;
    FT_FaceRec_* m_face = nullptr;
    hb_face_t* m_hbFace = nullptr;
    bool m_colorBitmap = false;
    // Answers of HasCharacter for the Basic Multilingual Plane: 0 not asked
    // yet, 1 yes, 2 no (a cmap lookup per character costs more than layout).
    mutable std::vector<uint8_t> m_hasBmp;
    float m_strikeSize = 0;  // colour bitmap fonts: pixel size of the strike
    std::unordered_map<int, hb_font_t*> m_hbBySize;
    float m_unitsPerEm = 1, m_ascender = 0, m_descender = 0, m_height = 0;
    int m_ftSizeKey = -1;  // size FreeType is set to
    // Rasterised glyphs by (source, size key, bold, glyph), never key 0: an
    // open-addressing table, as it is asked once per glyph of every layout.
    class GlyphTable {
    public:
        const GlyphImage* Find(uint64_t key) const {
            if (m_slots.empty()) return nullptr;
            const size_t mask = m_slots.size() - 1;
            for (size_t i = SlotOf(key);; i = (i + 1) & mask) {
                const Slot& slot = m_slots[i];
                if (slot.key == key) return &slot.image;
                if (slot.key == 0) return nullptr;
            }
        }
        GlyphImage& Insert(uint64_t key);  // the entry of `key`, made when missing
        void Clear();

    private:
        struct Slot {
            uint64_t key = 0;  // 0: empty
            GlyphImage image;
        };
        size_t SlotOf(uint64_t key) const {
            // Fibonacci hashing: the keys' low bits (glyph indices) and high
            // bits (face, size) both spread over the table.
            return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
        }
        int m_shift = 64;  // 64 - log2 of the slot count
        std::vector<Slot> m_slots;  // a power of two in size, at most half full
        size_t m_count = 0;
    };
    GlyphTable m_glyphs;
    std::unique_ptr<GlyphAtlas> m_atlas;
    uint32_t m_serial = 0;  // tells faces apart in glyph cache keys
};

// A CPU texture of rasterised glyphs (white, coverage in alpha), packed in
// shelves with a texel of padding. It doubles in size when full (texels keep
// their place), up to 4096 x 4096; past that it starts over empty, which
// bumps the epoch. Either change bumps the generation: texts laid out with an
// older generation must be laid out again (their UVs are stale).
class GlyphAtlas {
public:
    static constexpr int kInitialSize = 256;
    static constexpr int kMaxSize = 4096;

    GlyphAtlas();
    ~GlyphAtlas();

    Texture2D* GetTexture() const { return m_texture.get(); }
    uint32_t Generation() const { return m_generation; }
    uint32_t Epoch() const { return m_epoch; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    enum class Placed { Yes, AfterReset, TooLarge };
    // Copies an 8-bit coverage bitmap (rows top to bottom, `pitch` bytes
    // apart) into free space; with `rgba`, rows of straight RGBA texels
    // instead. AfterReset: the atlas had to start over, so every glyph
    // placed before is gone. TooLarge: it can never fit.
    Placed Place(const uint8_t* rows, int width, int height, int pitch, int& outX, int& outY, bool rgba = false);

private:
    bool Fits(int width, int height) const;
    void Grow();

    std::unique_ptr<Texture2D> m_texture;
    int m_width = 0, m_height = 0;
    int m_shelfX = 0, m_shelfY = 0, m_shelfHeight = 0;
    uint32_t m_generation = 1;
    uint32_t m_epoch = 1;
};

inline GlyphImage FontFace::Glyph(FontFace& source, uint32_t glyph, float size, bool bold) {
    const uint64_t key = GlyphKey(source, glyph, size, bold);
    if (const GlyphImage* known = m_glyphs.Find(key); known && known->epoch == m_atlas->Epoch()) return *known;
    return Rasterise(source, glyph, size, bold, key);
}

}  // namespace gs::text
