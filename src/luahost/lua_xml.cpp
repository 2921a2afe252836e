#include "luahost/lua_xml.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <stdexcept>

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

// Output written through a raw pointer into a buffer grown ahead of each
// line: the converter's cost is the parse plus little more than the copy.
class Writer {
public:
    explicit Writer(size_t hint) {
        m_buf.resize(hint);
        m_p = m_buf.data();
        m_end = m_p + m_buf.size();
    }
    // Room for n more bytes.
    void Need(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n) Grow(n);
    }
    void Put(const char* s, size_t n) {
        if (n <= 16) {  // names and short values: no call
            for (size_t i = 0; i < n; ++i) m_p[i] = s[i];
        } else {
            std::memcpy(m_p, s, n);
        }
        m_p += n;
    }
    template <size_t N>
    void Lit(const char (&s)[N]) {
        Put(s, N - 1);
    }
    void Char(char c) { *m_p++ = c; }
    void Tabs(int level) {
        for (int i = 0; i < level; ++i) *m_p++ = '\t';
    }
    void Number(int v) {
        char buf[16];
        int n = 0;
        do {
            buf[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (n > 0) *m_p++ = buf[--n];
    }
    // A Lua string literal whose value is the NUL-terminated `s`. Only what
    // would end or change the literal is escaped; everything else (tabs,
    // UTF-8) is written as is.
    void Quoted(const char* s) {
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
            const char c = *s;
            if (c == '\0') break;
            *m_p++ = '\\';
            *m_p++ = c == '\n' ? 'n' : c == '\r' ? 'r' : c;
            ++s;
        }
        *m_p++ = '"';
    }
    std::string Take() {
        m_buf.resize(static_cast<size_t>(m_p - m_buf.data()));
        return std::move(m_buf);
    }

private:
    void Grow(size_t n) {
        const size_t used = static_cast<size_t>(m_p - m_buf.data());
        size_t cap = m_buf.size() * 2;
        if (cap < used + n) cap = used + n;
        m_buf.resize(cap);
        m_p = m_buf.data() + used;
        m_end = m_buf.data() + cap;
    }
    std::string m_buf;
    char* m_p;
    char* m_end;
};

bool IsLuaKeyword(std::string_view s) {
    using namespace std::literals;
    static constexpr std::string_view kKeywords[] = {
        "and"sv,   "break"sv, "do"sv,    "else"sv,   "elseif"sv, "end"sv,   "false"sv, "for"sv,
        "function"sv, "goto"sv, "if"sv,  "in"sv,     "local"sv,  "nil"sv,   "not"sv,   "or"sv,
        "repeat"sv, "return"sv, "then"sv, "true"sv,  "until"sv,  "while"sv};
    static constexpr auto kFirst = [] {
        std::array<bool, 256> t{};
        for (std::string_view k : kKeywords) t[static_cast<unsigned char>(k[0])] = true;
        return t;
    }();
    if (s.empty() || !kFirst[static_cast<unsigned char>(s[0])]) return false;
    for (std::string_view k : kKeywords)
        if (k.size() == s.size() && k[0] == s[0] && k == s) return true;
    return false;
}

constexpr auto kIdentChar = [] {
    std::array<uint8_t, 256> t{};  // 1: may start a name, 2: may follow
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
    t['_'] = 3;
    for (int c = '0'; c <= '9'; ++c) t[c] = 2;
    return t;
}();

// A Lua name that is no keyword; sets `len` to the length of s.
bool IsLuaIdentifier(const char* s, size_t& len) {
    const char* p = s;
    bool ok = (kIdentChar[static_cast<unsigned char>(*p)] & 1) != 0;
    while (*p && ok) ok = (kIdentChar[static_cast<unsigned char>(*++p)] & 2) != 0 || *p == '\0';
    while (*p) ++p;
    len = static_cast<size_t>(p - s);
    return ok && (len > 8 || !IsLuaKeyword({s, len}));  // no keyword is longer than 8
}

