// Patching new versions of required modules into a running Lua state.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "devtools/hotreload/module_patcher.h"
#include "platform/lua/lua_state.h"

namespace gs::devtools {
namespace {

// Replaces the source of Lua modules while a Lua state holds live references to them, and checks
// through small Lua expressions what stays and what changes. A test puts the old source into files
// and loads it with require, which reads the map through the reader set in SetUp; Patch then
// stores the new source and hands it to the patcher. Functions called by the checks change the
// shared Lua state, so the order of the checks matters. An empty string from Patch means success,
// other text is the error.
class ModulePatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda looks into files when it is called, so sources added after SetUp are found. A
        // path missing from the map gives nullopt, not an empty source.
        lua.SetReader([this](const std::string& path) -> std::optional<std::string> {
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        });
    }
    // Evaluates a Lua expression to a string.
    std::string Eval(const std::string& expression) {
        // tostring turns nil, booleans and numbers into text, so a missing field compares as
        // "nil". The expression really runs, side effects included.
        lua.DoString("__result = tostring(" + expression + ")");
        lua_getglobal(lua.L(), "__result");
        // lua_tostring gives null for a value that is neither string nor number, and std::string
        // must not be built from null. The copy is made before the pop because the characters
        // belong to the Lua value.
        std::string value = lua_tostring(lua.L(), -1) ? lua_tostring(lua.L(), -1) : "";
        lua_pop(lua.L(), 1);
        return value;
    }
    std::string Patch(const std::string& module, const std::string& source) {
        files[module] = source;
        return patcher.Patch(module, module, source);
    }

    // Declared before lua because members are destroyed in reverse order and the reader set on lua
    // uses this map. The patcher comes last since it is built from lua.
    std::map<std::string, std::string> files;
    lua::LuaState lua;
    ModulePatcher patcher{lua};
};

constexpr const char* kCounter = R"(
local M = {}
local count = 0
M.limit = 10
function M.Tick() count = count + 1; return count end
function M.Value() return "old " .. count end
return M
)";

TEST_F(ModulePatcherTest, TheModuleTableKeepsItsIdentityFunctionsAreNewAndLocalsGoOn) {
    files["Game/Counter"] = kCounter;
    lua.DoString("C = require('Game/Counter'); held = C; C.Tick(); C.Tick(); C.Tick()");
    EXPECT_TRUE(patcher.IsLoaded("Game/Counter"));
    EXPECT_FALSE(patcher.IsLoaded("Game/Other"));
    const std::string error = Patch("Game/Counter", R"(
local M = {}
local count = 100          -- the running value wins
M.limit = 99               -- data already there is the game's state
M.added = "new field"
function M.Tick() count = count + 2; return count end
function M.Value() return "new " .. count end
return M
)");
    ASSERT_EQ(error, "");
    EXPECT_EQ(Eval("held == require('Game/Counter')"), "true");
    // "new" shows that the new function runs, and 3 that it shares the count left by the three old
    // ticks, not the 100 of the new source. The next Tick adds the new step: 3 + 2 = 5.
    EXPECT_EQ(Eval("held.Value()"), "new 3");
    EXPECT_EQ(Eval("held.Tick()"), "5");
    EXPECT_EQ(Eval("held.limit"), "10");
    EXPECT_EQ(Eval("held.added"), "new field");
}

TEST_F(ModulePatcherTest, AChangedLocalHelperIsUsedByTheFunctionsThatCallIt) {
    files["Game/Helper"] = "local function price() return 1 end\nlocal M = {}\nfunction M.Get() return price() end\nreturn M";
    lua.DoString("H = require('Game/Helper'); kept = H.Get");
    // The factor ten tells the two bodies apart: 2 * 10 = 20 is the new Get with the new helper, a
    // plain 2 the old Get with the new helper.
    ASSERT_EQ(Patch("Game/Helper", "local function price() return 2 end\nlocal M = {}\nfunction M.Get() return price() * 10 end\nreturn M"), "");
    EXPECT_EQ(Eval("H.Get()"), "20");
    // A reference to the old function held elsewhere sees the new helper too.
    EXPECT_EQ(Eval("kept()"), "2");
}

TEST_F(ModulePatcherTest, ANewLocalNameForTheModuleTableStillMeansTheOldTable) {
    files["Game/Score"] = "local Score = {points = 0}\nfunction Score.Add() Score.points = Score.points + 1 end\nreturn Score";
    lua.DoString("S = require('Game/Score'); S.Add(); S.Add()");
    // Two old calls leave 2 points and one new call makes them 12. Had M meant a fresh table,
    // S.points would stay at 2.
    ASSERT_EQ(Patch("Game/Score", "local M = {points = 0}\nfunction M.Add() M.points = M.points + 10 end\nreturn M"), "");
    lua.DoString("S.Add()");
    EXPECT_EQ(Eval("S.points"), "12");
}

// Classes as games make them: instances made before the reload run the new
// methods, and the class tables are the same tables.
struct ClassCase {
    const char* name;
    const char* before;
    const char* after;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class ClassPatchTest : public ModulePatcherTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassPatchTest, InstancesMadeBeforeUseTheNewMethods) {
    files["Game/Shop"] = GetParam().before;
    lua.DoString("Shop = require('Game/Shop'); item = Shop.New(); before = getmetatable(item)");
    ASSERT_EQ(Eval("item:Price()"), "1");
    ASSERT_EQ(Patch("Game/Shop", GetParam().after), "");
    EXPECT_EQ(Eval("item:Price()"), "2");
    EXPECT_EQ(Eval("item:Extra()"), "extra");
    EXPECT_EQ(Eval("getmetatable(item) == before"), "true");
    EXPECT_EQ(Eval("Shop.New():Price()"), "2");
}

