// The XML-to-Lua converter: the documented output byte for byte, the text
// rules, escaping, strict reading (well-formedness, the DTD, encodings,
// limits), the directly built table against the loaded text, and failures.
#include <gtest/gtest.h>

#include <iconv.h>
#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "luahost/lua_xml.h"
#include "lua_describe.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// A fresh Lua state for one test.
struct State {
    lua_State* L = luaL_newstate();
    State() { luaL_openlibs(L); }
    ~State() { lua_close(L); }
};

// Loads converter output as a Lua chunk and returns what `expr` gives (as
// text) with the table in `t`.
std::string LoadAndEval(const std::string& source, const std::string& expr) {
    State s;
    std::string chunk = "local t = " + source + "\nreturn tostring(" + expr + ")";
    if (luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=xml") != 0 || lua_pcall(s.L, 0, 1, 0) != 0)
        return std::string("error: ") + lua_tostring(s.L, -1);
    return lua_tostring(s.L, -1);
}

// What `expr` gives with the directly built table of `xml` in `t`.
std::string TableEval(const std::string& xml, const std::string& expr) {
    State s;
    LuaXml::LoadXmlTableForText(s.L, xml);
    lua_setglobal(s.L, "t");
    const std::string chunk = "return tostring(" + expr + ")";
    if (luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=expr") != 0 || lua_pcall(s.L, 0, 1, 0) != 0)
        return std::string("error: ") + lua_tostring(s.L, -1);
    return lua_tostring(s.L, -1);
}

std::string Describe(lua_State* L, int idx) { return test::DescribeLuaValue(L, idx); }

// The table the text gives when loaded, and the table built directly, as
// canonical text each.
std::pair<std::string, std::string> BothWays(const std::string& xml) {
    State s;
    const std::string chunk = "return " + LuaXml::LoadXmlForText(xml);
    std::string loaded;
    if (luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=xml") != 0 || lua_pcall(s.L, 0, 1, 0) != 0)
        loaded = std::string("error: ") + lua_tostring(s.L, -1);
    else
        loaded = Describe(s.L, -1);
    lua_settop(s.L, 0);
    LuaXml::LoadXmlTableForText(s.L, xml);
    EXPECT_EQ(lua_gettop(s.L), 1);
    return {loaded, Describe(s.L, -1)};
}

// The message LoadXmlForText throws for xml ("" when it converts).
std::string ErrorOf(const std::string& xml) {
    try {
        LuaXml::LoadXmlForText(xml);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The same for the table: the stack must be as it was.
std::string TableErrorOf(const std::string& xml) {
    State s;
    lua_pushinteger(s.L, 7);
    std::string message;
    try {
        LuaXml::LoadXmlTableForText(s.L, xml);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_EQ(lua_gettop(s.L), 1) << xml;
    EXPECT_EQ(lua_tointeger(s.L, 1), 7) << xml;
    return message;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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

// Each case through the loaded text and through the built table.
struct EvalCase {
    const char* xml;
    const char* expr;
    const char* value;
};
void ExpectBothWays(const std::vector<EvalCase>& cases) {
    for (const EvalCase& c : cases) {
        EXPECT_EQ(LoadAndEval(LuaXml::LoadXmlForText(c.xml), c.expr), c.value) << c.xml;
        EXPECT_EQ(TableEval(c.xml, c.expr), c.value) << c.xml;
    }
}

TEST(LuaXml, Rows) {
    ExpectBothWays({
        // No attributes: the opening and closing lines with nothing between.
        {"<r/>", "next(t.Attributes) == nil and t.Name", "r"},
        // Text split by a child element: the last text node wins.
        {"<r>a<b/>c</r>", "t.InnerText .. #t.ChildNodes", "c1"},
        {"<r>a<!--c-->b</r>", "t.InnerText", "b"},
        // Line breaks are removed from text.
        {"<r>x\r\ny</r>", "t.InnerText", "xy"},
        {"<r>x&#13;&#10;y</r>", "t.InnerText", "xy"},
        // Child entries are numbered from 1, comments not counted.
        {"<r><!--c--><a/><!--c--><b/></r>", "#t.ChildNodes .. t.ChildNodes[2].Name", "2b"},
        {"<r><a><b><c k='v'/></b></a></r>", "t.ChildNodes[1].ChildNodes[1].ChildNodes[1].Attributes.k", "v"},
        // Attributes in document order.
        {"<r z='1' a='2'/>", "t.Attributes.z .. t.Attributes.a", "12"},
        // Insignificant whitespace does not become nodes; whitespace
        // written as a reference is text.
        {"<r>\n  <a/>\n  <b/>\n</r>", "#t.ChildNodes .. '[' .. t.InnerText .. ']'", "2[]"},
        {"<r>x<a/> \n </r>", "t.InnerText", "x"},
        {"<r>x<!--c--> </r>", "t.InnerText", "x"},
        {"<r>&#32;</r>", "'[' .. t.InnerText .. ']'", "[ ]"},
        {"<r> &#9; </r>", "'[' .. t.InnerText .. ']'", "[ \t ]"},
        // Escapes come out as the XML value.
        {"<r v='&lt;&amp;&gt;'>&quot;</r>", "t.Attributes.v .. t.InnerText", "<&>\""},
        {"<r>\xE4\xB8\xAD\xE6\x96\x87</r>", "t.InnerText", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"<r>&#x1F600;</r>", "t.InnerText", "\xF0\x9F\x98\x80"},
        // Attribute values are normalised as XML has it.
        {"<r v='a\tb\nc'/>", "t.Attributes.v", "a b c"},
    });
}

TEST(LuaXml, ValuesThatWouldBreakTheSourceAreEscaped) {
    ExpectBothWays({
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
    });
    // Plain values are written as they are.
    EXPECT_NE(LuaXml::LoadXmlForText("<r v='plain'/>").find("\t\tv = \"plain\",\n"), std::string::npos);
}

// The converter writes while it reads; the helpers write a parsed tree.
// Both write the same lines for names, values and texts of every length
// (the block scan's edges), with what must be escaped (or, in texts, left
// out) anywhere in them, and the table built directly is the same.
TEST(LuaXml, StreamTreeAndTableAgree) {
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

    XmlDocument doc = XmlDocument::Parse(xml);
    const std::string fromTree = "{\n" + LuaXml::SetNodeInfo(&doc.Root(), 1) + "}\n";
    const std::string converted = LuaXml::LoadXmlForText(xml);
    EXPECT_EQ(converted, fromTree);
    EXPECT_NE(converted.find("\t\t\t[\"end\"] = \"\",\n"), std::string::npos);
    EXPECT_NE(converted.find("\t\t\tfunctions = \"\",\n"), std::string::npos);
    EXPECT_NE(converted.find("\t\t\t[\"a.b\"] = \"\",\n"), std::string::npos);
    EXPECT_EQ(LoadAndEval(converted, "t.ChildNodes[1].Attributes.v"), "\"");
    const auto [loaded, built] = BothWays(xml);
    EXPECT_EQ(loaded, built);
    EXPECT_EQ(loaded.rfind("{s10:Attributes={};", 0), 0u) << loaded.substr(0, 80);
}

// Documents of every kind the converter accepts give the same table both
// ways.
TEST(LuaXml, TheBuiltTableIsTheLoadedTextKeyForKey) {
    const char* docs[] = {
        R"(<root a="1"><item id="x">hello</item><!-- a comment --></root>)",
        "<r/>",
        "<r>a<b>x</b>c<d/>\n</r>",
        "<?xml version='1.0' encoding='UTF-8'?><!--c--><r k='\xE4\xB8\xAD'>\xE6\x96\x87</r><?pi outside?><!--d-->",
        "<r end='1' a-b='2' a.b='3' _='4' v='q\"b\\s&#10;'>\"\\</r>",
        "<!DOCTYPE r [<!ENTITY e 'entity text'><!ATTLIST r d CDATA 'dflt'><!ATTLIST c x CDATA 'cx'>]>"
        "<r a='&e;'>&e;<c/><c x='own'/></r>",
        "<r><a><b><c><d><e><f k='deep'>text</f></e></d></c></b></a></r>",
    };
    for (const char* xml : docs) {
        const auto [loaded, built] = BothWays(xml);
        EXPECT_EQ(loaded, built) << xml;
        EXPECT_EQ(loaded.find("error"), std::string::npos) << xml;
    }
}

// Text that is not well-formed XML 1.0 is an error that names the line and
// the column, through both calls.
TEST(LuaXml, MalformedInputIsRefusedWithItsPosition) {
    struct Case {
        std::string xml;
        const char* where;
    };
    const Case cases[] = {
        {"", "line 1, column 1"},
        {"<r>", "line 1, column 4"},
        {"<r></x>", "line 1, column 6"},
        {"not xml", "line 1, column 1"},
        {"<r a=1/>", "line 1, column 6"},
        // A second root (the shape of transitions.xml, two roots of the same name).
        {"<transition source=\"idle\" target=\"run\">\n\t<event name=\"key_up\" />\n</transition>\n"
         "<transition source=\"run\" target=\"attack\">\n</transition>\n",
         "line 4, column 1"},
        {"<r a='1' a='2'/>", "line 1, column 10"},
        // A raw ampersand (as in iso_3166-2.xml's "Enewetak & Ujelang").
        {"<e>\n\t<iso_3166_2_entry\n\t\tcode=\"MH-ENI\"\tname=\"Enewetak & Ujelang\"\tparent=\"L\" />\n</e>",
         "line 3, column 33"},
        {"<r>Fish & Chips</r>", "line 1, column 10"},
        {"<r>&nope;</r>", "line 1, column 4"},
        {"<r v='&nope;'/>", "line 1, column 1"},
        {"<r>a&#0;b</r>", "line 1, column 5"},
        {"<r>a&#xD800;b</r>", "line 1, column 5"},
        {std::string("<r>a\x01</r>"), "line 1, column 5"},
        {"<r>\xFF</r>", "line 1, column 4"},
        {"<r>a</r>trailing", "line 1, column 9"},
        {"<?xml version='1.0'?><?xml version='1.0'?><r/>", "line 1, column 22"},
    };
    for (const Case& c : cases) {
        const std::string text = ErrorOf(c.xml);
        EXPECT_EQ(text.rfind("XML error at line", 0), 0u) << c.xml << " -> " << text;
        EXPECT_NE(text.find(c.where), std::string::npos) << c.xml << " -> " << text;
        EXPECT_EQ(TableErrorOf(c.xml), text) << c.xml;
    }
}

TEST(LuaXml, UnsupportedNodesAreRefused) {
    for (const char* bad : {"<r><![CDATA[x]]></r>", "<r><?pi x?></r>"}) {
        EXPECT_NE(ErrorOf(bad).find("not supported (", 0), std::string::npos) << bad;
        EXPECT_NE(TableErrorOf(bad).find("not supported"), std::string::npos) << bad;
    }
    EXPECT_NE(ErrorOf("<r><a><![CDATA[x]]></a></r>").find("(in <a>)"), std::string::npos);
    // A declaration, processing instructions and comments around the root are fine.
    EXPECT_EQ(ErrorOf("<?xml version='1.0'?><?style x?><!--c--><r/><!--d--><?e?>"), "");
}

// The internal DTD subset: entities are expanded (also entities holding
// markup), default values of attributes are applied after the written
// ones, a written value wins.
TEST(LuaXml, InternalEntitiesAndDefaultAttributes) {
    const std::string dtd =
        "<!DOCTYPE config [\n"
        "  <!ENTITY game 'Forest &amp; Sea'>\n"
        "  <!ENTITY row '<row n=\"1\"/>'>\n"
        "  <!ENTITY nested 'the &game; game'>\n"
        "  <!ATTLIST config version CDATA '3' mode (easy|hard) 'easy'>\n"
        "  <!ATTLIST row kind CDATA 'plain'>\n"
        "]>\n";
    ExpectBothWays({
        {"<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", "t.InnerText", "x"},
    });
    const std::string xml = dtd + "<config mode='hard' title='&game;'>&row;&row;&nested;</config>";
    const std::vector<std::pair<const char*, const char*>> checks = {
        {"t.Attributes.title", "Forest & Sea"},
        {"t.Attributes.version .. t.Attributes.mode", "3hard"},
        {"#t.ChildNodes .. t.ChildNodes[2].Name .. t.ChildNodes[2].Attributes.n", "2row1"},
        {"t.ChildNodes[1].Attributes.kind", "plain"},
        {"t.InnerText", "the Forest & Sea game"},
    };
    for (const auto& [expr, value] : checks) {
        EXPECT_EQ(LoadAndEval(LuaXml::LoadXmlForText(xml), expr), value) << expr;
        EXPECT_EQ(TableEval(xml, expr), value) << expr;
    }
    // Defaults come after the written attributes, in declaration order.
    const std::string text = LuaXml::LoadXmlForText(xml);
    const size_t title = text.find("\t\ttitle = ");
    const size_t version = text.find("\t\tversion = ");
    EXPECT_LT(text.find("\t\tmode = "), title);
    EXPECT_LT(title, version);
    const auto [loaded, built] = BothWays(xml);
    EXPECT_EQ(loaded, built);
}

// The shape of freedesktop.org.xml: a default weight declared for every glob.
TEST(LuaXml, DefaultsOfAnAttributeListLikeTheMimeDatabase) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE mime-info [\n"
        "<!ELEMENT mime-info (mime-type)+>\n"
        "<!ATTLIST mime-info xmlns CDATA #FIXED \"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "<!ELEMENT glob EMPTY>\n<!ATTLIST glob pattern CDATA #REQUIRED>\n<!ATTLIST glob weight CDATA \"50\">\n"
        "]>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"a/b\"><glob pattern=\"*.ab\"/><glob pattern=\"*.abc\" weight=\"60\"/></mime-type>\n"
        "</mime-info>\n";
    ExpectBothWays({
        {xml.c_str(), "t.ChildNodes[1].ChildNodes[1].Attributes.weight .. t.ChildNodes[1].ChildNodes[2].Attributes.weight",
         "5060"},
        {xml.c_str(), "t.Attributes.xmlns", "http://www.freedesktop.org/standards/shared-mime-info"},
    });
}

// Nothing outside the document is read: an external entity is refused, a
// name only an external DTD could declare is an error, and an external DTD
// or parameter entity is not opened.
TEST(LuaXml, ExternalEntitiesAreRefused) {
    const fs::path dir = fs::temp_directory_path() / ("gs_lua_xml_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path secret = dir / "secret.txt";
    const fs::path dtd = dir / "ext.dtd";
    std::ofstream(secret) << "top secret";
    std::ofstream(dtd) << "<!ENTITY e 'from the external DTD'>";
    const std::string file = "file://" + secret.string();
    struct Case {
        std::string xml;
        const char* message;
    };
    const Case cases[] = {
        {"<!DOCTYPE r [<!ENTITY x SYSTEM '" + file + "'>]><r>&x;</r>", "external entity"},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM 'secret.txt'>]><r>&x;</r>", "external entity"},
        {"<!DOCTYPE r [<!ENTITY x PUBLIC '-//x//y' 'http://example.invalid/x'>]><r>&x;</r>", "external entity"},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM '" + file + "'>]><r a='&x;'/>", "external entity"},
        {"<!DOCTYPE r SYSTEM '" + dtd.string() + "'><r>&e;</r>", "&e; is not declared"},
        {"<!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd.string() + "'> %p;]><r>&e;</r>", "&e; is not declared"},
    };
    for (const Case& c : cases) {
        const std::string text = ErrorOf(c.xml);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.xml << " -> " << text;
        EXPECT_EQ(text.rfind("XML error at line 1, column", 0), 0u) << text;
        EXPECT_EQ(TableErrorOf(c.xml), text);
    }
    // Declared but never used: the document converts, and nothing was read.
    EXPECT_EQ(TableEval("<!DOCTYPE r [<!ENTITY x SYSTEM '" + file + "'>]><r>ok</r>", "t.InnerText"), "ok");
    EXPECT_EQ(TableEval("<!DOCTYPE r SYSTEM '" + dtd.string() + "'><r>ok</r>", "t.InnerText"), "ok");
    fs::remove_all(dir);
}

// Every encoding is read as its declaration or byte order mark says and
// comes out as UTF-8, the same through both calls.
std::string Utf16(std::u16string_view s, bool big, bool bom) {
    std::string out;
    auto unit = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    if (bom) unit(0xFEFF);
    for (char16_t u : s) unit(u);
    return out;
}
std::string Utf32(std::u32string_view s, bool big) {
    std::string out;
    for (char32_t u : std::u32string(U"\uFEFF") + std::u32string(s))
        for (int i = 0; i < 4; ++i) out += static_cast<char>(u >> (big ? 8 * (3 - i) : 8 * i));
    return out;
}

TEST(LuaXml, DeclaredEncodingsComeOutAsUtf8) {
    const std::string want = "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9\xE2\x82\xAC";  // 日本 é€
    struct Case {
        const char* name;
        std::string xml;
        std::string text;
    };
    const Case cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF<r v='\xC3\xA9'>" + want + "</r>", want},
        {"UTF8 with a mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf8'?><r v='\xC3\xA9'>" + want + "</r>", want},
        {"UTF8", "<?xml version='1.0' encoding='UTF8'?><r v='\xC3\xA9'>" + want + "</r>", want},
        {"UTF-16LE with a mark", Utf16(u"<r v='\u00E9'>\u65E5\u672C \u00E9\u20AC</r>", false, true), want},
        {"UTF-16BE with a mark", Utf16(u"<r v='\u00E9'>\u65E5\u672C \u00E9\u20AC</r>", true, true), want},
        {"UTF-16 declared", Utf16(u"<?xml version='1.0' encoding='UTF-16'?><r v='\u00E9'>\u65E5\u672C \u00E9\u20AC</r>",
                                  false, true),
         want},
        {"UTF-32LE", Utf32(U"<?xml version='1.0' encoding='UTF-32'?><r v='\u00E9'>\u65E5\u672C \u00E9\u20AC</r>", false),
         want},
        {"UTF-32BE", Utf32(U"<r v='\u00E9'>\u65E5\u672C \u00E9\u20AC</r>", true), want},
        {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><r v='\xE9'>caf\xE9</r>", "caf\xC3\xA9"},
        {"latin1", "<?xml version='1.0' encoding='latin1'?><r v='\xE9'>caf\xE9</r>", "caf\xC3\xA9"},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r v='\xE9'>\x80 caf\xE9</r>",
         "\xE2\x82\xAC caf\xC3\xA9"},
        {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r v='\x82\xA0'>\x93\xFA\x96\x7B</r>",
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"EUC-JP", "<?xml version='1.0' encoding='EUC-JP'?><r v='\xA4\xA2'>\xC6\xFC\xCB\xDC</r>",
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"GB18030", "<?xml version='1.0' encoding='GB18030'?><r v='\xA8\xA6'>\xC8\xD5\xB1\xBE</r>",
         "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lua;
        ASSERT_NO_THROW(lua = LuaXml::LoadXmlForText(c.xml)) << ErrorOf(c.xml);
        EXPECT_EQ(LoadAndEval(lua, "t.InnerText"), c.text);
        EXPECT_EQ(TableEval(c.xml, "t.InnerText"), c.text);
        const auto [loaded, built] = BothWays(c.xml);
        EXPECT_EQ(loaded, built);
    }
    // The attribute values too: é in Latin-1 and in the UTF-16 forms, あ in
    // the Japanese ones.
    auto xmlOf = [&](std::string_view name) {
        for (const Case& c : cases)
            if (c.name == name) return c.xml;
        ADD_FAILURE() << name;
        return std::string();
    };
    EXPECT_EQ(TableEval(xmlOf("ISO-8859-1"), "t.Attributes.v"), "\xC3\xA9");
    EXPECT_EQ(TableEval(xmlOf("UTF-16LE with a mark"), "t.Attributes.v"), "\xC3\xA9");
    EXPECT_EQ(TableEval(xmlOf("Shift_JIS"), "t.Attributes.v"), "\xE3\x81\x82");
    EXPECT_EQ(TableEval(xmlOf("GB18030"), "t.Attributes.v"), "\xC3\xA9");
}

// UTF-8 text in another encoding, through the system's iconv.
std::string Encode(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1)) << to;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Whitespace written as a reference is text in every encoding; written
// between markup it is not; and an EBCDIC document reads through the code
// page its declaration names.
TEST(LuaXml, ReferencesAndCodePagesInOtherEncodings) {
    for (bool big : {false, true}) {
        EXPECT_EQ(TableEval(Utf16(u"<r>&#32;</r>", big, true), "'[' .. t.InnerText .. ']'"), "[ ]");
        EXPECT_EQ(TableEval(Utf16(u"<r>x<a/> \n </r>", big, true), "'[' .. t.InnerText .. ']'"), "[x]");
        EXPECT_EQ(TableEval(Utf16(u"<r>x<a/> \n </r>", big, false), "'[' .. t.InnerText .. ']'"), "[x]");
    }
    const std::string ebcdic =
        Encode("<?xml version='1.0' encoding='IBM037'?>\n<r v='\xC3\xA9'>Caf\xC3\xA9 &#32;</r>", "IBM037");
    EXPECT_EQ(TableEval(ebcdic, "t.InnerText .. t.Attributes.v"), "Caf\xC3\xA9  \xC3\xA9");
    const auto [loaded, built] = BothWays(ebcdic);
    EXPECT_EQ(loaded, built);
    EXPECT_NE(ErrorOf(Encode("<?xml version='1.0'?><r/>", "IBM037")).find("must name its code page"),
              std::string::npos);
}

TEST(LuaXml, EncodingErrors) {
    struct Case {
        std::string xml;
        const char* message;
    };
    const Case cases[] = {
        {"<?xml version='1.0' encoding='no-such-code'?><r/>", "\"no-such-code\" is not supported"},
        // Not an encoding name: the parser's error, iconv is never asked.
        {"<?xml version='1.0' encoding='../../x//TRANSLIT'?><r/>", "line 1, column"},
        // A Shift_JIS lead byte without its second byte, on line 2.
        {"<?xml version='1.0' encoding='Shift_JIS'?>\n<r>\x93\xFA\x93</r>", "line 2, column 5: the text"},
        {"<?xml version='1.0' encoding='US-ASCII'?><r>\xE9</r>", "line 1, column"},
        {Utf32(U"<?xml version='1.0' encoding='Shift_JIS'?><r/>", false), "UTF-32 but its declaration says Shift_JIS"},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='Shift_JIS'?><r/>", "mark but its declaration says Shift_JIS"},
        {"<?xml version='1.0' encoding='UTF-8'?><r>\xE9</r>", "line 1, column"},
    };
    for (const Case& c : cases) {
        const std::string text = ErrorOf(c.xml);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.xml << " -> " << text;
        EXPECT_EQ(TableErrorOf(c.xml), text);
    }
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
    EXPECT_EQ(TableEval(nested(LuaXml::kMaxDepth), expr + ".InnerText .. " + expr + ".Attributes.a"), "deep1");
    EXPECT_NE(lua.find(std::string(LuaXml::kMaxDepth + 1, '\t') + "a = \"1\",\n"), std::string::npos);
    // One level too deep, also where the element that is too deep is empty
    // (the parser still reports its end after the stop) or the stop comes
    // inside a run of text.
    std::string emptyAtTheEnd;
    for (int i = 0; i < LuaXml::kMaxDepth; ++i) emptyAtTheEnd += "<n a='1'>";
    emptyAtTheEnd += "text<n/>more text";
    for (int i = 0; i < LuaXml::kMaxDepth; ++i) emptyAtTheEnd += "</n>";
    for (const std::string& xml : {nested(LuaXml::kMaxDepth + 1), nested(100000), emptyAtTheEnd}) {
        EXPECT_NE(ErrorOf(xml).find("nested deeper than 64 levels"), std::string::npos);
        EXPECT_NE(TableErrorOf(xml).find("nested deeper than 64 levels"), std::string::npos);
        EXPECT_THROW(XmlDocument::Parse(xml), std::runtime_error);
    }
}

// Entities that expand into gigabytes (the "billion laughs") are stopped by
// the parser's amplification limit, through both calls.
TEST(LuaXml, EntityExpansionBombsAreRefused) {
    std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol0 'lollollollollollollollollollol'>";
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY lol" + std::to_string(i) + " '" + [&] {
            std::string s;
            for (int j = 0; j < 10; ++j) s += "&lol" + std::to_string(i - 1) + ";";
            return s;
        }() + "'>";
    dtd += "]>";
    for (const std::string& xml : {dtd + "<r>&lol9;</r>", dtd + "<r a='&lol9;'/>"}) {
        const std::string text = ErrorOf(xml);
        EXPECT_NE(text.find("amplification"), std::string::npos) << text;
        EXPECT_EQ(TableErrorOf(xml), text);
    }
    // A recursive entity is an error of its own.
    EXPECT_NE(ErrorOf("<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>").find("recursive"),
              std::string::npos);
}

// A document with more distinct names and values than one Lua function can
// hold as constants: its text does not load, its table is built.
TEST(LuaXml, TablesBeyondTheConstantLimitOfOneChunk) {
    constexpr int kRows = 70000;
    std::string xml = "<config>";
    for (int i = 0; i < kRows; ++i) xml += "<item id='" + std::to_string(i) + "'>text " + std::to_string(i) + "</item>";
    xml += "</config>";
    State s;
    const std::string chunk = "return " + LuaXml::LoadXmlForText(xml);
    EXPECT_NE(luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=xml"), 0);
    lua_settop(s.L, 0);
    LuaXml::LoadXmlTableForText(s.L, xml);
    lua_setglobal(s.L, "t");
    const char* check = R"(
        local n = 0
        for i, row in ipairs(t.ChildNodes) do
            if row.Attributes.id ~= tostring(i - 1) or row.InnerText ~= 'text ' .. (i - 1) then return 'row ' .. i end
            n = i
        end
        return n
    )";
    ASSERT_EQ(luaL_dostring(s.L, check), 0) << lua_tostring(s.L, -1);
    EXPECT_EQ(lua_tointeger(s.L, -1), kRows);
}

// The real files of this kind on the machine, where present.
TEST(LuaXml, RealFiles) {
    struct Case {
        const char* path;
        const char* error;  // nullptr: converts
    };
    const Case cases[] = {
        {"/usr/share/doc/libpugixml-dev/examples/samples/transitions.xml", "junk after document element"},
        {"/usr/share/xml/iso-codes/iso_3166-2.xml", "not well-formed"},
        {"/usr/share/mime/packages/freedesktop.org.xml", nullptr},
    };
    int seen = 0;
    for (const Case& c : cases) {
        if (!fs::exists(c.path)) continue;
        ++seen;
        const std::string xml = ReadFile(c.path);
        if (c.error) {
            EXPECT_NE(ErrorOf(xml).find(c.error), std::string::npos) << c.path << ": " << ErrorOf(xml);
            continue;
        }
        State s;
        LuaXml::LoadXmlTableForText(s.L, xml);
        lua_setglobal(s.L, "t");
        // Every glob has a weight: its own or the declared default.
        const char* count = R"(
            local globs, weights = 0, 0
            local function walk(e)
                if e.Name == 'glob' then globs = globs + 1; if e.Attributes.weight then weights = weights + 1 end end
                for _, c in ipairs(e.ChildNodes) do walk(c) end
            end
            walk(t)
            return globs .. ' ' .. weights
        )";
        ASSERT_EQ(luaL_dostring(s.L, count), 0) << lua_tostring(s.L, -1);
        const std::string r = lua_tostring(s.L, -1);
        const std::string globs = r.substr(0, r.find(' '));
        EXPECT_EQ(r, globs + " " + globs);
        EXPECT_GT(std::stoi(globs), 1000);
    }
    if (seen == 0) GTEST_SKIP() << "none of the files is on this machine";
}

TEST(LuaXml, Helpers) {
    EXPECT_EQ(LuaXml::GetLuaTableIndentation(3), "\t\t\t");
    EXPECT_EQ(LuaXml::GetLuaTableIndentation(0), "");
    EXPECT_EQ(LuaXml::SetNodeInfo(nullptr, 1), "");
    XmlDocument doc = XmlDocument::Parse("<r a='1' b='2'>x\ny</r>");
    EXPECT_EQ(LuaXml::GetAttrbutesInfo(&doc.Root(), 0), "\ta = \"1\",\n\tb = \"2\",\n");
    ASSERT_EQ(doc.Root().children.size(), 1u);
    EXPECT_EQ(doc.Root().children[0].value, "x\ny");  // the tree keeps the text as written
    std::string lines = LuaXml::SetNodeInfo(&doc.Root(), 0);
    EXPECT_EQ(lines.rfind("Name = \"r\",\n", 0), 0u);
    EXPECT_NE(lines.find("InnerText = \"xy\",\n"), std::string::npos);
    EXPECT_EQ(doc.Root().children[0].value, "xy");  // written back into the document
    EXPECT_EQ(LuaXml::SetNodeInfo(&doc.Root().children[0], 1), "");  // a text node has no lines
}

}  // namespace
}  // namespace gs
