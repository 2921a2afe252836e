/*
 * Converts wrap modes, events and clips between their C++ records and JSON through Codec
 * specialisations; the clip codec relies on the other two for its nested values. Decoding an event
 * or clip first checks the keys, then fills a local record through ReadKey, and assigns it to the
 * target only when everything was read, so a failure leaves the target as it was. Bad input raises
 * FieldError, and ReadKey puts the name of the key in front of the message.
 */
#pragma once
// JSON forms of the animation records (prefab and scene data, cloning).
//
//   wrap mode:  "Once" | "Loop" | 1 | 2 (0, the engine's "Default", reads as Once)
//   event:      {"time", "functionName", "floatParameter", "intParameter",
//                "stringParameter", "objectReferenceParameter"}
//   clip:       {"name", "length", "wrapMode", "events"}
// Every key but a clip's "name" is optional; unknown keys are skipped with a
// warning, as unknown component fields are.
#include <initializer_list>
#include <string>

#include "platform/animation/animation.h"
#include "platform/core/log.h"
#include "platform/scene/field_codec.h"

namespace gs::scene {

template <>
struct Codec<WrapMode> {
    static std::string Form() { return "\"Loop\" or \"Once\""; }
    // Writes the name, not the number; a value other than Loop comes out as "Once", so Decode
    // accepts whatever this produces.
    static Json Encode(const WrapMode& v, EncodeContext&) { return v == WrapMode::Loop ? "Loop" : "Once"; }
    static void Decode(const Json& j, WrapMode& v, DecodeContext&) {
        if (j.is_string()) {
            const std::string& s = j.get_ref<const std::string&>();
            if (s == "Once" || s == "Default") {
                v = WrapMode::Once;
                return;
            }
            if (s == "Loop") {
                v = WrapMode::Loop;
                return;
            }
        } else if (j.is_number_integer()) {
            long long n = j.get<long long>();
            if (n == 0 || n == 1) {
                v = WrapMode::Once;
                return;
            }
            if (n == 2) {
                v = WrapMode::Loop;
                return;
            }
        }
        // Unmatched strings and integers, such as "loop" or 3, end here together with other JSON
        // types, a floating-point 2.0 included.
        throw FieldError("wrap mode \"Once\" or \"Loop\" (1 or 2) expected");
    }
};

namespace animation_detail {
inline void CheckKeys(const Json& j, const char* what, std::initializer_list<const char*> keys) {
    if (!j.is_object()) throw FieldError(std::string(what) + " object expected");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) Log::Warning(std::string("animation ") + what + ": unknown key \"" + it.key() + "\" skipped");
    }
}
template <class V>
void ReadKey(const Json& j, const char* key, V& out, DecodeContext& ctx, const char* what) {
    auto it = j.find(key);
    if (it == j.end()) return;
    try {
        Codec<V>::Decode(*it, out, ctx);
    } catch (const FieldError& e) {
        // A wrapMode of 3 in a clip is reported as: clip.wrapMode: wrap mode "Once" or "Loop" (1
        // or 2) expected.
        throw FieldError(std::string(what) + "." + key + ": " + e.what());
    }
}
}  // namespace animation_detail

template <>
struct Codec<AnimationEvent> {
    static std::string Form() {
        return "object with time, functionName, floatParameter, intParameter, stringParameter, "
               "objectReferenceParameter";
    }
    static Json Encode(const AnimationEvent& v, EncodeContext& ctx) {
        Json j = {{"time", v.time},
                  {"functionName", v.functionName},
                  {"floatParameter", v.floatParameter},
                  {"intParameter", v.intParameter},
                  {"stringParameter", v.stringParameter}};
        // An empty reference writes no key at all, and Decode then leaves the field at its
        // default.
        if (v.objectReferenceParameter)
            j["objectReferenceParameter"] = Codec<Handle<Object>>::Encode(v.objectReferenceParameter, ctx);
        return j;
    }
    static void Decode(const Json& j, AnimationEvent& v, DecodeContext& ctx) {
        using namespace animation_detail;
        // Must come before the reads: find on a JSON value that is not an object reports the key
        // as absent, so a bare number would decode as a default event.
        CheckKeys(j, "event", {"time", "functionName", "floatParameter", "intParameter", "stringParameter",
                               "objectReferenceParameter"});
        // Starts from the record's defaults, so a key absent from the JSON resets that field
        // instead of keeping what v held.
        AnimationEvent out;
        ReadKey(j, "time", out.time, ctx, "event");
        ReadKey(j, "functionName", out.functionName, ctx, "event");
        ReadKey(j, "floatParameter", out.floatParameter, ctx, "event");
        ReadKey(j, "intParameter", out.intParameter, ctx, "event");
        ReadKey(j, "stringParameter", out.stringParameter, ctx, "event");
        ReadKey(j, "objectReferenceParameter", out.objectReferenceParameter, ctx, "event");
        v = std::move(out);
    }
};

template <>
struct Codec<AnimationClip> {
    static std::string Form() { return "object with name (required), length, wrapMode, events"; }
    static Json Encode(const AnimationClip& v, EncodeContext& ctx) {
        // Each inner pair begins with a string, so the JSON library builds an object from the
        // list, not an array.
        return {{"name", v.name},
                {"length", v.length},
                {"wrapMode", Codec<WrapMode>::Encode(v.wrapMode, ctx)},
                {"events", Codec<std::vector<AnimationEvent>>::Encode(v.events, ctx)}};
    }
    static void Decode(const Json& j, AnimationClip& v, DecodeContext& ctx) {
        using namespace animation_detail;
        CheckKeys(j, "clip", {"name", "length", "wrapMode", "events"});
        if (!j.contains("name")) throw FieldError("clip without a \"name\"");
        AnimationClip out;
        ReadKey(j, "name", out.name, ctx, "clip");
        ReadKey(j, "length", out.length, ctx, "clip");
        ReadKey(j, "wrapMode", out.wrapMode, ctx, "clip");
        ReadKey(j, "events", out.events, ctx, "clip");
        // Written as a negation so that NaN, which fails every comparison, is refused along with
        // negative lengths; 0 passes.
        if (!(out.length >= 0)) throw FieldError("clip.length: a length of 0 or more expected");
        v = std::move(out);
    }
};

}  // namespace gs::scene
