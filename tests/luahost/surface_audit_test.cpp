// The Lua binding surface as the scripts see it after the shell's
// initialisation: every exposed name under its module, of its kind, usable
// with its documented arguments; the callback types made from Lua functions
// and invoked; the modules in their order; the shell's internal classes out
// of reach.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "net/byte_buffer.h"
#include "platform/animation/animation.h"
#include "platform/core/scene_node.h"
#include "platform/lua/callback.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"
#include "platform/lua/surface_info.h"

namespace gs {
namespace {

// Tells Audit what to demand of a name. A class must be the exact table that registration
// recorded, an enum a plain table from names to numbers, a callback type a constructor function
// with a callback record. For a module a table is enough, so a name can be listed both as a class
// and as a module.
enum class Kind { Class, Enum, CallbackType, Module };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Class: return "class";
        case Kind::Enum: return "enum";
        case Kind::CallbackType: return "callback type";
        case Kind::Module: return "module";
    }
    return "?";
}

// One expected name of the surface. members has a default, so a row without a member list can be
// written with three values.
struct Row {
    std::string module;  // "" for the global table; "ScrollRectExtend", "System", ...
    std::string name;
    Kind kind;
    std::vector<std::string> members = {};  // class members that must be reachable from the class table
};

std::vector<Row> GlobalClassRows() {
    std::vector<Row> rows;
    for (const char* n :
         {"BrokenLineImage", "CircleImage", "CustomImage", "RoundRectangleImage", "GradientColor", "GraphicOutline",
          "TextSpacing", "LinkImageText", "CommonStoryText", "TextNonBreakingSpace", "RadioButton", "Tab", "TabGroup",
          "UILoopScrollView", "ScrollRectExtend", "ExpandLoopScrollView", "ExpandTipsLoopScrollView",
          "FlipPageLoopScrollView", "CInfinityLoopComponent", "CombineSkinMeshRenderAndMaterials", "CheckInOrOutFieldView", "ByteBuffer",
          "CNetManager", "HttpDownLoad", "CThread", "AppConst", "ProjectSetting", "CLuaFunction",
          "CLuaTableBehaviour", "CLuaTableEntityBehaviour", "CEffect", "CButtonSprite", "UIUtils", "SoundManager",
          "NotifySystem", "LuaUtils", "MediationAdManager", "MonoSingleton_MediationAdManager"})
        rows.push_back({"", n, Kind::Class});
    rows.push_back({"", "MonoSingleton_ProjectSetting", Kind::Class, {"instance", "Create", "Init"}});
    rows.push_back({"", "CombineMeshs", Kind::Class, {"CombineTransformMesh", "CombineMesh"}});
    rows.push_back({"", "CombineTextures", Kind::Class, {"CombineTransformTexture", "CombineTexture"}});
    rows.push_back({"",
                    "CombineMeshAndMaterials",
                    Kind::Class,
                    {"CombineTransformTexture", "CombineTexture", "CombineTransformMesh", "CombineMesh"}});
    rows.push_back({"",
                    "CAssetManager",
                    Kind::Class,
                    {"ClearAllBundle", "SetGameModule", "GetLuaScript", "GetAsset", "GetAssetSprite",
                     "GetAssetSpriteAsync", "LoadResAsync", "ClearAsyncLoadingTask", "StopCurAsyncLoading",
                     "UnloadAsset"}});
    rows.push_back({"", "UnpackMode", Kind::Enum});
    rows.push_back({"", "Timer", Kind::Class, {"Register", "CancelAll", "PauseAll", "ResumeAll"}});
    rows.push_back({"", "GameAnalytics", Kind::Class, {"OnEvent", "OnPageBegin", "OnPageEnd"}});
    rows.push_back({"", "AnalyticsProfile", Kind::Class, {"SetProfile", "SetLevel", "SetGender", "SetAge", "SignOut"}});
    rows.push_back({"AnalyticsProfile", "ProfileType", Kind::Enum});
    rows.push_back({"AnalyticsProfile", "Gender", Kind::Enum});
    rows.push_back({"", "AnalyticsVirtualCurrency", Kind::Class, {"OnChargeRequest", "OnChargeSuccess", "OnReward"}});
    rows.push_back({"", "AnalyticsItem", Kind::Class, {"OnPurchase", "OnUse"}});
    rows.push_back({"", "AnalyticsMission", Kind::Class, {"OnBegin", "OnCompleted", "OnFailed"}});
    rows.push_back({"",
                    "CrashReportAgent",
                    Kind::Class,
                    {"SetDebugMode", "InitWithAppId", "EnableExceptionHandler", "RegisterLogCallback"}});
    rows.push_back({"", "Logger", Kind::Module, {"Log", "LogWarning", "LogError"}});
    return rows;
}

