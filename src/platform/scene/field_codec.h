/*
 * Converts C++ field values to JSON and back through one Codec specialisation per kind of value,
 * picked at compile time from the field's type. Encode returns the JSON. Decode checks the form
 * first and throws FieldError on a mismatch, writing its target only once the whole value has been
 * read, so a failed read leaves the old value. Containers hand their elements to the element
 * type's codec, passing the same context along. Only the handle codec calls the context's
 * functions; the others ignore the context or forward it. FormOf turns the codec's Form text into
 * the wording used in messages and reference tables.
 */
#pragma once
// Field values as JSON, for scene and prefab data, cloning and field-based
// JSON. Object references are written through the context (by node path
// and asset path in files, by instance id when cloning) and resolved back
// through it.
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace gs::scene {

using Json = nlohmann::json;

// An empty function is allowed: handles are then written as null. Code that encodes plain numbers
// or vectors can therefore pass a default-constructed context.
struct EncodeContext {
    // Writes a reference to a live object (never called with nullptr).
    std::function<Json(const Object*)> objectRef;
};

// May also be left empty, in which case a reference that is not null decodes to an empty handle
// without an error. An exception thrown by the function passes through Decode unchanged, which
// lets a caller use it to refuse a reference.
struct DecodeContext {
    // Resolves a reference written by objectRef (or found in a file) to an
    // object; nullptr when it cannot be found.
    std::function<Object*(const Json&)> resolveRef;
};

// Thrown when a field value has the wrong form; the loader adds the file,
// node, component and field to the message.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Declared without a body, so using a field type that has no specialisation fails to compile.
// Enable is the slot through which the arithmetic and enum versions switch themselves on by type
// trait.
template <class T, class Enable = void>
struct Codec;

template <>
struct Codec<bool> {
    static std::string Form() { return "boolean (or 0/1)"; }
    static Json Encode(const bool& v, EncodeContext&) { return v; }
    // Integers count as truth values, so 0 is false and 5 is true. A number with a decimal point
    // is stored as floating point and is refused, even 1.0.
    static void Decode(const Json& j, bool& v, DecodeContext&) {
        if (j.is_boolean())
            v = j.get<bool>();
        else if (j.is_number_integer())
            v = j.get<long long>() != 0;
        else
            throw FieldError("boolean expected");
    }
};

// bool is arithmetic too and has to be excluded here, since it has its own codec with other rules.
template <class T>
struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static std::string Form() {
        if constexpr (std::is_integral_v<T>)
            return "whole number, " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                   std::to_string(std::numeric_limits<T>::max());
        else
            return "number";
    }
    static Json Encode(const T& v, EncodeContext&) { return v; }
    static void Decode(const Json& j, T& v, DecodeContext&) {
        if (!j.is_number()) throw FieldError("number expected");
        if constexpr (std::is_integral_v<T>) {
            // A number outside the field's range is refused, never wrapped
            // (4294967296 in an int field would otherwise read as 0), and
            // converting a fractional one outside it would be undefined.
            bool inRange;
            // The three branches follow how the JSON library stores a number: floating point,
            // unsigned or signed. Each compares within a type that can hold the stored value,
            // before the conversion to T.
            if (j.is_number_float()) {
                const double d = j.get<double>();
                // The bounds are one wider and strict because the conversion drops the fraction.
                // For an int, 2147483647.5 passes and becomes 2147483647, while 2147483648.0 is
                // refused.
                inRange = d > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
                          d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
            } else if (j.is_number_unsigned()) {
                // Parsed integers without a minus sign arrive here. Only the upper bound matters,
                // and comparing as unsigned avoids a large value turning negative: 300 for an
                // 8-bit unsigned field is refused against 255.
                inRange = j.get<unsigned long long>() <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
            } else {
                // Reached by negative numbers and by values that C++ code stored as signed. For an
                // unsigned T the sign is tested before the cast, because -1 cast to unsigned would
                // become the largest value and could pass the upper bound.
                const long long i = j.get<long long>();
                if constexpr (std::is_signed_v<T>)
                    inRange = i >= static_cast<long long>(std::numeric_limits<T>::min()) &&
                              i <= static_cast<long long>(std::numeric_limits<T>::max());
                else
                    inRange = i >= 0 && static_cast<unsigned long long>(i) <= std::numeric_limits<T>::max();
            }
            if (!inRange)
                throw FieldError(j.dump() + " is out of range (" + std::to_string(std::numeric_limits<T>::min()) +
                                 " to " + std::to_string(std::numeric_limits<T>::max()) + ")");
        }
        // For a whole-number field a fraction is cut towards zero, so 2.9 reads as 2 and -2.9 as
        // -2. Floating-point fields skip the range test and come straight here.
        v = j.get<T>();
    }
};

