// The script utility library, the notification bus, the XML loader and the
// language tables as the scripts see them.
#include <filesystem>
#include <fstream>

#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "luahost/notify_system.h"
#include "platform/bundle/bundle_writer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_rect.h"
#include "text/language_data.h"
#include "util/log_utils.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Runs Lua snippets against the native bindings and compares what they leave behind. Each test
// calls Boot first, which writes bundles into the package folder and starts the asset system on
// them; Run then executes a script that stores results in globals, and Eval reads them back as
// text. Failures are checked through ErrorOf, which turns a raised Lua error into a string to
// search. The language tables and the notification listeners are static state that would carry
// over from one test to the next, so both are cleared before and after each test.
class ScriptUtilsLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        CLanguageData::Reset();
        NotifySystem::RemoveAll();
    }
    void TearDown() override {
        // Listeners registered by scripts are Lua functions, so they are dropped before the base
        // fixture is torn down.
        NotifySystem::RemoveAll();
        CLanguageData::Reset();
        LuaFixture::TearDown();
    }
    // The Lua error of `code`, or "" when it runs.
    std::string ErrorOf(const std::string& code) {
        // Only Lua errors are turned into text; another exception still fails the test. Callers
        // search the result for a fragment, so a script that wrongly succeeds gives an empty
        // string, the search finds nothing and the expectation fails.
        try {
            Run(code);
        } catch (const lua::LuaError& e) {
            return e.message();
        }
        return "";
    }
    // Builds the package for one test. The base script bundle is always written, and the texts
    // passed in become a second bundle named config, keyed by asset path.
    void Boot(std::vector<std::pair<std::string, std::string>> extraTexts = {}) {
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        test::BundleSpec config{"config", std::move(extraTexts), {}};
        std::vector<test::BundleSpec> bundles{base};
        // The test looks at config.texts because extraTexts has been moved from by now. Without
        // texts no config bundle is written at all.
        if (!config.texts.empty()) bundles.push_back(config);
        test::WriteBundleFolder(package(), bundles);
        // The qualified name is needed, as this Boot hides the one of the base fixture. A failed
        // ASSERT leaves only this function, so the calling test would carry on.
        ASSERT_TRUE(AssetFixture::Boot());
    }
};

TEST_F(ScriptUtilsLuaTest, GlobalsAfterInitialisation) {
    Boot();
    for (const char* name : {"CAssetManager", "CLuaFunction", "NotifySystem", "UnpackMode",
                             "MonoSingleton_ProjectSetting", "LuaUtils", "Reflection"})
        EXPECT_EQ(Eval("type(" + std::string(name) + ")"), "table") << name;
    EXPECT_EQ(Eval("CLanguageData"), "nil");  // reachable through the reflection access only
}

