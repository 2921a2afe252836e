#pragma once
// The XML-to-Lua converter: an XML document becomes the source text of one
// Lua table constructor that mirrors the element tree, which the scripts
// load as Lua code:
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
// Names, values and texts are written as Lua string literals whose loaded
// value is the XML value: a double quote, a backslash, a line feed and a
// carriage return are written as Lua escapes. An
// attribute name that is not a Lua identifier is written as ["name"].
// docs/script-utils.md gives the format line by line.
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace gs {

struct LuaXml {
    // Deepest element nesting converted: every level is two nested table
    // constructors, and Lua refuses source nested much deeper.
    static constexpr int kMaxDepth = 64;

    // Loads the text asset strXmlPath + ".xml" through the bundle manager
    // (which keeps it registered as a user of its bundle) and converts it;
    // the empty string when there is no such text asset.
    static std::string LoadXml(const std::string& strXmlPath);
    // Converts XML text. Throws std::runtime_error for text that is not
    // well-formed XML, for character data sections and processing
    // instructions inside elements (not supported), and for elements nested
    // deeper than kMaxDepth.
    static std::string LoadXmlForText(std::string_view strTextContent);
    // The lines of one element at nesting level curLevel (the empty string
    // for a null node). Text children lose their line breaks in the
    // document too.
    static std::string SetNodeInfo(pugi::xml_node node, int curLevel);
    // The attribute lines of one element.
    static std::string GetAttrbutesInfo(pugi::xml_node node, int curLevel);
    // `level` tab characters (none for a level below 1).
    static std::string GetLuaTableIndentation(int level);
};

}  // namespace gs
