#pragma once
// Reflection access: classes that are not part of the binding surface are
// reachable from Lua only by type name and static method name, through the
// global table Reflection:
//
//   local get = Reflection.GetStaticMethod("CLanguageData", "GetLanguageText")
//   local text = get("1001")                               -- nil when absent
//   Reflection.InvokeStatic("CLanguageData", "Initialize") -- error when absent
//   Reflection.HasType("CLanguageData")                    -- true
//   Reflection.GetStaticMethodNames("CLanguageData")       -- sorted names
//
// The C++ side declares what is reachable:
//
//   lua::ReflectedType(state, "CLanguageData")
//       .Static<&CLanguageData::GetLanguageText>("GetLanguageText");
//
// Methods are bound as Static<> of a class (same argument checks and error
// messages, "CLanguageData.GetLanguageText: ..."); the type gets no global
// name. See docs/lua-conventions.md.
#include <lua.hpp>

#include "platform/lua/binder.h"

namespace gs::lua {

class LuaState;

namespace detail {
// Adds type.method to the reflection table of L (created with the global
// Reflection table on first use).
void AddReflectedStatic(lua_State* L, const char* type, const char* method, lua_CFunction fn);
}  // namespace detail

// Installs the global Reflection table (done by the first ReflectedType too).
void InstallReflection(lua_State* L);

class ReflectedType {
public:
    ReflectedType(lua_State* L, const char* typeName);
    ReflectedType(const LuaState& state, const char* typeName);

    template <auto... Fs>
    ReflectedType& Static(const char* name) {
        static_assert(sizeof...(Fs) >= 1);
        detail::AddReflectedStatic(m_L, m_type, name, &detail::Thunk<void, false, Fs...>);
        return *this;
    }
    ReflectedType& RawStatic(const char* name, lua_CFunction fn) {
        detail::AddReflectedStatic(m_L, m_type, name, fn);
        return *this;
    }

private:
    lua_State* m_L;
    const char* m_type;
};

}  // namespace gs::lua