std::vector<Row> NestedTypeRows() {
    // ScrollRectExtend, CInfinityLoopComponent and MediationAdManager also stand in
    // GlobalClassRows as classes. Their class tables serve as the modules of the types nested in
    // them, so both rows must find a table at the same path.
    std::vector<Row> rows = {
        {"ScrollRectExtend", "AutoMoveEndEvent", Kind::Class},
        {"CInfinityLoopComponent", "DragMoveEvent", Kind::Class},
        {"CInfinityLoopComponent", "AutoMoveToEvent", Kind::Class},
        {"", "ScrollRectExtend", Kind::Module},
        {"", "CInfinityLoopComponent", Kind::Module},
        {"", "MediationAdManager", Kind::Module},
        {"CrashReportAgent", "LogCallbackDelegate", Kind::CallbackType},
        {"Timer", "TimerHandle", Kind::Class},
        {"Timer", "OnComplete", Kind::CallbackType},
        {"Timer", "OnUpdate", Kind::CallbackType},
        {"", "Tweening", Kind::Module},
        {"Tweening", "Core", Kind::Module},
        {"", "Engine", Kind::Module},
        {"Engine", "UI", Kind::Module},
        {"", "Haptics", Kind::Module, {"Vibrate", "Cancel", "HasVibrator"}},
        {"", "System", Kind::Module},
        {"System", "Collections", Kind::Module},
        {"System", "DateTime", Kind::Class, {"New", "NewUtc", "FromUnixTimeSeconds", "Now", "UtcNow", "Today"}},
        {"System", "TimeSpan", Kind::Class, {"FromSeconds", "FromDays"}},
        {"System", "TimeZoneInfo", Kind::Class, {"StandardName", "GetUtcOffset"}},
    };
    // The suffix is added below: BannerAdClose becomes MediationAdManager.BannerAdCloseCallback.
    // The spellings InterstitalAd and InterstitialAd are both looked up as they stand, so a change
    // here has to match the registration.
    for (const char* n :
         {"InterstitalAdLoadSuccess", "InterstitalAdLoadFail", "InterstitalAdPlayStart", "InterstitalAdPlayEnd",
          "InterstitalAdPlayFail", "InterstitalAdClose", "InterstitalAdClick", "InterstitialAdShow",
          "InterstitialAdShowFail", "BannerAdAutoRefresh", "BannerAdAutoRefreshFail", "BannerAdClose", "BannerAdClick",
          "BannerAdCloseButtonTapped", "BannerAdImpress", "BannerAdLoad", "BannerAdLoadFail",
          "RewardVideoAdLoadSuccess", "RewardVideoAdLoadFail", "RewardVideoAdPlayStart", "RewardVideoAdPlayEnd",
          "RewardVideoAdPlayFail", "RewardVideoAdClose", "RewardVideoAdClick"})
        rows.push_back({"MediationAdManager", std::string(n) + "Callback", Kind::CallbackType});
    return rows;
}

// ------------------------------------------------------------ callback rows

