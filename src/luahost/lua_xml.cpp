#include "luahost/lua_xml.h"

#include <pugixml.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/asset_manager.h"

namespace gs {

namespace {

// Bytes that end a plain run inside a string literal: NUL (the end of a
// pugixml string) and what must be escaped.
constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    t['\0'] = t['"'] = t['\\'] = t['\n'] = t['\r'] = true;
    return t;
}();

constexpr auto kIdentChar = [] {
    std::array<uint8_t, 256> t{};  // 1: may start a name, 2: may follow
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
    t['_'] = 3;
    for (int c = '0'; c <= '9'; ++c) t[c] = 2;
    return t;
}();

// Lengths (bit n) and first bytes of the Lua keywords: most names fail
// one of the two tests.
constexpr unsigned kKeywordLengths = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 8;
constexpr auto kKeywordFirst = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("abdefgilnortuw")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

bool IsLuaKeywordSlow(const char* s, size_t n) {
    auto is = [s](const char* k) { return std::memcmp(s, k, std::strlen(k)) == 0; };
    switch (n) {
        case 2: return is("do") || is("if") || is("in") || is("or");
        case 3: return is("and") || is("end") || is("for") || is("nil") || is("not");
        case 4: return is("else") || is("goto") || is("then") || is("true");
        case 5: return is("break") || is("false") || is("local") || is("until") || is("while");
        case 6: return is("elseif") || is("repeat") || is("return");
        case 8: return is("function");
        default: return false;
    }
}

inline bool IsLuaKeyword(const char* s, size_t n) {
    return n < 32 && (kKeywordLengths >> n & 1u) != 0 && kKeywordFirst[static_cast<unsigned char>(s[0])] &&
           IsLuaKeywordSlow(s, n);
}

// A keyword as the 8-byte word that loads from its text (zero after the
// last letter; no keyword is longer than 8).
constexpr uint64_t KeywordWord(std::string_view k) {
    uint64_t w = 0;
    for (size_t j = 0; j < k.size(); ++j) {
        const uint64_t byte = static_cast<unsigned char>(k[j]);
        w |= std::endian::native == std::endian::little ? byte << (8 * j) : byte << (8 * (7 - j));
    }
    return w;
}

// The keywords by a multiplicative hash of their words into 64 slots (an
// empty slot holds 0): a multiplier that puts no two in one slot is found
// when compiling.
struct KeywordSlots {
    uint64_t multiplier = 0;
    std::array<uint64_t, 64> words{};

    static constexpr size_t Slot(uint64_t w, uint64_t m) { return static_cast<size_t>((w * m) >> 58); }
};
constexpr KeywordSlots kKeywordSlots = [] {
    constexpr std::string_view kKeywords[] = {"and",    "break", "do",   "else",   "elseif", "end",   "false", "for",
                                              "function", "goto", "if",  "in",     "local",  "nil",   "not",   "or",
                                              "repeat", "return", "then", "true",  "until",  "while"};
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (;;) {
        // splitmix64: the next candidate multiplier (odd)
        state += 0x9E3779B97F4A7C15u;
        uint64_t m = state;
        m = (m ^ (m >> 30)) * 0xBF58476D1CE4E5B9u;
        m = (m ^ (m >> 27)) * 0x94D049BB133111EBu;
        m = (m ^ (m >> 31)) | 1u;
        KeywordSlots t;
        t.multiplier = m;
        bool clash = false;
        for (std::string_view k : kKeywords) {
            const uint64_t w = KeywordWord(k);
            uint64_t& slot = t.words[KeywordSlots::Slot(w, m)];
            if (slot != 0) clash = true;
            slot = w;
        }
        if (!clash) return t;
    }
}();

// IsLuaKeyword for a name whose 8 bytes from s may all be read.
inline bool IsLuaKeywordWord(const char* s, size_t n) {
    if (n > 8) return false;
    uint64_t w;
    std::memcpy(&w, s, 8);
    if (n < 8) {
        const uint64_t keep = (uint64_t{1} << (8 * n)) - 1;
        w &= std::endian::native == std::endian::little ? keep : ~(~uint64_t{0} >> (8 * n));
    }
    return kKeywordSlots.words[KeywordSlots::Slot(w, kKeywordSlots.multiplier)] == w && w != 0;
}

// A Lua name that is no keyword; sets `len` to the length of s.
bool IsLuaIdentifier(const char* s, size_t& len) {
    const char* p = s;
    bool ok = (kIdentChar[static_cast<unsigned char>(*p)] & 1) != 0;
    while (*p && ok) ok = (kIdentChar[static_cast<unsigned char>(*++p)] & 2) != 0 || *p == '\0';
    while (*p) ++p;
    len = static_cast<size_t>(p - s);
    return ok && !IsLuaKeyword(s, len);
}

// pugixml's handles are one pointer each (a null one for no node): testing
// that pointer saves a call into the library per node and attribute.
template <class Handle>
bool IsNull(Handle h) {
    static_assert(sizeof(Handle) == sizeof(void*) && std::is_trivially_copyable_v<Handle>);
    return std::bit_cast<const void*>(h) == nullptr;
}

// A run of writes into room the writer has made, through a local pointer
// that stays in a register (a store through a char pointer could change
// the writer's members, which are therefore read again after each store).
struct Cursor {
    char* p;

