#include "luahost/lua_xml.h"

#include <expat.h>
#include <iconv.h>
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/asset_manager.h"

namespace gs {

namespace {

// ================================================================ reading
//
// The document is read by expat, strictly: what it refuses is refused.
// What the converter adds on top: the encodings expat does not know are
// converted to UTF-8 with iconv first; text is gathered into text nodes as
// a document tree has them (a run of character data between two pieces of
// markup, references included); whitespace-only runs written between
// markup are not nodes; character data sections and processing
// instructions inside the root element, references to external or
// undeclared entities and nesting deeper than kMaxDepth are errors.

[[noreturn]] void Fail(long line, long column, const std::string& what) {
    throw std::runtime_error("XML error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + what);
}

// Line and column (from 1, in characters) of the end of UTF-8 text, with
// XML's line breaks (line feed, carriage return, both together).
std::pair<long, long> EndPosition(std::string_view utf8) {
    long line = 1, column = 1;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The encoding name of an XML declaration at the start of ASCII-compatible
// text; nothing when there is no declaration or it names no encoding (a
// malformed one is left to the parser).
std::optional<std::string> DeclaredEncoding(std::string_view s) {
    if (s.size() < 6 || s.substr(0, 5) != "<?xml" || !(s[5] == ' ' || s[5] == '\t' || s[5] == '\r' || s[5] == '\n'))
        return std::nullopt;
    const size_t end = s.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view decl = s.substr(0, end);
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    size_t i = at + 8;
    auto space = [&] {
        while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    };
    space();
    if (i >= decl.size() || decl[i] != '=') return std::nullopt;
    ++i;
    space();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    const char quote = decl[i++];
    const size_t close = decl.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    // XML's EncName: a letter, then letters, digits, ".", "_" and "-".
    // Anything else is the parser's to refuse, never a name for iconv.
    const std::string_view name = decl.substr(i, close - i);
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0])) return std::nullopt;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return std::nullopt;
    return std::string(name);
}

// `in` (in the encoding `from`) as UTF-8.
std::string Transcode(std::string_view in, const std::string& from) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) Fail(1, 1, "the encoding \"" + from + "\" is not supported");
    std::unique_ptr<void, int (*)(iconv_t)> close(cd, iconv_close);
    std::string out(in.size() + in.size() / 2 + 64, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    for (bool flushing = false;;) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // the shift state of a stateful encoding back to its initial one
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        const auto [line, column] = EndPosition(std::string_view(out.data(), used));
        Fail(line, column, errno == EINVAL ? "the text ends inside a character of " + from
                                           : "the text is not valid " + from);
    }
    out.resize(used);
    return out;
}

// What expat is given: the text as it is (in an encoding expat reads
// itself, told by the byte order mark or the declaration), or converted to
// UTF-8 (the declaration's name then no longer applies).
struct ParserInput {
    std::string converted;
    std::string_view bytes;
    bool isConverted = false;
    // Code unit of the bytes expat reads (2: UTF-16) and its byte order.
    int unit = 1;
    bool bigEndian = false;
};

// The encodings expat reads by itself.
bool ExpatReads(std::string_view name) {
    for (std::string_view known : {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "ISO-8859-1", "US-ASCII"})
        if (EqualNoCase(name, known)) return true;
    return false;
}

