/*
 * Moves values between the Lua stack and C++, with the conversion chosen at compile time. Traits
 * sort a type into plain values and bound classes; ParamArg then maps a parameter type to its Arg,
 * and PushResult sends a result to a Push or to an object push. Checking and converting are
 * separate steps: a holder from Fetch may just point into a Lua string, a box or a stack slot, so
 * the arguments must stay on the stack until Get has run. Vectors and optionals reuse the Arg or
 * Push of their element.
 */
#pragma once
// Conversion between Lua values and C++ arguments and results.
//
// Arg<P> describes one parameter type P of a bound function:
//   H          a trivially destructible holder of the checked value
//   Is(L, i)   does the value at i fit (overload resolution)
//   Fetch(...) check and hold; raises a Lua error naming the function and the
//              argument position on a mismatch
//   Get(L, h)  the C++ argument (may allocate: strings, vectors)
//   kOptional  may be absent (std::optional)
// Checking raises before any C++ object with a destructor exists, so a Lua
// error never skips a destructor.
//
// Push<R>(L, value) pushes a result and returns the number of Lua values.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/core/math.h"
#include "platform/lua/userdata.h"

namespace gs::lua {

// Left undefined, so a parameter type without a specialisation fails to compile. The second
// parameter is the slot where enable_if switches a specialisation on or off.
template <class P, class = void>
struct Arg;

// Declarations are enough here: kIsPlain only compares these types by identity, so that they are
// not taken for bound classes.
class LuaRef;
class LuaTableRef;
class LuaFunctionRef;

// Marks the types that travel as Lua tables with named number fields. Adding one also takes a
// ValueTraits specialisation and a ValueKind entry.
template <class T>
struct IsValueType : std::false_type {};
template <> struct IsValueType<Vector2> : std::true_type {};
template <> struct IsValueType<Vector3> : std::true_type {};
template <> struct IsValueType<Vector4> : std::true_type {};
template <> struct IsValueType<Color> : std::true_type {};
template <> struct IsValueType<Quaternion> : std::true_type {};
template <> struct IsValueType<Rect> : std::true_type {};

// This trait and the ones below match the exact type only: a const or reference version gives
// false, so callers strip those first.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsUniquePtr : std::false_type {};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

// Several results (std::tuple, std::pair).
template <class T>
struct IsMultiResult : std::false_type {};
template <class... T>
struct IsMultiResult<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsMultiResult<std::pair<A, B>> : std::true_type {};

// Types that are not bound classes: they have a conversion of their own.
template <class T>
constexpr bool kIsPlain = IsMultiResult<T>::value || std::is_arithmetic_v<T> || std::is_enum_v<T> || IsValueType<T>::value ||
                          std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                          std::is_same_v<T, const char*> || std::is_same_v<T, char*> || IsOptional<T>::value ||
                          IsVector<T>::value || IsSharedPtr<T>::value || IsUniquePtr<T>::value ||
                          IsStdFunction<T>::value || std::is_same_v<T, LuaRef> ||
                          std::is_same_v<T, LuaTableRef> || std::is_same_v<T, LuaFunctionRef>;

// Escape hatch for specialisations in other headers (callbacks, refs).
template <class T, class = void>
struct HasCustomArg : std::false_type {};

// Any class that is neither plain nor custom counts as a bound object. A class with its own
// conversion must therefore specialise HasCustomArg before this constant is first used for it.
template <class T>
constexpr bool kIsBoundClass = std::is_class_v<T> && !kIsPlain<T> && !HasCustomArg<T>::value;

// ----------------------------------------------------------------- numbers

struct StrView {
    // Points into the Lua string itself, so it is valid only while Lua still holds that string.
    // Having no destructor, it can be dropped by a Lua error.
    const char* p;
    size_t n;
};

namespace detail {
// Powers of two are exact in a double, so the limits built from them carry no rounding: Pow2(31)
// is 2147483648.
constexpr double Pow2(int n) {
    double v = 1;
    for (int i = 0; i < n; ++i) v *= 2;
    return v;
}
// Guards the cast to T, which is undefined in C++ when the truncated value does not fit. NaN fails
// every comparison and is refused as well.
template <class T>
bool InIntRange(double d) {
    // digits leaves out the sign bit: int8_t has 7, so hi is 128 and lo is -128. The test is then
    // d > -129 and d < 128, which lets -128.9 become -128 and 127.9 become 127. For a signed
    // 64-bit type lo - 1.0 rounds back to lo, and a strict comparison would refuse the minimum
    // itself; hence the >= form for wide types.
    constexpr double hi = Pow2(std::numeric_limits<T>::digits);
    constexpr double lo = std::is_signed_v<T> ? -hi : 0.0;
    // Truncation toward zero must land inside [lo, hi).
    if constexpr (std::numeric_limits<T>::digits < 53) return d > lo - 1.0 && d < hi;
    else return d >= lo && d < hi;
}
}  // namespace detail

// Takes real booleans only. Lua's truth rules do not apply, so nil, 0 and "true" all raise.
template <>
struct Arg<bool> {
    using H = bool;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static H Fetch(lua_State* L, int i, bool) {
        if (lua_type(L, i) != LUA_TBOOLEAN) detail::ArgError(L, i, "boolean");
        return lua_toboolean(L, i) != 0;
    }
    static bool Get(lua_State*, H h) { return h; }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    using H = T;
    static constexpr bool kOptional = false;
    // Stricter than Fetch, which also converts numeric strings: "10" is not a number when an
    // overload is chosen, but is accepted as 10 once this parameter is being fetched.
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static H Fetch(lua_State* L, int i, bool) {
        double d = lua_tonumber(L, i);  // one API call on the fast path
        // lua_tonumber gives 0 both for a real zero and for a value it cannot convert, so only a
        // zero needs the second call to tell them apart.
        if (d == 0 && !lua_isnumber(L, i)) detail::ArgError(L, i, "number");
        if (!detail::InIntRange<T>(d)) detail::ArgMessage(L, i, "number out of integer range");
        // Drops the fraction toward zero: 3.7 becomes 3 and -3.7 becomes -3.
        return static_cast<T>(d);
    }
    static T Get(lua_State*, H h) { return h; }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using H = T;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static H Fetch(lua_State* L, int i, bool) {
        double d = lua_tonumber(L, i);
        if (d == 0 && !lua_isnumber(L, i)) detail::ArgError(L, i, "number");
        return static_cast<T>(d);
    }
    static T Get(lua_State*, H h) { return h; }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    using H = T;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    // The range check is that of the underlying type, so a number that matches no enumerator still
    // passes.
    static H Fetch(lua_State* L, int i, bool self) { return static_cast<T>(Arg<U>::Fetch(L, i, self)); }
    static T Get(lua_State*, H h) { return h; }
};

// ----------------------------------------------------------------- strings

template <class T>
struct StringArg {
    using H = StrView;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    // A number is turned into a string in its own stack slot, so the returned pointer refers to a
    // string that the stack keeps alive.
    static H Fetch(lua_State* L, int i, bool) {
        size_t n = 0;
        const char* p = lua_tolstring(L, i, &n);  // numbers convert, as in Lua's own libraries
        if (!p) detail::ArgError(L, i, "string");
        return {p, n};
    }
    // std::string copies the bytes and keeps embedded zeros; string_view borrows them with their
    // length. const char* borrows too but loses the length, so the callee sees the text up to the
    // first zero byte. Code that keeps the text after the call needs its own copy.
    static T Get(lua_State*, H h) {
        if constexpr (std::is_same_v<T, const char*>) return h.p;
        else return T(h.p, h.n);
    }
};
template <> struct Arg<std::string> : StringArg<std::string> {};
template <> struct Arg<std::string_view> : StringArg<std::string_view> {};
template <> struct Arg<const char*> : StringArg<const char*> {};

// ------------------------------------------------------------- value types

namespace detail {
// Numeric fields of the table at `i`, read raw (no metamethod runs, so this
// never raises); false when one is absent or not a number.
template <size_t N>
bool ReadFields(lua_State* L, int i, const char* const (&names)[N], float* out) {
    if (!lua_istable(L, i)) return false;
    // The pushes below would shift a relative index, so it is made absolute: with 5 values on the
    // stack, -1 becomes 5. Vector elements are tested with index -1 and depend on this.
    // Pseudo-indices, from LUA_REGISTRYINDEX down, do not move and stay as they are.
    if (i < 0 && i > LUA_REGISTRYINDEX) i = lua_gettop(L) + i + 1;
    for (size_t k = 0; k < N; ++k) {
        // rawget replaces the key with its value, so each round adds one slot and the loop always
        // leaves exactly N values.
        lua_pushstring(L, names[k]);
        lua_rawget(L, i);
    }
    bool ok = true;
    for (size_t k = 0; k < N; ++k) {
        // The first field lies deepest: for N = 3 the indices are -3, -2 and -1.
        int idx = -static_cast<int>(N) + static_cast<int>(k);
        double d = lua_tonumber(L, idx);
        // A missing field also reads as 0, so zero needs the type test: {x=0, y=0} fits a Vector2,
        // {x=0} does not.
        if (d == 0 && lua_type(L, idx) != LUA_TNUMBER) {
            ok = false;
            // Leaves the loop instead of returning, so that the pop below also runs on failure.
            // out may be partly filled by then, and callers must ignore it.
            break;
        }
        out[k] = static_cast<float>(d);
    }
    lua_pop(L, static_cast<int>(N));
    return ok;
}

// The order matters: names[k] is the field that lands in f[k], and Make and Split of the matching
// traits use the same positions.
struct VT {
    static constexpr const char* v2[] = {"x", "y"};
    static constexpr const char* v3[] = {"x", "y", "z"};
    static constexpr const char* v4[] = {"x", "y", "z", "w"};
    static constexpr const char* col[] = {"r", "g", "b", "a"};
    static constexpr const char* rect[] = {"x", "y", "width", "height"};
};

// Index of a value type's constructor in the state context.
enum class ValueKind { Vector2 = 0, Vector3, Vector4, Color, Quaternion, Rect, Count };
// Calls the base script's constructor (Vector3.New(x, y, z), ...), or builds
// a plain table when the base script has not run.
void PushValue(lua_State* L, ValueKind kind, const float* v, int n);
}  // namespace detail

// Ties a value type to its error name, its constructor slot and its field list. Make and Split
// must use as many floats as names() has entries, since the buffers are sized from that list.
template <class T>
struct ValueTraits;
template <> struct ValueTraits<Vector2> {
    static constexpr const char* kName = "Vector2";
    static constexpr auto kKind = detail::ValueKind::Vector2;
    static constexpr const auto& names() { return detail::VT::v2; }
    static Vector2 Make(const float* f) { return {f[0], f[1]}; }
    static void Split(const Vector2& v, float* f) { f[0] = v.x, f[1] = v.y; }
};
template <> struct ValueTraits<Vector3> {
    static constexpr const char* kName = "Vector3";
    static constexpr auto kKind = detail::ValueKind::Vector3;
    static constexpr const auto& names() { return detail::VT::v3; }
    static Vector3 Make(const float* f) { return {f[0], f[1], f[2]}; }
    static void Split(const Vector3& v, float* f) { f[0] = v.x, f[1] = v.y, f[2] = v.z; }
};
template <> struct ValueTraits<Vector4> {
    static constexpr const char* kName = "Vector4";
    static constexpr auto kKind = detail::ValueKind::Vector4;
    static constexpr const auto& names() { return detail::VT::v4; }
    static Vector4 Make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
    static void Split(const Vector4& v, float* f) { f[0] = v.x, f[1] = v.y, f[2] = v.z, f[3] = v.w; }
};
// Shares the field names of Vector4, so a table with x, y, z and w fits both types and the fields
// cannot tell them apart.
template <> struct ValueTraits<Quaternion> {
    static constexpr const char* kName = "Quaternion";
    static constexpr auto kKind = detail::ValueKind::Quaternion;
    static constexpr const auto& names() { return detail::VT::v4; }
    static Quaternion Make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
    static void Split(const Quaternion& v, float* f) { f[0] = v.x, f[1] = v.y, f[2] = v.z, f[3] = v.w; }
};
// All four fields are required: a table with only r, g and b is refused, as there is no default
// alpha.
template <> struct ValueTraits<Color> {
    static constexpr const char* kName = "Color";
    static constexpr auto kKind = detail::ValueKind::Color;
    static constexpr const auto& names() { return detail::VT::col; }
    static Color Make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
    static void Split(const Color& v, float* f) { f[0] = v.r, f[1] = v.g, f[2] = v.b, f[3] = v.a; }
};
template <> struct ValueTraits<Rect> {
    static constexpr const char* kName = "Rect";
    static constexpr auto kKind = detail::ValueKind::Rect;
    static constexpr const auto& names() { return detail::VT::rect; }
    static Rect Make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
    static void Split(const Rect& v, float* f) { f[0] = v.x, f[1] = v.y, f[2] = v.width, f[3] = v.height; }
};

// Read a value type from a table by field; false when it does not fit.
template <class T>
bool ReadValue(lua_State* L, int i, T& out) {
    using VT = ValueTraits<T>;
    // names() returns a reference to the array, which keeps its length in the type: 3 for Vector3,
    // 4 for Rect.
    constexpr size_t N = std::extent_v<std::remove_reference_t<decltype(VT::names())>>;
    float f[N];
    if (!detail::ReadFields(L, i, VT::names(), f)) return false;
    out = VT::Make(f);
    return true;
}

template <class T>
struct Arg<T, std::enable_if_t<IsValueType<T>::value>> {
    using H = T;
    static constexpr bool kOptional = false;
    // Extra fields are ignored, so a table with x, y and z also fits a Vector2. Overloads that
    // differ only in this way depend on the order in which they are tried.
    static bool Is(lua_State* L, int i) {
        T t;
        return ReadValue(L, i, t);
    }
    static H Fetch(lua_State* L, int i, bool) {
        // This object exists when ArgError raises, so a value type must not need its destructor to
        // run.
        T t;
        if (!ReadValue(L, i, t)) detail::ArgError(L, i, ValueTraits<T>::kName);
        return t;
    }
    static T Get(lua_State*, const H& h) { return h; }
};

// ----------------------------------------------------------- bound classes

namespace detail {
// Checks in a fixed order: a box at all, then its class, then whether the object still lives. Only
// a true nil or absent argument can give nullptr; a destroyed object raises even where nil is
// allowed. An empty class name shows as "object" in the message.
template <class C>
C* FetchClass(lua_State* L, int i, bool self, bool allowNil) {
    Box* b = ToBox(L, i);
    if (!b) {
        if (allowNil && lua_isnoneornil(L, i)) return nullptr;
        ArgError(L, i, kClass<C>.name.empty() ? "object" : kClass<C>.name.c_str());
    }
    // The pointer comparison settles an exact class match without asking IsA about base classes.
    if (b->cls != &kClass<C> && !b->cls->IsA(&kClass<C>))
        ArgError(L, i, kClass<C>.name.empty() ? "object" : kClass<C>.name.c_str());
    // Names the class of the box, which may be derived from C, so the message tells which object
    // was really passed.
    if (!b->Alive()) DestroyedError(L, i, self, b->cls->name.c_str());
    return BoxTarget<C>(b);
}
// Does not look at Alive: a destroyed object still matches its class here, and Fetch then raises
// the destroyed error instead of a type mismatch.
template <class C>
bool IsClass(lua_State* L, int i) {
    Box* b = ToBox(L, i);
    return b && b->cls->IsA(&kClass<C>);
}
}  // namespace detail

// C& / const C& (required) and C by value (copied).
template <class C>
struct ClassRefArg {
    using H = C*;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return detail::IsClass<C>(L, i); }
    static H Fetch(lua_State* L, int i, bool self) { return detail::FetchClass<C>(L, i, self, false); }
    // h cannot be null, because Fetch raises on nil. The reference is to the object itself; a copy
    // is made only if the parameter is taken by value.
    static C& Get(lua_State*, H h) { return *h; }
};
// C* (nil allowed).
template <class C>
struct ClassPtrArg {
    using H = C*;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || detail::IsClass<C>(L, i); }
    // An absent argument and an explicit nil both give nullptr, so the bound function must handle
    // null.
    static H Fetch(lua_State* L, int i, bool self) { return detail::FetchClass<C>(L, i, self, true); }
    static C* Get(lua_State*, H h) { return h; }
};

