// The XML-to-Lua converter: the documented output byte for byte, the text
// rules, escaping, and failures.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <pugixml.hpp>

#include "luahost/lua_xml.h"

namespace gs {
namespace {

// Loads converter output as a Lua chunk and returns what `expr` gives (as
// text) with the table in `t`.
std::string LoadAndEval(const std::string& source, const std::string& expr) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string chunk = "local t = " + source + "\nreturn tostring(" + expr + ")";
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=xml") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
        out = lua_tostring(L, -1);
    lua_close(L);
    return out;
}

TEST(LuaXml, TheDocumentedExampleByteForByte) {
    const std::string xml = R"(<root a="1"><item id="x">hello</item><!-- a comment --></root>)";
    const std::string want =
        "{\n"
        "\tName = \"root\",\n"
        "\tAttributes = { \n"
        "\t\ta = \"1\",\n"
        "\t},\n"
        "\tChildNodes = { \n"
        "\t\t[1] = { \n"
        "\t\t\t\tName = \"item\",\n"
        "\t\tAttributes = { \n"
        "\t\t\tid = \"x\",\n"
        "\t\t},\n"
        "\t\tChildNodes = { \n"
        "\t\t}, \n"
        "\t\tInnerText = \"hello\",\n"
        "\t\t},\n"
        "\t}, \n"
        "\tInnerText = \"\",\n"
        "}\n";
    EXPECT_EQ(LuaXml::LoadXmlForText(xml), want);
    EXPECT_EQ(LoadAndEval(want, "t.ChildNodes[1].Attributes.id .. t.ChildNodes[1].InnerText"), "xhello");
}

TEST(LuaXml, Rows) {
    struct Case {
        const char* xml;
        const char* expr;
        const char* value;
    };
    const Case cases[] = {
        // No attributes: the opening and closing lines with nothing between.
        {"<r/>", "next(t.Attributes) == nil and t.Name", "r"},
        // Text split by a child element: the last text node wins.
        {"<r>a<b/>c</r>", "t.InnerText .. #t.ChildNodes", "c1"},
        // Line breaks are removed from text.
        {"<r>x\r\ny</r>", "t.InnerText", "xy"},
        {"<r>x&#13;&#10;y</r>", "t.InnerText", "xy"},
        // Child entries are numbered from 1, comments not counted.
        {"<r><!--c--><a/><!--c--><b/></r>", "#t.ChildNodes .. t.ChildNodes[2].Name", "2b"},
        {"<r><a><b><c k='v'/></b></a></r>", "t.ChildNodes[1].ChildNodes[1].ChildNodes[1].Attributes.k", "v"},
        // Attributes in document order.
        {"<r z='1' a='2'/>", "t.Attributes.z .. t.Attributes.a", "12"},
        // Insignificant whitespace does not become nodes.
        {"<r>\n  <a/>\n  <b/>\n</r>", "#t.ChildNodes .. '[' .. t.InnerText .. ']'", "2[]"},
        // Escapes come out as the XML value.
        {"<r v='&lt;&amp;&gt;'>&quot;</r>", "t.Attributes.v .. t.InnerText", "<&>\""},
        {"<r>\xE4\xB8\xAD\xE6\x96\x87</r>", "t.InnerText", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadAndEval(LuaXml::LoadXmlForText(c.xml), c.expr), c.value) << c.xml;
}

TEST(LuaXml, ValuesThatWouldBreakTheSourceAreEscaped) {
    struct Case {
        const char* xml;
        const char* expr;
        const char* value;
    };
    const Case cases[] = {
        {R"(<r v='say "hi"'/>)", "t.Attributes.v", "say \"hi\""},
        {R"(<r v='a\"; os.exit() --'/>)", "t.Attributes.v", "a\\\"; os.exit() --"},
        {R"(<r v='back\slash\'/>)", "t.Attributes.v", "back\\slash\\"},
        {"<r v='line&#10;break&#13;cr'/>", "t.Attributes.v", "line\nbreak\rcr"},
        {R"(<r>"quoted" \ text</r>)", "t.InnerText", "\"quoted\" \\ text"},
        {"<r>tab\there</r>", "t.InnerText", "tab\there"},
        // Names that are not Lua identifiers are written as ["name"].
        {"<r data-x='1' xml:lang='en' end='2' _ok='3'/>",
         "t.Attributes['data-x'] .. t.Attributes['xml:lang'] .. t.Attributes['end'] .. t.Attributes._ok", "1en23"},
        {"<my-root.x/>", "t.Name", "my-root.x"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadAndEval(LuaXml::LoadXmlForText(c.xml), c.expr), c.value) << c.xml;
    // Plain values are written as they are.
    EXPECT_NE(LuaXml::LoadXmlForText("<r v='plain'/>").find("\t\tv = \"plain\",\n"), std::string::npos);
}

// The converter reads the strings of the text it parsed in blocks; the
// helpers, given a document of the caller's, read byte by byte. Both write
// the same lines for names, values and texts of every length, with what
// must be escaped (or, in texts, left out) anywhere in them.
TEST(LuaXml, BlockAndByteReadingWriteTheSameLines) {
    const char* specials[] = {"\"", "\\", "&#10;", "&#13;", "\r\n", "&amp;", "\xC3\xA9", "-", "0", "_"};
    std::string xml = "<r>";
    for (int n : {1, 2, 3, 7, 8, 14, 15, 16, 17, 31, 32, 33, 40}) {
        for (const char* special : specials) {
            for (int at : {0, n / 2, n - 1, 15, 16}) {
                if (at >= n) continue;
                std::string run(static_cast<size_t>(n), 'x');
                run.replace(static_cast<size_t>(at), 1, special);
                std::string name = "a" + std::string(static_cast<size_t>(n), 'b');
                if (std::string_view(special) != "\"" && std::string_view(special) != "\\" && special[0] != '&' &&
                    special[0] != '\r')
                    name.replace(static_cast<size_t>(at) + 1, 1, special);  // characters a name may hold
                xml += "<e " + name + "='" + run + "' v='" + run + "'>" + run + "</e>";
            }
        }
    }
    for (const char* key : {"end", "function", "functions", "iff", "_9", "x", "Do", "a.b", "a:b", "\xC3\xA9t\xC3\xA9"})
        xml += "<k " + std::string(key) + "=''/>";
    xml += "</r>";

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi,
                                pugi::encoding_utf8));
    const std::string byBytes = "{\n" + LuaXml::SetNodeInfo(doc.document_element(), 1) + "}\n";
    const std::string converted = LuaXml::LoadXmlForText(xml);
    EXPECT_EQ(converted, byBytes);
    EXPECT_NE(converted.find("\t\t\t[\"end\"] = \"\",\n"), std::string::npos);
    EXPECT_NE(converted.find("\t\t\tfunctions = \"\",\n"), std::string::npos);
    EXPECT_NE(converted.find("\t\t\t[\"a.b\"] = \"\",\n"), std::string::npos);
    EXPECT_EQ(LoadAndEval(converted, "t.ChildNodes[1].Attributes.v"), "\"");
}

// Elements nested kMaxDepth deep convert and load; one level more is refused.
TEST(LuaXml, NestingLimit) {
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<n a='1' long-name-in-brackets='2'>";
        xml += "deep";
        for (int i = 0; i < depth; ++i) xml += "</n>";
        return xml;
    };
    std::string expr = "t";
    for (int i = 1; i < LuaXml::kMaxDepth; ++i) expr += ".ChildNodes[1]";
    const std::string lua = LuaXml::LoadXmlForText(nested(LuaXml::kMaxDepth));
    EXPECT_EQ(LoadAndEval(lua, expr + ".InnerText .. " + expr + ".Attributes.a"), "deep1");
    EXPECT_NE(lua.find(std::string(LuaXml::kMaxDepth + 1, '\t') + "a = \"1\",\n"), std::string::npos);
    EXPECT_THROW(LuaXml::LoadXmlForText(nested(LuaXml::kMaxDepth + 1)), std::runtime_error);
}