ParserInput PrepareInput(std::string_view text) {
    ParserInput in;
    in.bytes = text;
    auto starts = [&](std::initializer_list<unsigned char> prefix) {
        if (text.size() < prefix.size()) return false;
        size_t i = 0;
        for (unsigned char b : prefix)
            if (static_cast<unsigned char>(text[i++]) != b) return false;
        return true;
    };
    auto convert = [&](std::string_view body, const std::string& from) {
        in.converted = Transcode(body, from);
        in.bytes = in.converted;
        in.isConverted = true;
    };
    // UTF-32 (the byte order mark, or "<" as four bytes), before UTF-16's
    // marks, which its little-endian mark begins with. A declaration, if
    // any, must say so.
    auto utf32 = [&](size_t skip, const char* from) {
        convert(text.substr(skip), from);
        const std::optional<std::string> name = DeclaredEncoding(in.converted);
        if (name && !EqualNoCase(name->substr(0, std::min<size_t>(name->size(), 6)), "UTF-32") &&
            !EqualNoCase(*name, "UCS-4") && !EqualNoCase(*name, "ISO-10646-UCS-4"))
            Fail(1, 1, "the document is UTF-32 but its declaration says " + *name);
        return std::move(in);
    };
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return utf32(4, "UTF-32BE");
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return utf32(4, "UTF-32LE");
    if (starts({0x00, 0x00, 0x00, 0x3C})) return utf32(0, "UTF-32BE");
    if (starts({0x3C, 0x00, 0x00, 0x00})) return utf32(0, "UTF-32LE");
    // UTF-16 and UTF-8 with a mark or UTF-16 by its first "<": expat.
    if (starts({0xFE, 0xFF}) || starts({0x00, 0x3C, 0x00, 0x3F})) {
        in.unit = 2;
        in.bigEndian = true;
        return in;
    }
    if (starts({0xFF, 0xFE}) || starts({0x3C, 0x00, 0x3F, 0x00})) {
        in.unit = 2;
        return in;
    }
    if (starts({0xEF, 0xBB, 0xBF})) {
        // Expat reads the rest, unless the declaration spells UTF-8 in a
        // way it does not know; any other encoding contradicts the mark.
        const std::optional<std::string> name = DeclaredEncoding(text.substr(3));
        if (name && !ExpatReads(*name)) {
            if (!EqualNoCase(*name, "UTF8"))
                Fail(1, 1, "the document starts with a UTF-8 byte order mark but its declaration says " + *name);
            convert(text.substr(3), *name);
        }
        return in;
    }
    // EBCDIC: the declaration, read as code page 037, names the code page.
    if (starts({0x4C, 0x6F, 0xA7, 0x94})) {
        const std::string head = Transcode(text.substr(0, std::min<size_t>(text.size(), 256)), "IBM037");
        const std::optional<std::string> name = DeclaredEncoding(head);
        if (!name) Fail(1, 1, "an EBCDIC document must name its code page in its declaration");
        convert(text, *name);
        return in;
    }
    const std::optional<std::string> name = DeclaredEncoding(text);
    if (name && !ExpatReads(*name)) convert(text, *name);
    return in;
}

// Expat's parser, freed on every way out.
struct ParserFree {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserFree>;

inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Feeds a sink with the elements and text nodes of a document:
//   Start(name, atts, depth)   an element (atts: name, value, ..., null),
//                              depth 1 for the root
//   Text(depth, text)          a text node of the element at depth (the
//                              sink may take the string's contents)
//   End(depth)                 the end of the element at depth
// With Sink::kKeepBreaks false, the texts come without their line feeds
// and carriage returns.
template <class Sink>
class Reader {
public:
    Reader(Sink& sink, const ParserInput& in) : m_sink(sink), m_in(in) {}

    void Run() {
        if (m_in.bytes.size() > static_cast<size_t>(INT_MAX)) Fail(1, 1, "the document is larger than 2 GB");
        // A converted text is UTF-8 whatever its declaration says.
        ParserPtr parser(XML_ParserCreate(m_in.isConverted ? "UTF-8" : nullptr));
        if (!parser) throw std::bad_alloc();
        XML_Parser p = parser.get();
        m_parser = p;
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, &Reader::OnStart, &Reader::OnEnd);
        XML_SetCharacterDataHandler(p, &Reader::OnCharacters);
        XML_SetCommentHandler(p, &Reader::OnComment);
        XML_SetProcessingInstructionHandler(p, &Reader::OnInstruction);
        XML_SetStartCdataSectionHandler(p, &Reader::OnCdata);
        XML_SetExternalEntityRefHandler(p, &Reader::OnExternalEntity);
        XML_SetSkippedEntityHandler(p, &Reader::OnSkippedEntity);
        // Never reads an external DTD or parameter entity (the default,
        // stated): the document is all there is.
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
        const XML_Status status = XML_Parse(p, m_in.bytes.data(), static_cast<int>(m_in.bytes.size()), XML_TRUE);
        if (!m_error.empty()) throw std::runtime_error(m_error);
        if (status != XML_STATUS_OK)
            Fail(XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p) + 1, XML_ErrorString(XML_GetErrorCode(p)));
    }

