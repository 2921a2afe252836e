/*
 * Lets a test evaluate Lua text and get the result back as a C++ value. The helpers store an
 * expression's value in the global __r, read it from there and pop it again, so the stack ends as
 * it began, which TearDown checks. StartLua must come before them, because L is null until then.
 */
#pragma once
// An engine on temporary folders plus a real Lua state with the Engine
// module and the base script from the source tree; the 2D suites add their
// own registrations before StartLua().
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/lua/engine_lua.h"
#include "platform/lua/lua_state.h"
#include "test_support.h"

namespace gs::test {

class Lua2DTest : public ::testing::Test, public EngineFixture {
protected:
    Lua2DTest() {
        lua = std::make_unique<lua::LuaState>();
        lua->SetReader([](const std::string& path) -> std::optional<std::string> {
            // Serves luabase.lua from the source tree; any other path is reported as absent.
            if (path != "luabase.lua") return std::nullopt;
            std::ifstream in(GS_SOURCE_DIR "/demo/assets/encodelua/luabase/luabase.lua", std::ios::binary);
            if (!in) return std::nullopt;
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        });
        lua::RegisterEngineModule(*lua);
    }
    ~Lua2DTest() override { lua.reset(); }

    void StartLua() {
        lua->Start();
        L = lua->L();
    }
    void TearDown() override {
        if (L) {
            EXPECT_EQ(lua_gettop(L), 0) << "values left on the Lua stack";
        }
    }

    void Run(const std::string& code) { lua->DoString(code, "=test"); }
    std::string Str(const std::string& expr) {
        Run("__r = tostring(" + expr + ")");
        return Global();
    }
    double Num(const std::string& expr) {
        // The parentheses cut a call with several results down to its first.
        Run("__r = (" + expr + ")");
        lua_getglobal(L, "__r");
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << expr;
        double d = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return d;
    }
    bool Bool(const std::string& expr) {
        Run("__r = (" + expr + ")");
        lua_getglobal(L, "__r");
        EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN) << expr;
        bool b = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return b;
    }
    // The error a chunk raises ("" when none).
    std::string ErrorOf(const std::string& code) {
        // The line break before end keeps a trailing Lua comment in code from swallowing it. ''
        // counts as true in Lua, so the and/or picks it on success.
        Run("local ok, e = pcall(function() " + code + "\nend); __r = ok and '' or tostring(e)");
        return Global();
    }

    std::unique_ptr<lua::LuaState> lua;
    lua_State* L = nullptr;

private:
    std::string Global() {
        lua_getglobal(L, "__r");
        // Copied before the pop, since the pointer is valid only while the value is on the stack.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }
};

}  // namespace gs::test