// ParamArg strips const and reference, so C, C& and const C& all arrive here.
template <class C>
struct Arg<C, std::enable_if_t<kIsBoundClass<C>>> : ClassRefArg<C> {};
// C* as a table element (lists of nodes, components, assets): nil allowed.
template <class C>
struct Arg<C*, std::enable_if_t<kIsBoundClass<C>>> : ClassPtrArg<C> {};

// std::shared_ptr<C> of an owned class: shares ownership with Lua.
template <class C>
struct Arg<std::shared_ptr<C>> {
    static_assert(!std::is_base_of_v<Object, C>, "engine objects are passed as pointers");
    using H = Box*;
    // Holds the box rather than a shared_ptr, whose destructor would be skipped if a later
    // argument raised.
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || detail::IsClass<C>(L, i); }
    static H Fetch(lua_State* L, int i, bool self) {
        if (lua_isnoneornil(L, i)) return nullptr;
        // Called for its checks only; the box is needed afterwards because it carries the owner.
        detail::FetchClass<C>(L, i, self, false);
        return ToBox(L, i);
    }
    static std::shared_ptr<C> Get(lua_State*, H b) {
        if (!b) return {};
        // The aliasing constructor shares the owner's reference count but points at the C part,
        // which may be a base of the stored class. The object then lives on even if Lua collects
        // its box.
        return std::shared_ptr<C>(b->owner, BoxTarget<C>(b));
    }
};