TEST_F(ScriptUtilsLuaTest, LibraryFromLua) {
    Boot();
    const std::string data = persistent().string();
    Run("dir = '" + data + "'");
    // The raw string passes the backslashes on untouched, so Lua itself reads \0\1\2 as three
    // bytes. The later length of 3 shows that a zero byte does not end the data.
    Run(R"(
        CLuaFunction.CreateDirectory(dir .. '/a/b')
        CLuaFunction.WriteAllText(dir .. '/a/b/x.txt', 'hello')
        CLuaFunction.WriteAllBytes(dir .. '/a/y.bin', '\0\1\2')
        files = CLuaFunction.GetAllFiles(dir .. '/a')
        parts = CLuaFunction.GetSplitResult('a,,b', ',')
        map = CLuaFunction.GetDictionaryStringObject()
        map:Add('k', 'v')
        ok, v = map:TryGetValue('k')
        list = CLuaFunction.GetRaycastResultList()
    )");
    // GetAllFiles descends into subfolders and returns full paths. Cutting the first #dir
    // characters leaves /a/b/x.txt and /a/y.bin, joined here behind the count 2.
    EXPECT_EQ(Eval("#files .. files[1]:sub(#dir + 1) .. files[2]:sub(#dir + 1)"), "2/a/b/x.txt/a/y.bin");
    EXPECT_EQ(Eval("#CLuaFunction.ReadByteFile(dir .. '/a/y.bin')"), "3");
    EXPECT_EQ(Eval("CLuaFunction.FileReadAllText(dir .. '/a/b/x.txt')"), "hello");
    // Empty fields are kept: 'a,,b' splits into 'a', an empty string and 'b', so there are three
    // parts.
    EXPECT_EQ(Eval("#parts .. '[' .. parts[2] .. ']'"), "3[]");
    EXPECT_EQ(Eval("CLuaFunction.StringToUnicode('AB')"), "u0041u0042");
    // The expected literal is split in two because A is a hex digit and would otherwise be read as
    // part of the \xAD escape.
    EXPECT_EQ(Eval("CLuaFunction.UnicodeToString('u4e2du0041')"), "\xE4\xB8\xAD" "A");
    // The input is read as hexadecimal: ff is 15 * 16 + 15 = 255.
    EXPECT_EQ(Eval("CLuaFunction.ConvertStrToInt10('ff')"), "255");
    EXPECT_EQ(Eval("CLuaFunction.floatIsNaN(0/0)"), "true");
    EXPECT_EQ(Eval("#CLuaFunction.CreateByteArr(4)"), "4");
    // TryGetValue hands its out value back as a second Lua result, so ok is true and v is the
    // stored 'v'. Get on an absent key gives nil and raises no error.
    EXPECT_EQ(Eval("tostring(ok) .. v .. map.Count .. tostring(map:Get('none'))"), "truev1nil");
    EXPECT_EQ(Eval("list.Count"), "0");
    EXPECT_EQ(Eval("CLuaFunction.GetDirectoryName('a/b/c.txt')"), "a/b");
    // The bound tells milliseconds from seconds: a present-day time is above 1.6e12 in
    // milliseconds but only about 1.7e9 in seconds.
    EXPECT_EQ(Eval("CLuaFunction.CurrentTimeStamp(true) > 1.6e12"), "true");
    Run("CLuaFunction.ClearFolder(dir .. '/a')");
    // ClearFolder removes the content, nested files included, but leaves the folder itself in
    // place.
    EXPECT_EQ(Eval("#CLuaFunction.GetAllFiles(dir .. '/a') .. tostring(CLuaFunction.DirectoryExists(dir .. '/a'))"), "0true");

    // The log calls take any Lua value, so a table, a number and nil are each turned into text
    // instead of being refused.
    Run("CLuaFunction.Log({}) CLuaFunction.LogWarning(12) CLuaFunction.LogError(nil)");
    EXPECT_TRUE(Logged("Log: table: "));
    EXPECT_TRUE(Logged("Warning: 12"));
    EXPECT_TRUE(Logged("Error: nil"));

    // Errors name the function.
    EXPECT_NE(ErrorOf("CLuaFunction.ConvertStrToInt10('zz')").find("CLuaFunction.ConvertStrToInt10: "), std::string::npos);
    EXPECT_NE(ErrorOf("CLuaFunction.ReadByteFile(dir .. '/missing')").find("CLuaFunction.ReadByteFile: "), std::string::npos);
    EXPECT_NE(ErrorOf("CLuaFunction.FileExists()").find("CLuaFunction.FileExists: bad argument #1"), std::string::npos);
}

TEST_F(ScriptUtilsLuaTest, FileStreamsFromLua) {
    Boot();
    Run("path = '" + (persistent() / "s.bin").string() + "'");
    // The stream is kept in a global so that its state can be examined after Close.
    Run(R"(
        local s = CLuaFunction.CreateFileStream(path, Engine.FileMode.Create, Engine.FileAccess.ReadWrite)
        s:Write('hello')
        s:Seek(1, Engine.SeekOrigin.Begin)
        got = s:Read(3) .. s.length .. s.position
        s.position = 0
        all = s:ReadToEnd()
        s:Close()
        stream = s
    )");
    // After seeking to offset 1, Read(3) returns 'ell' and moves the position to 4, while the
    // length stays 5; joined together that is ell54.
    EXPECT_EQ(Eval("got"), "ell54");
    EXPECT_EQ(Eval("all"), "hello");
    EXPECT_EQ(Eval("stream.isClosed"), "true");
    EXPECT_NE(ErrorOf("stream:Read(1)").find("FileStream.Read: attempt to use a closed FileStream"), std::string::npos);
    EXPECT_NE(ErrorOf("CLuaFunction.CreateFileStream(path, 9, 1)").find("CLuaFunction.CreateFileStream: "),
              std::string::npos);
}