private:
    static Reader& Of(void* ud) { return *static_cast<Reader*>(ud); }

    // Runs a handler's work: nothing once the parse is stopped (expat may
    // still report an empty element's end, or the rest of a run of text),
    // and a C++ exception (out of memory) stops the parse instead of
    // crossing expat's frames. A Lua error raised by the table builder
    // (the Lua state out of memory) is not ours to stop.
    template <class F>
    static void Guard(void* ud, F&& f) {
        Reader& r = Of(ud);
        if (r.m_stopped) return;
        try {
            f(r);
        } catch (const std::exception& e) {
            r.Stop(e.what());
        }
    }

    // Stops the parse with an error at the current position.
    void Stop(const std::string& what) {
        if (m_error.empty()) {
            m_error = "XML error at line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column " +
                      std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + ": " + what;
        }
        m_stopped = true;
        XML_StopParser(m_parser, XML_FALSE);
    }
    // " in <name>" of the open element.
    std::string In() const {
        return m_depth == 0 ? std::string() : " in <" + m_names[static_cast<size_t>(m_depth)] + ">";
    }

    // Ends the text node being gathered, if any.
    void EndText() {
        if (m_significant) m_sink.Text(m_depth, m_text);
        m_text.clear();
        m_significant = false;
    }

    // Whether the character data now reported comes from a reference (a
    // character or an entity): expat's position is then on its "&".
    bool FromReference() const {
        const XML_Index at = XML_GetCurrentByteIndex(m_parser);
        if (at < 0) return false;
        const size_t i = static_cast<size_t>(at);
        const std::string_view b = m_in.bytes;
        if (m_in.unit == 1) return i < b.size() && b[i] == '&';
        if (i + 1 >= b.size()) return false;
        return m_in.bigEndian ? b[i] == '\0' && b[i + 1] == '&' : b[i] == '&' && b[i + 1] == '\0';
    }

    static void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
        Guard(ud, [&](Reader& r) {
            r.EndText();
            if (r.m_depth >= LuaXml::kMaxDepth) {
                r.Stop("elements nested deeper than " + std::to_string(LuaXml::kMaxDepth) + " levels");
                return;
            }
            ++r.m_depth;
            if (r.m_names.size() <= static_cast<size_t>(r.m_depth))
                r.m_names.resize(static_cast<size_t>(r.m_depth) + 8);
            r.m_names[static_cast<size_t>(r.m_depth)].assign(name);
            r.m_sink.Start(name, atts, r.m_depth);
        });
    }
    static void XMLCALL OnEnd(void* ud, const XML_Char*) {
        Guard(ud, [&](Reader& r) {
            r.EndText();
            r.m_sink.End(r.m_depth);
            --r.m_depth;
        });
    }
    static void XMLCALL OnCharacters(void* ud, const XML_Char* s, int len) {
        Guard(ud, [&](Reader& r) { r.Characters(s, len); });
    }
    void Characters(const XML_Char* s, int len) {
        if (m_depth == 0 || len <= 0) return;
        const size_t n = static_cast<size_t>(len);
        if (!m_significant) {
            bool space = true;
            for (size_t i = 0; i < n && space; ++i) space = IsXmlSpace(s[i]);
            if (!space || FromReference()) m_significant = true;
        }
        if constexpr (Sink::kKeepBreaks) {
            m_text.append(s, n);
        } else {
            // Expat reports most line breaks as data of their own.
            if (n == 1 && (*s == '\n' || *s == '\r')) return;
            const char* end = s + n;
            while (s < end) {
                const char* stop = s;
                while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
                m_text.append(s, static_cast<size_t>(stop - s));
                s = stop + 1;
            }
        }
    }
    static void XMLCALL OnComment(void* ud, const XML_Char*) {
        Guard(ud, [&](Reader& r) {
            if (r.m_depth > 0) r.EndText();
        });
    }
    static void XMLCALL OnInstruction(void* ud, const XML_Char* target, const XML_Char*) {
        Guard(ud, [&](Reader& r) {
            if (r.m_depth > 0)
                r.Stop("processing instructions are not supported (<?" + std::string(target) + "?>" + r.In() + ")");
        });
    }
    static void XMLCALL OnCdata(void* ud) {
        Guard(ud, [&](Reader& r) { r.Stop("character data sections are not supported (" + r.In().substr(1) + ")"); });
    }
    static int XMLCALL OnExternalEntity(XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char* systemId,
                                        const XML_Char*) {
        Guard(XML_GetUserData(p), [&](Reader& r) {
            r.Stop(std::string("a reference to an external entity (\"") + (systemId ? systemId : "") +
                   "\") is refused: only the document itself is read");
        });
        return XML_STATUS_ERROR;
    }
    static void XMLCALL OnSkippedEntity(void* ud, const XML_Char* name, int isParameterEntity) {
        if (isParameterEntity) return;  // declarations after it are not read, as XML has it
        Guard(ud, [&](Reader& r) {
            r.Stop("the entity &" + std::string(name) +
                   "; is not declared in the document (an external DTD is not read)");
        });
    }

    Sink& m_sink;
    const ParserInput& m_in;
    XML_Parser m_parser = nullptr;
    int m_depth = 0;
    std::string m_text;
    bool m_significant = false;
    std::vector<std::string> m_names;
    std::string m_error;
    bool m_stopped = false;
};

