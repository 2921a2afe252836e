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

// The first of two clients unregisters both on its first event: the owner
// goes in the middle of a dispatch, the second is not called, the hook is off.
TEST_F(LuaHookTest, OwnerMayGoFromInsideTheHook) {
    Recorder a, b;
    LuaHook& hook = LuaHook::For(L);
    LuaHook::Id ia = hook.Add(&a);
    LuaHook::Id ib = hook.Add(&b);
    hook.SetMask(ia, LUA_MASKLINE);
    hook.SetMask(ib, LUA_MASKLINE);
    a.onLine = [&] {
        LuaHook::For(L).Remove(ib);
        LuaHook::For(L).Remove(ia);
    };
    Run("local x = 1\nlocal y = 2");
    EXPECT_EQ(a.lines, (std::vector<int>{1}));
    EXPECT_TRUE(b.lines.empty());
    EXPECT_EQ(LuaHook::Find(L), nullptr);
    EXPECT_EQ(lua_gethook(L), nullptr);
}

// The first of two clients replaces the owner from inside the hook: it
// unregisters both (the owner goes) and registers two new clients (a new
// owner). The event underway reaches neither of the new ones.
TEST_F(LuaHookTest, ClientsOfANewOwnerMadeInsideTheHookMissTheEventUnderway) {
    Recorder a, b, c, d;
    LuaHook& hook = LuaHook::For(L);
    LuaHook::Id ia = hook.Add(&a);
    LuaHook::Id ib = hook.Add(&b);
    hook.SetMask(ia, LUA_MASKLINE);
    hook.SetMask(ib, LUA_MASKLINE);
    LuaHook::Id ic = 0, id = 0;
    a.onLine = [&] {
        if (a.lines.size() != 1) return;
        LuaHook::For(L).Remove(ib);
        LuaHook::For(L).Remove(ia);
        LuaHook& next = LuaHook::For(L);
        ic = next.Add(&c);
        id = next.Add(&d);
        next.SetMask(ic, LUA_MASKLINE);
        next.SetMask(id, LUA_MASKLINE);
    };
    Run("local x = 1");
    EXPECT_EQ(a.lines, (std::vector<int>{1}));
    EXPECT_TRUE(b.lines.empty());
    EXPECT_TRUE(c.lines.empty());
    EXPECT_TRUE(d.lines.empty());
    Run("local y = 2");
    EXPECT_EQ(c.lines, (std::vector<int>{1}));
    EXPECT_EQ(d.lines, (std::vector<int>{1}));
    LuaHook::For(L).Remove(ic);
    LuaHook::For(L).Remove(id);
    EXPECT_EQ(lua_gethook(L), nullptr);
}

// A coroutine made before the hook was installed gets it too: the hook is
// the state's, not the thread's.
TEST_F(LuaHookTest, FiresInACoroutineMadeBeforeItWasInstalled) {
    Run("Co = coroutine.create(function()\n  local y = 2\n  coroutine.yield()\n  y = 3\nend)");
    Recorder a;
    LuaHook& hook = LuaHook::For(L);
    LuaHook::Id ia = hook.Add(&a);
    hook.SetMask(ia, LUA_MASKLINE);
    lua_getglobal(L, "Co");
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    ASSERT_EQ(lua_resume(co, 0), LUA_YIELD);
    ASSERT_EQ(lua_resume(co, 0), 0);
    EXPECT_EQ(a.lines, (std::vector<int>{2, 3, 4, 5}));
    hook.Remove(ia);
}

// Each state's events reach its own clients only, with more states than
// owners that need no lookup, owners going and coming in any order.
TEST(LuaHookStates, EachStateGetsItsOwnEvents) {
    constexpr size_t kStates = LuaHook::kSlots + 3;
    struct One {
        lua_State* L;
        Recorder recorder;
        LuaHook::Id id = 0;
    };
    std::vector<One> states(kStates);
    auto start = [](One& s) {
        LuaHook& hook = LuaHook::For(s.L);
        s.id = hook.Add(&s.recorder);
        hook.SetMask(s.id, LUA_MASKLINE);
    };
    // State i runs one statement on line i + 1.
    auto run = [](One& s, size_t i) {
        const std::string code = std::string(i, '\n') + "local x = 1";
        ASSERT_EQ(luaL_loadbuffer(s.L, code.data(), code.size(), "=test"), 0);
        ASSERT_EQ(lua_pcall(s.L, 0, 0, 0), 0);
    };
    for (One& s : states) {
        s.L = luaL_newstate();
        start(s);
    }
    // Every other one goes and comes back (into a freed slot or not).
    for (size_t i = 0; i < kStates; i += 2) LuaHook::For(states[i].L).Remove(states[i].id);
    for (size_t i = 0; i < kStates; i += 2) start(states[i]);
    for (size_t i = 0; i < kStates; ++i) run(states[i], i);
    for (size_t i = 0; i < kStates; ++i) {
        EXPECT_EQ(states[i].recorder.lines, (std::vector<int>{static_cast<int>(i) + 1})) << "state " << i;
        LuaHook::For(states[i].L).Remove(states[i].id);
        EXPECT_EQ(lua_gethook(states[i].L), nullptr);
        lua_close(states[i].L);
    }
}

}  // namespace
}  // namespace gs::devtools
