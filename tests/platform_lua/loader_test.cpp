// The state's module loader, DoFile, table/function lookup and CallFunction.
#include <unistd.h>

#include "lua_fixture.h"
#include "platform/lua/stack_guard.h"

namespace gs::lua::test {
namespace {

// The module counts its runs in a global and returns a new table each time, so a second run would
// show both in runs and as two unequal tables.
TEST_F(LuaTest, RequireRunsAModuleOnceAndCachesIt) {
    files["Game/Counter"] = "runs = (runs or 0) + 1\nreturn { id = runs }";
    Run("local a = require('Game.Counter'); local b = require('Game.Counter'); same = (a == b)");
    EXPECT_EQ(Num("runs"), 1);
    EXPECT_TRUE(Bool("same"));
    EXPECT_EQ(reads["Game/Counter"], 1);
    // Require from C++ shares the cache with Lua's require, so the count stays at 1.
    lua->Require("Game.Counter");
    EXPECT_EQ(Num("runs"), 1);
}

TEST_F(LuaTest, DottedAndSlashNamesAreTheSameModule) {
    // require passes the module name to the chunk as "...", which lets the test see the name
    // exactly as the caller wrote it.
    files["Update/LuaGame"] = "loads = (loads or 0) + 1\nreturn { name = ... }";
    Run("a = require('Update.LuaGame')");
    Run("b = require('Update/LuaGame')");
    EXPECT_EQ(Str("a.name"), "Update.LuaGame");
    EXPECT_EQ(Str("b.name"), "Update/LuaGame");
    // Both names read the same path; package.loaded keeps the name as given.
    EXPECT_EQ(reads.count("Update.LuaGame"), 0u);
    // Dots become slashes before the reader is asked, but the cache goes by the given name. The
    // two spellings are therefore two entries, and the file is read once for each.
    EXPECT_EQ(reads["Update/LuaGame"], 2);
}

TEST_F(LuaTest, ChunkNamerAndListenersSeeEveryScriptRead) {
    files["ui/panel"] = "return debug.getinfo(1, 'S').source";
    files["boot"] = "booted = debug.getinfo(1, 'S').source";
    // Gives "boot" an empty name on purpose, to reach the fallback, and other paths a name of
    // their own.
    lua->SetChunkNamer([](const std::string& path) { return path == "boot" ? std::string() : "@project/" + path + ".lua"; });
    std::vector<std::string> seen;
    // The listener is told the path, the final chunk name and the source, both for require and for
    // DoFile.
    uint64_t id = lua->AddChunkListener([&](const LuaState::ChunkLoaded& c) {
        seen.push_back(c.path + "|" + c.chunkName + "|" + c.source);
    });
    EXPECT_EQ(Str("require('ui.panel')"), "@project/ui/panel.lua");
    lua->DoFile("boot");
    EXPECT_EQ(Str("booted"), "@boot");  // an empty name falls back to "@" + path
    EXPECT_EQ(seen, (std::vector<std::string>{"ui/panel|@project/ui/panel.lua|" + files["ui/panel"],
                                              "boot|@boot|" + files["boot"]}));
    lua->RemoveChunkListener(id);
    lua->DoFile("boot");
    // The second DoFile did run, but after the listener was removed, so the list stays at two.
    EXPECT_EQ(seen.size(), 2u);
}

// The hook must run before the stack unwinds, because it looks up the failing function's line and
// locals. A handler called after the error was caught would find those frames gone.
TEST_F(LuaTest, CaughtErrorHookSeesTheErrorWhereItHappened) {
    files["Game/Bad"] = "local M = {}\nfunction M.Fail(v)\n  local here = v\n  error('bad ' .. here)\nend\nreturn M";
    lua->Require("Game/Bad");
    std::string message, where, local;
    lua->SetCaughtErrorHook([&](lua_State* L, const std::string& m) {
        message = m;
        lua_Debug ar;
        // Level 0 is the message handler, 1 the error function, 2 the Lua
        // function that raised it.
        if (lua_getstack(L, 2, &ar) && lua_getinfo(L, "Sl", &ar)) where = std::string(ar.source) + ":" + std::to_string(ar.currentline);
        // Locals are numbered from 1 with parameters first, so in M.Fail number 1 is v and number
        // 2 is here.
        const char* name = lua_getlocal(L, &ar, 2);
        if (name) {
            local = std::string(name) + "=" + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            // lua_getlocal pushed the value only because it returned a name; the pop keeps the
            // handler's stack level.
            lua_pop(L, 1);
        }
    });
    Run("M = require('Game/Bad')");
    try {
        lua->CallFunction("M.Fail", {std::string("input")});
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        EXPECT_NE(e.message().find("bad input"), std::string::npos);
    }
    EXPECT_NE(message.find("Game/Bad:4: bad input"), std::string::npos) << message;
    EXPECT_EQ(where, "@Game/Bad:4");
    EXPECT_EQ(local, "here=input");
    // Errors that Lua code catches itself are not the shell's.
    message.clear();
    // The earlier message was cleared, so an empty string afterwards shows that the hook was not
    // called for an error caught by pcall.
    Run("pcall(M.Fail, 'quiet')");
    EXPECT_EQ(message, "");
}

// With no chunk namer set, the name is "@" and the slash form of the path. The "@" tells Lua that
// the source is a file name, which it then shows in messages.
TEST_F(LuaTest, ChunkIsNamedAtPath) {
    files["ui/panel"] = "return debug.getinfo(1, 'S').source";
    EXPECT_EQ(Str("require('ui.panel')"), "@ui/panel");
}

TEST_F(LuaTest, MissingModuleGivesTheNotFoundMessage) {
    std::string err = ErrorOf("require('missing.module')");
    EXPECT_NE(err.find("module 'missing.module' not found"), std::string::npos) << err;
    EXPECT_NE(err.find("no file 'missing/module' in bundles"), std::string::npos) << err;
    // Only the preload searcher and the bundle reader are left.
    EXPECT_EQ(Num("#package.loaders"), 2);
    try {
        // The C++ call must report the same text as require does, as a LuaError.
        lua->Require("missing.module");
        FAIL() << "Require of a missing module succeeded";
    } catch (const LuaError& e) {
        EXPECT_NE(e.message().find("no file 'missing/module' in bundles"), std::string::npos);
    }
}

TEST_F(LuaTest, PreloadStillWorks) {
    Run("package.preload['pre.mod'] = function() return 42 end");
    EXPECT_EQ(Num("require('pre.mod')"), 42);
    // The preload searcher comes first, so the reader is not asked. count is used because indexing
    // the map would add the entry.
    EXPECT_EQ(reads.count("pre/mod"), 0u);
}

TEST_F(LuaTest, SyntaxErrorCarriesTheLuaMessage) {
    files["broken"] = "local x = = 1";
    std::string err = ErrorOf("require('broken')");
    EXPECT_NE(err.find("error loading module 'broken'"), std::string::npos) << err;
    EXPECT_NE(err.find("broken:1:"), std::string::npos) << err;
    EXPECT_NE(err.find("unexpected symbol near '='"), std::string::npos) << err;
}

TEST_F(LuaTest, DoFileRunsThroughTheReader) {
    files["tools/setup.lua"] = "setupRan = true";
    // DoFile takes the path as it stands, with the extension, and does not turn dots into slashes
    // as require does.
    lua->DoFile("tools/setup.lua");
    EXPECT_TRUE(Bool("setupRan"));
    // The reader has no such file, which for DoFile is an exception and not a quiet return.
    EXPECT_THROW(lua->DoFile("nothing.lua"), LuaError);
    files["bad.lua"] = "error('boom')";
    try {
        lua->DoFile("bad.lua");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(e.message().find("bad.lua:1: boom"), std::string::npos) << e.message();
        EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    }
}

TEST_F(LuaTest, ReaderExceptionBecomesALuaError) {
    // The exception starts in C++ code called from inside Lua. It must be turned into a Lua error
    // there, with its text kept, so that the script's caller sees the cause.
    lua->SetReader([](const std::string&) -> std::optional<std::string> { throw std::runtime_error("disk on fire"); });
    std::string err = ErrorOf("require('x')");
    EXPECT_NE(err.find("disk on fire"), std::string::npos) << err;
}

// One lookup that must fail: path is the dotted path from the globals, and name labels the case in
// failure output.
struct CallCase {
    const char* name;
    const char* path;
};

// The lookup walks the path part by part and can fail at the end, in the middle, or by finding
// something that is not a function. In each case the result is an empty optional and not an
// exception.
TEST_F(LuaTest, CallFunctionOnMissingPathsAndNonFunctionsCallsNothing) {
    Run("LuaGame = { value = 3, sub = {} }; called = 0; function LuaGame.Start() called = called + 1 end");
    const CallCase cases[] = {
        {"last part missing", "LuaGame.Stop"},
        {"middle part missing", "Nope.Start"},
        {"through a non-table", "LuaGame.value.x"},
        {"a number", "LuaGame.value"},
        {"a table", "LuaGame.sub"},
        {"empty path", ""},
    };
    for (const auto& c : cases) {
        logs.clear();
        EXPECT_FALSE(lua->CallFunction(c.path).has_value()) << c.name;
        // An empty path gives no name to look for in the log, so only the others are checked for
        // an error that mentions them.
        if (*c.path) {
            EXPECT_TRUE(Logged(LogLevel::Error, c.path)) << c.name;
        }
        // A lookup that stops halfway must still drop the tables it pushed on its way.
        EXPECT_EQ(lua_gettop(L), 0) << c.name;
    }
    // LuaGame.Start exists and counts its calls, so a lookup that fell back to it for "Nope.Start"
    // would show here.
    EXPECT_EQ(Num("called"), 0);
}

TEST_F(LuaTest, CallFunctionPassesArgumentsAndReturnsAllResults) {
    Run(R"(
        M = { N = {} }
        function M.N.Count(...) return select('#', ...) end
        function M.N.Echo(...) return ... end
    )");
    // select('#', ...) counts the arguments really passed, so 0 proves that no stray value, not
    // even a nil, was added to an empty list.
    auto none = lua->CallFunction("M.N.Count", {});
    ASSERT_TRUE(none);
    ASSERT_EQ(none->size(), 1u);
    EXPECT_EQ(std::get<double>((*none)[0]), 0);

    SceneNode* node = SceneNode::Create("Hero");
    Run("tbl = { 7 }");
    LuaTableRef tbl = *lua->GetTable("tbl");
    // One argument of each kind goes through Echo and must come back in its place. The nil stands
    // in the middle, so taking it for the end of the list would lose the last three.
    auto out = lua->CallFunction("M.N.Echo", {true, 2.5, std::string("s"), std::monostate{}, Handle<Object>(node),
                                              LuaRef(tbl), MakePusher(Vector3(1, 2, 3))});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 7u);
    EXPECT_EQ(std::get<bool>((*out)[0]), true);
    EXPECT_EQ(std::get<double>((*out)[1]), 2.5);
    EXPECT_EQ(std::get<std::string>((*out)[2]), "s");
    EXPECT_TRUE(std::holds_alternative<std::monostate>((*out)[3]));
    EXPECT_EQ(std::get<Handle<Object>>((*out)[4]).Get(), node);
    // A table comes back as a general reference, which is wrapped again here to use it as a table.
    LuaTableRef back(std::get<LuaRef>((*out)[5]));
    EXPECT_EQ(back.type(), LUA_TTABLE);
    back.Push(L);
    lua_getglobal(L, "tbl");
    // Compares identity and not content: the result must be the very table that was passed, not a
    // copy of it.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    // The vector went in through a pusher, but its result has no type of its own among those
    // returned and comes back as a reference.
    ASSERT_TRUE(std::holds_alternative<LuaRef>((*out)[6]));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTest, CallFunctionErrorCarriesTracebackAndRestoresTheStack) {
    Run(R"(
        Game = {}
        local function inner() error('bad state') end
        function Game.Fail() inner() end
    )");
    // CallFunction must put the stack back to the height it found, not empty it; the 99 below
    // shows the difference.
    lua_pushinteger(L, 99);  // something of the caller's on the stack
    try {
        lua->CallFunction("Game.Fail", {1.0});
        FAIL() << "no error raised";
    } catch (const LuaError& e) {
        EXPECT_NE(e.message().find("test:3: bad state"), std::string::npos) << e.message();
        EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
        // inner is on the stack only until the error unwinds it, so the traceback has to be taken
        // at the moment of the error.
        EXPECT_NE(e.traceback().find("inner"), std::string::npos) << e.traceback();
        EXPECT_NE(std::string(e.what()).find("bad state"), std::string::npos);
    }
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 99);
    lua_pop(L, 1);
}

