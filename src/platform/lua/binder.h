#pragma once
// Class and module registration.
//
//   auto engine = gs::lua::Module::Global(L).Sub("Engine");
//   engine.Class<SceneNode, Object>("SceneNode")
//       .Static<&FindNode>("Find")                       // SceneNode.Find("x")
//       .Method<&SceneNode::SetActive>("SetActive")      // node:SetActive(true)
//       .Property<&SceneNode::activeSelf>("activeSelf")  // node.activeSelf
//       .Property<&SceneNode::layer, &SceneNode::SetLayer>("layer");
//
// A bound function is a member function pointer, a function pointer or a
// captureless lambda; for methods the first parameter of a free function or
// lambda is the object (T& or T*). Every argument is checked; C++
// exceptions become Lua errors prefixed with "<Class>.<member>: ".
// See docs/lua-conventions.md.
#include <lua.hpp>

#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/lua/callback.h"
#include "platform/lua/lua_ref.h"
#include "platform/lua/stack_guard.h"
#include "platform/lua/stack.h"
#include "platform/lua/surface_info.h"
#include "platform/lua/userdata.h"

namespace gs::lua {

namespace detail {

// ---------------------------------------------------------- function traits

template <class F, class = void>
struct FnTraits;

template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    template <class Self>
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    template <class Self>
    using Params = std::tuple<std::conditional_t<std::is_void_v<Self>, C, Self>&, A...>;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> {
    using Ret = R;
    template <class Self>
    using Params = std::tuple<const std::conditional_t<std::is_void_v<Self>, C, Self>&, A...>;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...) const> {};

template <class M>
struct LambdaTraits;
template <class R, class L, class... A>
struct LambdaTraits<R (L::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class R, class L, class... A>
struct LambdaTraits<R (L::*)(A...) const noexcept> : FnTraits<R (*)(A...)> {};
template <class L>
struct FnTraits<L, std::void_t<decltype(&L::operator())>> : LambdaTraits<decltype(&L::operator())> {};

// Data members as properties.
template <class M>
struct MemberTraits;
template <class C, class V>
struct MemberTraits<V C::*> {
    using Class = C;
    using Value = V;
};
template <class T, auto M>
struct MemberAccess {
    using V = typename MemberTraits<decltype(M)>::Value;
    static const V& Get(const T& self) { return self.*M; }
    static void Set(T& self, V v) { self.*M = std::move(v); }
};

template <class T>
constexpr bool kIsDataMember = std::is_member_object_pointer_v<T>;

template <class P>
constexpr bool kParamOptional = ArgOf<P>::kOptional;

// ------------------------------------------------------------------- thunks

[[noreturn]] void NoOverload(lua_State* L);

// One bound function; Self replaces the class of a member function pointer
// (so a base-class member can be bound on a derived class).
template <auto F, class Self, bool kMethod>
struct Bound {
    using Tr = FnTraits<std::remove_cv_t<decltype(F)>>;
    using R = typename Tr::Ret;
    using Params = typename Tr::template Params<Self>;
    static constexpr size_t N = std::tuple_size_v<Params>;
    template <size_t I>
    using P = std::tuple_element_t<I, Params>;
    template <size_t I>
    using A = ArgOf<P<I>>;

    static int Call(lua_State* L) { return Fetch(L, std::make_index_sequence<N>{}); }

    template <size_t... I>
    static int Fetch(lua_State* L, std::index_sequence<I...> seq) {
        static_assert((std::is_trivially_destructible_v<typename A<I>::H> && ...),
                      "argument holders must be trivially destructible");
        std::tuple<typename A<I>::H...> h{A<I>::Fetch(L, static_cast<int>(I) + 1, kMethod && I == 0)...};
        return Run(L, h, seq);
    }

    template <class Tup, size_t... I>
    static int Run(lua_State* L, Tup& h, std::index_sequence<I...>) {
        int n = 0;
        bool failed = false;
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(F, A<I>::Get(L, std::get<I>(h))...);
            } else {
                n = PushResult(L, std::invoke(F, A<I>::Get(L, std::get<I>(h))...));
            }
        } catch (const std::exception& e) {
            SetPendingError(e.what());
            failed = true;
        } catch (...) {
            if (IsForeignException()) throw;  // a Lua error unwinding: not ours to stop
            SetPendingError("unknown C++ exception");
            failed = true;
        }
        if (failed) RaisePendingError(L);
        return n;
    }