// ------------------------------------------------------------ containers

namespace detail {
// Holds only a stack index, because a vector built during checking would leak on a Lua error. The
// table must stay in that slot until Get reads it.
struct TableIdx {
    int idx;
};
}  // namespace detail

// std::vector<T> of strings, numbers or booleans: a 1-based table.
template <class T, class A>
struct Arg<std::vector<T, A>> {
    using E = Arg<T>;
    using H = detail::TableIdx;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static H Fetch(lua_State* L, int i, bool) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ArgError(L, i, "table");
        int n = static_cast<int>(lua_objlen(L, i));
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, k);
            // Uses Is, not Fetch, so elements are not converted: a number is fine for a single
            // string parameter but is refused inside a list of strings.
            bool ok = E::Is(L, -1);
            lua_pop(L, 1);
            if (!ok) {
                const char* got;
                // Pushes the bad element again for its type name. For {"a", true} as a list of
                // strings the text starts "table of strings expected, element 2 is".
                lua_rawgeti(L, i, k);
                got = detail::TypeNameOf(L, -1);
                lua_pushfstring(L, "table of %ss expected, element %d is %s", ElementName(), k, got);
                detail::ArgMessage(L, i, lua_tostring(L, -1));
            }
        }
        return {i};
    }
    static std::vector<T, A> Get(lua_State* L, H h) {
        std::vector<T, A> out;
        int n = static_cast<int>(lua_objlen(L, h.idx));
        out.reserve(n);
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, h.idx, k);
            // Needs the absolute index: for a nested vector the holder stores it, and -1 would
            // mean another slot after the next push.
            auto eh = E::Fetch(L, lua_gettop(L), false);  // checked above: cannot fail
            out.push_back(E::Get(L, eh));
            // Popped only after Get, since the holder may refer to this element.
            lua_pop(L, 1);
        }
        return out;
    }
    // The message adds the plural "s" itself, so these names are singular.
    static const char* ElementName() {
        if constexpr (std::is_same_v<T, bool>) return "boolean";
        else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) return "number";
        else if constexpr (std::is_same_v<T, std::string>) return "string";
        else if constexpr (std::is_pointer_v<T> && kIsBoundClass<std::remove_pointer_t<T>>) {
            const std::string& n = kClass<std::remove_pointer_t<T>>.name;
            return n.empty() ? "value" : n.c_str();
        } else return "value";
    }
};

