/*
 * Opens fonts with FreeType and HarfBuzz, keeps one cached face per font, and draws glyphs into a
 * texture atlas that grows on demand. FontFace::For returns the cached face or builds one;
 * Rasterise then renders a glyph, places it in the face's atlas and records the result in its
 * glyph table. When a full atlas starts over, the table must be cleared, because its positions
 * point into the old texture; the epoch in each image tells the two apart. System fallback fonts
 * go through the same cache.
 */
#include "platform/ui/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bundle/decode.h"

namespace gs::text {

namespace {

// An id maps to one entry, and the stored version shows when the font's content has changed since
// the face was made.
struct Faces {
    std::shared_ptr<FreeTypeLibrary> library;
    struct Entry {
        Handle<Font> font;
        std::shared_ptr<FontFace> face;
        uint64_t version = 0;  // the font's content version the face was made of
    };
    std::unordered_map<uint64_t, Entry> byFont;  // font instance id -> face
};

Faces& TheFaces() {
    static Faces faces;
    return faces;
}

// FT_Error_String gives null when FreeType is built without its error texts, hence the number as a
// substitute.
std::string FtReason(FT_Error err) {
    const char* reason = FT_Error_String(err);
    return reason ? reason : "FreeType error " + std::to_string(err);
}

}  // namespace

// Shared by every face, so that faces held past the cache (by a generator
// that is itself static, say) are freed before the library.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            throw FontError("cannot start FreeType");
        }
    }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

std::shared_ptr<FontFace> FontFace::For(const Font& font) {
    Faces& faces = TheFaces();
    auto it = faces.byFont.find(font.GetInstanceID());
    // The id alone is not enough: the handle must still lead to this very font, and its content
    // must be unchanged. Otherwise a new face replaces the entry, while holders of the old pointer
    // keep the old face.
    if (it != faces.byFont.end() && it->second.font.Get() == &font && it->second.version == font.contentVersion())
        return it->second.face;
    Sweep();
    // The constructor throws FontError for an unusable font. The map is written only after it
    // succeeds.
    std::shared_ptr<FontFace> face(new FontFace(font));
    faces.byFont[font.GetInstanceID()] = {Handle<Font>(const_cast<Font*>(&font)), face, font.contentVersion()};
    return face;
}

void FontFace::Sweep() {
    auto& map = TheFaces().byFont;
    // Drops just the cache's share; a face still held elsewhere lives on.
    std::erase_if(map, [](const auto& item) { return item.second.font.IsNull(); });
}

