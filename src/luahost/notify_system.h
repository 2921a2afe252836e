#pragma once
// The process-wide notification bus of the scripts: integer message numbers,
// any Lua value as payload, Lua functions (or callbacks made by a callback
// type constructor, which bind a first argument) as listeners. The message
// numbers and payloads are the scripts' own business.
#include <cstdint>
#include <memory>

#include "luahost/notify_center.h"
#include "platform/lua/lua_ref.h"

namespace gs {

namespace lua {
class LuaCallback;
}

// One Lua listener: a function and the value bound as its first argument
// (none for a plain function). Two listeners are equal when both are the
// same Lua values, so removing with the function that was registered works.
class LuaListener {
public:
    LuaListener() = default;
    // From the function or callback object at idx; empty for anything else.
    static LuaListener FromStack(lua_State* L, int idx);

    explicit operator bool() const { return m_fn.IsValid(); }
    bool operator==(const LuaListener& other) const;
    // Equal listeners have equal hashes (taken from the Lua values when the
    // listener is made).
    size_t Hash() const { return m_hash; }
    // Calls fn([self,] value). Raises lua::LuaError when it fails.
    void operator()(const lua::LuaRef& value) const;
    // Pushes the function and, when bound, the first argument; returns how
    // many values were pushed (0 once the state is gone).
    int Push(lua_State* L) const;

private:
    lua::LuaRef m_fn;
    lua::LuaRef m_self;
    size_t m_hash = 0;
};

using LuaNotifyCenter = NotifyCenter<int32_t, lua::LuaRef, LuaListener>;

struct NotifySystem {
    static LuaNotifyCenter notifyCenter;

    static void Send(int32_t message, const lua::LuaRef& value) { notifyCenter.Send(message, value); }
    static void Listening(int32_t message, LuaListener callback) { notifyCenter.Register(message, std::move(callback)); }
    static bool HasListening(int32_t message, const LuaListener& callback) {
        return notifyCenter.HasRegister(message, callback);
    }
    static void RemoveListening(int32_t message, const LuaListener& callback) {
        notifyCenter.RemoveNotify(message, callback);
    }
    static void RemoveMessage(int32_t message) { notifyCenter.RemoveCommand(message); }
    static void RemoveAll() { notifyCenter.RemoveAll(); }
};

}  // namespace gs
