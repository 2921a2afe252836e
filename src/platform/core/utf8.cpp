/*
 * Checks and repairs UTF-8, and encodes code points and UTF-16 as UTF-8. Utf8SequenceLength holds
 * the rules for one sequence; IsValid and the pointer form of Sanitize both walk the input with
 * it, so they agree on what is ill-formed. The string_view form rebuilds the text only when
 * IsValid rejects it. FromUtf16 joins surrogate pairs and passes code points to Append, which does
 * no checking itself.
 */
#include "platform/core/utf8.h"

#include <cstring>

namespace gs::utf8 {

namespace {

// Length of the well-formed UTF-8 sequence at p (at most n bytes available),
// or 0 when it is ill-formed; *bad receives the length of the maximal
// ill-formed subpart to replace (at least 1) in that case.
size_t Utf8SequenceLength(const uint8_t* p, size_t n, size_t* bad) {
    // p[0] is read unconditionally, so n must be at least 1.
    const uint8_t b0 = p[0];
    if (b0 < 0x80) return 1;
    size_t len;
    // Only the second byte ever has a narrower range. After E0 it starts at A0, because E0 A0 80
    // is U+0800, the first value that needs three bytes.
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *bad = 1;
        return 0;
    }
    size_t i = 1;
    for (; i < len; ++i) {
        if (i >= n) break;
        const uint8_t b = p[i];
        const uint8_t l = (i == 1) ? lo : 0x80;
        const uint8_t h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    // i counts the accepted bytes. E2 82 41 stops at i = 2, so E2 82 is one subpart and 41 is read
    // afresh.
    if (i == len) return len;
    *bad = i;
    return 0;
}

}  // namespace

bool IsValid(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            // Tests the top bit of all eight bytes at once, so byte order does not matter.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        size_t len = Utf8SequenceLength(p + i, n - i, &bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string Sanitize(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        size_t bad = 0;
        size_t len = Utf8SequenceLength(p + i, n - i, &bad);
        if (len != 0) {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            // bad is at least 1, so the loop always advances.
            i += bad;
        }
    }
    return out;
}

std::string Sanitize(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (IsValid(p, text.size())) return std::string(text);
    return Sanitize(p, text.size());
}

void Append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string FromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            Append(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            Append(out, 0xFFFD);
        } else {
            Append(out, u);
        }
    }
    return out;
}

}  // namespace gs::utf8