    template <size_t N>
    void Lit(const char (&s)[N]) {
        std::memcpy(p, s, N - 1);
        p += N - 1;
    }
    void Char(char c) { *p++ = c; }
    // `level` tabs, written in whole blocks of 16: up to 15 bytes more are
    // stored (the writer's slack).
    void Tabs(int level) {
        static constexpr char kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
        for (int i = 0; i < level; i += 16) std::memcpy(p + i, kTabs, 16);
        if (level > 0) p += level;
    }
    void Number(int v) {
        char buf[16];
        int n = 0;
        do {
            buf[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (n > 0) *p++ = buf[--n];
    }
};

// Output written through a raw pointer into a buffer grown ahead of each
// line: the converter's cost is the parse plus little more than the copy.
// Every write may store up to kSlack bytes past its end (whole 16-byte
// blocks); Need keeps that much room beyond what it is asked for.
//
// Strings that lie in [m_lo, m_hi) (the parsed text, zero-padded by at
// least 16 bytes past m_hi) are read 16 bytes at a time, past their NUL;
// any other string is read byte by byte.
class Writer {
public:
    static constexpr size_t kSlack = 80;

    explicit Writer(size_t hint, const char* lo = nullptr, const char* hi = nullptr) : m_lo(lo), m_hi(hi) {
        m_buf.resize(hint + kSlack);
        m_p = m_buf.data();
        m_end = m_p + m_buf.size() - kSlack;
    }
    // Room for n more bytes (and the slack).
    void Need(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n) Grow(n);
    }
    void Put(const char* s, size_t n) {
        std::memcpy(m_p, s, n);
        m_p += n;
    }
    // A cursor with room for n bytes (and the slack); Close takes its
    // position back.
    Cursor Open(size_t n) {
        Need(n);
        return Cursor{m_p};
    }
    void Close(Cursor c) { m_p = c.p; }
    void Char(char c) { *m_p++ = c; }
    // A Lua string literal whose value is the NUL-terminated `s`. Only what
    // would end or change the literal is escaped; everything else (tabs,
    // UTF-8) is written as is. With dropBreaks, line feeds and carriage
    // returns are left out instead.
    void Quoted(const char* s, bool dropBreaks = false) {
        if (*s == '\0') {
            Cursor c = Open(2);
            c.Lit("\"\"");
            Close(c);
            return;
        }
#if defined(__SSE2__)
        if (InText(s)) {
            Need(2);
            *m_p++ = '"';
            QuotedBlocks(s, dropBreaks);
            *m_p++ = '"';
            return;
        }
#endif
        QuotedBytes(s, dropBreaks);
    }
    // Quoted for any string, byte by byte.
    [[gnu::noinline]] void QuotedBytes(const char* s, bool dropBreaks) {
        Need(2);
        *m_p++ = '"';
        for (;;) {
            // Copy while scanning; grow when the buffer runs out.
            char* p = m_p;
            char* end = m_end - 3;  // room for an escape and the closing quote
            while (p < end && !kSpecial[static_cast<unsigned char>(*s)]) *p++ = *s++;
            m_p = p;
            if (p >= end) {
                Need(64);
                continue;
            }
            if (!Escape(s, dropBreaks)) break;
        }
        *m_p++ = '"';
    }
    // An attribute name: as it is when it is a Lua name, else as ["name"].
    void Key(const char* name) {
#if defined(__SSE2__)
        if (InText(name)) {
            if (!PlainKeyBlocks(name)) {
                Char('[');
                Quoted(name);
                Need(1);
                Char(']');
            }
            return;
        }
#endif
        size_t nlen = 0;
        const bool plain = IsLuaIdentifier(name, nlen);
        Need(nlen + 1);
        if (plain) {
            Put(name, nlen);
        } else {
            Char('[');
            Quoted(name);
            Need(1);
            Char(']');
        }
    }
    std::string Take() {
        m_buf.resize(static_cast<size_t>(m_p - m_buf.data()));
        return std::move(m_buf);
    }

private:
    // Writes the escape for the special byte *s and steps over it; false at
    // the terminating NUL.
    bool Escape(const char*& s, bool dropBreaks) {
        const char c = *s;
        if (c == '\0') return false;
        ++s;
        if (dropBreaks && (c == '\n' || c == '\r')) return true;
        *m_p++ = '\\';
        *m_p++ = c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        return true;
    }
#if defined(__SSE2__)
    bool InText(const char* s) const { return s >= m_lo && s < m_hi; }

    // Quoted for a string of the parsed text: 16 bytes compared at once and
    // stored whole; the output moves on to the first special byte. The
    // output position is kept in a local: a store through a char pointer
    // could change any member, so members are read again after each one.
    [[gnu::always_inline]] void QuotedBlocks(const char* s, bool dropBreaks) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        char* p = m_p;
        char* end = m_end;
        for (;;) {
            if (end - p < 24) {
                m_p = p;
                Grow(24);
                p = m_p;
                end = m_end;
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            const __m128i hit = _mm_or_si128(
                _mm_cmpeq_epi8(v, quote),
                _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)) | nul;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            if (bits == 0) {
                s += 16;
                p += 16;
                continue;
            }
            const unsigned first = bits & (0u - bits);
            const unsigned k = static_cast<unsigned>(std::countr_zero(bits));
            p += k;
            if (first & nul) break;
            s += k;
            const char c = *s++;
            if (dropBreaks && (c == '\n' || c == '\r')) continue;
            p[0] = '\\';
            p[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : c;
            p += 2;
        }
        m_p = p;
    }
    // Writes `name` of the parsed text when it is a Lua name and returns
    // true; writes nothing and returns false otherwise.
    [[gnu::always_inline]] bool PlainKeyBlocks(const char* name) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i letterBase = _mm_set1_epi8(static_cast<char>(128 - 'a'));
        const __m128i letterLimit = _mm_set1_epi8(static_cast<char>(-128 + 26));
        const __m128i digitBase = _mm_set1_epi8(static_cast<char>(128 - '0'));
        const __m128i digitLimit = _mm_set1_epi8(static_cast<char>(-128 + 10));
        const __m128i underscore = _mm_set1_epi8('_');
        const size_t start = Used();  // Grow may move the buffer
        char* p = m_p;
        char* end = m_end;
        const char* s = name;
        for (;;) {
            if (end - p < 16) {
                m_p = p;
                Grow(16);
                p = m_p;
                end = m_end;
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i letter =
                _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, caseBit), letterBase), letterLimit);
            const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, digitBase), digitLimit);
            const __m128i ident = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, underscore));
            const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ident)) & 0xFFFFu;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            if (other == 0) {
                s += 16;
                p += 16;
                continue;
            }
            const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            const unsigned k = static_cast<unsigned>(std::countr_zero(other));
            const size_t len = static_cast<size_t>(s + k - name);
            if ((nul & (1u << k)) == 0 || len == 0 || (kIdentChar[static_cast<unsigned char>(name[0])] & 1) == 0 ||
                IsLuaKeywordWord(name, len)) {
                m_p = m_buf.data() + start;
                return false;
            }
            m_p = p + k;
            return true;
        }
    }