// Both libraries read the font's bytes in place, so the bytes must stay valid for as long as the
// face does. A constructor that throws never reaches the destructor, so every failure after the
// face is opened calls FT_Done_Face itself.
FontFace::FontFace(const Font& font) : m_keeper(font.GetKeeper()), m_name(font.GetName()) {
    Faces& faces = TheFaces();
    if (!faces.library) faces.library = std::make_shared<FreeTypeLibrary>();
    m_library = faces.library;
    const std::span<const uint8_t> bytes = font.GetBytes();
    auto fail = [&](const std::string& why) { return FontError("font '" + m_name + "': " + why); };
    // The same checks as a font loaded from a bundle, with the same messages.
    DecodedFont info;
    std::string why;
    const bool decoded = DecodeFont(bytes, info, why);
    // This one reason is let through, because a colour bitmap font has no outlines and is examined
    // further below.
    if (!decoded && why != "font has no scalable outlines") throw fail(why);
    // Index 0 picks the first face of a collection. hb_face_create below uses the same index, so
    // glyph numbers from shaping match the ones rendered here.
    FT_Error err = FT_New_Memory_Face(m_library->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &m_face);
    if (err != 0) {
        m_face = nullptr;
        throw fail("cannot read font: " + FtReason(err));
    }
    if (!FT_IS_SCALABLE(m_face)) {
        // Colour bitmap fonts (emoji) are drawn from their largest strike.
        if (!FT_HAS_COLOR(m_face) || !FT_HAS_FIXED_SIZES(m_face) || m_face->num_fixed_sizes <= 0) {
            FT_Done_Face(m_face);
            throw fail("font has no scalable outlines");
        }
        int best = 0;
        for (int k = 1; k < m_face->num_fixed_sizes; ++k)
            if (m_face->available_sizes[k].y_ppem > m_face->available_sizes[best].y_ppem) best = k;
        if (FT_Select_Size(m_face, best) != 0) {
            FT_Done_Face(m_face);
            throw fail("font has no usable bitmap strike");
        }
        m_colorBitmap = true;
        // y_ppem counts 1/64 pixels, so 4096 means a strike of 64 pixels. The strike's height
        // stands in when it is not positive.
        m_strikeSize = static_cast<float>(m_face->available_sizes[best].y_ppem) / 64.0f;
        if (m_strikeSize <= 0) m_strikeSize = static_cast<float>(m_face->available_sizes[best].height);
    }
    if (FT_Select_Charmap(m_face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(m_face);
        throw fail("font has no Unicode character map");
    }
    // At least 1, since Metrics divides by it and a face without outlines may report 0.
    m_unitsPerEm = std::max<float>(1.0f, m_face->units_per_EM);
    m_ascender = static_cast<float>(m_face->ascender);
    // FreeType's descender is normally negative below the baseline; it is kept here as a positive
    // depth. With ascender 800, descender -200 and height 900, the line height becomes 1000, so
    // lines have room for both.
    m_descender = static_cast<float>(-m_face->descender);
    m_height = std::max<float>(static_cast<float>(m_face->height), m_ascender + m_descender);

    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    m_hbFace = hb_face_create(blob, 0);
    // The HarfBuzz face holds its own reference to the blob.
    hb_blob_destroy(blob);
    static uint32_t serials = 0;
    // The first face gets 1, and a face rebuilt for the same font gets a new number too.
    m_serial = ++serials;
    m_atlas = std::make_unique<GlyphAtlas>();
}

// Sized fonts go before the face they were made from. m_library is a member, so it is released
// only after this body, when FT_Done_Face no longer needs it.
FontFace::~FontFace() {
    for (auto& [size, font] : m_hbBySize) hb_font_destroy(font);
    if (m_hbFace) hb_face_destroy(m_hbFace);
    if (m_face) FT_Done_Face(m_face);
}

// Answers for codes below 0x10000 are remembered in a byte table made on the first such lookup: 0
// is not asked yet, 1 present, 2 absent. Higher codes ask FreeType each time.
bool FontFace::LookUpCharacter(char32_t code) const {
    if (code >= 0x10000) return FT_Get_Char_Index(m_face, code) != 0;
    if (m_hasBmp.empty()) m_hasBmp.assign(0x10000, 0);
    uint8_t& known = m_hasBmp[code];
    if (known == 0) known = FT_Get_Char_Index(m_face, code) != 0 ? 1 : 2;
    return known == 1;
}

LineMetrics FontFace::Metrics(float size) const {
    // At size 20 with 1000 units per em the scale is 0.02, so an ascender of 800 becomes 16.
    const float scale = size / m_unitsPerEm;
    return {m_ascender * scale, m_descender * scale, m_height * scale};
}

hb_font_t* FontFace::ShapingFont(float size) {
    // Sizes that round to the same key share one font. The face owns it, so callers must not
    // destroy it or use it after the face is gone.
    const int key = SizeKey(size);
    auto it = m_hbBySize.find(key);
    if (it != m_hbBySize.end()) return it->second;
    // A font of its own at this scale, not a sub-font of one at the font's
    // units: HarfBuzz then scales each advance from font units with
    // rounding (a sub-font truncates), so positions equal hb-shape's.
    hb_font_t* font = hb_font_create(m_hbFace);
    hb_font_set_scale(font, key, key);  // 1/64 units per em
    m_hbBySize.emplace(key, font);
    return font;
}

GlyphImage& FontFace::GlyphTable::Insert(uint64_t key) {
    // Open addressing with linear probing, kept at most half full so that a probe always meets an
    // empty slot. From 64 slots, the 33rd key doubles the table to 128. Key 0 marks an empty slot
    // and must not be passed in. Growing moves the slots, so a returned reference holds only until
    // the next Insert.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{});
        // The size is always a power of two, which the masks rely on; 64 slots give a shift of 64
        // - 6 = 58. It is set before the old keys are placed again.
        m_shift = 64 - std::countr_zero(m_slots.size());
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.key == 0) continue;
            size_t i = SlotOf(slot.key);
            while (m_slots[i].key != 0) i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = SlotOf(key);
    while (m_slots[i].key != 0 && m_slots[i].key != key) i = (i + 1) & mask;
    if (m_slots[i].key == 0) {
        m_slots[i].key = key;
        m_slots[i].image = GlyphImage{};
        ++m_count;
    }
    return m_slots[i].image;
}