TEST(LuaXml, Failures) {
    for (const char* bad : {"", "<r>", "<r></x>", "not xml", "<r a=1/>"})
        EXPECT_THROW(LuaXml::LoadXmlForText(bad), std::runtime_error) << bad;
    EXPECT_THROW(LuaXml::LoadXmlForText("<r><![CDATA[x]]></r>"), std::runtime_error);
    EXPECT_THROW(LuaXml::LoadXmlForText("<r><?pi x?></r>"), std::runtime_error);
    // A declaration and comments around the root are fine.
    EXPECT_NO_THROW(LuaXml::LoadXmlForText("<?xml version='1.0'?><!--c--><r/><!--d-->"));
}

TEST(LuaXml, Helpers) {
    EXPECT_EQ(LuaXml::GetLuaTableIndentation(3), "\t\t\t");
    EXPECT_EQ(LuaXml::GetLuaTableIndentation(0), "");
    EXPECT_EQ(LuaXml::SetNodeInfo(pugi::xml_node(), 1), "");
    pugi::xml_document doc;
    doc.load_string("<r a='1' b='2'>x\ny</r>");
    EXPECT_EQ(LuaXml::GetAttrbutesInfo(doc.first_child(), 0), "\ta = \"1\",\n\tb = \"2\",\n");
    std::string lines = LuaXml::SetNodeInfo(doc.first_child(), 0);
    EXPECT_EQ(lines.rfind("Name = \"r\",\n", 0), 0u);
    EXPECT_STREQ(doc.first_child().first_child().value(), "xy");  // written back into the document
}

}  // namespace
}  // namespace gs
