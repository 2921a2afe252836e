#pragma once
// What registration declared, kept beside the Lua tables: every named class
// with its members and their signatures, module functions, enums and
// callback types, in registration order. Tools read it (the type stubs and
// the lint configuration of `gamepack stubs`, the surface tests); no call
// from Lua ever does, so it costs nothing on a call path.
//
// Types are kept as functions that name them on demand, because the Lua
// name of a class (and its module) is only known once it is registered,
// which may be after a function using it.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/lua/stack.h"
#include "platform/lua/userdata.h"

namespace gs::lua {

class LuaRef;
class LuaTableRef;
class LuaFunctionRef;
struct SurfaceInfo;

// Names a type in annotation syntax ("integer", "Engine.SceneNode|nil",
// "fun(a1: string): boolean").
using TypeNamer = std::string (*)(const SurfaceInfo&);

struct ParamInfo {
    TypeNamer type = nullptr;
    bool optional = false;  // may be left out or nil
};

struct SignatureInfo {
    std::vector<ParamInfo> params;   // without self for methods
    std::vector<TypeNamer> results;  // empty: no result
};

enum class MemberRole { Method, Getter, Setter, Static, StaticGetter, StaticSetter };

struct MemberInfo {
    MemberRole role = MemberRole::Method;
    std::string name;
    std::vector<SignatureInfo> overloads;  // empty for a hand-written function
    std::string rawType;                   // hand-written: its type when declared ("fun(...)")
    std::vector<std::string> paramNames;   // by position, when registration names them
};

struct EnumInfo {
    std::vector<std::string> module;  // module path, or the class's path + its name
    std::string name;
    std::vector<std::pair<std::string, double>> values;
};

struct ClassRecord {
    const ClassInfo* cls = nullptr;
    const ClassInfo* parent = nullptr;
    std::vector<std::string> module;  // where the class table is; empty: the global table
    std::string name;
    bool named = true;                // false: internal class without a Lua name
    std::vector<MemberInfo> members;  // in registration order
    std::vector<std::pair<std::string, double>> constants;
};

struct FunctionRecord {
    std::vector<std::string> module;
    std::string name;
    std::vector<SignatureInfo> overloads;  // empty for a hand-written function
    std::string rawType;
    std::vector<std::string> paramNames;   // by position, when registration names them
};

struct CallbackRecord {
    std::vector<std::string> module;
    std::string name;
    std::optional<SignatureInfo> signature;  // the Lua function's, when declared
};

struct SurfaceInfo {
    std::vector<std::vector<std::string>> modules;  // in the order they were made
    std::vector<ClassRecord> classes;
    std::vector<FunctionRecord> functions;
    std::vector<EnumInfo> enums;
    std::vector<CallbackRecord> callbacks;
    // Classes registered on first use (Module::Preload), whether loaded yet.
    struct Preload {
        std::vector<std::string> module;
        std::string name;
        bool loaded = false;
    };
    std::vector<Preload> preloads;
    // Types reachable only through the reflection access, with their methods.
    std::vector<std::pair<std::string, std::vector<std::string>>> reflected;