TEST_F(ScriptUtilsLuaTest, UnpackFromLua) {
    Boot();
    fs::create_directories(persistent() / "tmp");
    // A record is a two-digit name length, the name, an eight-digit size and the content: 09
    // covers cfg/a.txt and 00000003 covers abc.
    test::WriteText(persistent() / "tmp/u.pkg", "09cfg/a.txt00000003abc");
    Run("CLuaFunction.UnpackUpdateFile('" + (persistent() / "tmp/u.pkg").string() + "', '" +
        (persistent() / "out").string() + "')");
    EXPECT_TRUE(fs::exists(persistent() / "out/cfg/a.txt"));
    // The name ../x.y is six characters long, so the record is well formed and is refused for its
    // path alone.
    test::WriteText(persistent() / "tmp/bad.pkg", "06../x.y00000001z");
    EXPECT_NE(ErrorOf("CLuaFunction.UnpackUpdateFile('" + (persistent() / "tmp/bad.pkg").string() + "', '" +
                      (persistent() / "out").string() + "')")
                  .find("CLuaFunction.UnpackUpdateFile: UnpackUpdateFile: refused"),
              std::string::npos);
    // Joined to the out folder, the refused name would land one level up, directly in the
    // persistent folder, so that is where no file may appear.
    EXPECT_FALSE(fs::exists(persistent() / "x.y"));
}

TEST_F(ScriptUtilsLuaTest, LoadXmlFromABundle) {
    Boot({{"assets/config/game.xml", "<game version='3'><level id='1'>Forest</level></game>"}});
    // LoadXml returns the source of a Lua table constructor, which becomes a table once it is
    // compiled behind 'return '. The name Config/Game finds assets/config/game.xml, so callers
    // leave out the folder prefix and the extension, and case does not matter.
    Run(R"(
        local text = CLuaFunction.LoadXml('Config/Game')
        cfg = loadstring('return ' .. text)()
        missing = CLuaFunction.LoadXml('config/none')
        direct = loadstring('return ' .. CLuaFunction.LoadXmlForText('<a b="c"/>'))()
    )");
    EXPECT_EQ(Eval("cfg.Name .. cfg.Attributes.version .. cfg.ChildNodes[1].InnerText"), "game3Forest");
    // A missing asset gives an empty string, not nil and not an error; the brackets make that
    // visible in the comparison.
    EXPECT_EQ(Eval("'[' .. missing .. ']'"), "[]");
    EXPECT_EQ(Eval("direct.Attributes.b"), "c");
    // The asset stays registered as a user of its bundle.
    ASSERT_NE(CAssetManager::GetAssetBundleDataByPath("assets/config/game.xml"), nullptr);
    EXPECT_FALSE(CAssetManager::GetAssetBundleDataByPath("assets/config/game.xml")->listUseBundleName.empty());
    EXPECT_NE(ErrorOf("CLuaFunction.LoadXmlForText('<a>')").find("CLuaFunction.LoadXmlForText: XML error"),
              std::string::npos);
}

