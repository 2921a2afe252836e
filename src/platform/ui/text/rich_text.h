#pragma once
// Rich-text markup of text graphics.
//
// A string is a sequence of characters (Unicode code points decoded from
// UTF-8; ill-formed bytes count as one U+FFFD per maximal subpart, as
// platform/core/utf8.h sanitizes them). With rich
// text on, these tags change the style of the characters between an opening
// tag and its closing tag:
//
//   <b>...</b>               bold
//   <i>...</i>               italic
//   <size=N>...</size>       font size N (a positive number) in local units
//   <color=C>...</color>     colour: #RRGGBB, #RRGGBBAA or a name (red, blue, ...)
//   <quad size=N width=W />  an empty box N high and N*W wide (other
//                            attributes, such as name=..., are ignored), a
//                            place for an inline image
//
// Tags nest; a closing tag closes the innermost open tag and must match its
// kind. A tag that is not closed applies to the end of the string. Anything
// that is not a well-formed tag in that position (an unknown name, a bad
// value, a closing tag that does not match) is shown as text. The characters
// of a tag stay in the string: they are laid out as characters that draw
// nothing, so every character still has its place in the text mesh.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/bundle/assets.h"

namespace gs::text {

// Decodes UTF-8 into code points. Ill-formed input (overlong forms,
// surrogates, values past U+10FFFF, truncated sequences, stray bytes) gives
// one U+FFFD per maximal subpart: a truncated three-byte sequence is one.
void DecodeUtf8(std::string_view utf8, std::vector<char32_t>& out);
// Number of characters (code points, as DecodeUtf8 counts them) in `utf8`.
size_t CharacterCount(std::string_view utf8);

struct StyledChar {
    char32_t code = 0;
    bool isTag = false;   // part of a markup tag: draws nothing, takes no room
    bool isQuad = false;  // the first character of a <quad> tag: carries the box
    bool bold = false;
    bool italic = false;
    bool hasColor = false;  // a <color> tag applies; `color` holds it
    Rgba8 color;
    float size = 0;   // font size; 0 means the text's own size
    float quadHeight = 0;  // for isQuad: the box's height (0: the font size)
    float quadWidth = 0;   // for isQuad: the box's width over its height
};

// Styles every character of `chars`. With `richText` off nothing is a tag.
void ParseRichText(const std::vector<char32_t>& chars, bool richText, std::vector<StyledChar>& out);

// A colour by name as the color tag accepts it ("red", "#ff000080", ...).
bool ParseTagColor(std::u32string_view value, Rgba8& out);

}  // namespace gs::text