    static constexpr int Required() {
        int req = 0;
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((req = kParamOptional<P<I>> ? req : static_cast<int>(I) + 1), ...);
        }(std::make_index_sequence<N>{});
        return req;
    }

    static bool Matches(lua_State* L, int nargs) {
        if (nargs < Required() || nargs > static_cast<int>(N)) return false;
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return ((static_cast<int>(I) >= nargs || A<I>::Is(L, static_cast<int>(I) + 1)) && ...);
        }(std::make_index_sequence<N>{});
    }
};

template <class Self, bool kMethod, auto... Fs>
int Thunk(lua_State* L) {
    if constexpr (sizeof...(Fs) == 1) {
        return (Bound<Fs, Self, kMethod>::Call(L), ...);
    } else {
        int nargs = lua_gettop(L);
        int r = -1;
        (void)((Bound<Fs, Self, kMethod>::Matches(L, nargs) && ((r = Bound<Fs, Self, kMethod>::Call(L)), true)) ||
               ...);
        if (r < 0) NoOverload(L);
        return r;
    }
}

// Owned-class constructor: the box exists (empty) before the object.
template <class T, class... CArgs>
struct Construct {
    static std::shared_ptr<T> Make(CArgs... a) { return std::make_shared<T>(std::forward<CArgs>(a)...); }
};

using MemberKind = MemberRole;

// The Lua-visible signature of a bound function (self left out of methods).
template <auto F, class Self, bool kMethod>
SignatureInfo SignatureOf() {
    using B = Bound<F, Self, kMethod>;
    SignatureInfo sig;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((I >= (kMethod ? 1u : 0u)
              ? sig.params.push_back(ParamInfo{NamerOf<typename B::template P<I>>(),
                                               kParamOptional<typename B::template P<I>>})
              : void()),
         ...);
    }(std::make_index_sequence<B::N>{});
    sig.results = ResultsOf<typename B::R>();
    return sig;
}

// Registration runtime (binder.cpp).
// modulePath null: the class gets no name in any module (internal classes).
void RegisterClass(lua_State* L, ClassInfo* cls, const char* name, const ClassInfo* parent,
                   const std::vector<std::string>* modulePath);
// `sigs`: the overloads' signatures (none for a hand-written function,
// whose type `rawType` may give).
void AddMember(lua_State* L, const ClassInfo* cls, MemberKind kind, const char* name, lua_CFunction fn,
               std::vector<SignatureInfo> sigs = {}, const char* rawType = nullptr,
               std::initializer_list<const char*> paramNames = {});
void AddConstant(lua_State* L, const ClassInfo* cls, const char* name, double value);
void AddEnumToClass(lua_State* L, const ClassInfo* cls, const char* name,
                    std::initializer_list<std::pair<const char*, double>> values);
// Pushes the module table (created on the way if missing).
void PushModule(lua_State* L, const std::vector<std::string>& path);
// Runs the preload registration of class `name` if it is still pending;
// true when it ran and registered. Never raises: a failing registration is
// logged.
bool RunPreload(lua_State* L, const std::string& name);
// Runs every pending preload registration (tools that list the surface).
void RunAllPreloads(lua_State* L);

template <class T, class Base>
void* UpcastTo(void* p) {
    return static_cast<Base*>(static_cast<T*>(p));
}
template <class T>
bool IsInstanceOf(Object* o) {
    return dynamic_cast<T*>(o) != nullptr;
}

}  // namespace detail

template <class T>
class ClassBuilder {
public:
    ClassBuilder(lua_State* L) : m_L(L) {}