// The table calls give what loading the text gives, without the text.
TEST_F(ScriptUtilsLuaTest, LoadXmlTableFromABundle) {
    // The DTD declares a default for the kind attribute. Level 1 leaves it out and must read
    // 'normal', while level 2 sets 'boss' and must keep it.
    Boot({{"assets/config/game.xml",
           "<!DOCTYPE game [<!ATTLIST level kind CDATA 'normal'>]>"
           "<game version='3'><level id='1'>Forest</level><level id='2' kind='boss'>Sea</level></game>"}});
    // The helper same compares nested tables by content. Its second loop looks for keys that exist
    // only in y, which the first loop, walking over x, cannot notice.
    Run(R"(
        cfg = CLuaFunction.LoadXmlTable('Config/Game')
        fromText = loadstring('return ' .. CLuaFunction.LoadXml('Config/Game'))()
        missing = CLuaFunction.LoadXmlTable('config/none')
        direct = CLuaFunction.LoadXmlTableForText('<a b="c">d</a>')
        function same(x, y)
            if type(x) ~= type(y) then return false end
            if type(x) ~= 'table' then return x == y end
            for k, v in pairs(x) do if not same(v, y[k]) then return false end end
            for k in pairs(y) do if x[k] == nil then return false end end
            return true
        end
    )");
    EXPECT_EQ(Eval("cfg.Name .. cfg.Attributes.version .. cfg.ChildNodes[1].InnerText .. cfg.ChildNodes[1].Attributes.kind"),
              "game3Forestnormal");
    EXPECT_EQ(Eval("cfg.ChildNodes[2].Attributes.kind"), "boss");
    EXPECT_EQ(Eval("tostring(same(cfg, fromText))"), "true");
    // Here a missing asset is nil, unlike the text call, which gives an empty string.
    EXPECT_EQ(Eval("tostring(missing)"), "nil");
    EXPECT_EQ(Eval("direct.Attributes.b .. direct.InnerText"), "cd");
    EXPECT_NE(ErrorOf("CLuaFunction.LoadXmlTableForText('<a></b>')")
                  .find("CLuaFunction.LoadXmlTableForText: XML error at line 1, column"),
              std::string::npos);
    // Lua usually converts numbers to strings on demand, but this argument has to be a real
    // string, so 42 is refused.
    EXPECT_NE(ErrorOf("CLuaFunction.LoadXmlTableForText(42)").find("bad argument #1"), std::string::npos);
}