void FontFace::GlyphTable::Clear() {
    // The slots are emptied but the table keeps its size.
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_count = 0;
}

GlyphImage FontFace::Glyph(uint32_t glyph, float size, bool bold) { return Glyph(*this, glyph, size, bold); }

// The glyph comes from source, but the atlas and table used are this face's, so glyphs of several
// faces can share one texture. A glyph that cannot be loaded or rendered is stored too, without a
// place in the atlas.
GlyphImage FontFace::Rasterise(FontFace& source, uint32_t glyph, float size, bool bold, uint64_t cacheKey) {
    const int key = SizeKey(size);
    GlyphImage image;
    image.epoch = m_atlas->Epoch();
    if (source.m_colorBitmap) {
        image = ColorGlyph(source, glyph, size, image);
        return m_glyphs.Insert(cacheKey) = image;
    }
    FT_FaceRec_* face = source.m_face;
    // The size is state of the FreeType face, so it is set only when it differs from the last one.
    // At 72 dpi a point equals a pixel.
    if (key != source.m_ftSizeKey && FT_Set_Char_Size(face, 0, key, 72, 72) == 0) source.m_ftSizeKey = key;
    // Comparing the keys again catches a failed size change, so the glyph is not drawn at the
    // wrong size.
    if (key == source.m_ftSizeKey && FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            const auto strength = static_cast<FT_Pos>(BoldExtra(size) * 64.0f);
            FT_Outline_EmboldenXY(&slot->outline, strength, strength);
            // Emboldening grows the outline upwards from its bottom edge; moving it down by half
            // the strength spreads the growth evenly above and below.
            FT_Outline_Translate(&slot->outline, 0, -strength / 2);
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            image.left = static_cast<float>(slot->bitmap_left);
            image.top = static_cast<float>(slot->bitmap_top);
            // A blank glyph such as a space has an empty bitmap and takes no room in the atlas.
            if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
                int x = 0, y = 0;
                const GlyphAtlas::Placed placed = m_atlas->Place(bm.buffer, w, h, bm.pitch, x, y);
                if (placed == GlyphAtlas::Placed::AfterReset) {
                    m_glyphs.Clear();  // every cached position is stale
                    // The bitmap just placed is already in the new atlas, so its image takes the
                    // new epoch. It enters the table after the clearing, at the end.
                    image.epoch = m_atlas->Epoch();
                }
                if (placed != GlyphAtlas::Placed::TooLarge) {
                    image.atlasX = x;
                    image.atlasY = y;
                    image.width = w;
                    image.height = h;
                }
            }
        }
    }
    return m_glyphs.Insert(cacheKey) = image;
}

