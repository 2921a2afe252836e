// The language-table reader: entry nodes by path, first-id-wins, repeated
// template ids, missing attributes and missing entry nodes.
#include <gtest/gtest.h>

#include "text/language_data.h"

namespace gs {
namespace {

using Map = std::unordered_map<std::string, std::string>;

// Each row runs through one LoadTable call, and both the resulting map and the error message are
// checked, so a row also fixes which entries survive a failure.
TEST(LanguageTable, Reading) {
    struct Case {
        const char* what;
        const char* xml;
        const char* path;
        const char* attr;
        // True skips an id that is already in the map; false makes the repeat an error. With true,
        // the two 1001 entries give "first"; with false, the second "w" throws and the map still
        // holds "1".
        bool firstWins;
        // Expected content even when the load throws: entries read before the bad one stay in the
        // map.
        Map want;
        const char* error;  // part of the message, or null
    };
    const Case cases[] = {
        {"language entries", "<data><a id='t' str='Title'/><b id='u' str='Go'/></data>", "/data", "str", true,
         {{"t", "Title"}, {"u", "Go"}}, nullptr},
        {"error codes: the first id wins", "<errorcode><e id='1001' text='first'/><e id='1001' text='second'/></errorcode>",
         "/errorcode", "text", true, {{"1001", "first"}}, nullptr},
        {"a repeated id skipped before its value is read", "<data><a id='x' str='1'/><a id='x'/></data>", "/data", "str",
         true, {{"x", "1"}}, nullptr},
        {"templates below root/data", "<root><data><t id='w' str='Hi {0}'/></data></root>", "/root/data", "str", false,
         {{"w", "Hi {0}"}}, nullptr},
        {"a repeated template id", "<root><data><t id='w' str='1'/><t id='w' str='2'/></data></root>", "/root/data",
         "str", false, {{"w", "1"}}, "the id \"w\" is repeated"},
        {"another root: empty, no error", "<strings><a id='t' str='x'/></strings>", "/data", "str", true, {}, nullptr},
        {"no entries", "<data/>", "/data", "str", true, {}, nullptr},
        {"an entry without id", "<data><a id='1' str='ok'/><a str='x'/></data>", "/data", "str", true, {{"1", "ok"}},
         "an entry has no \"id\""},
        {"an entry without its value", "<data><a id='1'/></data>", "/data", "str", true, {}, "entry \"1\" has no \"str\""},
        {"text between entries", "<data>x<a id='1' str='a'/></data>", "/data", "str", true, {}, "only elements"},
        {"not XML", "<data>", "/data", "str", true, {}, "XML error"},
    };
    for (const Case& c : cases) {
        // Must be new for each row, because LoadTable adds to what the map already holds and ids
        // such as "x" or "1" would carry over.
        Map map;
        std::string error;
        try {
            CLanguageData::LoadTable(map, c.xml, c.path, c.attr, c.firstWins, "test.xml");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(map, c.want) << c.what;
        // An error row also fails when nothing is thrown, since the message is then empty and the
        // search finds nothing.
        if (c.error) EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        else EXPECT_EQ(error, "") << c.what;
    }
}

TEST(LanguageTable, LoadingAgainAddsOnlyNewIds) {
    // The id is present before the load, so "first" includes entries from earlier loads: "a" keeps
    // its value and only "b" is added.
    Map map{{"a", "kept"}};
    CLanguageData::LoadTable(map, "<data><x id='a' str='new'/><x id='b' str='b'/></data>", "/data", "str", true, "t");
    EXPECT_EQ(map, (Map{{"a", "kept"}, {"b", "b"}}));
}

TEST(LanguageTable, LookupsNeverFail) {
    // The tables are static, so entries from other tests could otherwise show up here.
    CLanguageData::Reset();
    CLanguageData::m_languageMap["t"] = "Title";
    EXPECT_EQ(CLanguageData::GetLanguageText("t"), "Title");
    EXPECT_EQ(CLanguageData::GetLanguageText("none"), "");
    // "t" exists in the language map, yet the task lookup returns an empty string for it.
    for (const char* id : {"t", "", "1001"}) EXPECT_EQ(CLanguageData::GetTaskText(id), "");
    EXPECT_EQ(CLanguageData::GetErrorCodeText("x"), "");
    EXPECT_EQ(CLanguageData::GetTplText("x"), "");
    EXPECT_EQ(CLanguageData::GetConfigText("x"), "");
    // Keeps the "t" entry from reaching later tests in the same process.
    CLanguageData::Reset();
}

}  // namespace
}  // namespace gs