#endif
    size_t Used() const { return static_cast<size_t>(m_p - m_buf.data()); }
    void Grow(size_t n) {
        const size_t used = Used();
        size_t cap = (m_buf.size() - kSlack) * 2;
        if (cap < used + n) cap = used + n;
        m_buf.resize(cap + kSlack);
        m_p = m_buf.data() + used;
        m_end = m_buf.data() + cap;
    }
    std::string m_buf;
    char* m_p;
    char* m_end;
    const char* m_lo;
    const char* m_hi;
};

// The lines of `a` and the attributes after it.
void AppendAttributes(Writer& w, pugi::xml_attribute a, int level) {
    while (!IsNull(a)) {
        // The library's calls first: the writes that follow keep the
        // output position in a register.
        const char* name = a.name();
        const char* value = a.value();
        a = a.next_attribute();
        Cursor c = w.Open(static_cast<size_t>(level) + 1);
        c.Tabs(level + 1);
        w.Close(c);
        w.Key(name);
        c = w.Open(3);
        c.Lit(" = ");
        w.Close(c);
        w.Quoted(value);
        c = w.Open(2);
        c.Lit(",\n");
        w.Close(c);
    }
}

// The text of a text node without its line feeds and carriage returns,
// written back into the node.
const char* StripLineBreaks(pugi::xml_node text) {
    const char* v = text.value();
    if (std::strpbrk(v, "\r\n")) {
        std::string stripped;
        for (const char* p = v; *p; ++p)
            if (*p != '\r' && *p != '\n') stripped += *p;
        text.set_value(stripped.c_str());
        v = text.value();
    }
    return v;
}