// Calls the callback at the top of the stack as C++ code of its form does;
// returns the result as text ("" for none).
using Invoker = std::function<std::string(lua_State*)>;

// Sig is given by the caller and A is deduced. The lambda keeps copies of the arguments, so a row
// can be invoked long after it was built, and twice, as the test does. Text arguments are passed
// as std::string so that the copy owns its characters.
template <class Sig, class... A>
Invoker Invoke(A... args) {
    return [=](lua_State* L) -> std::string {
        // fn is made anew for each call from the callback on top of the stack, which stays there
        // for the caller to pop.
        std::function<Sig> fn = lua::ToFunction<Sig>(L, -1);
        using R = typename std::function<Sig>::result_type;
        // The order of the branches matters: bool is an arithmetic type too, and to_string would
        // turn true into 1 where the rows expect true. What is left is a pointer, reported as
        // object or null.
        if constexpr (std::is_void_v<R>) {
            fn(args...);
            return "";
        } else if constexpr (std::is_same_v<R, bool>) {
            return fn(args...) ? "true" : "false";
        } else if constexpr (std::is_arithmetic_v<R>) {
            return std::to_string(fn(args...));
        } else {
            return fn(args...) ? "object" : "null";
        }
    };
}

// One callback type with its call and the expected outcome. luaResult is Lua source pasted after
// return, while expectArgs and expectResult are compared as text. With luaResult 21, Func_int_int
// called with 20 must report 20 as argument and 21 as result.
struct CallbackRow {
    std::string module;
    std::string name;
    Invoker invoke;           // with the documented arguments
    std::string luaResult;    // what the Lua function returns
    std::string expectArgs;   // what the Lua function received after self, as text
    std::string expectResult; // what C++ got back
};