    ClassRecord* Find(const ClassInfo* cls);
    const ClassRecord* Find(const ClassInfo* cls) const;
    // "Engine.UI.UiImage" for a registered class; the bare name otherwise.
    std::string ClassName(const ClassInfo* cls) const;
};

// The surface of the state L belongs to (throws std::logic_error for a state
// not made by LuaState).
SurfaceInfo& Surface(lua_State* L);

// "A.B.C" from a module path and a name.
std::string JoinPath(const std::vector<std::string>& module, const std::string& name);

namespace detail {

// ------------------------------------------------------------ type naming

template <class T, class = void>
struct TypeText {
    static std::string Name(const SurfaceInfo&) { return "any"; }
};

template <class T>
TypeNamer NamerOf() {
    return &TypeText<std::remove_cv_t<std::remove_reference_t<T>>>::Name;
}

template <>
struct TypeText<bool> {
    static std::string Name(const SurfaceInfo&) { return "boolean"; }
};
template <class T>
struct TypeText<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
    static std::string Name(const SurfaceInfo&) { return "integer"; }
};
template <class T>
struct TypeText<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static std::string Name(const SurfaceInfo&) { return "number"; }
};
template <class T>
struct TypeText<T, std::enable_if_t<std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                    std::is_same_v<T, const char*> || std::is_same_v<T, char*>>> {
    static std::string Name(const SurfaceInfo&) { return "string"; }
};
template <class T>
struct TypeText<T, std::enable_if_t<IsValueType<T>::value>> {
    static std::string Name(const SurfaceInfo&) { return ValueTraits<T>::kName; }
};
template <>
struct TypeText<LuaRef> {
    static std::string Name(const SurfaceInfo&) { return "any"; }
};
template <>
struct TypeText<LuaTableRef> {
    static std::string Name(const SurfaceInfo&) { return "table"; }
};
template <>
struct TypeText<LuaFunctionRef> {
    static std::string Name(const SurfaceInfo&) { return "function"; }
};
template <class T>
struct TypeText<std::optional<T>> {
    static std::string Name(const SurfaceInfo& s) { return NamerOf<T>()(s) + "|nil"; }
};
template <class T, class A>
struct TypeText<std::vector<T, A>> {
    static std::string Name(const SurfaceInfo& s) {
        std::string e = NamerOf<T>()(s);
        if (e.find_first_of("|(") != std::string::npos) e = "(" + e + ")";
        return e + "[]";
    }
};
template <class T>
struct TypeText<std::shared_ptr<T>> {
    static std::string Name(const SurfaceInfo& s) { return NamerOf<T>()(s); }
};
template <class T, class D>
struct TypeText<std::unique_ptr<T, D>> {
    static std::string Name(const SurfaceInfo& s) { return NamerOf<T>()(s); }
};
// Objects behind pointers may be absent.
template <class T>
struct TypeText<T*, std::enable_if_t<std::is_class_v<T>>> {
    static std::string Name(const SurfaceInfo& s) { return NamerOf<T>()(s) + "|nil"; }
};
template <class T>
struct TypeText<T, std::enable_if_t<kIsBoundClass<T> && !IsValueType<T>::value>> {
    static std::string Name(const SurfaceInfo& s) { return s.ClassName(&kClass<T>); }
};

// Several results are split by ResultsOf; as a single type they are listed.
template <class... T>
struct TypeText<std::tuple<T...>> {
    static std::string Name(const SurfaceInfo& s) {
        std::string out;
        ((out += (out.empty() ? "" : ", ") + NamerOf<T>()(s)), ...);
        return out;
    }
};

template <class T>
struct ResultList {
    static std::vector<TypeNamer> Get() { return {NamerOf<T>()}; }
};
template <>
struct ResultList<void> {
    static std::vector<TypeNamer> Get() { return {}; }
};
template <class... E>
struct ResultList<std::tuple<E...>> {
    static std::vector<TypeNamer> Get() { return {NamerOf<E>()...}; }
};
template <class A, class B>
struct ResultList<std::pair<A, B>> {
    static std::vector<TypeNamer> Get() { return {NamerOf<A>(), NamerOf<B>()}; }
};
template <class R>
std::vector<TypeNamer> ResultsOf() {
    return ResultList<std::remove_cv_t<std::remove_reference_t<R>>>::Get();
}

std::string FunctionTypeText(const SurfaceInfo& s, const SignatureInfo& sig);

template <class R, class... A>
SignatureInfo SignatureOfFunction() {
    SignatureInfo sig;
    sig.params = {ParamInfo{NamerOf<A>(), IsOptional<std::remove_cv_t<std::remove_reference_t<A>>>::value}...};
    sig.results = ResultsOf<R>();
    return sig;
}

template <class Sig>
struct SignatureOfSig;
template <class R, class... A>
struct SignatureOfSig<R(A...)> {
    static SignatureInfo Get() { return SignatureOfFunction<R, A...>(); }
};

template <class R, class... A>
struct TypeText<std::function<R(A...)>> {
    static std::string Name(const SurfaceInfo& s) { return FunctionTypeText(s, SignatureOfFunction<R, A...>()); }
};

// Recording (binder.cpp).
void NoteModule(lua_State* L, const std::vector<std::string>& path);

}  // namespace detail

}  // namespace gs::lua
