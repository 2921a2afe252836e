#pragma once
// The XML-to-Lua converter: an XML document becomes the table that mirrors
// its element tree, either built directly in a Lua state (LoadXmlTable,
// LoadXmlTableForText) or as the source text of one Lua table constructor
// that the scripts load as Lua code (LoadXml, LoadXmlForText):
//
//   {
//   	Name = "root",
//   	Attributes = { 
//   		a = "1",
//   	},
//   	ChildNodes = { 
//   		[1] = { 
//   				Name = "item",
//   		...
//   		},
//   	}, 
//   	InnerText = "",
//   }
//
// Both give the same table, key for key. The text is read strictly as XML
// 1.0 (expat): anything that is not well-formed is an error naming the line
// and column. The internal DTD subset is honoured (internal entities are
// expanded, default attribute values applied); external entities and an
// external DTD are never read: a reference to one is an error. The
// declared encoding (or the byte order mark) is honoured: names, values and
// texts always come out as UTF-8.
//
// Names, values and texts are written as Lua string literals whose loaded
// value is the XML value: a double quote, a backslash, a line feed and a
// carriage return are written as Lua escapes. An attribute name that is not
// a Lua identifier is written as ["name"]. docs/script-utils.md gives the
// format line by line.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct lua_State;

namespace gs {

// One node of a parsed document: an element (name, attributes in document
// order, default values from the DTD after the written ones, child nodes)
// or a text node (value, line breaks as the document has them). Comments
// are not kept; whitespace-only text between markup does not become a
// node.
struct XmlNode {
    enum class Type : uint8_t { Element, Text };
    Type type = Type::Element;
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;
};

// A document as the converter reads it.
class XmlDocument {
public:
    // Throws std::runtime_error as LuaXml::LoadXmlForText does.
    static XmlDocument Parse(std::string_view text);
    XmlNode& Root() { return m_root; }
    const XmlNode& Root() const { return m_root; }

private:
    XmlNode m_root;
};

struct LuaXml {
    // Deepest element nesting converted: every level is two nested table
    // constructors, and Lua refuses source nested much deeper.
    static constexpr int kMaxDepth = 64;

    // Loads the text asset strXmlPath + ".xml" through the bundle manager
    // (which keeps it registered as a user of its bundle) and converts it;
    // the empty string when there is no such text asset.
    static std::string LoadXml(const std::string& strXmlPath);
    // Converts XML text. Throws std::runtime_error ("XML error at line L,
    // column C: ...") for text that is not well-formed XML, for an
    // encoding that cannot be read, for a reference to an external or
    // undeclared entity, for character data sections and processing
    // instructions inside elements (not supported), and for elements nested
    // deeper than kMaxDepth.
    static std::string LoadXmlForText(std::string_view strTextContent);

    // The table LoadXmlForText's text gives when loaded, built directly in
    // L and pushed: no Lua source is made, so a document of any size loads
    // (the text form cannot be loaded once it holds more than about 65,000
    // distinct names and values). Throws as LoadXmlForText does, with the
    // stack as it was.
    static void LoadXmlTableForText(lua_State* L, std::string_view strTextContent);
    // LoadXml's asset, as a table: pushes it and returns true, or pushes
    // nothing and returns false when there is no such text asset.
    static bool LoadXmlTable(lua_State* L, const std::string& strXmlPath);

    // The lines of one element at nesting level curLevel (the empty string
    // for a null node or a text node). Text children lose their line
    // breaks in the document too.
    static std::string SetNodeInfo(XmlNode* node, int curLevel);
    // The attribute lines of one element.
    static std::string GetAttrbutesInfo(const XmlNode* node, int curLevel);
    // `level` tab characters (none for a level below 1).
    static std::string GetLuaTableIndentation(int level);
};

}  // namespace gs