template <class Sink>
void Read(std::string_view text, Sink& sink) {
    const ParserInput in = PrepareInput(text);
    Reader<Sink>(sink, in).Run();
}

// ================================================================ writing

// Bytes that end a plain run inside a string literal.
constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    t['"'] = t['\\'] = t['\n'] = t['\r'] = true;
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

// A Lua name that is no keyword.
bool IsLuaIdentifier(const char* s, size_t n) {
    if (n == 0 || (kIdentChar[static_cast<unsigned char>(s[0])] & 1) == 0) return false;
    for (size_t i = 1; i < n; ++i)
        if ((kIdentChar[static_cast<unsigned char>(s[i])] & 2) == 0) return false;
    return !IsLuaKeyword(s, n);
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
class Writer {
public:
    static constexpr size_t kSlack = 80;

    explicit Writer(size_t hint) {
        m_buf.resize(hint + kSlack);
        m_p = m_buf.data();
        m_end = m_p + m_buf.size() - kSlack;
    }
    // Room for n more bytes (and the slack).
    void Need(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n) Grow(n);
    }
    // A cursor with room for n bytes (and the slack); Close takes its
    // position back.
    Cursor Open(size_t n) {
        Need(n);
        return Cursor{m_p};
    }
    void Close(Cursor c) { m_p = c.p; }
    // A Lua string literal whose value is s[0, n). Only what would end or
    // change the literal is escaped; everything else (tabs, UTF-8) is
    // written as is.
    void Quoted(const char* s, size_t n) {
        // At most two bytes out per byte in, and the quotes.
        Need(2 * n + 2);
        char* p = m_p;
        *p++ = '"';
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        while (n >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i hit = _mm_or_si128(
                _mm_cmpeq_epi8(v, quote),
                _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            if (bits == 0) {
                s += 16;
                p += 16;
                n -= 16;
                continue;
            }
            const unsigned k = static_cast<unsigned>(std::countr_zero(bits));
            p += k;
            s += k;
            n -= k;
            p = Escape(p, *s++);
            --n;
        }
#endif
        for (; n > 0; --n, ++s) {
            if (kSpecial[static_cast<unsigned char>(*s)]) p = Escape(p, *s);
            else *p++ = *s;
        }
        *p++ = '"';
        m_p = p;
    }
    // An attribute name: as it is when it is a Lua name, else as ["name"].
    void Key(const char* name, size_t n) {
        if (IsLuaIdentifier(name, n)) {
            Need(n);
            std::memcpy(m_p, name, n);
            m_p += n;
            return;
        }
        Need(1);
        *m_p++ = '[';
        Quoted(name, n);
        Need(1);
        *m_p++ = ']';
    }
    std::string Take() {
        m_buf.resize(static_cast<size_t>(m_p - m_buf.data()));
        return std::move(m_buf);
    }

private:
    static char* Escape(char* p, char c) {
        p[0] = '\\';
        p[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        return p + 2;
    }
    size_t Used() const { return static_cast<size_t>(m_p - m_buf.data()); }
    [[gnu::noinline]] void Grow(size_t n) {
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
};

// The attribute lines (row 3) of atts (name, value, ..., null).
void WriteAttributes(Writer& w, const char* const* atts, int level) {
    for (; *atts; atts += 2) {
        Cursor c = w.Open(static_cast<size_t>(level) + 1);
        c.Tabs(level + 1);
        w.Close(c);
        w.Key(atts[0], std::strlen(atts[0]));
        c = w.Open(3);
        c.Lit(" = ");
        w.Close(c);
        w.Quoted(atts[1], std::strlen(atts[1]));
        c = w.Open(2);
        c.Lit(",\n");
        w.Close(c);
    }
}

// The converter's text, written as the elements arrive: the element at
// depth d is written at level base + d - 1.
class TextSink {
public:
    static constexpr bool kKeepBreaks = false;

    TextSink(Writer& w, int base) : m_w(w), m_base(base) {}

    void Start(const char* name, const char* const* atts, int depth) {
        Room(depth);
        const int level = m_base + depth - 1;
        Cursor c{};
        if (depth > 1) {
            // The entry in the parent's ChildNodes.
            c = m_w.Open(2 * static_cast<size_t>(level) + 32);
            c.Tabs(level);
            c.Char('[');
            c.Number(++m_entries[static_cast<size_t>(depth - 1)]);
            c.Lit("] = { \n");
            c.Tabs(level);
            m_w.Close(c);
        }
        m_entries[static_cast<size_t>(depth)] = 0;
        m_texts[static_cast<size_t>(depth)].clear();
        c = m_w.Open(static_cast<size_t>(level) + 8);
        c.Tabs(level);
        c.Lit("Name = ");
        m_w.Close(c);
        m_w.Quoted(name, std::strlen(name));
        c = m_w.Open(static_cast<size_t>(level) + 20);
        c.Lit(",\n");
        c.Tabs(level);
        c.Lit("Attributes = { \n");
        m_w.Close(c);
        WriteAttributes(m_w, atts, level);
        c = m_w.Open(2 * static_cast<size_t>(level) + 32);
        c.Tabs(level);
        c.Lit("},\n");
        c.Tabs(level);
        c.Lit("ChildNodes = { \n");
        m_w.Close(c);
    }
    // The last text node wins.
    void Text(int depth, std::string& text) { m_texts[static_cast<size_t>(depth)].swap(text); }
    void End(int depth) {
        const int level = m_base + depth - 1;
        Cursor c = m_w.Open(2 * static_cast<size_t>(level) + 20);
        c.Tabs(level);
        c.Lit("}, \n");
        c.Tabs(level);
        c.Lit("InnerText = ");
        m_w.Close(c);
        const std::string& text = m_texts[static_cast<size_t>(depth)];
        m_w.Quoted(text.data(), text.size());
        c = m_w.Open(static_cast<size_t>(level) + 8);
        c.Lit(",\n");
        if (depth > 1) {
            c.Tabs(level);
            c.Lit("},\n");
        }
        m_w.Close(c);
    }

private:
    void Room(int depth) {
        if (m_entries.size() <= static_cast<size_t>(depth)) {
            m_entries.resize(static_cast<size_t>(depth) + 8);
            m_texts.resize(static_cast<size_t>(depth) + 8);
        }
    }
    Writer& m_w;
    int m_base;
    std::vector<int> m_entries = std::vector<int>(LuaXml::kMaxDepth + 2);
    std::vector<std::string> m_texts = std::vector<std::string>(LuaXml::kMaxDepth + 2);
};

// ================================================================ the table

// The same table, built in a Lua state as the elements arrive: the stack
// holds the four keys, then for each open element its table and its
// ChildNodes table.
class TableSink {
public:
    static constexpr bool kKeepBreaks = false;

    explicit TableSink(lua_State* L) : m_L(L), m_base(lua_gettop(L)) {
        if (!lua_checkstack(L, 2 * LuaXml::kMaxDepth + 16)) throw std::runtime_error("Lua stack overflow");
        lua_pushliteral(L, "Name");
        lua_pushliteral(L, "Attributes");
        lua_pushliteral(L, "ChildNodes");
        lua_pushliteral(L, "InnerText");
    }

    void Start(const char* name, const char* const* atts, int depth) {
        lua_State* L = m_L;
        if (m_entries.size() <= static_cast<size_t>(depth)) {
            m_entries.resize(static_cast<size_t>(depth) + 8);
            m_texts.resize(static_cast<size_t>(depth) + 8);
        }
        m_entries[static_cast<size_t>(depth)] = 0;
        m_texts[static_cast<size_t>(depth)].clear();
        lua_createtable(L, 0, 4);
        lua_pushvalue(L, m_base + 1);
        lua_pushstring(L, name);
        lua_rawset(L, -3);
        int count = 0;
        for (const char* const* a = atts; *a; a += 2) ++count;
        lua_pushvalue(L, m_base + 2);
        lua_createtable(L, 0, count);
        for (const char* const* a = atts; *a; a += 2) {
            lua_pushstring(L, a[0]);
            lua_pushstring(L, a[1]);
            lua_rawset(L, -3);
        }
        lua_rawset(L, -3);
        lua_pushvalue(L, m_base + 3);
        lua_createtable(L, 0, 0);
        lua_pushvalue(L, -1);
        lua_insert(L, -3);
        lua_rawset(L, -4);  // element, ChildNodes
    }
    void Text(int depth, std::string& text) { m_texts[static_cast<size_t>(depth)].swap(text); }
    void End(int depth) {
        lua_State* L = m_L;
        lua_pop(L, 1);  // ChildNodes
        lua_pushvalue(L, m_base + 4);
        const std::string& text = m_texts[static_cast<size_t>(depth)];
        lua_pushlstring(L, text.data(), text.size());
        lua_rawset(L, -3);
        if (depth > 1) lua_rawseti(L, -2, ++m_entries[static_cast<size_t>(depth - 1)]);
    }
    // Leaves the root's table alone above the stack as it was.
    void Finish() {
        lua_replace(m_L, m_base + 1);
        lua_settop(m_L, m_base + 1);
    }

private:
    lua_State* m_L;
    int m_base;
    std::vector<int> m_entries = std::vector<int>(LuaXml::kMaxDepth + 2);
    std::vector<std::string> m_texts = std::vector<std::string>(LuaXml::kMaxDepth + 2);
};

// ================================================================ the tree

class TreeSink {
public:
    static constexpr bool kKeepBreaks = true;

    explicit TreeSink(XmlNode& root) : m_root(root) {}

    void Start(const char* name, const char* const* atts, int depth) {
        XmlNode* node = &m_root;
        if (depth > 1) {
            m_path.back()->children.emplace_back();
            node = &m_path.back()->children.back();
        }
        node->type = XmlNode::Type::Element;
        node->name = name;
        for (; *atts; atts += 2) node->attributes.emplace_back(atts[0], atts[1]);
        m_path.push_back(node);
    }
    void Text(int, std::string& text) {
        XmlNode& t = m_path.back()->children.emplace_back();
        t.type = XmlNode::Type::Text;
        t.value.swap(text);
    }
    void End(int) { m_path.pop_back(); }

private:
    XmlNode& m_root;
    // The open elements: only the last one gains children, so the others
    // stay where they are.
    std::vector<XmlNode*> m_path;
};

// Replays a tree's element into a sink as the reader would; text nodes
// lose their line breaks (in the tree too).
template <class Sink>
void Replay(XmlNode& node, int depth, Sink& sink) {
    if (depth > LuaXml::kMaxDepth)
        throw std::runtime_error("XML error: elements nested deeper than " + std::to_string(LuaXml::kMaxDepth) +
                                 " levels");
    std::vector<const char*> atts;
    atts.reserve(2 * node.attributes.size() + 1);
    for (const auto& [name, value] : node.attributes) {
        atts.push_back(name.c_str());
        atts.push_back(value.c_str());
    }
    atts.push_back(nullptr);
    sink.Start(node.name.c_str(), atts.data(), depth);
    for (XmlNode& child : node.children) {
        if (child.type == XmlNode::Type::Element) {
            Replay(child, depth + 1, sink);
            continue;
        }
        std::string& v = child.value;
        v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '\n' || c == '\r'; }), v.end());
        std::string copy = v;
        sink.Text(depth, copy);
    }
    sink.End(depth);
}

