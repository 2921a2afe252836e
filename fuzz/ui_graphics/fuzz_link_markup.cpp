// Link text markup fed arbitrary strings (bad UTF-8, unclosed and nested
// tags, line feeds): links and image tags always point inside the laid-out
// string's vertices, and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/graphics/link_image_text.h"

namespace {
size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gs::LinkImageText* text = new gs::LinkImageText();  // no node: markup only
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = text->GetOutputText(in);
    const int64_t vertices = static_cast<int64_t>(CodePoints(out)) * 4;
    for (const auto& h : text->hrefInfos()) {
        if (h.startIndex < 0 || h.startIndex > vertices || h.endIndex >= vertices || h.endIndex < h.startIndex - 1)
            std::abort();
        if (h.name.empty()) std::abort();
    }
    for (const auto& tag : gs::LinkImageText::FindImageTags(out))
        if (tag.vertexIndex < 3 || tag.vertexIndex >= vertices || tag.name.empty() || tag.size.empty()) std::abort();
    return 0;
}
