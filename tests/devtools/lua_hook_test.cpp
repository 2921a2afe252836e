// The shared owner of the Lua debug hook: installed only while a client
// needs events, with the union of what the clients need, in coroutines too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/hooks/lua_hook.h"

namespace gs::devtools {
namespace {

struct Recorder : LuaHook::Client {
    std::vector<int> lines;
    int calls = 0;
    std::function<void()> onLine;
    void OnLuaHook(lua_State* L, lua_Debug* ar) override {
        if (ar->event == LUA_HOOKLINE) {
            lines.push_back(ar->currentline);
            if (onLine) onLine();
        } else if (ar->event == LUA_HOOKCALL) {
            ++calls;
        }
        (void)L;
    }
};

class LuaHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }
    void Run(const std::string& code) {
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=test"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    lua_State* L = nullptr;
};

TEST_F(LuaHookTest, InstalledOnlyWhileAClientNeedsEvents) {
    EXPECT_EQ(LuaHook::Find(L), nullptr);
    Recorder a, b;
    LuaHook& hook = LuaHook::For(L);
    LuaHook::Id ia = hook.Add(&a);
    LuaHook::Id ib = hook.Add(&b);
    EXPECT_EQ(lua_gethook(L), nullptr);  // registered but idle: no hook
    hook.SetMask(ia, LUA_MASKLINE);
    hook.SetMask(ib, LUA_MASKCALL);
    EXPECT_NE(lua_gethook(L), nullptr);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE | LUA_MASKCALL);
    Run("local x = 1\nlocal function f() return x end\nf()");
    EXPECT_EQ(a.lines, (std::vector<int>{1, 2, 3, 2, 3}));
    EXPECT_EQ(b.calls, 2);  // the chunk and f
    EXPECT_TRUE(b.lines.empty());  // each client gets only what it asked for
    hook.SetMask(ia, 0);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKCALL);
    hook.SetMask(ib, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
    hook.Remove(ia);
    hook.Remove(ib);
    EXPECT_EQ(LuaHook::Find(L), nullptr);  // the owner goes with its last client
}

TEST_F(LuaHookTest, FiresInCoroutinesAndSurvivesRemovalFromInsideTheHook) {
    Recorder a, b;
    LuaHook& hook = LuaHook::For(L);
    LuaHook::Id ia = hook.Add(&a);
    LuaHook::Id ib = hook.Add(&b);
    hook.SetMask(ia, LUA_MASKLINE);
    hook.SetMask(ib, LUA_MASKLINE);
    // The first client drops the second on its first line event.
    a.onLine = [&] {
        if (a.lines.size() == 1) LuaHook::For(L).Remove(ib);
    };
    Run("local co = coroutine.create(function()\n  local y = 2\nend)\ncoroutine.resume(co)");
    // The resume on line 4, then the coroutine's own lines.
    ASSERT_GE(a.lines.size(), 3u);
    EXPECT_EQ(std::vector<int>(a.lines.end() - 3, a.lines.end()), (std::vector<int>{4, 2, 3}));
    EXPECT_TRUE(b.lines.empty());
    LuaHook::For(L).Remove(ia);
    EXPECT_EQ(lua_gethook(L), nullptr);
}

}  // namespace
}  // namespace gs::devtools
