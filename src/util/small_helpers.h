#pragma once
// Small helpers used across the shell: byte/text conversion and file MD5,
// the field-based JSON facade, per-axis transform setters, shared frame
// routine waits, and the named-value records edited on Lua-bound components.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/frame_routine.h"
#include "platform/core/scene_node.h"
#include "platform/scene/field_codec.h"

namespace gs {

// ---------------------------------------------------------- named values

struct Injection {
    std::string name;
    Handle<SceneNode> value;
};
struct FloatObject {
    std::string name;
    float value = 0.0f;
};
struct StringObject {
    std::string name;
    std::string value;
};
struct ArrayStringObject {
    std::string name;
    std::vector<std::string> value;
};
struct FloatStringObject {
    std::string name;
    std::vector<float> value;
};

// ---------------------------------------------------------- bytes and text

struct Utils {
    // MD5 of a file's bytes as 32 lower-case hex digits. Throws
    // std::runtime_error("md5file() fail, error:" + reason).
    static std::string md5file(const std::string& file);
    static std::vector<uint8_t> StringToByteArray(const std::string& str);
    // UTF-8 decoding: invalid sequences become U+FFFD.
    static std::string ByteToString(const std::vector<uint8_t>& byteArray);
};
struct StringUtils : Utils {};

// ---------------------------------------------------------- JSON

// Field-based JSON for records with a field codec (scene::Codec<T>): the
// named-value records above, and any record that declares its fields with
// GS_RECORD_FIELDS.
struct JsonUtil {
    template <class T>
    static T parse(const std::string& jsonString) {
        scene::Json j = scene::Json::parse(jsonString);
        if (!j.is_object()) throw std::invalid_argument("JsonUtil.parse: a JSON object expected");
        T value{};
        scene::DecodeContext ctx;
        scene::Codec<T>::Decode(j, value, ctx);
        return value;
    }
    template <class T>
    static std::string toJson(const T& value) {
        scene::EncodeContext ctx;
        return scene::Codec<T>::Encode(value, ctx).dump();
    }
};

// ---------------------------------------------------------- transforms

struct SceneNodeExtension {
    static void SetPositionX(SceneNode* t, float v);
    static void SetPositionY(SceneNode* t, float v);
    static void SetPositionZ(SceneNode* t, float v);
    static void AddPositionX(SceneNode* t, float d);
    static void AddPositionY(SceneNode* t, float d);
    static void AddPositionZ(SceneNode* t, float d);
    static void SetLocalPositionX(SceneNode* t, float v);
    static void SetLocalPositionY(SceneNode* t, float v);
    static void SetLocalPositionZ(SceneNode* t, float v);
    static void AddLocalPositionX(SceneNode* t, float d);
    static void AddLocalPositionY(SceneNode* t, float d);
    static void AddLocalPositionZ(SceneNode* t, float d);
    static void SetLocalScaleX(SceneNode* t, float v);
    static void SetLocalScaleY(SceneNode* t, float v);
    static void SetLocalScaleZ(SceneNode* t, float v);
    static void AddLocalScaleX(SceneNode* t, float d);
    static void AddLocalScaleY(SceneNode* t, float d);
    static void AddLocalScaleZ(SceneNode* t, float d);
    // The node's component of that registered type name (or of a type
    // derived from it), else a new one.
    static Component* GetOrAddComponent(SceneNode* node, const std::string& typeName);
    template <class T>
    static T* GetOrAddComponent(SceneNode* node) {
        if (!node) throw std::invalid_argument("GetOrAddComponent: the node is null");
        if (T* c = node->GetComponent<T>()) return c;
        return node->AddComponent<T>();
    }
};

// ---------------------------------------------------------- waits

struct WaitForUtils {
    // The shared end-of-frame wait.
    static const WaitForEndOfFrame& WaitFrame();
    // A shared game-time wait per duration (exact float equality). NaN is
    // refused (std::invalid_argument).
    static std::shared_ptr<const WaitForSeconds> WaitForSecond(float time);
    // A new real-time wait on every call.
    static std::shared_ptr<const gs::WaitForSecondsRealtime> WaitForSecondsRealtime(float time);
    static size_t CachedWaitCount();
};

}  // namespace gs

// ---------------------------------------------------------- record codecs

namespace gs::scene {

// Declares a record's fields for JSON by name: GS_RECORD_FIELDS(T, a, b).
template <class T>
struct RecordFields;

template <class T>
struct Codec<T, std::void_t<decltype(RecordFields<T>::Get())>> {
    static std::string Form() {
        std::string keys;
        std::apply([&](auto... f) { ((keys += (keys.empty() ? "" : ", ") + std::string(f.first)), ...); },
                   RecordFields<T>::Get());
        return "object with " + keys;
    }
    static Json Encode(const T& v, EncodeContext& ctx) {
        Json j = Json::object();
        std::apply([&](auto... f) { ((j[f.first] = Codec<std::decay_t<decltype(v.*(f.second))>>::Encode(v.*(f.second), ctx)), ...); },
                   RecordFields<T>::Get());
        return j;
    }
    static void Decode(const Json& j, T& v, DecodeContext& ctx) {
        if (!j.is_object()) throw FieldError("object expected");
        std::apply(
            [&](auto... f) {
                (([&] {
                     auto it = j.find(f.first);
                     if (it != j.end()) Codec<std::decay_t<decltype(v.*(f.second))>>::Decode(*it, v.*(f.second), ctx);
                 }()),
                 ...);
            },
            RecordFields<T>::Get());
    }
};

}  // namespace gs::scene

#define GS_RECORD_FIELD(T, f) std::make_pair(#f, &T::f)
#define GS_RECORD_FIELDS2(T, a, b)                                                                         \
    template <>                                                                                           \
    struct gs::scene::RecordFields<T> {                                                                   \
        static auto Get() { return std::make_tuple(GS_RECORD_FIELD(T, a), GS_RECORD_FIELD(T, b)); }       \
    };

GS_RECORD_FIELDS2(gs::Injection, name, value)
GS_RECORD_FIELDS2(gs::FloatObject, name, value)
GS_RECORD_FIELDS2(gs::StringObject, name, value)
GS_RECORD_FIELDS2(gs::ArrayStringObject, name, value)
GS_RECORD_FIELDS2(gs::FloatStringObject, name, value)