// A document in UTF-16 or Shift_JIS reads the same from an asset and from
// a Lua string, through the text and the table: as UTF-8.
TEST_F(ScriptUtilsLuaTest, EncodedXmlReadsTheSameThroughEveryCall) {
    // The length is passed explicitly because the UTF-16 text contains zero bytes, and a plain C
    // string would end at the first one. It is made of 2 bytes of byte order mark, 6 for the
    // opening tag, 4 for the two characters and 8 for the closing tag, 20 in all.
    const std::string utf16 = std::string("\xFF\xFE<\0r\0>\0\xE5\x65\x2C\x67<\0/\0r\0>\0", 20);
    const std::string sjis = "<?xml version='1.0' encoding='Shift_JIS'?><r>\x93\xFA\x96\x7B</r>";
    Boot({{"assets/config/utf16.xml", utf16}, {"assets/config/sjis.xml", sjis}});
    // The Lua literals repeat the same bytes with decimal escapes, for example \229\101 for E5 65.
    // Two documents read through four calls give the eight results compared below.
    Run(R"(
        results = {}
        for _, name in ipairs({'Config/Utf16', 'Config/Sjis'}) do
            local bytes = name == 'Config/Utf16' and '\255\254<\0r\0>\0\229\101\44\103<\0/\0r\0>\0'
                or "<?xml version='1.0' encoding='Shift_JIS'?><r>\147\250\150\123</r>"
            results[#results + 1] = CLuaFunction.LoadXmlTable(name).InnerText
            results[#results + 1] = loadstring('return ' .. CLuaFunction.LoadXml(name))().InnerText
            results[#results + 1] = CLuaFunction.LoadXmlTableForText(bytes).InnerText
            results[#results + 1] = loadstring('return ' .. CLuaFunction.LoadXmlForText(bytes))().InnerText
        end
    )");
    EXPECT_EQ(Eval("table.concat(results, ',')"), "日本,日本,日本,日本,日本,日本,日本,日本");
}

TEST_F(ScriptUtilsLuaTest, NotifySystem) {
    Boot();
    // The function a is registered twice on purpose: duplicates are kept, and a send calls the
    // listeners in the order they were added.
    Run(R"(
        calls = {}
        function note(s) calls[#calls + 1] = s end
        function a(v) note('a:' .. tostring(v)) end
        function b(v) note('b:' .. tostring(v)) end
        owner = {name = 'owner'}
        function owner.On(self, v) note(self.name .. ':' .. tostring(v)) end
        NotifySystem.Listening(7, a)
        NotifySystem.Listening(7, b)
        NotifySystem.Listening(7, a)
        NotifySystem.Send(7, 'x')
    )");
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "a:x,b:x,a:x");
    Run("calls = {} NotifySystem.RemoveListening(7, a) NotifySystem.Send(7, 1)");
    // One removal takes away one registration, and it is the latest: a,b,a becomes a,b. Removing
    // the earliest would have given b,a.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "a:1,b:1");
    // With nil for the function, the question is whether the message has a listener of any kind.
    EXPECT_EQ(Eval("NotifySystem.HasListening(7, nil)"), "true");
    EXPECT_EQ(Eval("NotifySystem.HasListening(8, a)"), "false");
    // Count is the number of messages with listeners, not of listeners: two remain here, both on
    // message 7. Once the last one goes, the message goes too and the count falls to 0.
    EXPECT_EQ(Eval("NotifySystem.Count"), "1");
    Run("NotifySystem.RemoveListening(7, a) NotifySystem.RemoveListening(7, b)");
    EXPECT_EQ(Eval("NotifySystem.HasListening(7, a)"), "false");
    EXPECT_EQ(Eval("NotifySystem.Count"), "0");

    // A listener that changes the chain during a send; the payload is any value.
    Run(R"(
        calls = {}
        function late(v) note('late') end
        function first(v) note('first:' .. v.n) NotifySystem.Listening(3, late) NotifySystem.RemoveListening(3, b) end
        NotifySystem.Listening(3, first)
        NotifySystem.Listening(3, b)
        NotifySystem.Send(3, {n = 5})
    )");
    // A send works on the chain as it stood at the start. The listener late, added meanwhile, is
    // not called, and b is still called although first has just removed it, so there are two
    // calls.
    EXPECT_EQ(Eval("calls[1] .. ',' .. #calls .. ',' .. calls[2]:sub(1, 7)"), "first:5,2,b:table");
    Run("calls = {} NotifySystem.RemoveMessage(3) NotifySystem.Send(3, {n = 1})");
    EXPECT_EQ(Eval("#calls"), "0");

    // An error stops the chain and reaches the sender as raised.
    Run(R"(
        calls = {}
        NotifySystem.Listening(4, a)
        NotifySystem.Listening(4, function() error('listener failed') end)
        NotifySystem.Listening(4, b)
        ok, err = pcall(NotifySystem.Send, 4, 'e')
    )");
    // Only the listener ahead of the failing one has run; b, registered after it, is never
    // reached.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "a:e");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("err").find("listener failed"), std::string::npos);
    // Neither the sends nor the caught error may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(L()), 0);
    NotifySystem::RemoveAll();
    EXPECT_EQ(Eval("NotifySystem.Count"), "0");

    // Bound listeners: the same function bound to different values are
    // different listeners; a new callback of the same pair removes the one
    // registered.
    Run(R"(
        calls = {}
        other = {name = 'other'}
        NotifySystem.Listening(5, System.ButtonCallback(owner.On, owner))
        NotifySystem.Listening(5, System.ButtonCallback(owner.On, other))
        NotifySystem.Listening(5, System.ButtonCallback(owner.On, 'text'))
        NotifySystem.Listening(5, a)
        NotifySystem.RemoveListening(5, System.ButtonCallback(owner.On, owner))
        NotifySystem.RemoveListening(5, System.ButtonCallback(owner.On, 'te' .. 'xt'))
        NotifySystem.Send(5, 'v')
    )");
    // The bound value is passed as the first argument, so owner.On bound to other reports the name
    // 'other'. The string binding was removed through 'te' .. 'xt', which shows that bound strings
    // match by value.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "other:v,a:v");
    NotifySystem::RemoveAll();

    EXPECT_NE(ErrorOf("NotifySystem.Listening(1, 'x')").find("NotifySystem.Listening: bad argument #2"), std::string::npos);
    EXPECT_NE(ErrorOf("NotifySystem.Send('x', 1)").find("NotifySystem.Send: bad argument #1"), std::string::npos);
}

TEST_F(ScriptUtilsLuaTest, LanguageTablesThroughReflection) {
    // The three tables treat ids separately: 'hi' exists only as a template, so asking for it as a
    // task text gives an empty string. The error code 1001 appears twice to show that the first
    // entry is kept.
    Boot({{"assets/config/language/lang_tpl.xml", "<root><data><t id='hi' str='Hello {0}'/></data></root>"},
          {"assets/config/language/errorcode.xml",
           "<errorcode><e id='1001' text='first'/><e id='1001' text='second'/></errorcode>"},
          {"assets/config/language/languagedata.xml", "<data><s id='title' str='\xE4\xB8\xAD\xE6\x96\x87'/></data>"}});
    EXPECT_EQ(Eval("Reflection.HasType('CLanguageData')"), "true");
    Run(R"(
        Reflection.InvokeStatic('CLanguageData', 'Initialize')
        local get = Reflection.GetStaticMethod('CLanguageData', 'GetLanguageText')
        title = get('title')
        err = Reflection.InvokeStatic('CLanguageData', 'GetErrorCodeText', '1001')
        tpl = Reflection.InvokeStatic('CLanguageData', 'GetTplText', 'hi')
        task = Reflection.InvokeStatic('CLanguageData', 'GetTaskText', 'hi')
        none = Reflection.GetStaticMethod('CLanguageData', 'Nope')
        names = table.concat(Reflection.GetStaticMethodNames('CLanguageData'), ',')
    )");
    EXPECT_EQ(Eval("title"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(Eval("err"), "first");
    EXPECT_EQ(Eval("tpl"), "Hello {0}");
    EXPECT_EQ(Eval("'[' .. task .. ']'"), "[]");
    // Looking up an unknown method gives nil, so a script can probe for it; invoking one by name
    // raises an error instead.
    EXPECT_EQ(Eval("none"), "nil");
    // The names come in byte order, where capitals precede small letters, so InitLanguageData
    // stands before Initialize.
    EXPECT_EQ(Eval("names"), "GetConfigText,GetErrorCodeText,GetLanguageText,GetTaskText,GetTplText,InitConfigLanguage,"
                             "InitLanguageData,Initialize");
    EXPECT_NE(ErrorOf("Reflection.InvokeStatic('CLanguageData', 'Nope')")
                  .find("Reflection.InvokeStatic: no static method 'Nope' on type 'CLanguageData'"),
              std::string::npos);
    EXPECT_NE(ErrorOf("Reflection.InvokeStatic('CLanguageData', 'GetLanguageText')")
                  .find("CLanguageData.GetLanguageText: bad argument #1"),
              std::string::npos);
    // Initialising again fails on the template table's first repeated id.
    EXPECT_NE(ErrorOf("Reflection.InvokeStatic('CLanguageData', 'Initialize')").find("\"hi\" is repeated"),
              std::string::npos);
    // No resource file in this package.
    EXPECT_NE(ErrorOf("Reflection.InvokeStatic('CLanguageData', 'InitConfigLanguage')")
                  .find("no built-in resource config/language/config_txt"),
              std::string::npos);
}

TEST_F(ScriptUtilsLuaTest, ConfigTextsFromTheBuiltInResources) {
    Boot();
    // The resource file is written after Boot, so the call below has to find it without a restart.
    // The id 'a' occurs twice, and the first text wins here too.
    BundleWriter w("Resources");
    const std::string xml = "<data><c id='a' str='from resources'/><c id='a' str='later'/></data>";
    w.AddAsset("config/language/config_txt", bundle_format::EntryType::Text, std::vector<uint8_t>(xml.begin(), xml.end()),
               {}, "config_txt");
    w.WriteFile((package() / "Resources").string(), false);
    Run("Reflection.InvokeStatic('CLanguageData', 'InitConfigLanguage')");
    EXPECT_EQ(Eval("Reflection.InvokeStatic('CLanguageData', 'GetConfigText', 'a')"), "from resources");
}

TEST_F(ScriptUtilsLuaTest, SceneHelpers) {
    Boot();
    RegisterLuaHostComponents();
    // SetPos with nil for the node does nothing, and the lines after it still run. Only child is
    // moved, so leaf, at its parent's origin, shares the world position 1,2,3.
    Run(R"(
        root = Engine.SceneNode.New('Root')
        child = Engine.SceneNode.New('Child', root)
        leaf = Engine.SceneNode.New('Leaf', child)
        hidden = Engine.SceneNode.New('Hidden', child)
        leaf:GetOrAddComponent('CLuaTableBehaviour')
        hidden:GetOrAddComponent('CLuaTableBehaviour')
        child:GetOrAddComponent('CLuaTableBehaviour')
        hidden:SetActive(false)
        LuaUtils.SetPos(child, 1, 2, 3)
        LuaUtils.SetPos(nil, 1, 2, 3)
        pos = LuaUtils.GetObjPos(leaf)
        lpos = LuaUtils.GetObjLocalPos(child)
    )");
    EXPECT_EQ(Eval("pos.x .. ',' .. pos.y .. ',' .. pos.z"), "1,2,3");
    EXPECT_EQ(Eval("lpos.z"), "3");
    EXPECT_EQ(Eval("LuaUtils.SafeFind(root, '') == root"), "true");
    EXPECT_EQ(Eval("LuaUtils.SafeFind(root, 'Child/Leaf').name"), "Leaf");
    EXPECT_EQ(Eval("LuaUtils.SafeFind(root, 'Child/None')"), "nil");
    EXPECT_EQ(Eval("LuaUtils.SafeGetComponent(nil, 'x', 'CLuaTableBehaviour')"), "nil");
    EXPECT_EQ(Eval("LuaUtils.SafeGetComponent(root, 'Child/Leaf', nil)"), "nil");
    EXPECT_EQ(Eval("LuaUtils.SafeGetComponent(root, 'Child/Leaf', 'CLuaTableBehaviour').node.name"), "Leaf");
    // Three nodes from Child downwards carry the component, and Hidden among them is inactive; the
    // count is 2.
    EXPECT_EQ(Eval("#LuaUtils.SafeGetComponentsInChildren(root, 'Child', 'CLuaTableBehaviour')"), "2");
    // A path that leads nowhere gives nil, not an empty list, so scripts must test the result
    // before taking its length.
    EXPECT_EQ(Eval("LuaUtils.SafeGetComponentsInChildren(root, 'Nope', 'CLuaTableBehaviour')"), "nil");
    // A nil root is an argument error for SafeFind, whereas SafeGetComponent answers it with nil.
    EXPECT_NE(ErrorOf("LuaUtils.SafeFind(nil, 'x')").find("LuaUtils.SafeFind: bad argument #1"), std::string::npos);
}

TEST_F(ScriptUtilsLuaTest, RaycastResultListsFilledByTheUi) {
    Boot();
    RegisterUiComponents();
    Screen::SetResolution(800, 600);
    SceneNode* canvasNode = SceneNode::Create("Canvas");
    canvasNode->AddComponent<Canvas>();
    SceneNode* panel = SceneNode::Create("Panel", canvasNode);
    UiRect* r = panel->AddComponent<UiRect>();
    r->SetSizeDelta({200, 100});
    panel->AddComponent<UiGraphic>();
    // No frame is ticked in this test, so the layout is brought up to date by hand before the
    // raycasts use the panel's rectangle.
    Canvas::ForceUpdateCanvases();
    // On the 800 x 600 screen, (400, 300) is the centre and lies on the 200 x 100 panel, while
    // (10, 10) is near a corner and misses it.
    Run(R"(
        list = CLuaFunction.GetRaycastResultList()
        empty = list.Count
        Engine.UI.RaycastAll(Vector2.New(400, 300), list)
        hit = list:Get(1)
        Engine.UI.RaycastAll(Vector2.New(10, 10), list)
    )");
    EXPECT_EQ(Eval("empty"), "0");
    // The hit was taken out of the list before the second raycast refilled it, and it still holds
    // its own data.
    EXPECT_EQ(Eval("hit.node.name .. hit.screenPosition.x"), "Panel400");
    EXPECT_EQ(Eval("list.Count .. tostring(list:Get(1))"), "0nil");  // refilled: nothing there
    Object::DestroyImmediate(panel);
    // A result does not keep its node alive; once the panel is destroyed the node reads as nil.
    EXPECT_EQ(Eval("hit.node"), "nil");
}

// A 2 x 1 PNG loaded with the size 0 x 0: the image's own size is used.
TEST_F(ScriptUtilsLuaTest, LoadTextureTakesTheImagesOwnSize) {
    Boot();
    const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
        0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x01, 0x00, 0x07, 0xff,
        0x01, 0xff, 0x01, 0x7f, 0x89, 0xa7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const fs::path file = fs::path(Application::persistentDataPath()) / "avatar.png";
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the whole image is on
    // disk before the script loads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    Run("tex = CLuaFunction.LoadTexture(Engine.Application.persistentDataPath .. '/avatar.png', 0, 0)");
    EXPECT_EQ(Eval("tex.width .. 'x' .. tex.height"), "2x1");
    EXPECT_EQ(lua_gettop(L()), 0);
}

// An error filed with its stack trace from a script's call names the
// native frames and the script's own.
TEST_F(ScriptUtilsLuaTest, AnErrorFiledFromAScriptCarriesTheScriptsTraceback) {
    Boot();
    LogUtils::Reset();
    // Gives the scripts a global function that files an error with its stack trace, so the native
    // log call happens while Lua frames are active.
    lua::Module::Global(L()).Function<[](const std::string& m) { LogUtils::LogError(m, true); }>("fileError");
    // The calls are plain statements and not 'return deepStep()', because Lua drops the caller's
    // frame on a tail call and outerStep would be absent from the traceback.
    Run(R"(
        function deepStep() fileError("from a script") end
        function outerStep() deepStep() end
        outerStep()
    )");
    std::ifstream in(LogUtils::LogErrorPath(), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const size_t at = text.find("\nfrom a script\n");
    ASSERT_NE(at, std::string::npos) << text;
    // The search starts at the message, so text ahead of it in the log cannot satisfy the checks.
    const std::string trace = text.substr(at);
    EXPECT_NE(trace.find("  at "), std::string::npos) << trace;
    const size_t lua = trace.find("stack traceback:");
    ASSERT_NE(lua, std::string::npos) << trace;
    // A Lua traceback lists the innermost call first, so deepStep comes before outerStep. A name
    // that is not found yields npos, the largest value, which would pass this comparison, so the
    // next check makes sure outerStep is there.
    EXPECT_LT(trace.find("deepStep", lua), trace.find("outerStep", lua)) << trace;
    EXPECT_NE(trace.find("outerStep", lua), std::string::npos) << trace;
    // Outside a script's call there is no script traceback.
    LogUtils::LogError("from native code", true);
    std::ifstream again(LogUtils::LogErrorPath(), std::ios::binary);
    const std::string all(std::istreambuf_iterator<char>(again), {});
    // The log still holds the first error and its traceback, so the search begins at the second
    // message.
    EXPECT_EQ(all.find("stack traceback:", all.find("\nfrom native code\n")), std::string::npos) << all;
    LogUtils::Reset();
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace gs