TEST_F(LuaTest, NonStringErrorObjectsAreDescribed) {
    // A table without __tostring has no text of its own, so the message must name its type in
    // place of an empty string.
    Run("function ThrowTable() error({ code = 1 }) end");
    try {
        lua->CallFunction("ThrowTable");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(e.message().find("error object is a table value"), std::string::npos) << e.message();
    }
}

TEST_F(LuaTest, TableRefsReadAndWrite) {
    Run("Config = { name = 'demo', level = 3 }");
    auto t = lua->GetTable("Config");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<std::string>(t->Get("name")), "demo");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t->Get("absent")));
    // The reference leads to the live table, so Lua code sees the 4 at once, with no copying back.
    t->Set("level", 4.0);
    EXPECT_EQ(Num("Config.level"), 4);
    // This path exists but holds a string; a wrong type gives an empty result, just as a missing
    // name does.
    EXPECT_FALSE(lua->GetTable("Config.name"));
    EXPECT_FALSE(lua->GetTable("NoSuchTable"));
}

TEST_F(LuaTest, HandlesOutliveTheState) {
    Run("function F() return 1 end; T = {}");
    auto f = lua->GetFunction("F");
    auto t = lua->GetTable("T");
    // f and t are still alive here and are destroyed only at the end of the test, so their
    // destructors too must cope with a closed state.
    lua->Close();
    EXPECT_FALSE(f->IsValid());
    EXPECT_FALSE(t->IsValid());
    EXPECT_THROW(f->Call(), LuaError);
    // Calling by path on a closed state gives an empty result, whereas calling through the old
    // handle throws.
    EXPECT_FALSE(lua->CallFunction("F"));
}