    // Instance method, called with a colon: obj:Name(...). Several functions
    // make an overload set resolved by argument count and Lua types, in the
    // order given.
    // `params` names the parameters by position for the type stubs
    // (Method<&F>("Send", {"buffer", "id"})); without it they are a1, a2, ...
    template <auto... Fs>
    ClassBuilder& Method(const char* name, std::initializer_list<const char*> params = {}) {
        static_assert(sizeof...(Fs) >= 1);
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Method, name,
                          &detail::Thunk<T, true, Normalize<Fs>()...>,
                          {detail::SignatureOf<Normalize<Fs>(), T, true>()...}, nullptr, params);
        return *this;
    }

    // Static function, called with a dot: T.Name(...).
    template <auto... Fs>
    ClassBuilder& Static(const char* name, std::initializer_list<const char*> params = {}) {
        static_assert(sizeof...(Fs) >= 1);
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Static, name, &detail::Thunk<T, false, Fs...>,
                          {detail::SignatureOf<Fs, T, false>()...}, nullptr, params);
        return *this;
    }

    // obj.name (read) and, with a setter, obj.name = v. G is a const member
    // function, a data member or a function of (const T&); S a member
    // function taking the value, the data member, or a function of (T&, V).
    template <auto G, auto S = nullptr>
    ClassBuilder& Property(const char* name) {
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Getter, name,
                          &detail::Thunk<T, true, GetterOf<G>()>, {detail::SignatureOf<GetterOf<G>(), T, true>()});
        if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>)
            detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Setter, name,
                              &detail::Thunk<T, true, SetterOf<S>()>, {detail::SignatureOf<SetterOf<S>(), T, true>()});
        return *this;
    }
    // A data member, readable and writable.
    template <auto M>
    ClassBuilder& Field(const char* name) {
        return Property<M, M>(name);
    }
    // A read-only data member.
    template <auto M>
    ClassBuilder& ReadOnlyField(const char* name) {
        return Property<M>(name);
    }

    // T.name and T.name = v through functions of () and (V).
    template <auto G, auto S = nullptr>
    ClassBuilder& StaticProperty(const char* name) {
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::StaticGetter, name, &detail::Thunk<T, false, G>,
                          {detail::SignatureOf<G, T, false>()});
        if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>)
            detail::AddMember(m_L, &kClass<T>, detail::MemberKind::StaticSetter, name,
                              &detail::Thunk<T, false, S>, {detail::SignatureOf<S, T, false>()});
        return *this;
    }

    // T.New(args...) for an owned class: std::make_shared<T>(args...);
    // `params` names the arguments as for Method.
    template <class... CArgs>
    ClassBuilder& Constructor(std::initializer_list<const char*> params = {}) {
        static_assert(!std::is_base_of_v<Object, T>, "engine objects are created by a static New function");
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Static, "New",
                          &detail::Thunk<T, false, &detail::Construct<T, CArgs...>::Make>,
                          {detail::SignatureOf<&detail::Construct<T, CArgs...>::Make, T, false>()}, nullptr, params);
        return *this;
    }

    // Numbers in the class table (T.Name) and nested enums (T.Enum.Member).
    ClassBuilder& Constant(const char* name, double value) {
        detail::AddConstant(m_L, &kClass<T>, name, value);
        return *this;
    }
    ClassBuilder& Enum(const char* name, std::initializer_list<std::pair<const char*, double>> values) {
        detail::AddEnumToClass(m_L, &kClass<T>, name, values);
        return *this;
    }

    // Hand-written functions (full control of the stack); the function name
    // is the first upvalue, so detail::ArgError and friends work inside.
    // `type` declares its Lua type for the stubs ("fun(message: integer,
    // value: any)"); without it the stubs say it takes anything.
    ClassBuilder& RawMethod(const char* name, lua_CFunction fn, const char* type = nullptr) {
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Method, name, fn, {}, type);
        return *this;
    }
    ClassBuilder& RawStatic(const char* name, lua_CFunction fn, const char* type = nullptr) {
        detail::AddMember(m_L, &kClass<T>, detail::MemberKind::Static, name, fn, {}, type);
        return *this;
    }