// Takes the image with its epoch set and returns it unchanged when the glyph has no colour bitmap;
// Rasterise stores the result either way. Bold is not passed on, so it has no effect on colour
// glyphs.
GlyphImage FontFace::ColorGlyph(FontFace& source, uint32_t glyph, float size, GlyphImage image) {
    if (FT_Load_Glyph(source.m_face, glyph, FT_LOAD_COLOR) != 0) return image;
    const FT_GlyphSlot slot = source.m_face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return image;
    // The strike scaled to the size by averaging the source texels each
    // target texel covers (premultiplied, so edges do not darken), then
    // turned into straight RGBA.
    const float scale = size / source.m_strikeSize;
    const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
    // A strike of 128 drawn at size 32 scales by 0.25, so a bitmap 136 wide becomes 34. The
    // minimum of 1 keeps tiny sizes from vanishing.
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(sw) * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(sh) * scale)));
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // When enlarging, the integer range can be empty: 2 rows drawn as 4 give row 0 the range 0
        // to 0. Forcing y1 past y0 repeats a source row and keeps n above zero.
        const int y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(sy) * bm.pitch;
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
            }
            const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            const uint32_t a = sum[3] / n;
            uint8_t* dst = out.data() + (static_cast<size_t>(y) * w + x) * 4;
            // An average of 64 under alpha 128 becomes (64 * 255 + 64) / 128 = 128. Zero alpha
            // gives 0 rather than a division by zero, and the cap stops a result above 255 from
            // wrapping.
            auto straight = [&](uint32_t premultiplied) {
                return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (premultiplied / n * 255 + a / 2) / a));
            };
            dst[0] = straight(sum[2]);  // BGRA to RGBA
            dst[1] = straight(sum[1]);
            dst[2] = straight(sum[0]);
            dst[3] = static_cast<uint8_t>(a);
        }
    }
    // The offsets are in strike pixels, so they shrink or grow with the bitmap.
    image.left = static_cast<float>(slot->bitmap_left) * scale;
    image.top = static_cast<float>(slot->bitmap_top) * scale;
    image.color = true;
    int x = 0, y = 0;
    const GlyphAtlas::Placed placed = m_atlas->Place(out.data(), w, h, w * 4, x, y, true);
    if (placed == GlyphAtlas::Placed::AfterReset) {
        m_glyphs.Clear();
        image.epoch = m_atlas->Epoch();
    }
    if (placed != GlyphAtlas::Placed::TooLarge) {
        image.atlasX = x;
        image.atlasY = y;
        image.width = w;
        image.height = h;
    }
    return image;
}

// ------------------------------------------------------- default fallback

const std::vector<std::string>& DefaultFallbackFontPaths() {
    // The files are probed once per process, and only those that open are kept, in the order
    // listed. An index therefore counts the fonts found, not the candidates.
    static const std::vector<std::string> paths = [] {
        static const char* const kCandidates[] = {
            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
            "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansGurmukhi-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansGujarati-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansTelugu-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansKannada-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansMalayalam-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansLao-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansMyanmar-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
            "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
        };
        std::vector<std::string> found;
        for (const char* p : kCandidates)
            if (std::FILE* f = std::fopen(p, "rb")) {
                std::fclose(f);
                found.emplace_back(p);
            }
        return found;
    }();
    return paths;
}

// Reads a system font on its first request; an index past the list gives null, so a caller can
// count upwards until then. A null below the end only means that this font is unusable.
std::shared_ptr<FontFace> DefaultFallbackFace(size_t index) {
    struct Entry {
        bool tried = false;
        Font* font = nullptr;  // kept for the process, as the system's font files are
    };
    // Never destroyed: the fonts of the system stay for the process, and
    // faces cached past static destruction may still point at them.
    static auto* const entriesOwner = new std::vector<Entry>(DefaultFallbackFontPaths().size());
    std::vector<Entry>& entries = *entriesOwner;
    if (index >= entries.size()) return nullptr;
    Entry& e = entries[index];
    if (!e.tried) {
        // Set before reading, so a file that fails to load is not opened again on later calls.
        e.tried = true;
        std::vector<uint8_t> bytes;
        if (std::FILE* f = std::fopen(DefaultFallbackFontPaths()[index].c_str(), "rb")) {
            uint8_t chunk[65536];
            size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
            std::fclose(f);
        }
        if (!bytes.empty()) {
            e.font = new Font(std::move(bytes));
            e.font->SetName(DefaultFallbackFontPaths()[index]);
        }
    }
    if (!e.font) return nullptr;
    try {
        return FontFace::For(*e.font);
    } catch (const FontError&) {
        e.font = nullptr;  // not a usable font: left out from now on
        return nullptr;
    }
}

// ---------------------------------------------------------------- atlas

GlyphAtlas::GlyphAtlas()
    : m_texture(std::make_unique<Texture2D>(kInitialSize, kInitialSize)), m_width(kInitialSize), m_height(kInitialSize) {
    m_texture->SetName("Font Texture");
}

