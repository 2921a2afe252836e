/*
 * Turns a UTF-8 string into code points, and those into one styled record per character. Decoding
 * replaces ill-formed bytes first, so the markup parser can work on code point indices alone. The
 * parser makes one forward pass: it tries an opening angle bracket as a tag, keeps the open tags
 * on a stack and derives the current style from that stack. Characters of a tag stay in the
 * output, marked as such, so an index means the same character in input and output. Whatever fails
 * the tag grammar is kept as ordinary text.
 */
#include "platform/ui/text/rich_text.h"

#include <cmath>
#include <optional>
#include <string>

namespace gs::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A tag longer than this is not a tag (keeps a stray '<' cheap).
constexpr size_t kMaxTagLength = 256;

// The decoded length of the sequence starting with `lead`, or 0 when `lead`
// cannot start one.
int SequenceLength(uint8_t lead) {
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 upward would pass U+10FFFF.
    // Both fall through to 0, as do the continuation bytes 0x80 to 0xBF.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The range of the second byte after `lead`; it excludes overlong forms,
// surrogates and values past U+10FFFF.
void SecondByteRange(uint8_t lead, uint8_t& lo, uint8_t& hi) {
    // Only four leads narrow the usual range. For example, E0 followed by 80 to 9F would encode a
    // value below U+0800, which fits in two bytes, and ED followed by A0 to BF would land in the
    // surrogates.
    lo = 0x80;
    hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
}

}  // namespace

void DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
    // At most one code point per byte: written in place, cut to size after.
    out.resize(s.size());
    char32_t* o = out.data();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = p[i];
        const int len = SequenceLength(lead);
        if (len == 1) {
            *o++ = lead;
            ++i;
            continue;
        }
        if (len == 0) {  // a stray continuation byte or a byte that never starts a sequence
            *o++ = kReplacement;
            ++i;
            continue;
        }
        // One U+FFFD for the longest valid start of a sequence (its maximal subpart).
        char32_t cp = lead & (0x7F >> len);
        // Counts the bytes accepted so far, the lead included. It equals len after the loop only
        // when the whole sequence was valid.
        size_t k = 1;
        for (; k < static_cast<size_t>(len); ++k) {
            uint8_t lo = 0x80, hi = 0xBF;
            if (k == 1) SecondByteRange(lead, lo, hi);
            if (i + k >= n || p[i + k] < lo || p[i + k] > hi) break;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        *o++ = k == static_cast<size_t>(len) ? cp : kReplacement;
        // Skips just the accepted bytes, so the byte that broke a sequence is read again as a
        // possible lead: E2 82 41 gives one U+FFFD and then 'A'. Since k is at least 1, the loop
        // moves on even after a bad sequence.
        i += k;
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

// Decodes into a temporary buffer, so a call costs a full pass and an allocation; keep the decoded
// vector when the characters are needed as well.
size_t CharacterCount(std::string_view utf8) {
    std::vector<char32_t> chars;
    DecodeUtf8(utf8, chars);
    return chars.size();
}

namespace {

// Returns -1 for anything that is not a hexadecimal digit, which callers test before combining
// digits.
int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// An exact comparison with no case folding, so tag names, attribute names and colour names must be
// in lower case to match.
bool Equals(std::u32string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != static_cast<unsigned char>(b[i])) return false;
    return true;
}

bool StartsWith(std::u32string_view a, std::string_view prefix) {
    return a.size() >= prefix.size() && Equals(a.substr(0, prefix.size()), prefix);
}

// A plain positive decimal: digits, optionally '.' and more digits.
std::optional<float> ParsePositive(std::u32string_view v) {
    // The length cap bounds the work on a bad value. Signs, exponents and spaces are turned away
    // by the loop below.
    if (v.empty() || v.size() > 16) return std::nullopt;
    std::string ascii;
    bool dot = false, digit = false;
    for (char32_t c : v) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c));
    }
    // At least one digit is required and the dot may not come last: ".5" gives 0.5, while "." and
    // "5." are refused.
    if (!digit || ascii.back() == '.') return std::nullopt;
    const float value = std::strtof(ascii.c_str(), nullptr);
    // Zero has to fail here because a size of 0 means "not set" in the styles and in quads.
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    return value;
}

enum class TagKind { Bold, Italic, Size, Color };

// An entry of the stack of open tags. Only the field that belongs to the kind has meaning: size
// for Size, color for Color.
struct OpenTag {
    TagKind kind;
    float size = 0;
    Rgba8 color;
};