// The three layouts keep Price in different places: in a class that is its own metatable, in a
// table reached through an upvalue of New, and in a base class. The name of a case becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Styles, ClassPatchTest,
    ::testing::Values(
        ClassCase{"MetatableIsTheClass",
                  "local Shop = {}\nShop.__index = Shop\nfunction Shop.New() return setmetatable({}, Shop) end\n"
                  "function Shop:Price() return 1 end\nreturn Shop",
                  "local Shop = {}\nShop.__index = Shop\nfunction Shop.New() return setmetatable({}, Shop) end\n"
                  "function Shop:Price() return 2 end\nfunction Shop:Extra() return 'extra' end\nreturn Shop"},
        ClassCase{"MethodsBehindAnUpvalueMetatable",
                  "local methods = {}\nlocal mt = {__index = methods}\nfunction methods:Price() return 1 end\n"
                  "return {New = function() return setmetatable({}, mt) end}",
                  "local methods = {}\nlocal mt = {__index = methods}\nfunction methods:Price() return 2 end\n"
                  "function methods:Extra() return 'extra' end\n"
                  "return {New = function() return setmetatable({}, mt) end}"},
        ClassCase{"InheritedFromABase",
                  "local Base = {}\nBase.__index = Base\nfunction Base:Price() return 1 end\n"
                  "local Shop = setmetatable({}, {__index = Base})\nShop.__index = Shop\n"
                  "function Shop.New() return setmetatable({}, Shop) end\nShop.Base = Base\nreturn Shop",
                  "local Base = {}\nBase.__index = Base\nfunction Base:Price() return 2 end\n"
                  "function Base:Extra() return 'extra' end\n"
                  "local Shop = setmetatable({}, {__index = Base})\nShop.__index = Shop\n"
                  "function Shop.New() return setmetatable({}, Shop) end\nShop.Base = Base\nreturn Shop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModulePatcherTest, AGlobalTableModuleKeepsItsIdentityAndNewCodeWritesRealGlobals) {
    files["Update/LuaGame"] = "LuaGame = {}\nlocal n = 0\nfunction LuaGame.Step() n = n + 1 return n end";
    lua.DoString("require('Update/LuaGame'); game = LuaGame; LuaGame.Step(); LuaGame.Step()");
    ASSERT_EQ(Patch("Update/LuaGame",
                    "LuaGame = {}\nlocal n = 0\nfunction LuaGame.Step() n = n + 10; lastStep = n; return n end"),
              "");
    EXPECT_EQ(Eval("game == LuaGame"), "true");
    EXPECT_EQ(Eval("LuaGame.Step()"), "12");
    // rawget passes by any metatable of _G, so the value must be in the real global table. The
    // Step above has to run first, since it writes lastStep: 2 + 10 = 12.
    EXPECT_EQ(Eval("rawget(_G, 'lastStep')"), "12");
}

TEST_F(ModulePatcherTest, AModuleThatFillsTheGlobalTableItFindsKeepsItsState) {
    files["Game/Shop"] = "Shop = Shop or {}\nlocal n = 0\nfunction Shop.Count() n = n + 1 return n end";
    lua.DoString("require('Game/Shop'); Shop.Count(); Shop.Count()");
    ASSERT_EQ(Patch("Game/Shop", "Shop = Shop or {}\nlocal n = 0\nfunction Shop.Count() n = n + 1 return n + 100 end"),
              "");
    // The count goes on from 2 to 3, and the added 100 shows that the new body ran.
    EXPECT_EQ(Eval("Shop.Count()"), "103");
}

TEST_F(ModulePatcherTest, ARuntimeErrorLeavesTheModuleAsItWas) {
    files["Game/Counter"] = kCounter;
    lua.DoString("C = require('Game/Counter'); C.Tick()");
    const std::string error = Patch("Game/Counter", R"(
local M = {}
M.added = true
function M.Value() return "new" end
Leaked = true
local x = nil
x.boom = 1
return M
)");
    EXPECT_NE(error.find("Game/Counter:7:"), std::string::npos) << error;
    EXPECT_EQ(Eval("C.Value()"), "old 1");
    EXPECT_EQ(Eval("C.added"), "nil");
    EXPECT_EQ(Eval("rawget(_G, 'Leaked')"), "nil");
    EXPECT_EQ(Eval("C.Tick()"), "2");
}

TEST_F(ModulePatcherTest, ASyntaxErrorNamesTheLineAndChangesNothing) {
    files["Game/Counter"] = kCounter;
    lua.DoString("C = require('Game/Counter')");
    const std::string error = Patch("Game/Counter", "local M = {}\nfunction M.Value( return 1 end\nreturn M");
    EXPECT_NE(error.find("Game/Counter:2:"), std::string::npos) << error;
    EXPECT_EQ(Eval("C.Value()"), "old 0");
    EXPECT_EQ(lua_gettop(lua.L()), 0);
}

TEST_F(ModulePatcherTest, AModuleRequiredUnderADottedNameIsFound) {
    files["Game/Counter"] = kCounter;
    // The map holds just the name with the slash, so the dotted name has to lead to that path, and
    // the patcher has to find the module under it.
    lua.DoString("C = require('Game.Counter')");
    EXPECT_TRUE(patcher.IsLoaded("Game/Counter"));
    ASSERT_EQ(Patch("Game/Counter", "local M = {}\nfunction M.Value() return 'dotted' end\nreturn M"), "");
    EXPECT_EQ(Eval("C.Value()"), "dotted");
}

}  // namespace
}  // namespace gs::devtools
