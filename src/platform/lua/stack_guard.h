#pragma once
// Debug-build guard on the Lua stack height a function leaves.
//
//   int PushThing(lua_State* L) {
//       GS_LUA_STACK_CHECK(L, 1);   // leaves exactly one more value
//       ...
//   }
//
// Only for functions that return normally: a Lua error that unwinds through
// the guard is not a stack leak and is not reported (guard functions that
// call Lua through lua_pcall, not ones that raise).
#include <lua.hpp>

#include <functional>

namespace gs::lua {

class StackGuard {
public:
    // Called with file, line, expected and actual height on a mismatch. The
    // default logs an exception and aborts.
    using FailureHandler = std::function<void(const char* file, int line, int expected, int actual)>;

    StackGuard(lua_State* L, int diff, const char* file, int line)
        : m_L(L), m_expected(lua_gettop(L) + diff), m_file(file), m_line(line) {}
    ~StackGuard() {
        int top = lua_gettop(m_L);
        if (top != m_expected) Fail(m_file, m_line, m_expected, top);
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

    // Tests install a recording handler; an empty handler restores the default.
    static void SetFailureHandler(FailureHandler handler);

private:
    static void Fail(const char* file, int line, int expected, int actual);
    lua_State* m_L;
    int m_expected;
    const char* m_file;
    int m_line;
};

}  // namespace gs::lua

#define GS_LUA_CONCAT_INNER(a, b) a##b
#define GS_LUA_CONCAT(a, b) GS_LUA_CONCAT_INNER(a, b)
#ifndef NDEBUG
#define GS_LUA_STACK_CHECK(L, diff) \
    ::gs::lua::StackGuard GS_LUA_CONCAT(gs_lua_stack_guard_, __LINE__)((L), (diff), __FILE__, __LINE__)
#else
#define GS_LUA_STACK_CHECK(L, diff) ((void)0)
#endif
