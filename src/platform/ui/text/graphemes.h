#pragma once
// Grapheme clusters (UAX #29, ICU's character break iterator) of a string
// of code points, for editing a text by user-perceived characters: a
// letter with its accents, an emoji with its modifiers and joiners, a CR LF
// pair, a Hangul syllable.
#include <string_view>
#include <vector>

namespace gs::text {

// The index of the first code point of every cluster, then the length:
// {0, ..., size}. An empty text gives {0}.
std::vector<int> GraphemeStarts(std::u32string_view codes);

}  // namespace gs::text