const TextAsset* FindXmlAsset(const std::string& strXmlPath) {
    Object* asset = CAssetManager::GetAsset(strXmlPath + ".xml", AssetType::TextAsset);
    return dynamic_cast<TextAsset*>(asset);
}

}  // namespace

XmlDocument XmlDocument::Parse(std::string_view text) {
    XmlDocument doc;
    TreeSink sink(doc.m_root);
    Read(text, sink);
    return doc;
}

std::string LuaXml::GetLuaTableIndentation(int level) { return level > 0 ? std::string(level, '\t') : ""; }

std::string LuaXml::GetAttrbutesInfo(const XmlNode* node, int curLevel) {
    if (!node || node->type != XmlNode::Type::Element) return {};
    std::vector<const char*> atts;
    for (const auto& [name, value] : node->attributes) {
        atts.push_back(name.c_str());
        atts.push_back(value.c_str());
    }
    atts.push_back(nullptr);
    Writer w(256);
    WriteAttributes(w, atts.data(), curLevel);
    return w.Take();
}

std::string LuaXml::SetNodeInfo(XmlNode* node, int curLevel) {
    if (!node || node->type != XmlNode::Type::Element) return {};
    Writer w(256);
    TextSink sink(w, curLevel);
    Replay(*node, 1, sink);
    return w.Take();
}

