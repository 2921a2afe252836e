#pragma once
// Callbacks from C++ into Lua.
//
// A LuaCallback holds a Lua function, and optionally a table bound as its
// first argument, as registry references. Calls happen only on the state's
// thread (a call from another thread is logged and dropped), each one
// protected with a traceback handler: an error is written to the engine log
// with the Lua traceback and the call returns a default value.
//
// Bound functions take callbacks as std::function<R(A...)>: the Lua side may
// pass a function, a callback made by a callback type constructor
// (`OnServerMessage(fn, self)`), or nil (an empty std::function: the event
// is dropped).
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/core/log.h"
#include "platform/lua/stack.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

struct StateShared;

class LuaCallback {
public:
    LuaCallback(std::shared_ptr<StateShared> state, int fnRef, int selfRef, std::string typeName);
    ~LuaCallback();
    LuaCallback(const LuaCallback&) = delete;
    LuaCallback& operator=(const LuaCallback&) = delete;

    // From a function, a callback userdata, or nil (-> nullptr). Any other
    // value gives nullptr.
    static std::shared_ptr<LuaCallback> FromStack(lua_State* L, int idx);
    // A function with a bound first argument (the tables at fnIdx/selfIdx).
    static std::shared_ptr<LuaCallback> Make(lua_State* L, int fnIdx, int selfIdx, std::string typeName);

    // Calls fn([self,] args...). R: void, bool, numbers, strings, enums,
    // value types or engine object pointers; an error or a result of another
    // type gives R{}.
    template <class R = void, class... A>
    R Call(const A&... args) const {
        StateShared* st = m_state.get();
        if (!st->L || !st->OnThread()) {
            Dropped();
            return R();
        }
        lua_State* L = st->L;
        detail::CallDepth depth(*st);
        if (!depth.ok()) {
            Overflow();
            return R();
        }
        int base = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, st->tracebackRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_fn);
        int n = 0;
        if (m_self != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_self);
            n = 1;
        }
        ((n += PushResult(L, args)), ...);
        if (lua_pcall(L, n, std::is_void_v<R> ? 0 : 1, base + 1) != 0) {
            Failed(L, base);
            return R();
        }
        if constexpr (std::is_void_v<R>) {
            lua_settop(L, base);  // the message handler
        } else {
            R out = ReadResult<R>(L, -1);
            lua_settop(L, base);
            return out;
        }
    }

    bool IsAlive() const;
    const std::string& typeName() const { return m_typeName; }
    // Pushes the function (nil when the state is gone).
    void PushFunction(lua_State* L) const;
    // Pushes the bound first argument (nil when there is none or the state
    // is gone).
    void PushSelf(lua_State* L) const;

private:
    void Dropped() const;
    void Overflow() const;
    void Failed(lua_State* L, int base) const;
    template <class R>
    R ReadResult(lua_State* L, int idx) const {
        using D = std::remove_cv_t<R>;
        if constexpr (std::is_same_v<D, bool>) {
            return lua_toboolean(L, idx) != 0;
        } else if constexpr (std::is_pointer_v<D>) {
            return ToObject<std::remove_cv_t<std::remove_pointer_t<D>>>(L, idx);
        } else {
            if (ArgOf<D>::Is(L, idx)) {
                auto h = ArgOf<D>::Fetch(L, idx, false);
                return ArgOf<D>::Get(L, h);
            }
            BadResult(L, idx);
            return R();
        }
    }
    void BadResult(lua_State* L, int idx) const;

    std::shared_ptr<StateShared> m_state;
    int m_fn;
    int m_self;
    std::string m_typeName;
};

// The C++ type behind callback userdata.
struct CallbackObject {
    std::shared_ptr<LuaCallback> callback;
};

// std::function parameters.
template <class R, class... A>
struct Arg<std::function<R(A...)>> {
    using H = int;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) {
        return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TFUNCTION || ToObject<CallbackObject>(L, i);
    }
    static H Fetch(lua_State* L, int i, bool) {
        if (!Is(L, i)) detail::ArgError(L, i, "function");
        return i;
    }
    static std::function<R(A...)> Get(lua_State* L, H i) {
        std::shared_ptr<LuaCallback> cb = LuaCallback::FromStack(L, i);
        if (!cb) return {};
        return [cb](A... a) -> R { return cb->template Call<R>(a...); };
    }
};

// Converts the Lua value at idx (function, callback, nil) into a
// std::function for code that reads its arguments itself.
template <class Sig>
std::function<Sig> ToFunction(lua_State* L, int idx) {
    return Arg<std::function<Sig>>::Get(L, idx);
}

}  // namespace gs::lua
