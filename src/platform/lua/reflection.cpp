/*
 * Gives scripts access to C++ static functions by type and method name, through a two-level table
 * kept in the Lua registry. AddReflectedStatic fills it with C closures and creates both that
 * table and the global functions on first use. The global functions look names up through PushType
 * and PushMethod, and a miss comes back as nil, false or an empty list, except in InvokeStatic,
 * which raises.
 */
#include "platform/lua/reflection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/lua/lua_state.h"
#include "platform/lua/stack_guard.h"
#include "platform/lua/userdata.h"

namespace gs::lua {

namespace {

// Only the address matters: it is a registry key that no string key or other object's address can
// equal.
char kTypesKey;

// Pushes the table typeName -> { methodName -> function }.
void PushTypes(lua_State* L) {
    lua_pushlightuserdata(L, &kTypesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &kTypesKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the methods table of the type named at idx, or nothing (false).
bool PushType(lua_State* L, int idx) {
    // PushTypes pushes first, so idx must be a positive stack index; a negative one would then
    // name a different slot.
    PushTypes(L);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

const char* CheckName(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TSTRING) detail::ArgError(L, idx, "string");
    return lua_tostring(L, idx);
}

// Pushes the method (nil when the type or method is missing).
void PushMethod(lua_State* L) {
    CheckName(L, 1);
    CheckName(L, 2);
    if (!PushType(L, 1)) {
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

int HasType(lua_State* L) {
    CheckName(L, 1);
    bool found = PushType(L, 1);
    if (found) lua_pop(L, 1);
    lua_pushboolean(L, found);
    return 1;
}

int GetStaticMethod(lua_State* L) {
    PushMethod(L);
    return 1;
}

int InvokeStatic(lua_State* L) {
    PushMethod(L);
    if (lua_isnil(L, -1)) {
        lua_pushfstring(L, "no static method '%s' on type '%s'", lua_tostring(L, 2), lua_tostring(L, 1));
        detail::FunctionError(L, lua_tostring(L, -1));
    }
    // For ("T", "M", a, b) the stack goes from T M a b f to T f a b and then f a b, so gettop - 1
    // gives the 2 arguments. After the call only the results remain, and gettop counts them.
    lua_replace(L, 2);  // the function where the method name was
    lua_remove(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int GetStaticMethodNames(lua_State* L) {
    CheckName(L, 1);
    std::vector<std::string> names;
    if (PushType(L, 1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            // lua_next needs the key left on top and unchanged; the type test keeps lua_tostring
            // from turning a number key into a string, which would break the walk.
            if (lua_type(L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
    }
    std::sort(names.begin(), names.end());
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

}  // namespace

void InstallReflection(lua_State* L) {
    GS_LUA_STACK_CHECK(L, 0);
    lua_getglobal(L, "Reflection");
    bool present = lua_istable(L, -1);
    lua_pop(L, 1);
    if (present) return;
    Module r = Module::Global(L).Sub("Reflection");
    r.Raw("HasType", HasType, "fun(typeName: string): boolean");
    r.Raw("GetStaticMethod", GetStaticMethod, "fun(typeName: string, methodName: string): function|nil");
    r.Raw("InvokeStatic", InvokeStatic, "fun(typeName: string, methodName: string, ...: any): any");
    r.Raw("GetStaticMethodNames", GetStaticMethodNames, "fun(typeName: string): string[]");
}

void detail::AddReflectedStatic(lua_State* L, const char* type, const char* method, lua_CFunction fn) {
    GS_LUA_STACK_CHECK(L, 0);
    {
        auto& reflected = Surface(L).reflected;
        auto it = std::find_if(reflected.begin(), reflected.end(), [&](const auto& r) { return r.first == type; });
        if (it == reflected.end()) it = reflected.insert(reflected.end(), {type, {}});
        it->second.emplace_back(method);
    }
    InstallReflection(L);
    PushTypes(L);
    lua_getfield(L, -1, type);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, type);
    }
    lua_pushstring(L, method);
    // The full name becomes the closure's single upvalue and pushcclosure pops it, which leaves
    // the key and the closure for rawset. Registering the same method again replaces the function.
    lua_pushfstring(L, "%s.%s", type, method);
    lua_pushcclosure(L, fn, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// typeName is kept as a pointer, not copied, so the string must outlive this object.
ReflectedType::ReflectedType(lua_State* L, const char* typeName) : m_L(L), m_type(typeName) { InstallReflection(L); }
ReflectedType::ReflectedType(const LuaState& state, const char* typeName) : ReflectedType(state.L(), typeName) {}

}  // namespace gs::lua