// std::optional<T>: nil or absent gives nullopt.
template <class T>
struct Arg<std::optional<T>> {
    using E = Arg<T>;
    // When has is false, h is only zero-filled and must not be read.
    struct H {
        bool has;
        typename E::H h;
    };
    static constexpr bool kOptional = true;
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || E::Is(L, i); }
    static H Fetch(lua_State* L, int i, bool self) {
        // Wrong types give a null pointer here and fall through: nil ends as nullopt, and a table
        // or boolean raises in E::Fetch.
        if constexpr (std::is_base_of_v<StringArg<T>, E>) {
            // A string (or number) is the common case: one call tells it.
            size_t n = 0;
            if (const char* p = lua_tolstring(L, i, &n)) return {true, {p, n}};
        }
        if (lua_isnoneornil(L, i)) return {false, {}};
        return {true, E::Fetch(L, i, self)};
    }
    static std::optional<T> Get(lua_State* L, const H& h) {
        if (!h.has) return std::nullopt;
        return std::optional<T>(E::Get(L, const_cast<typename E::H&>(h.h)));
    }
};

// Parameter type -> its Arg.
template <class P>
struct ParamArg {
    using D = std::remove_cvref_t<P>;
    using type = Arg<D>;
};
// Removes const from the pointed-to class, so const C* and C* share one class descriptor. const
// char* is not a bound class and goes to its string conversion.
template <class C>
struct ParamArg<C*> {
    using type = std::conditional_t<kIsBoundClass<std::remove_cv_t<C>>, ClassPtrArg<std::remove_cv_t<C>>, Arg<C*>>;
};
// Without this a pointer taken by const reference would use the general template, which keeps the
// const of the pointed-to type.
template <class C>
struct ParamArg<C* const&> : ParamArg<C*> {};
template <class P>
using ArgOf = typename ParamArg<P>::type;