// The number goes through long long in both directions, whatever the enum's underlying type.
// Unlike a whole-number field, 2.0 is refused here, because the test is on how the number is
// stored.
template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static std::string Form() { return "enumeration member's number"; }
    static Json Encode(const T& v, EncodeContext&) { return static_cast<long long>(v); }
    static void Decode(const Json& j, T& v, DecodeContext&) {
        if (!j.is_number_integer()) throw FieldError("enumeration number expected");
        v = static_cast<T>(j.get<long long>());
    }
};

template <>
struct Codec<std::string> {
    static std::string Form() { return "string"; }
    static Json Encode(const std::string& v, EncodeContext&) { return v; }
    static void Decode(const Json& j, std::string& v, DecodeContext&) {
        if (!j.is_string()) throw FieldError("string expected");
        v = j.get<std::string>();
    }
};

// Passes the value through untouched, so a field of this type accepts every form, null included,
// and does no checking of its own.
template <>
struct Codec<Json> {
    static std::string Form() { return "any JSON value"; }
    static Json Encode(const Json& v, EncodeContext&) { return v; }
    static void Decode(const Json& j, Json& v, DecodeContext&) { v = j; }
};

namespace detail {
// Reads exactly n numbers into out, which must have room for them. It may have filled part of out
// before it throws, so the callers give it a local array and assign their value afterwards. `what`
// is the expected form, used as the message.
inline void FloatArray(const Json& j, float* out, size_t n, const char* what) {
    if (j.is_array() && j.size() == n) {
        for (size_t i = 0; i < n; ++i) {
            if (!j[i].is_number()) throw FieldError(std::string(what) + " expected");
            out[i] = j[i].get<float>();
        }
        return;
    }
    throw FieldError(std::string(what) + " expected");
}
}  // namespace detail

template <>
struct Codec<Vector2> {
    static std::string Form() { return "[x, y]"; }
    static Json Encode(const Vector2& v, EncodeContext&) { return Json::array({v.x, v.y}); }
    static void Decode(const Json& j, Vector2& v, DecodeContext&) {
        float f[2];
        detail::FloatArray(j, f, 2, "[x, y]");
        v = {f[0], f[1]};
    }
};

template <>
struct Codec<Vector3> {
    static std::string Form() { return "[x, y, z]"; }
    static Json Encode(const Vector3& v, EncodeContext&) { return Json::array({v.x, v.y, v.z}); }
    static void Decode(const Json& j, Vector3& v, DecodeContext&) {
        float f[3];
        detail::FloatArray(j, f, 3, "[x, y, z]");
        v = {f[0], f[1], f[2]};
    }
};

template <>
struct Codec<Vector4> {
    static std::string Form() { return "[x, y, z, w]"; }
    static Json Encode(const Vector4& v, EncodeContext&) { return Json::array({v.x, v.y, v.z, v.w}); }
    static void Decode(const Json& j, Vector4& v, DecodeContext&) {
        float f[4];
        detail::FloatArray(j, f, 4, "[x, y, z, w]");
        v = {f[0], f[1], f[2], f[3]};
    }
};

template <>
struct Codec<Color> {
    static std::string Form() { return "[r, g, b] or [r, g, b, a], 0 to 1"; }
    static Json Encode(const Color& v, EncodeContext&) { return Json::array({v.r, v.g, v.b, v.a}); }
    static void Decode(const Json& j, Color& v, DecodeContext&) {
        // Three numbers mean an opaque colour: [1, 0, 0] reads as 1, 0, 0 with alpha 1. Any other
        // length falls to the four-number read below, which refuses all but four. Encode writes
        // four, so alpha survives a round trip.
        if (j.is_array() && j.size() == 3) {
            float f[3];
            detail::FloatArray(j, f, 3, "[r, g, b(, a)]");
            v = {f[0], f[1], f[2], 1.0f};
            return;
        }
        float f[4];
        detail::FloatArray(j, f, 4, "[r, g, b(, a)]");
        v = {f[0], f[1], f[2], f[3]};
    }
};