void AppendAttributes(Writer& w, pugi::xml_node node, int level) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        size_t nlen = 0;
        const bool plain = IsLuaIdentifier(name, nlen);
        w.Need(static_cast<size_t>(level) + nlen + 8);
        w.Tabs(level + 1);
        if (plain) {
            w.Put(name, nlen);
        } else {
            w.Char('[');
            w.Quoted(name);
            w.Need(1);
            w.Char(']');
        }
        w.Need(3);
        w.Lit(" = ");
        w.Quoted(a.value());
        w.Need(2);
        w.Lit(",\n");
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

void AppendNode(Writer& w, pugi::xml_node node, int level) {
    if (level > LuaXml::kMaxDepth)
        throw std::runtime_error("LoadXmlForText: elements nested deeper than " + std::to_string(LuaXml::kMaxDepth) +
                                 " levels");
    const char* name = node.name();
    w.Need(static_cast<size_t>(level) + 8);
    w.Tabs(level);
    w.Lit("Name = ");
    w.Quoted(name);
    w.Need(static_cast<size_t>(level) + 20);
    w.Lit(",\n");
    w.Tabs(level);
    w.Lit("Attributes = { \n");
    AppendAttributes(w, node, level);
    w.Need(2 * static_cast<size_t>(level) + 32);
    w.Tabs(level);
    w.Lit("},\n");
    w.Tabs(level);
    w.Lit("ChildNodes = { \n");

    const char* text = "";
    int entry = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
            case pugi::node_comment: continue;
            case pugi::node_pcdata: text = StripLineBreaks(child); continue;
            case pugi::node_element: break;
            case pugi::node_cdata:
                throw std::runtime_error("LoadXmlForText: character data sections are not supported (in <" +
                                         std::string(name) + ">)");
            default:
                throw std::runtime_error("LoadXmlForText: unsupported node in <" + std::string(name) + ">");
        }
        w.Need(2 * static_cast<size_t>(level) + 32);
        w.Tabs(level + 1);
        w.Char('[');
        w.Number(++entry);
        w.Lit("] = { \n");
        w.Tabs(level + 1);
        AppendNode(w, child, level + 1);
        w.Need(static_cast<size_t>(level) + 8);
        w.Tabs(level + 1);
        w.Lit("},\n");
    }
    w.Need(2 * static_cast<size_t>(level) + 20);
    w.Tabs(level);
    w.Lit("}, \n");
    w.Tabs(level);
    w.Lit("InnerText = ");
    w.Quoted(text);
    w.Need(2);
    w.Lit(",\n");
}

}  // namespace

std::string LuaXml::GetLuaTableIndentation(int level) { return level > 0 ? std::string(level, '\t') : ""; }

std::string LuaXml::GetAttrbutesInfo(pugi::xml_node node, int curLevel) {
    if (!node) return {};
    Writer w(256);
    AppendAttributes(w, node, curLevel);
    return w.Take();
}

std::string LuaXml::SetNodeInfo(pugi::xml_node node, int curLevel) {
    if (!node) return {};
    Writer w(256);
    AppendNode(w, node, curLevel);
    return w.Take();
}

std::string LuaXml::LoadXmlForText(std::string_view strTextContent) {
    pugi::xml_document doc;
    // Comments and processing instructions are parsed so that they are
    // seen (skipped or refused) rather than silently lost.
    const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
    pugi::xml_parse_result r = doc.load_buffer(strTextContent.data(), strTextContent.size(), options,
                                               pugi::encoding_utf8);
    if (!r) throw std::runtime_error(std::string("XML error at offset ") + std::to_string(r.offset) + ": " +
                                     r.description());
    pugi::xml_node root = doc.document_element();
    if (!root) throw std::runtime_error("XML error: no root element");
    Writer w(strTextContent.size() * 3 + 64);  // grows when the nesting is deeper
    w.Lit("{\n");
    AppendNode(w, root, 1);
    w.Need(2);
    w.Lit("}\n");
    return w.Take();
}

std::string LuaXml::LoadXml(const std::string& strXmlPath) {
    Object* asset = CAssetManager::GetAsset(strXmlPath + ".xml", AssetType::TextAsset);
    auto* text = dynamic_cast<TextAsset*>(asset);
    if (!text) return {};
    return LoadXmlForText(text->GetText());
}

}  // namespace gs
