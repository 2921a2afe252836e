#pragma once
// A Lua value as canonical text, for comparing tables made two ways (the
// XML converter's tests and its fuzz target).
#include <lua.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace gs::test {

// The value at idx as text: tables with their keys sorted, so that two
// tables with the same keys and values give the same text.
inline std::string DescribeLuaValue(lua_State* L, int idx) {
    if (idx < 0) idx = lua_gettop(L) + 1 + idx;
    switch (lua_type(L, idx)) {
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return "s" + std::to_string(n) + ":" + std::string(s, n);
        }
        case LUA_TNUMBER: return "n" + std::to_string(lua_tonumber(L, idx));
        case LUA_TTABLE: {
            std::vector<std::pair<std::string, std::string>> entries;
            lua_pushnil(L);
            while (lua_next(L, idx) != 0) {
                std::string value = DescribeLuaValue(L, -1);
                lua_pop(L, 1);
                entries.emplace_back(DescribeLuaValue(L, -1), std::move(value));
            }
            std::sort(entries.begin(), entries.end());
            std::string out = "{";
            for (const auto& [k, v] : entries) out += k + "=" + v + ";";
            return out + "}";
        }
        default: return lua_typename(L, lua_type(L, idx));
    }
}

}  // namespace gs::test
