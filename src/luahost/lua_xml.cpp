#include "luahost/lua_xml.h"

#include <pugixml.hpp>

#include <cstring>
#include <stdexcept>

#include "assets/asset_manager.h"

namespace gs {

namespace {

void Tabs(std::string& out, int level) {
    if (level > 0) out.append(static_cast<size_t>(level), '\t');
}

// A Lua string literal whose value is `s`. Only what would end or change
// the literal is escaped; everything else (tabs, UTF-8) is written as is.
void Quoted(std::string& out, std::string_view s) {
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* esc;
        switch (s[i]) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            default: continue;
        }
        out.append(s.data() + plain, i - plain);
        out += esc;
        plain = i + 1;
    }
    out.append(s.data() + plain, s.size() - plain);
    out += '"';
}

bool IsLuaKeyword(std::string_view s) {
    static constexpr const char* kKeywords[] = {"and",   "break", "do",  "else", "elseif", "end",   "false",
                                                "for",   "function", "if", "in",   "local",  "nil",   "not",
                                                "or",    "repeat", "return", "then", "true", "until", "while",
                                                "goto"};
    for (const char* k : kKeywords)
        if (s == k) return true;
    return false;
}

bool IsLuaIdentifier(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return !IsLuaKeyword(s);
}

void Key(std::string& out, std::string_view name) {
    if (IsLuaIdentifier(name)) {
        out += name;
    } else {
        out += '[';
        Quoted(out, name);
        out += ']';
    }
}

void AppendAttributes(std::string& out, pugi::xml_node node, int level) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        Tabs(out, level + 1);
        Key(out, a.name());
        out += " = ";
        Quoted(out, a.value());
        out += ",\n";
    }
}

// The text of a text node without its line feeds and carriage returns,
// written back into the node.
std::string_view StripLineBreaks(pugi::xml_node text) {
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

void AppendNode(std::string& out, pugi::xml_node node, int level) {
    if (level > LuaXml::kMaxDepth)
        throw std::runtime_error("LoadXmlForText: elements nested deeper than " + std::to_string(LuaXml::kMaxDepth) +
                                 " levels");
    Tabs(out, level);
    out += "Name = ";
    Quoted(out, node.name());
    out += ",\n";

    Tabs(out, level);
    out += "Attributes = { \n";
    AppendAttributes(out, node, level);
    Tabs(out, level);
    out += "},\n";

    Tabs(out, level);
    out += "ChildNodes = { \n";
    std::string_view text;
    int entry = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
            case pugi::node_comment: continue;
            case pugi::node_pcdata: text = StripLineBreaks(child); continue;
            case pugi::node_element: break;
            case pugi::node_cdata:
                throw std::runtime_error("LoadXmlForText: character data sections are not supported (in <" +
                                         std::string(node.name()) + ">)");
            default:
                throw std::runtime_error("LoadXmlForText: unsupported node in <" + std::string(node.name()) + ">");
        }
        Tabs(out, level + 1);
        out += '[';
        out += std::to_string(++entry);
        out += "] = { \n";
        Tabs(out, level + 1);
        AppendNode(out, child, level + 1);
        Tabs(out, level + 1);
        out += "},\n";
    }
    Tabs(out, level);
    out += "}, \n";

    Tabs(out, level);
    out += "InnerText = ";
    Quoted(out, text);
    out += ",\n";
}

}  // namespace

std::string LuaXml::GetLuaTableIndentation(int level) {
    std::string out;
    Tabs(out, level);
    return out;
}

std::string LuaXml::GetAttrbutesInfo(pugi::xml_node node, int curLevel) {
    std::string out;
    if (node) AppendAttributes(out, node, curLevel);
    return out;
}

std::string LuaXml::SetNodeInfo(pugi::xml_node node, int curLevel) {
    std::string out;
    if (node) AppendNode(out, node, curLevel);
    return out;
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
    std::string out;
    out.reserve(strTextContent.size() + strTextContent.size() / 2 + 64);
    out += "{\n";
    AppendNode(out, root, 1);
    out += "}\n";
    return out;
}

std::string LuaXml::LoadXml(const std::string& strXmlPath) {
    Object* asset = CAssetManager::GetAsset(strXmlPath + ".xml", AssetType::TextAsset);
    auto* text = dynamic_cast<TextAsset*>(asset);
    if (!text) return {};
    return LoadXmlForText(text->GetText());
}

}  // namespace gs
