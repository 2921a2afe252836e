/*
 * Finds where user-perceived characters begin by re-encoding the code points as UTF-16, letting
 * ICU's character break iterator walk that buffer, and mapping its UTF-16 offsets back to code
 * point indices.
 */
#include "platform/ui/text/graphemes.h"

#include <unicode/ubrk.h>

#include <memory>
#include <string>

namespace gs::text {

std::vector<int> GraphemeStarts(std::u32string_view codes) {
    std::vector<int> starts{0};
    if (codes.empty()) return starts;
    // ICU walks UTF-16; keep where each code point starts in it.
    std::u16string units;
    // Parallel to units. Both halves of a surrogate pair hold the same index: U+1F600 followed by
    // 'a' gives {0, 0, 1}, so a break at unit 2 maps to code point 1.
    std::vector<int> cpOfUnit;
    units.reserve(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        char32_t c = codes[i];
        // Stray surrogates are replaced because two neighbours could otherwise fuse into one
        // character in UTF-16.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            cpOfUnit.push_back(static_cast<int>(i));
            cpOfUnit.push_back(static_cast<int>(i));
        } else {
            units.push_back(static_cast<char16_t>(c));
            cpOfUnit.push_back(static_cast<int>(i));
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    // The iterator reads the buffer in place, so units must stay alive and unchanged until the
    // walk ends.
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  &err),
        ubrk_close);
    if (U_FAILURE(err) || !it) {
        // Without ICU's data every code point stands alone.
        for (size_t i = 1; i <= codes.size(); ++i) starts.push_back(static_cast<int>(i));
        return starts;
    }
    // The first call returns the boundary after 0, which starts already holds. The final boundary
    // equals units.size() and has no entry in cpOfUnit, hence the separate case.
    for (int32_t p = ubrk_next(it.get()); p != UBRK_DONE; p = ubrk_next(it.get()))
        starts.push_back(p >= static_cast<int32_t>(units.size()) ? static_cast<int>(codes.size())
                                                                 : cpOfUnit[static_cast<size_t>(p)]);
    if (starts.back() != static_cast<int>(codes.size())) starts.push_back(static_cast<int>(codes.size()));
    return starts;
}

}  // namespace gs::text