// The combined effect of the open tags. A size of 0 means no size tag applies, and color counts
// only when hasColor is set.
struct Style {
    bool bold = false, italic = false, hasColor = false;
    float size = 0;
    Rgba8 color;
};

// Walks from the outermost tag to the innermost, so an inner size or colour overrides an outer
// one. Rebuilding from the stack is what restores the outer value on closing: with size 20 around
// size 30, popping the inner entry yields 20 again.
Style StyleOf(const std::vector<OpenTag>& stack) {
    Style s;
    for (const OpenTag& t : stack) {
        switch (t.kind) {
            case TagKind::Bold: s.bold = true; break;
            case TagKind::Italic: s.italic = true; break;
            case TagKind::Size: s.size = t.size; break;
            case TagKind::Color:
                s.hasColor = true;
                s.color = t.color;
                break;
        }
    }
    return s;
}

// The box as written in the tag; width is a ratio to the height, not a length.
struct Quad {
    float size = 0;  // 0: the current font size
    float width = 1;
};

// "quad size=10 width=1.5 name=x /": attributes separated by spaces.
std::optional<Quad> ParseQuad(std::u32string_view body) {
    // The space after the name is part of the match, so "quad" with nothing behind it is not a
    // tag.
    if (!StartsWith(body, "quad ")) return std::nullopt;
    body.remove_prefix(5);
    // The closing slash is optional and may touch the last value: "width=2/" still reads as 2.
    if (!body.empty() && body.back() == '/') body.remove_suffix(1);
    Quad quad;
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = body.find(U' ', i);
        if (end == std::u32string_view::npos) end = body.size();
        std::u32string_view attr = body.substr(i, end - i);
        i = end;
        const size_t eq = attr.find(U'=');
        // An attribute without '=' or without a name rejects the whole tag. Spaces around '=' have
        // the same effect, since "size = 10" splits into three pieces and the first has no '='.
        if (eq == std::u32string_view::npos || eq == 0) return std::nullopt;
        std::u32string_view key = attr.substr(0, eq), value = attr.substr(eq + 1);
        if (Equals(key, "size")) {
            auto v = ParsePositive(value);
            if (!v) return std::nullopt;
            quad.size = *v;
        } else if (Equals(key, "width")) {
            auto v = ParsePositive(value);
            if (!v) return std::nullopt;
            quad.width = *v;
        } else if (value.empty()) {
            // Unknown attributes are skipped, but they too must carry a value.
            return std::nullopt;
        }
    }
    return quad;
}

}  // namespace

// Leaves out untouched when the value is not a colour.
bool ParseTagColor(std::u32string_view v, Rgba8& out) {
    if (!v.empty() && v[0] == '#') {
        if (v.size() != 7 && v.size() != 9) return false;
        uint8_t bytes[4] = {0, 0, 0, 255};
        // v[0] is '#', so the digits of a pair sit at k + 1 and k + 2. Seven characters give k =
        // 0, 2 and 4, which leaves alpha at 255; nine also run k = 6 and fill it. "#FF8000"
        // becomes 255, 128, 0, 255.
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
            const int hi = HexDigit(v[k + 1]), lo = HexDigit(v[k + 2]);
            if (hi < 0 || lo < 0) return false;
            bytes[k / 2] = static_cast<uint8_t>(hi * 16 + lo);
        }
        out = {bytes[0], bytes[1], bytes[2], bytes[3]};
        return true;
    }
    struct Named {
        const char* name;
        Rgba8 color;
    };
    static const Named kNames[] = {
        {"aqua", {0, 255, 255, 255}},      {"black", {0, 0, 0, 255}},         {"blue", {0, 0, 255, 255}},
        {"brown", {165, 42, 42, 255}},     {"cyan", {0, 255, 255, 255}},      {"darkblue", {0, 0, 160, 255}},
        {"fuchsia", {255, 0, 255, 255}},   {"green", {0, 128, 0, 255}},       {"grey", {128, 128, 128, 255}},
        {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},      {"magenta", {255, 0, 255, 255}},
        {"maroon", {128, 0, 0, 255}},      {"navy", {0, 0, 128, 255}},        {"olive", {128, 128, 0, 255}},
        {"orange", {255, 165, 0, 255}},    {"purple", {128, 0, 128, 255}},    {"red", {255, 0, 0, 255}},
        {"silver", {192, 192, 192, 255}},  {"teal", {0, 128, 128, 255}},      {"white", {255, 255, 255, 255}},
        {"yellow", {255, 255, 0, 255}},
    };
    for (const Named& n : kNames)
        if (Equals(v, n.name)) {
            out = n.color;
            return true;
        }
    return false;
}