TEST_F(LuaTest, FullGarbageCollectionFreesOwnedObjects) {
    // Setting the local to nil leaves 10,000 small tables unreachable, enough for a full
    // collection to lower the count, which Lua gives in kilobytes.
    Run("local junk = {} for i = 1, 10000 do junk[i] = { i } end junk = nil");
    int before = lua_gc(L, LUA_GCCOUNT, 0);
    lua->CollectGarbage();
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before);
}

TEST_F(LuaTest, PrintWritesTabSeparatedLinesToTheLog) {
    // nil and true must be turned into text like the others; joining them with ".." would raise an
    // error.
    Run("print('a', 1, nil, true)");
    EXPECT_TRUE(Logged(LogLevel::Log, "a\t1\tnil\ttrue"));
    Run("Logger.LogWarning('careful', 2)");
    EXPECT_TRUE(Logged(LogLevel::Warning, "careful\t2"));
    Run("Logger.LogError('bad')");
    EXPECT_TRUE(Logged(LogLevel::Error, "bad"));
}

// Main-thread log subscribers (the debug console) get the Lua stack of the
// line that logged; the stack is left as it was.
TEST_F(LuaTest, PrintGivesTheLuaStackTraceToMainThreadSubscribers) {
    std::vector<std::string> traces;
    uint64_t sub = Log::SubscribeMainThread(
        [&](LogLevel, const std::string&, const std::string& trace) { traces.push_back(trace); });
    // The calls are plain ones. With "return Shout()" Lua would make a tail call, and Outer's
    // frame would be missing from the trace.
    Run("function Shout() print('hey') end\nfunction Outer() Shout() end\nOuter()");
    Run("Logger.LogError('bad')");
    Log::UnsubscribeMainThread(sub);
    ASSERT_EQ(traces.size(), 2u);
    // rfind with position 0 tests only the start, so the trace must begin with the header.
    EXPECT_EQ(traces[0].rfind("stack traceback:", 0), 0u) << traces[0];
    EXPECT_NE(traces[0].find("in function 'Shout'"), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("in function 'Outer'"), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find("stack traceback:"), std::string::npos) << traces[1];
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTest, StackGuardReportsAMismatch) {
#ifdef NDEBUG
    GTEST_SKIP() << "the guard is compiled out of release builds";
#else
    int expected = -1, actual = -1;
    // The handler takes the place of the normal failure action, so the test can record a mismatch
    // and go on.
    StackGuard::SetFailureHandler([&](const char*, int, int e, int a) {
        expected = e;
        actual = a;
    });
    {
        // The check runs when the scope ends. It was told to expect 0 and one nil was pushed, so
        // the handler gets 0 and 1.
        GS_LUA_STACK_CHECK(L, 0);
        lua_pushnil(L);
    }
    EXPECT_EQ(expected, 0);
    EXPECT_EQ(actual, 1);
    lua_pop(L, 1);
    // Back to a value the second check would not report, so a call of the handler would be
    // noticed.
    expected = -1;
    {
        GS_LUA_STACK_CHECK(L, 1);
        lua_pushnil(L);
    }
    EXPECT_EQ(expected, -1) << "a balanced function is not reported";
    lua_pop(L, 1);
    // The handler refers to this test's local variables and must not stay installed after they are
    // gone.
    StackGuard::SetFailureHandler({});
#endif
}

}  // namespace
}  // namespace gs::lua::test