// ------------------------------------------------------------------- push

template <class T, class = void>
struct Push;

// R is an lvalue reference when the caller passes a named object, and that decides between handing
// over the object itself and pushing an owned copy. Elements of vectors, optionals and tuples
// arrive as lvalues, so owned classes held there by value do not compile; hold them by shared_ptr.
template <class R>
int PushResult(lua_State* L, R&& value) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_pointer_v<D> && kIsBoundClass<std::remove_cv_t<std::remove_pointer_t<D>>>) {
        using C = std::remove_cv_t<std::remove_pointer_t<D>>;
        static_assert(std::is_base_of_v<Object, C>,
                      "a raw pointer to an owned class cannot be handed to Lua: return a shared_ptr");
        // const is dropped: Lua code receives the same kind of object either way.
        PushObject<C>(L, const_cast<C*>(value));
        return 1;
    } else if constexpr (kIsBoundClass<D> && std::is_lvalue_reference_v<R>) {
        static_assert(std::is_base_of_v<Object, D>,
                      "a reference to an owned class cannot be handed to Lua: return a shared_ptr or a copy");
        PushObject<D>(L, const_cast<D*>(&value));
        return 1;
    } else {
        return Push<D>::Do(L, std::forward<R>(value));
    }
}

template <>
struct Push<bool> {
    static int Do(lua_State* L, bool v) {
        lua_pushboolean(L, v);
        return 1;
    }
};
template <class T>
struct Push<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static int Do(lua_State* L, T v) {
        // With the usual double as lua_Number, integers beyond 2^53 may be rounded:
        // 9007199254740993 arrives as 9007199254740992.
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return 1;
    }
};
template <class T>
struct Push<T, std::enable_if_t<std::is_enum_v<T>>> {
    static int Do(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<T>>(v)));
        return 1;
    }
};
template <>
struct Push<std::string> {
    static int Do(lua_State* L, const std::string& v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
};
template <>
struct Push<std::string_view> {
    static int Do(lua_State* L, std::string_view v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
};
template <>
struct Push<const char*> {
    static int Do(lua_State* L, const char* v) {
        // A null pointer becomes nil, since lua_pushlstring-style lengths are not available and
        // lua_pushstring reads up to the zero byte.
        if (v) lua_pushstring(L, v);
        else lua_pushnil(L);
        return 1;
    }
};
template <>
struct Push<char*> : Push<const char*> {};
template <class T>
struct Push<T, std::enable_if_t<IsValueType<T>::value>> {
    static int Do(lua_State* L, const T& v) {
        using VT = ValueTraits<T>;
        constexpr int N = static_cast<int>(std::extent_v<std::remove_reference_t<decltype(VT::names())>>);
        float f[N];
        // Vector3 {1, 2, 3} fills f with 1, 2, 3, and N = 3 tells PushValue how many constructor
        // arguments to pass.
        VT::Split(v, f);
        detail::PushValue(L, VT::kKind, f, N);
        return 1;
    }
};
template <class T>
struct Push<std::optional<T>> {
    static int Do(lua_State* L, const std::optional<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        return PushResult(L, *v);
    }
};
template <class T, class A>
struct Push<std::vector<T, A>> {
    static int Do(lua_State* L, const std::vector<T, A>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            // Each element must push exactly one value, because rawseti expects the table right
            // below it; a pair or tuple as element would break that. An empty optional stores nil
            // and leaves a hole.
            PushResult(L, v[k]);
            lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
        return 1;
    }
};
template <class... T>
struct Push<std::tuple<T...>> {
    static int Do(lua_State* L, const std::tuple<T...>& v) {
        int n = 0;
        // The comma fold runs left to right, so the first tuple element becomes the first Lua
        // result. The counts are added up: a tuple of a number and a string gives 2.
        std::apply([&](const auto&... e) { ((n += PushResult(L, e)), ...); }, v);
        return n;
    }
};
template <class A, class B>
struct Push<std::pair<A, B>> {
    static int Do(lua_State* L, const std::pair<A, B>& v) { return PushResult(L, v.first) + PushResult(L, v.second); }
};
template <class C>
struct Push<std::shared_ptr<C>> {
    static int Do(lua_State* L, std::shared_ptr<C> v) {
        PushOwned<C>(L, std::move(v));
        return 1;
    }
};
template <class C, class D>
struct Push<std::unique_ptr<C, D>> {
    static int Do(lua_State* L, std::unique_ptr<C, D> v) {
        // shared_ptr takes over the deleter along with the pointer, so a custom D still frees the
        // object when the last owner lets go.
        PushOwned<C>(L, std::shared_ptr<C>(std::move(v)));
        return 1;
    }
};
// A bound class by value: an owned copy.
template <class C>
struct Push<C, std::enable_if_t<kIsBoundClass<C> && !std::is_base_of_v<Object, C>>> {
    // Classes derived from Object are excluded above, so returning one by value does not compile.
    static int Do(lua_State* L, C v) {
        PushOwned<C>(L, std::make_shared<C>(std::move(v)));
        return 1;
    }
};

// Push any supported value (engine objects by pointer).
template <class T>
void PushValue(lua_State* L, T&& value) {
    // Drops the number of pushed values. For a tuple or pair, which leave several, use PushResult
    // and its return value.
    PushResult(L, std::forward<T>(value));
}

}  // namespace gs::lua