template <>
struct Codec<Rect> {
    static std::string Form() { return "[x, y, width, height]"; }
    static Json Encode(const Rect& v, EncodeContext&) { return Json::array({v.x, v.y, v.width, v.height}); }
    static void Decode(const Json& j, Rect& v, DecodeContext&) {
        float f[4];
        detail::FloatArray(j, f, 4, "[x, y, width, height]");
        v = {f[0], f[1], f[2], f[3]};
    }
};

// Relies on the context in both directions, because a pointer has no meaning in JSON. What a
// reference looks like is decided by the context's functions, not here.
template <class T>
struct Codec<Handle<T>> {
    static std::string Form() { return "reference ({\"$node\": path} or {\"$asset\": path}) or null"; }
    static Json Encode(const Handle<T>& v, EncodeContext& ctx) {
        T* obj = v.Get();
        if (!obj || !ctx.objectRef) return nullptr;
        return ctx.objectRef(obj);
    }
    static void Decode(const Json& j, Handle<T>& v, DecodeContext& ctx) {
        // Null clears the handle without asking the resolver, so a resolver is not called with
        // null from here.
        if (j.is_null()) {
            v.Reset();
            return;
        }
        Object* o = ctx.resolveRef ? ctx.resolveRef(j) : nullptr;
        // An object that is not a T casts to nullptr and gives an empty handle, the same result as
        // a reference that was not found. No FieldError is raised for it here.
        v = Handle<T>(dynamic_cast<T*>(o));
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::string Form();
    static Json Encode(const std::vector<T>& v, EncodeContext& ctx) {
        Json arr = Json::array();
        for (const T& item : v) arr.push_back(Codec<T>::Encode(item, ctx));
        return arr;
    }
    static void Decode(const Json& j, std::vector<T>& v, DecodeContext& ctx) {
        if (!j.is_array()) throw FieldError("array expected");
        // Built aside and moved in at the end, so one bad element leaves the old contents in
        // place. The new array replaces the old one instead of adding to it; an empty array clears
        // the vector.
        std::vector<T> out;
        out.reserve(j.size());
        for (const Json& item : j) {
            T value{};
            Codec<T>::Decode(item, value, ctx);
            out.push_back(std::move(value));
        }
        v = std::move(out);
    }
};

// std::optional<T>: null (or absent from the file) is no value.
template <class T>
struct Codec<std::optional<T>> {
    // Only declared here, as with the vector codec: the definition uses FormOf, which comes
    // further down.
    static std::string Form();
    static Json Encode(const std::optional<T>& v, EncodeContext& ctx) {
        return v ? Codec<T>::Encode(*v, ctx) : Json(nullptr);
    }
    static void Decode(const Json& j, std::optional<T>& v, DecodeContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        // Decoded into a separate value first, so a wrong form neither empties nor half-fills the
        // optional. T has to be default constructible for this.
        T value{};
        Codec<T>::Decode(j, value, ctx);
        v = std::move(value);
    }
};

// How a field's value is written in scene and prefab files, for the format
// reference and for messages. Codecs that do not say give a general text.
template <class V>
std::string FormOf() {
    // Tests at compile time whether the codec has a Form function, so a codec written elsewhere
    // may leave it out and still be usable as a field.
    if constexpr (requires { Codec<V>::Form(); })
        return Codec<V>::Form();
    else
        return "a value (see the component's documentation)";
}

// The texts nest with the types: a vector of optional strings gives "array of null or string".
template <class T>
std::string Codec<std::vector<T>>::Form() {
    return "array of " + FormOf<T>();
}

template <class T>
std::string Codec<std::optional<T>>::Form() {
    return "null or " + FormOf<T>();
}

}  // namespace gs::scene