// With writeBack, text nodes lose their line breaks in the document too;
// otherwise they are left out only while the text is written.
void AppendNode(Writer& w, pugi::xml_node node, int level, bool writeBack) {
    if (level > LuaXml::kMaxDepth)
        throw std::runtime_error("LoadXmlForText: elements nested deeper than " + std::to_string(LuaXml::kMaxDepth) +
                                 " levels");
    const char* name = node.name();
    pugi::xml_attribute attribute = node.first_attribute();
    pugi::xml_node child = node.first_child();
    Cursor c = w.Open(static_cast<size_t>(level) + 8);
    c.Tabs(level);
    c.Lit("Name = ");
    w.Close(c);
    w.Quoted(name);
    c = w.Open(static_cast<size_t>(level) + 20);
    c.Lit(",\n");
    c.Tabs(level);
    c.Lit("Attributes = { \n");
    w.Close(c);
    AppendAttributes(w, attribute, level);
    c = w.Open(2 * static_cast<size_t>(level) + 32);
    c.Tabs(level);
    c.Lit("},\n");
    c.Tabs(level);
    c.Lit("ChildNodes = { \n");
    w.Close(c);

    const char* text = "";
    int entry = 0;
    for (; !IsNull(child); child = child.next_sibling()) {
        switch (child.type()) {
            case pugi::node_comment: continue;
            case pugi::node_pcdata: text = writeBack ? StripLineBreaks(child) : child.value(); continue;
            case pugi::node_element: break;
            case pugi::node_cdata:
                throw std::runtime_error("LoadXmlForText: character data sections are not supported (in <" +
                                         std::string(name) + ">)");
            default:
                throw std::runtime_error("LoadXmlForText: unsupported node in <" + std::string(name) + ">");
        }
        c = w.Open(2 * static_cast<size_t>(level) + 32);
        c.Tabs(level + 1);
        c.Char('[');
        c.Number(++entry);
        c.Lit("] = { \n");
        c.Tabs(level + 1);
        w.Close(c);
        AppendNode(w, child, level + 1, writeBack);
        c = w.Open(static_cast<size_t>(level) + 8);
        c.Tabs(level + 1);
        c.Lit("},\n");
        w.Close(c);
    }
    c = w.Open(2 * static_cast<size_t>(level) + 20);
    c.Tabs(level);
    c.Lit("}, \n");
    c.Tabs(level);
    c.Lit("InnerText = ");
    w.Close(c);
    w.Quoted(text, true);
    c = w.Open(2);
    c.Lit(",\n");
    w.Close(c);
}

}  // namespace

std::string LuaXml::GetLuaTableIndentation(int level) { return level > 0 ? std::string(level, '\t') : ""; }

std::string LuaXml::GetAttrbutesInfo(pugi::xml_node node, int curLevel) {
    if (!node) return {};
    Writer w(256);
    AppendAttributes(w, node.first_attribute(), curLevel);
    return w.Take();
}

std::string LuaXml::SetNodeInfo(pugi::xml_node node, int curLevel) {
    if (!node) return {};
    Writer w(256);
    AppendNode(w, node, curLevel, true);
    return w.Take();
}

std::string LuaXml::LoadXmlForText(std::string_view strTextContent) {
    // The text is parsed in place in a copy of our own (the copy pugixml
    // would make otherwise), zero-padded so that its strings can be read in
    // whole blocks.
    constexpr size_t kPad = 64;
    const size_t size = strTextContent.size();
    std::unique_ptr<char[]> text(new char[size + kPad]);
    if (size > 0) std::memcpy(text.get(), strTextContent.data(), size);
    std::memset(text.get() + size, 0, kPad);

    pugi::xml_document doc;
    // Comments and processing instructions are parsed so that they are
    // seen (skipped or refused) rather than silently lost.
    const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
    pugi::xml_parse_result r = doc.load_buffer_inplace(text.get(), size, options, pugi::encoding_utf8);
    if (!r) throw std::runtime_error(std::string("XML error at offset ") + std::to_string(r.offset) + ": " +
                                     r.description());
    pugi::xml_node root = doc.document_element();
    if (!root) throw std::runtime_error("XML error: no root element");
    Writer w(size * 3 + 64, text.get(), text.get() + size + 1);  // grows when the nesting is deeper
    Cursor c = w.Open(2);
    c.Lit("{\n");
    w.Close(c);
    AppendNode(w, root, 1, false);
    c = w.Open(2);
    c.Lit("}\n");
    w.Close(c);
    return w.Take();
}

std::string LuaXml::LoadXml(const std::string& strXmlPath) {
    Object* asset = CAssetManager::GetAsset(strXmlPath + ".xml", AssetType::TextAsset);
    auto* text = dynamic_cast<TextAsset*>(asset);
    if (!text) return {};
    return LoadXmlForText(text->GetText());
}

}  // namespace gs
