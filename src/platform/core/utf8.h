#pragma once
// UTF-8 checking and decoding with replacement. Ill-formed input is
// replaced the standard way ("maximal subpart" practice): one U+FFFD per
// maximal subpart of an ill-formed sequence, so a truncated three-byte
// sequence gives one U+FFFD and a stray continuation byte gives one each.
// Overlong forms, surrogates and values past U+10FFFF are ill-formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gs::utf8 {

bool IsValid(const uint8_t* p, size_t n);
// The text with every ill-formed subpart replaced by U+FFFD.
std::string Sanitize(const uint8_t* p, size_t n);
std::string Sanitize(std::string_view text);

// Appends code point cp (at most U+10FFFF, not a surrogate) as UTF-8.
void Append(std::string& out, uint32_t cp);
// UTF-16 code units as UTF-8; a lone surrogate becomes U+FFFD.
std::string FromUtf16(std::u16string_view units);

}  // namespace gs::utf8