private:
    // Member function pointers of a base class are bound with T as self.
    template <auto F>
    static constexpr auto Normalize() {
        return F;
    }
    template <auto G>
    static constexpr auto GetterOf() {
        if constexpr (detail::kIsDataMember<decltype(G)>) return &detail::MemberAccess<T, G>::Get;
        else return G;
    }
    template <auto S>
    static constexpr auto SetterOf() {
        if constexpr (detail::kIsDataMember<decltype(S)>) return &detail::MemberAccess<T, S>::Set;
        else return S;
    }
    lua_State* m_L;
};

// A table of names in Lua: the global table, or a (nested) module table
// such as Engine or Engine.UI.
class Module {
public:
    static Module Global(lua_State* L) { return Module(L, {}); }
    Module Sub(const char* name) const {
        auto path = m_path;
        path.emplace_back(name);
        Module m(m_L, std::move(path));
        detail::PushModule(m_L, m.m_path);  // create it now
        lua_pop(m_L, 1);
        detail::NoteModule(m_L, m.m_path);
        return m;
    }

    // Registers class T under `name` in this module; Base (a class already
    // registered in this state) makes T accepted where a Base is expected
    // and its members reachable from T.
    template <class T, class Base = void>
    ClassBuilder<T> Class(const char* name) const {
        ClassInfo& c = kClass<T>;
        c.isObject = std::is_base_of_v<Object, T>;
        if constexpr (std::is_base_of_v<Object, T>) c.isInstance = &detail::IsInstanceOf<T>;
        const ClassInfo* parent = nullptr;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
            static_assert(std::is_base_of_v<Object, T> == std::is_base_of_v<Object, Base>,
                          "engine objects and owned objects cannot inherit from each other");
            c.upcast = &detail::UpcastTo<T, Base>;
            parent = &kClass<Base>;
        }
        detail::RegisterClass(m_L, &c, name, parent, &m_path);
        return ClassBuilder<T>(m_L);
    }

    // A table of numbers: Module.Name.Member.
    Module& Enum(const char* name, std::initializer_list<std::pair<const char*, double>> values);

    // A free function: Module.name(...). Several functions overload.
    template <auto... Fs>
    Module& Function(const char* name, std::initializer_list<const char*> params = {}) {
        return AddFunction(name, &detail::Thunk<void, false, Fs...>, {detail::SignatureOf<Fs, void, false>()...},
                           nullptr, params);
    }
    // A hand-written function; `type` as for ClassBuilder::RawStatic.
    Module& Raw(const char* name, lua_CFunction fn, const char* type = nullptr) {
        return AddFunction(name, fn, {}, type);
    }

    // A class registered on first use: `reg` (which registers the class
    // `name` in this module) runs once, when a script first reads
    // Module.name or when an engine object whose TypeName() is `name` is
    // first handed to Lua. Until then the class costs nothing.
    Module& Preload(const char* name, void (*reg)(lua_State* L));

    // A callback type: Module.Name(fn [, self]) makes a callback that calls
    // fn(self, ...) (or fn(...)); accepted wherever a callback is expected,
    // as is a plain function. With a signature (CallbackType<void(int)>)
    // the stubs know what the Lua function receives and returns.
    Module& CallbackType(const char* name) { return AddCallbackType(name, std::nullopt); }
    template <class Sig>
    Module& CallbackType(const char* name) {
        return AddCallbackType(name, detail::SignatureOfSig<Sig>::Get());
    }

    lua_State* state() const { return m_L; }
    const std::vector<std::string>& path() const { return m_path; }

private:
    Module(lua_State* L, std::vector<std::string> path) : m_L(L), m_path(std::move(path)) {}
    Module& AddFunction(const char* name, lua_CFunction fn, std::vector<SignatureInfo> sigs, const char* type,
                        std::initializer_list<const char*> params = {});
    Module& AddCallbackType(const char* name, std::optional<SignatureInfo> sig);
    static lua_CFunction CallbackCtorFn();
    lua_State* m_L;
    std::vector<std::string> m_path;
};

}  // namespace gs::lua