// node is the object that the SceneNode rows pass, and the rows keep the bare pointer, so it has
// to outlive them. Passed as an Object pointer it still reaches Lua as a SceneNode; a null Object
// pointer arrives as nil.
std::vector<CallbackRow> CallbackRows(SceneNode* node) {
    auto buffer = std::make_shared<ByteBuffer>();
    // The values make a wrong conversion visible: 4000000000 is above 2147483647, the largest
    // signed 32-bit number, and 0.5 and 0.25 are exact as floats, so they print without extra
    // digits. The RaycastResult rows are called with no argument. Func_StringDictionary is called
    // as a bool function, and the dictionary that Lua returns counts as true.
    return {
        {"", "HrefClickEvent", Invoke<void(const std::string&)>(std::string("link1")), "nil", "link1", ""},
        {"", "OnServerConnect", Invoke<void(int32_t)>(0), "nil", "0", ""},
        {"", "OnServerCloseConnect", Invoke<void()>(), "nil", "", ""},
        {"", "OnServerMessage", Invoke<void(std::shared_ptr<ByteBuffer>)>(buffer), "nil", "ByteBuffer", ""},
        {"", "OnDragBegin", Invoke<void()>(), "nil", "", ""},
        {"", "OnDrag", Invoke<void()>(), "nil", "", ""},
        {"", "OnDragEnd", Invoke<void()>(), "nil", "", ""},
        {"MediationAdManager", "RewardCallback",
         Invoke<void(const std::string&, const std::string&)>(std::string("p1"), std::string("{}")), "nil", "p1,{}",
         ""},
        {"Tweening.Core", "TweenCallback", Invoke<void()>(), "nil", "", ""},
        {"Tweening.Core", "TweenCallback_float", Invoke<void(float)>(0.5f), "nil", "0.5", ""},
        {"CrashReportAgent", "LogCallbackDelegate",
         Invoke<void(const std::string&, const std::string&, const std::string&)>(std::string("c"), std::string("t"),
                                                                                 std::string("Log")),
         "nil", "c,t,Log", ""},
        {"Timer", "OnComplete", Invoke<void()>(), "nil", "", ""},
        {"Timer", "OnUpdate", Invoke<void(float)>(0.25f), "nil", "0.25", ""},
        {"System", "Action", Invoke<void()>(), "nil", "", ""},
        {"System", "Action_int", Invoke<void(int32_t)>(-3), "nil", "-3", ""},
        {"System", "Action_bool", Invoke<void(bool)>(true), "nil", "true", ""},
        {"System", "Action_string", Invoke<void(const std::string&)>(std::string("s")), "nil", "s", ""},
        {"System", "Action_uint", Invoke<void(uint32_t)>(4000000000u), "nil", "4000000000", ""},
        {"System", "Action_object", Invoke<void(double)>(2.5), "nil", "2.5", ""},
        {"System", "Action_Asset", Invoke<void(Object*)>(static_cast<Object*>(node)), "nil", "SceneNode", ""},
        {"System", "Action_AsyncOperation", Invoke<void(Object*)>(static_cast<Object*>(nullptr)), "nil", "nil", ""},
        {"System", "Action_RaycastResult", Invoke<void()>(), "nil", "", ""},
        {"System", "Action_SceneNode", Invoke<void(SceneNode*)>(node), "nil", "SceneNode", ""},
        {"System", "CellCallback", Invoke<void(SceneNode*, int)>(node, 2), "nil", "SceneNode,2", ""},
        {"System", "ButtonCallback", Invoke<void(int, bool, SceneNode*)>(1, false, node), "nil", "1,false,SceneNode",
         ""},
        {"System", "GroupCallback", Invoke<void(SceneNode*, SceneNode*, int, int)>(node, node, 1, 2), "nil",
         "SceneNode,SceneNode,1,2", ""},
        {"System", "Predicate_int", Invoke<bool(int32_t)>(5), "true", "5", "true"},
        {"System", "Predicate_uint", Invoke<bool(uint32_t)>(6u), "false", "6", "false"},
        {"System", "Predicate_RaycastResult", Invoke<bool()>(), "true", "", "true"},
        {"System", "Comparison_int", Invoke<int32_t(int32_t, int32_t)>(1, 2), "-1", "1,2", "-1"},
        {"System", "Comparison_uint", Invoke<int32_t(uint32_t, uint32_t)>(3u, 3u), "0", "3,3", "0"},
        {"System", "Comparison_RaycastResult", Invoke<int32_t()>(), "1", "", "1"},
        {"System", "Func_bool", Invoke<bool()>(), "true", "", "true"},
        {"System", "Func_int_int", Invoke<int32_t(int32_t)>(20), "21", "20", "21"},
        {"System", "Func_string_Sprite", Invoke<Object*(const std::string&)>(std::string("icon")), "nil", "icon",
         "null"},
        {"System", "Func_StringDictionary", Invoke<bool()>(), "StringDictionary.New()", "", "true"},
    };
}