std::string LuaXml::LoadXmlForText(std::string_view strTextContent) {
    Writer w(strTextContent.size() * 3 + 64);  // grows when the nesting is deeper
    Cursor c = w.Open(2);
    c.Lit("{\n");
    w.Close(c);
    TextSink sink(w, 1);
    Read(strTextContent, sink);
    c = w.Open(2);
    c.Lit("}\n");
    w.Close(c);
    return w.Take();
}

std::string LuaXml::LoadXml(const std::string& strXmlPath) {
    const TextAsset* text = FindXmlAsset(strXmlPath);
    if (!text) return {};
    return LoadXmlForText(text->GetText());
}

void LuaXml::LoadXmlTableForText(lua_State* L, std::string_view strTextContent) {
    // On an error of ours the stack is put back as it was; a Lua error
    // (out of memory) unwinds it itself.
    const int top = lua_gettop(L);
    try {
        TableSink sink(L);
        Read(strTextContent, sink);
        sink.Finish();
    } catch (const std::exception&) {
        lua_settop(L, top);
        throw;
    }
}

bool LuaXml::LoadXmlTable(lua_State* L, const std::string& strXmlPath) {
    const TextAsset* text = FindXmlAsset(strXmlPath);
    if (!text) return false;
    LoadXmlTableForText(L, text->GetText());
    return true;
}

}  // namespace gs