GlyphAtlas::~GlyphAtlas() = default;

bool GlyphAtlas::Fits(int width, int height) const {
    // Each glyph takes one extra column and row as a gap. The max lets a taller glyph raise the
    // current shelf if the texture has room above it.
    if (m_shelfX + width + 1 <= m_width && m_shelfY + std::max(m_shelfHeight, height + 1) <= m_height) return true;
    // A new shelf above the current one.
    return width + 1 <= m_width && m_shelfY + m_shelfHeight + height + 1 <= m_height;
}

void GlyphAtlas::Grow() {
    // Doubles the height first, then the width; texels keep their place.
    const int newWidth = m_height > m_width ? m_width * 2 : m_width;
    const int newHeight = m_height > m_width ? m_height : m_height * 2;
    auto grown = std::make_unique<Texture2D>(newWidth, newHeight);
    grown->SetName(m_texture->GetName());
    const std::vector<uint8_t>& from = m_texture->GetPixels();
    std::vector<uint8_t>& to = grown->MutablePixels();
    const size_t rowBytes = static_cast<size_t>(m_width) * 4;
    // Copied row by row, because a wider texture has longer rows.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(to.data() + static_cast<size_t>(y) * newWidth * 4, from.data() + static_cast<size_t>(y) * rowBytes,
                    rowBytes);
    m_texture = std::move(grown);
    m_width = newWidth;
    m_height = newHeight;
    // Only the generation moves: the texture object is new, but the texel positions handed out
    // still hold.
    ++m_generation;
}

GlyphAtlas::Placed GlyphAtlas::Place(const uint8_t* rows, int width, int height, int pitch, int& outX, int& outY,
                                     bool rgba) {
    // Without this check, a bitmap too large for even an empty atlas would make the loop below
    // reset forever.
    if (width + 1 > kMaxSize || height + 1 > kMaxSize) return Placed::TooLarge;
    Placed result = Placed::Yes;
    while (!Fits(width, height)) {
        if (m_width < kMaxSize || m_height < kMaxSize) {
            Grow();
            continue;
        }
        // Full at the largest size: start over.
        m_texture = std::make_unique<Texture2D>(kInitialSize, kInitialSize);
        m_texture->SetName("Font Texture");
        m_width = m_height = kInitialSize;
        m_shelfX = m_shelfY = m_shelfHeight = 0;
        ++m_generation;
        // Unlike growing, starting over invalidates earlier positions, so the epoch moves as well.
        // AfterReset tells the caller to drop what it has cached.
        ++m_epoch;
        result = Placed::AfterReset;
    }
    // Fits has already made sure that a new shelf has room here.
    if (m_shelfX + width + 1 > m_width) {
        m_shelfY += m_shelfHeight;
        m_shelfX = 0;
        m_shelfHeight = 0;
    }
    // The empty texel at the left and below keeps neighbours from bleeding in when the texture is
    // filtered. A glyph 10 wide at the start of a shelf gets x 1, and the next one x 12.
    outX = m_shelfX + 1;
    outY = m_shelfY + 1;
    m_shelfX += width + 1;
    m_shelfHeight = std::max(m_shelfHeight, height + 1);
    std::vector<uint8_t>& px = m_texture->MutablePixels();
    for (int r = 0; r < height; ++r) {
        const uint8_t* src = rows + static_cast<ptrdiff_t>(r) * pitch;
        // With outY 1 and height 3, row 0 goes to texture row 3 and row 2 to row 1.
        const int ty = outY + height - 1 - r;  // bitmap rows run top down, texture rows bottom up
        uint8_t* dst = px.data() + (static_cast<size_t>(ty) * m_width + outX) * 4;
        if (rgba) {
            std::memcpy(dst, src, static_cast<size_t>(width) * 4);
            continue;
        }
        for (int c = 0; c < width; ++c, dst += 4) {
            // White with the coverage as alpha, so multiplying by a text colour tints the glyph.
            dst[0] = dst[1] = dst[2] = 255;
            dst[3] = src[c];
        }
    }
    return result;
}

}  // namespace gs::text