// Fills out with exactly one entry per input character, discarding its earlier content. With
// richText off the entries keep the default style.
void ParseRichText(const std::vector<char32_t>& chars, bool richText, std::vector<StyledChar>& out) {
    out.assign(chars.size(), StyledChar{});
    for (size_t i = 0; i < chars.size(); ++i) out[i].code = chars[i];
    if (!richText) return;

    std::vector<OpenTag> stack;
    Style style;
    const std::u32string_view all(chars.data(), chars.size());
    size_t i = 0;
    size_t nextClose = 0;  // first '>' at or after the last '<' seen; npos: none left
    while (i < chars.size()) {
        if (chars[i] == '<') {
            // The first '>' after i, found by a search that only moves
            // forward: every '<' before it shares it, so a run of stray '<'
            // costs one pass over the text, not one pass per '<'.
            if (nextClose != std::u32string_view::npos && nextClose <= i) nextClose = all.find(U'>', i + 1);
            const size_t close = nextClose;
            if (close != std::u32string_view::npos && close - i <= kMaxTagLength) {
                const std::u32string_view body = all.substr(i + 1, close - i - 1);
                bool isTag = true;
                // A quad has no closing tag, so it is carried here and never goes on the stack;
                // the style after it is unchanged.
                std::optional<Quad> quad;
                if (Equals(body, "b")) {
                    stack.push_back({TagKind::Bold, 0, {}});
                } else if (Equals(body, "i")) {
                    stack.push_back({TagKind::Italic, 0, {}});
                } else if (StartsWith(body, "size=")) {
                    if (auto v = ParsePositive(body.substr(5)))
                        stack.push_back({TagKind::Size, *v, {}});
                    else
                        isTag = false;
                } else if (StartsWith(body, "color=")) {
                    Rgba8 c;
                    if (ParseTagColor(body.substr(6), c))
                        stack.push_back({TagKind::Color, 0, c});
                    else
                        isTag = false;
                } else if (!body.empty() && body[0] == '/') {
                    const std::u32string_view name = body.substr(1);
                    std::optional<TagKind> kind;
                    if (Equals(name, "b")) kind = TagKind::Bold;
                    else if (Equals(name, "i")) kind = TagKind::Italic;
                    else if (Equals(name, "size")) kind = TagKind::Size;
                    else if (Equals(name, "color")) kind = TagKind::Color;
                    // Only the innermost open tag can be closed. With bold opened and then italic,
                    // a closing bold tag is shown as text and both styles stay in force.
                    if (kind && !stack.empty() && stack.back().kind == *kind)
                        stack.pop_back();
                    else
                        isTag = false;
                } else if ((quad = ParseQuad(body))) {
                } else {
                    isTag = false;
                }
                if (isTag) {
                    // The tag's own characters take the style in force before
                    // an opening tag and after a closing one; they draw nothing
                    // either way.
                    const Style before = style;
                    style = StyleOf(stack);
                    for (size_t k = i; k <= close; ++k) {
                        StyledChar& c = out[k];
                        c.isTag = true;
                        c.bold = before.bold;
                        c.italic = before.italic;
                        c.size = before.size;
                        c.hasColor = before.hasColor;
                        c.color = before.color;
                    }
                    if (quad) {
                        // The box hangs on the tag's first character alone; the rest are plain tag
                        // characters.
                        StyledChar& first = out[i];
                        first.isQuad = true;
                        first.quadHeight = quad->size;  // 0: resolved to the font size by the layout
                        first.quadWidth = quad->width;  // a ratio until the layout resolves it
                    }
                    // Resumes behind the '>', so the inside of an accepted tag is not scanned
                    // again.
                    i = close + 1;
                    continue;
                }
            }
        }
        // Also reached by a '<' that opened no valid tag. Only that one character is consumed, so
        // a real tag starting right after it, as with two '<' in a row, is still found.
        StyledChar& c = out[i];
        c.bold = style.bold;
        c.italic = style.italic;
        c.size = style.size;
        c.hasColor = style.hasColor;
        c.color = style.color;
        ++i;
    }
}

}  // namespace gs::text