// The audit works on two views of one surface: the names a script finds in the global table and
// the records that registration kept. Its helpers look a name up in both and compare them.
// PushPath leaves its value for the caller to pop, and two of the tests end by checking that the
// stack is empty.
class SurfaceAuditTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        SetUpWithModules({});
        Manager();
        // __resolve reads with rawget, so a class that a metamethod would load on first use counts
        // as absent. It gives nil as soon as a part on the way is not a table. __describe keeps
        // the text of a userdata up to the first colon, which drops what differs from run to run:
        // a node shows as SceneNode.
        Run(R"(
            function __resolve(path)
                local v = _G
                for part in string.gmatch(path, "[^%.]+") do
                    if type(v) ~= "table" then return nil end
                    v = rawget(v, part)
                end
                return v
            end
            function __describe(x)
                if type(x) == "userdata" then return (tostring(x):match("^[^:]+")) end
                return tostring(x)
            end
        )");
    }

    static std::string Path(const std::string& module, const std::string& name) {
        return module.empty() ? name : module + "." + name;
    }
    // Pushes the value at a dotted path, read raw (no metamethod runs).
    void PushPath(const std::string& path) {
        // Pushes exactly one value, nil when the path leads nowhere, so the caller has one value
        // to pop in either case.
        lua_getglobal(L(), "__resolve");
        lua_pushstring(L(), path.c_str());
        lua_call(L(), 1, 1);
    }
    const lua::SurfaceInfo& Surface() { return lua::Surface(L()); }
    // Compares the module as a dotted path, so {"Engine", "UI"} matches Engine.UI. Classes without
    // a name are passed over. The result points into the surface's own list and is null when
    // nothing matches.
    const lua::ClassRecord* ClassAt(const std::string& module, const std::string& name) {
        for (const lua::ClassRecord& c : Surface().classes) {
            if (!c.named || c.name != name) continue;
            std::string m;
            for (const auto& p : c.module) m += (m.empty() ? "" : ".") + p;
            if (m == module) return &c;
        }
        return nullptr;
    }
    // The class table of a registered class, compared with the value on top.
    bool TopIsClassTable(const lua::ClassRecord& c) {
        // The registry holds a table for a class under the address of its ClassInfo; the
        // const_cast is there because a light userdata takes a plain void pointer. A class whose
        // entry is missing counts as not equal.
        lua_pushlightuserdata(L(), const_cast<lua::ClassInfo*>(c.cls));
        lua_rawget(L(), LUA_REGISTRYINDEX);
        if (!lua_istable(L(), -1)) {
            lua_pop(L(), 1);
            return false;
        }
        lua_getfield(L(), -1, ".class");
        // At this point the stack holds the value to compare at -3, the registry table at -2 and
        // the class table at -1. Popping two leaves the value as it was found.
        bool same = lua_rawequal(L(), -1, -3) != 0;
        lua_pop(L(), 2);
        return same;
    }
    bool TopIsClassTableOf(const lua::ClassRecord& c, const std::string& path) {
        PushPath(path);
        bool same = TopIsClassTable(c);
        lua_pop(L(), 1);
        return same;
    }
    // From Lua a callback constructor is a function like any other, so its type alone proves
    // little; this looks for the record that registration made for it.
    bool IsCallbackRecord(const std::string& module, const std::string& name) {
        for (const lua::CallbackRecord& cb : Surface().callbacks) {
            std::string m;
            for (const auto& p : cb.module) m += (m.empty() ? "" : ".") + p;
            if (m == module && cb.name == name) return true;
        }
        return false;
    }

    // Checks one row; adds what is wrong to `problems`.
    void Audit(const Row& row, std::vector<std::string>& problems) {
        const std::string path = Path(row.module, row.name);
        PushPath(path);
        // Collects instead of asserting, so one run reports what is wrong with several rows at
        // once.
        auto fail = [&](const std::string& what) { problems.push_back(path + " (" + KindName(row.kind) + "): " + what); };
        if (lua_isnil(L(), -1)) {
            lua_pop(L(), 1);
            fail("missing");
            return;
        }
        switch (row.kind) {
            case Kind::Class: {
                const lua::ClassRecord* c = ClassAt(row.module, row.name);
                if (!c) fail("no class of that name registered in that module");
                else if (!TopIsClassTable(*c)) fail("the value is not the class's table");
                break;
            }
            case Kind::Enum: {
                // lua_getmetatable pushes nothing when it returns 0, so the table is still at -1
                // when the loop starts.
                bool numbers = lua_istable(L(), -1) && lua_getmetatable(L(), -1) == 0;
                if (numbers) {
                    lua_pushnil(L());
                    while (lua_next(L(), -2) != 0) {
                        // The key is at -2 and the value at -1. The types are compared exactly,
                        // because a test such as lua_isnumber would also accept a string of
                        // digits. Just the value is popped; lua_next needs the key to go on.
                        numbers = numbers && lua_type(L(), -2) == LUA_TSTRING && lua_type(L(), -1) == LUA_TNUMBER;
                        lua_pop(L(), 1);
                    }
                }
                if (!numbers) fail("not a plain table of numbers");
                break;
            }
            case Kind::CallbackType:
                if (lua_type(L(), -1) != LUA_TFUNCTION || !IsCallbackRecord(row.module, row.name))
                    fail("not a callback type constructor");
                break;
            case Kind::Module:
                if (!lua_istable(L(), -1)) fail("not a table");
                break;
        }
        for (const std::string& m : row.members) {
            lua_getfield(L(), -1, m.c_str());  // ordinary read: statics and properties too
            // A nil instance is accepted, because a property can be present and still hold
            // nothing; for the other members nil counts as missing.
            if (lua_isnil(L(), -1) && m != "instance") fail("no member " + m);
            lua_pop(L(), 1);
        }
        lua_pop(L(), 1);
    }
};

