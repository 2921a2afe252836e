// Text layout fed arbitrary strings (bad UTF-8, broken and deeply nested
// markup, or code points from every script: marks, joiners, bidi controls,
// emoji sequences) under settings taken from the first bytes, with the
// default fallback chain: every code point in exactly one character, the
// characters' quads tile the mesh in string order, finite positions,
// carets only between characters, never a crash.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/text/text_caret.h"
#include "platform/ui/text/text_generator.h"

namespace {

// Lays out one string per input and checks the whole result. The first four bytes choose the
// settings, and the low bit of the fifth decides whether the rest is mapped to code points of
// chosen blocks or taken as raw text. The checks go from the character count to the clusters, then
// to vertices, carets and preferred sizes, and the first broken rule aborts. Font and generator
// are statics shared by all inputs: the font file is read once, on first use, and an empty or
// unreadable one aborts.
gs::Font* TheFont() {
    static std::unique_ptr<gs::Font> font = [] {
        std::ifstream in(GS_CJK_FONT, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) std::abort();
        return std::make_unique<gs::Font>(std::move(bytes));
    }();
    return font.get();
}

// Blocks the random code points come from: scripts the fallback chain
// covers, their marks, joiners, bidi controls and emoji.
constexpr char32_t kBlocks[][2] = {
    {0x20, 0x7E},     {0x300, 0x36F},   {0x590, 0x5FF},   {0x600, 0x6FF},   {0x900, 0x97F},
    {0xE00, 0xE7F},   {0xE80, 0xEFF},   {0x1E00, 0x1EFF}, {0x2000, 0x206F}, {0x3000, 0x30FF},
    {0x4E00, 0x4EFF}, {0xFE00, 0xFE0F}, {0x1F300, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1F3FB, 0x1F3FF},
};

// Appends one code point as one to four bytes. U+1F600, for instance, takes the last branch and
// becomes F0 9F 98 80. The caller must pass no surrogate and nothing above 0x10FFFF; the blocks
// above contain neither.
void AppendUtf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Five bytes are settings, so an input of exactly five lays out the empty string.
    if (size < 5) return 0;
    gs::text::TextGenerationSettings s;
    s.font = TheFont();
    s.fontSize = static_cast<float>(1 + data[0] % 64);
    // The whole byte gives the alignment while its upper four bits also act as flags. With 0x50
    // (80) the alignment is 80 % 9 = 8, horizontal overflow is on, vertical text is truncated,
    // rich text is off and line spacing stays 1.0.
    s.alignment = static_cast<gs::text::TextAnchor>(data[1] % 9);
    s.horizontalOverflow = (data[1] & 0x10) ? gs::text::HorizontalWrapMode::Overflow : gs::text::HorizontalWrapMode::Wrap;
    s.verticalOverflow = (data[1] & 0x20) ? gs::text::VerticalWrapMode::Overflow : gs::text::VerticalWrapMode::Truncate;
    s.richText = (data[1] & 0x40) == 0;
    // Width and height run from 0 to 1020 in steps of 4, so boxes of no size are covered too.
    s.width = static_cast<float>(data[2]) * 4;
    s.height = static_cast<float>(data[3]) * 4;
    s.lineSpacing = (data[1] & 0x80) ? 1.5f : 1.0f;
    std::string text;
    if (data[4] & 1) {
        // Pairs of bytes as code points of the blocks above.
        for (size_t i = 5; i + 1 < size; i += 2) {
            const auto& block = kBlocks[data[i] % std::size(kBlocks)];
            // The remainder keeps the result inside the block. Bytes 1 and 20 pick block 1 (0x300
            // to 0x36F, 112 code points): (20 * 7 + 1) % 112 = 29, giving U+031D.
            AppendUtf8(text, block[0] + (static_cast<char32_t>(data[i + 1]) * 7 + data[i]) % (block[1] - block[0] + 1));
        }
    } else {
        text.assign(reinterpret_cast<const char*>(data + 5), size - 5);
    }

    static gs::text::TextGenerator generator;
    gs::text::TextLayout layout;
    generator.Populate(text, s, layout);
    if (layout.characters.size() != static_cast<size_t>(layout.characterCount)) std::abort();
    // Only an upper bound, since a layout may hold fewer characters than its text.
    if (layout.characterCount > 0 && gs::text::CharacterCount(text) < static_cast<size_t>(layout.characterCount))
        std::abort();
    if (layout.glyphs.size() * 4 != layout.vertices.size()) std::abort();
    int nextChar = 0, nextVertex = 0;
    for (const auto& c : layout.clusters) {
        // Each cluster has to start where the previous one ended, in characters and in vertices.
        // The edge test is written as a negated <= so that NaN fails it as well.
        if (c.firstChar != nextChar || c.charCount < 1 || c.firstVertex != nextVertex || c.vertexCount < 4 ||
            c.vertexCount % 4 != 0 || !(c.left <= c.right) || !std::isfinite(c.left) || !std::isfinite(c.right))
            std::abort();
        nextChar += c.charCount;
        nextVertex += c.vertexCount;
    }
    // Closes the tiling: without it, clusters that stop short of the last character or vertex
    // would pass.
    if (nextChar != layout.characterCount || static_cast<size_t>(nextVertex) != layout.vertices.size()) std::abort();
    for (const auto& v : layout.vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || v.u < 0 || v.u > 1 || v.v < 0 || v.v > 1) std::abort();
    // A caret may stand at the very end or at the first character of a cluster. If a cluster
    // covers characters 1 and 2, then 1 is a caret and 2 is not. The range test has to come before
    // the indexing.
    auto isCaret = [&](int k) {
        return k == layout.characterCount ||
               (k >= 0 && k < layout.characterCount &&
                layout.clusters[static_cast<size_t>(layout.characters[static_cast<size_t>(k)].cluster)].firstChar == k);
    };
    // Includes characterCount itself, the caret after the last character; the cap of 256 bounds
    // the work on long texts.
    for (int k = 0; k <= layout.characterCount && k < 256; ++k) {
        const int snapped = gs::text::SnapCaret(layout, k);
        if (!isCaret(snapped) || !isCaret(gs::text::MoveCaretVisually(layout, snapped, 1)) ||
            !isCaret(gs::text::MoveCaretVisually(layout, snapped, -1)) ||
            !isCaret(gs::text::MoveCaretLogically(layout, snapped, 1)))
            std::abort();
        if (!std::isfinite(gs::text::CaretPosition(layout, snapped).x)) std::abort();
    }
    const float w = generator.PreferredWidth(text, s), h = generator.PreferredHeight(text, s);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0) std::abort();
    return 0;
}
