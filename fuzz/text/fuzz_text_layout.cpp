// Text layout fed arbitrary strings (bad UTF-8, broken and deeply nested
// markup) under settings taken from the first bytes: always four vertices
// per laid-out character, finite positions, never a crash.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "platform/ui/text/text_generator.h"

namespace {

// Reads the whole font file on the first call and keeps the font until the process exits, so the
// returned pointer stays valid for all inputs. A missing or empty file aborts, since no layout
// could be tested without it.
gs::Font* TheFont() {
    static std::unique_ptr<gs::Font> font = [] {
        std::ifstream in(GS_CJK_FONT, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) std::abort();
        return std::make_unique<gs::Font>(std::move(bytes));
    }();
    return font.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four bytes are settings; an input of exactly four bytes tests empty text.
    if (size < 4) return 0;
    gs::text::TextGenerationSettings s;
    s.font = TheFont();
    s.fontSize = static_cast<float>(1 + data[0] % 64);
    // The second byte supplies both the anchor and four flags, so they are not independent. For
    // example, 0x5A is 90, which gives anchor 0, horizontal overflow, vertical truncation, rich
    // text off and line spacing 1.0.
    s.alignment = static_cast<gs::text::TextAnchor>(data[1] % 9);
    s.horizontalOverflow = (data[1] & 0x10) ? gs::text::HorizontalWrapMode::Overflow : gs::text::HorizontalWrapMode::Wrap;
    s.verticalOverflow = (data[1] & 0x20) ? gs::text::VerticalWrapMode::Overflow : gs::text::VerticalWrapMode::Truncate;
    s.richText = (data[1] & 0x40) == 0;
    // Gives 0 to 1020 in steps of 4, so a box without any width or height is covered.
    s.width = static_cast<float>(data[2]) * 4;
    s.height = static_cast<float>(data[3]) * 4;
    s.lineSpacing = (data[1] & 0x80) ? 1.5f : 1.0f;
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

    // Kept across inputs, so anything it retains from earlier texts meets the next one.
    static gs::text::TextGenerator generator;
    gs::text::TextLayout layout;
    generator.Populate(text, s, layout);
    if (layout.vertices.size() != static_cast<size_t>(layout.characterCount) * 4) std::abort();
    if (layout.characters.size() != static_cast<size_t>(layout.characterCount)) std::abort();
    // Layout may drop characters, for example by truncation, but must not produce more than the
    // text has.
    if (layout.characterCount > 0 && gs::text::CharacterCount(text) < static_cast<size_t>(layout.characterCount))
        std::abort();
    for (const auto& v : layout.vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || v.u < 0 || v.u > 1 || v.v < 0 || v.v > 1) std::abort();
    const float w = generator.PreferredWidth(text, s), h = generator.PreferredHeight(text, s);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0) std::abort();
    return 0;
}
