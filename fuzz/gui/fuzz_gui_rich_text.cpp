// The GUI's rich-text splitter fed arbitrary text: its runs are never
// empty, hold no more text than was given, and carry positive finite sizes
// (0 for the skin's own).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/imgui/gui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const gs::GuiTextRun& run : gs::ParseGuiRichText(text)) {
        if (run.text.empty()) std::abort();
        if (!std::isfinite(run.size) || run.size < 0) std::abort();
        total += run.text.size();
    }
    if (total > size) std::abort();
    return 0;
}
