#pragma once
// Handles from C++ to Lua values, and the value type CallFunction takes and
// returns.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/object.h"
#include "platform/lua/stack.h"

namespace gs::lua {

struct StateShared;
class LuaRef;

// A value crossing between C++ and Lua in CallFunction and LuaFunctionRef::Call.
// Arguments: nil, booleans, numbers, strings, Lua handles, engine objects
// (pushed as their userdata, nil when destroyed) and Pushers for anything
// else (shell objects: see MakePusher). Results: nil, booleans, numbers,
// strings, engine objects; every other value as a LuaRef.
using Pusher = std::function<void(lua_State*)>;
using LuaValue = std::variant<std::monostate, bool, double, std::string, Handle<Object>, LuaRef, Pusher>;

// A Pusher for any value the binder can push (e.g. a shared_ptr<ByteBuffer>).
template <class T>
Pusher MakePusher(T value) {
    return [v = std::move(value)](lua_State* L) { PushValue(L, v); };
}

// A registry reference to a Lua value. Copies share the reference; the last
// one releases it (on the state's thread; from another thread the release is
// posted to the main-thread dispatcher). Reads as empty once the state is
// closed.
class LuaRef {
public:
    LuaRef() = default;
    // References the value at idx of L.
    LuaRef(lua_State* L, int idx);

    bool IsValid() const;
    int type() const;  // LUA_T*; LUA_TNONE when invalid
    // Pushes the value (nil when invalid). Returns false when invalid.
    bool Push(lua_State* L) const;
    lua_State* state() const;

protected:
    StateShared* shared() const;

private:
    struct Cell;
    std::shared_ptr<Cell> m_cell;
};

class LuaTableRef : public LuaRef {
public:
    using LuaRef::LuaRef;
    LuaTableRef() = default;
    explicit LuaTableRef(const LuaRef& r) : LuaRef(r) {}
    // Raw field access; a missing field reads as nil (std::monostate).
    LuaValue Get(const std::string& key) const;
    void Set(const std::string& key, const LuaValue& value) const;
};

class LuaFunctionRef : public LuaRef {
public:
    using LuaRef::LuaRef;
    LuaFunctionRef() = default;
    explicit LuaFunctionRef(const LuaRef& r) : LuaRef(r) {}
    // Calls the function (protected, with a traceback) and returns all
    // results. Raises LuaError when the function fails; the stack is
    // restored first.
    std::vector<LuaValue> Call(const std::vector<LuaValue>& args = {}) const;
};

namespace detail {
void PushLuaValue(lua_State* L, const LuaValue& v);
LuaValue ToLuaValue(lua_State* L, int idx);
}  // namespace detail

// Parameters of bound functions may be Lua handles.
template <class R>
struct RefArg {
    using H = int;
    static constexpr bool kOptional = false;
    static int LuaType() {
        if constexpr (std::is_same_v<R, LuaTableRef>) return LUA_TTABLE;
        else if constexpr (std::is_same_v<R, LuaFunctionRef>) return LUA_TFUNCTION;
        else return LUA_TNONE;
    }
    static bool Is(lua_State* L, int i) { return LuaType() == LUA_TNONE ? !lua_isnone(L, i) : lua_type(L, i) == LuaType(); }
    static H Fetch(lua_State* L, int i, bool) {
        if (!Is(L, i)) detail::ArgError(L, i, LuaType() == LUA_TNONE ? "value" : lua_typename(L, LuaType()));
        return i;
    }
    static R Get(lua_State* L, H i) { return R(L, i); }
};
template <> struct Arg<LuaRef> : RefArg<LuaRef> {};
template <> struct Arg<LuaTableRef> : RefArg<LuaTableRef> {};
template <> struct Arg<LuaFunctionRef> : RefArg<LuaFunctionRef> {};

template <class R>
struct RefPush {
    static int Do(lua_State* L, const R& r) {
        r.Push(L);
        return 1;
    }
};
template <> struct Push<LuaRef> : RefPush<LuaRef> {};
template <> struct Push<LuaTableRef> : RefPush<LuaTableRef> {};
template <> struct Push<LuaFunctionRef> : RefPush<LuaFunctionRef> {};

}  // namespace gs::lua
