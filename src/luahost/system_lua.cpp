// Lua registration of the System module's callback types: each is made
// from a Lua function (System.Action_bool(fn [, self])) and accepted
// wherever a callback of its form is expected, as a plain function is.
#include "luahost/system_lua.h"

#include <cstdint>
#include <memory>
#include <string>

#include "luahost/lua_function.h"
#include "platform/bundle/assets.h"
#include "platform/core/async_operation.h"
#include "platform/core/scene_node.h"
#include "platform/lua/lua_state.h"

namespace gs {

void RegisterSystemLua(lua::LuaState& state) {
    lua::Module system = state.ModuleNamed("System");
    // Actions (Action, Action_int and the list-view cell, button and group
    // callbacks are registered with the subsystems that call them).
    system.CallbackType<void(bool)>("Action_bool")
        .CallbackType<void(const std::string&)>("Action_string")
        .CallbackType<void(uint32_t)>("Action_uint")
        .CallbackType<void(lua::LuaRef)>("Action_object")
        .CallbackType<void(Object*)>("Action_Asset")
        .CallbackType<void(AsyncOperation*)>("Action_AsyncOperation")
        .CallbackType<void(SceneNode*)>("Action_SceneNode");
    // Predicates and comparisons (a negative, zero or positive order).
    system.CallbackType<bool(int32_t)>("Predicate_int")
        .CallbackType<bool(uint32_t)>("Predicate_uint")
        .CallbackType<int32_t(int32_t, int32_t)>("Comparison_int")
        .CallbackType<int32_t(uint32_t, uint32_t)>("Comparison_uint");
    // Functions.
    system.CallbackType<bool()>("Func_bool")
        .CallbackType<int32_t(int32_t)>("Func_int_int")
        .CallbackType<Sprite*(const std::string&)>("Func_string_Sprite")
        .CallbackType<std::shared_ptr<StringDictionary>()>("Func_StringDictionary");

    // Collections: the string-to-string dictionary under its system name
    // too (the same class as the global StringDictionary).
    lua::Module collections = system.Sub("Collections");
    lua_State* L = state.L();
    lua_getglobal(L, "StringDictionary");
    if (lua_istable(L, -1)) {
        lua::detail::PushModule(L, collections.path());
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "StringDictionary");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace gs