TEST_F(SurfaceAuditTest, EveryRowIsPresentOfItsKindInItsModule) {
    std::vector<std::string> problems;
    for (const Row& row : GlobalClassRows()) Audit(row, problems);
    for (const Row& row : NestedTypeRows()) Audit(row, problems);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(SurfaceAuditTest, EveryCallbackTypeIsMadeFromALuaFunctionAndInvokedWithItsArguments) {
    SceneNode* node = SceneNode::Create("Cell");
    // Each type is used twice: with a bound value, here the string SELF, which comes first in the
    // call, and with the function alone. An ASSERT in the loop ends the whole test, and the trace
    // names the type it was at.
    for (const CallbackRow& row : CallbackRows(node)) {
        const std::string path = Path(row.module, row.name);
        SCOPED_TRACE(path);
        PushPath(path);
        ASSERT_EQ(lua_type(L(), -1), LUA_TFUNCTION) << "no constructor";
        lua_pop(L(), 1);
        ASSERT_TRUE(IsCallbackRecord(row.module, row.name));
        // Made with a bound table: the function receives it first.
        Run("__got = nil; __cb = " + path +
            "(function(self, ...) local t = {} for i = 1, select('#', ...) do t[i] = __describe(select(i, ...)) end "
            "__got = {self = self, args = table.concat(t, ',')} return " +
            row.luaResult + " end, 'SELF')");
        // The function above counts its arguments with select('#'), which includes nil ones, so
        // the null AsyncOperation is recorded as nil instead of being lost. The callback is left
        // on the stack for invoke, across the Eval in between.
        lua_getglobal(L(), "__cb");
        ASSERT_EQ(Eval("__describe(__cb)"), "LuaCallback");
        const std::string result = row.invoke(L());
        lua_pop(L(), 1);
        EXPECT_EQ(Eval("__got and __got.self"), "SELF");
        EXPECT_EQ(Eval("__got and __got.args"), row.expectArgs);
        EXPECT_EQ(result, row.expectResult);
        // And without one: the function receives the arguments alone.
        Run("__got = nil; __cb = " + path + "(function(...) __got = select('#', ...) return " + row.luaResult + " end)");
        lua_getglobal(L(), "__cb");
        row.invoke(L());
        lua_pop(L(), 1);
        // The number of arguments is taken from the text: commas plus one, or 0 when it is empty.
        // So p1,{} stands for 2. This holds as long as no argument has a comma of its own.
        EXPECT_EQ(Eval("__got"), std::to_string(std::count(row.expectArgs.begin(), row.expectArgs.end(), ',') +
                                                (row.expectArgs.empty() ? 0 : 1)));
    }
    // A constructor refuses what is not a function, naming itself.
    EXPECT_THROW(Run("OnServerMessage(42)"), lua::LuaError);
    try {
        Run("System.Action_bool('no')");
    } catch (const lua::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("System.Action_bool: bad argument #1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(SurfaceAuditTest, TheStartUpNamesExistAndUnpackModeHasItsSixMembers) {
    for (const char* name : {"CAssetManager", "CLuaFunction", "NotifySystem", "UnpackMode", "MonoSingleton_ProjectSetting"})
        EXPECT_EQ(Eval("type(rawget(_G, '" + std::string(name) + "'))"), "table") << name;
    const std::pair<const char*, int> members[] = {{"Debug", 0}, {"Release", 1}, {"Tap", 2},
                                                   {"HaoYou", 3}, {"SiShan", 4}, {"Ios", 5}};
    for (auto& [name, value] : members) EXPECT_EQ(Eval(std::string("UnpackMode.") + name), std::to_string(value));
    // The pairs above would not notice a seventh member, and # does not count string keys, so the
    // entries are counted one by one.
    EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(UnpackMode) do n = n + 1 end return n end)()"), "6");
}

TEST_F(SurfaceAuditTest, DocumentedCallsWorkThroughTheSurface) {
    // A few rows used as a script would, with the arguments their Parts give.
    Run(R"(
        local b = ByteBuffer.New()
        b:WriteInt(7) b:WriteString("hi")
        local r = ByteBuffer.New(b:ToBytes())
        __read = r:ReadInt() .. r:ReadString()
        __script = type(CAssetManager.GetLuaScript("luabase"))
        local heard
        NotifySystem.Listening(9, function(v) heard = v end)
        NotifySystem.Send(9, "ok")
        NotifySystem.RemoveMessage(9)
        __heard = heard
        __setting = getmetatable(MonoSingleton_ProjectSetting.instance) == ProjectSetting
        __dict = System.Collections.StringDictionary == StringDictionary
    )");
    EXPECT_EQ(Eval("__read"), "7hi");
    EXPECT_EQ(Eval("__script"), "string");
    // The listener has run by the time Send returns, since RemoveMessage follows at once and the
    // value is read right after it.
    EXPECT_EQ(Eval("__heard"), "ok");
    // The class table is the metatable of its objects, so comparing the two tells the class of an
    // object.
    EXPECT_EQ(Eval("__setting"), "true");
    // StringDictionary is one table that can be reached by two names; a copy would not compare
    // equal.
    EXPECT_EQ(Eval("__dict"), "true");
}

TEST_F(SurfaceAuditTest, ModulesAreMadeInTheirOrder) {
    const auto& modules = Surface().modules;
    auto index = [&](std::vector<std::string> path) {
        auto it = std::find(modules.begin(), modules.end(), path);
        return it == modules.end() ? -1 : static_cast<int>(it - modules.begin());
    };
    const std::vector<std::vector<std::string>> order = {
        {"Tweening"}, {"Tweening", "Core"}, {"Engine"}, {"Engine", "UI"}, {"Haptics"}, {"System"},
        {"System", "Collections"}};
    // Starts below the first possible index, so a module at position 0 passes. From then on a
    // position must be greater than the one before, though other modules may lie between.
    int last = -1;
    for (const auto& path : order) {
        const int i = index(path);
        ASSERT_GE(i, 0) << path.back();
        EXPECT_GT(i, last) << path.back() << " comes too early";
        last = i;
    }
    // The class-named modules come after them, in any order among themselves.
    for (const char* name : {"ScrollRectExtend", "CInfinityLoopComponent", "MediationAdManager", "CrashReportAgent", "Timer"})
        EXPECT_GT(index({name}), last) << name;
}

TEST_F(SurfaceAuditTest, ThePreloadListIsRegisteredOnFirstUse) {
    // The engine types of the preload list that the platform has: skin
    // weights, temporary render textures and the legacy animation component.
    const char* preloaded[] = {"BoneWeight", "RenderTexture", "Animation"};
    for (const char* name : preloaded) {
        SCOPED_TRACE(name);
        bool listed = false;
        for (const auto& p : Surface().preloads)
            listed = listed || (p.name == name && p.module == std::vector<std::string>{"Engine"} && !p.loaded);
        EXPECT_TRUE(listed);
        // This loop has to run before the script below: a first read of the name through Engine
        // registers the class, and these checks would then fail.
        EXPECT_EQ(ClassAt("Engine", name), nullptr) << "registered before its first use";
        // rawget is needed here; a plain read from Engine would trigger the registration whose
        // absence is being checked.
        EXPECT_EQ(Eval("rawget(Engine, '" + std::string(name) + "')"), "nil");
    }
    // First read through the module.
    Run(R"(
        local w = Engine.BoneWeight.New()
        w.boneIndex1 = 2 w.weight1 = 0.25
        __weight = w.boneIndex1 .. "/" .. w.weight1
        local rt = Engine.RenderTexture.GetTemporary(8, 4)
        __rt = __describe(rt) .. " " .. rt.width .. "x" .. rt.height
        Engine.RenderTexture.ReleaseTemporary(rt)
    )");
    EXPECT_EQ(Eval("__weight"), "2/0.25");
    // The temporary render texture shows up in Lua as a Texture2D; RenderTexture is the table with
    // the functions to get and release it.
    EXPECT_EQ(Eval("__rt"), "Texture2D 8x4");
    EXPECT_NE(ClassAt("Engine", "BoneWeight"), nullptr);
    EXPECT_NE(ClassAt("Engine", "RenderTexture"), nullptr);
    // First object: an animation component handed to Lua arrives as its class.
    SceneNode* node = SceneNode::Create("Fx");
    // The component is added from C++. Its class is registered at the latest when GetComponent
    // hands the object to Lua, without a read of Engine.Animation before it.
    node->AddComponent<Animation>();
    Run("__anim = Engine.SceneNode.Find('Fx'):GetComponent('Animation')");
    EXPECT_EQ(Eval("getmetatable(__anim) == Engine.Animation"), "true");
    EXPECT_EQ(Eval("__anim:IsPlaying()"), "false");
    const lua::ClassRecord* anim = ClassAt("Engine", "Animation");
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(TopIsClassTableOf(*anim, "Engine.Animation"));
}

TEST_F(SurfaceAuditTest, TheShellsInternalClassesAreOutOfReach) {
    const char* hidden[] = {"CGameMain",   "LuaManager", "CUIBase",      "CLanguageData", "CClientSocket",
                            "CSocketEvent", "LuaConst",  "AssetBundleData", "MonoSingleton", "LuaFrameDriver"};
    // No table reachable from the global table holds them (Lua-level walk).
    Run(R"(
        function __find(name)
            local seen, found = {}, {}
            local function walk(t, path, depth)
                if seen[t] or depth > 4 then return end
                seen[t] = true
                for k, v in pairs(t) do
                    if k == name then found[#found + 1] = path .. k end
                    if type(v) == "table" and type(k) == "string" then walk(v, path .. k .. ".", depth + 1) end
                end
            end
            walk(_G, "", 0)
            return table.concat(found, " ")
        end
    )");
    // The walk follows tables under string keys down to a limited depth and remembers the ones it
    // has seen, since _G contains itself. It does not look into metatables. The second check goes
    // through the registration records, so it also finds a class in a place the walk did not
    // reach.
    for (const char* name : hidden) {
        EXPECT_EQ(Eval("__find('" + std::string(name) + "')"), "") << name;
        for (const lua::ClassRecord& c : Surface().classes) EXPECT_FALSE(c.named && c.name == name) << name;
    }
    // The language tables are reachable through the reflection access only.
    EXPECT_EQ(Eval("Reflection.HasType('CLanguageData')"), "true");
    EXPECT_EQ(Eval("type(Reflection.GetStaticMethod('CLanguageData', 'GetLanguageText'))"), "function");
}

}  // namespace
}  // namespace gs
