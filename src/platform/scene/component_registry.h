#pragma once
// The component registry: engine type name -> factory and serialised
// fields. The same registry serves scene files, prefabs, node cloning and
// field-based JSON.
//
//   ComponentRegistry::Instance().Register<ProjectSetting>("ProjectSetting")
//       .Field("showLog", &ProjectSetting::showLog)
//       .Field("unpackMode", &ProjectSetting::unpackMode);
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/scene_node.h"
#include "platform/scene/field_codec.h"

namespace gs::scene {

struct FieldInfo {
    std::string name;
    std::function<Json(const Component&, EncodeContext&)> get;
    std::function<void(Component&, const Json&, DecodeContext&)> set;
    std::string form;  // how the value is written in files ("[x, y]", "string", ...)
    // Reads a value the way `set` would, into a scratch value, without a
    // component: FieldError when the value has the wrong form. References
    // go through the context, as with `set`.
    std::function<void(const Json&, DecodeContext&)> check;
};

struct ComponentType {
    std::string name;
    std::function<Component*(SceneNode&)> add;  // attach a default-constructed instance
    std::function<bool(const Component&)> isInstance;  // of this type or a type derived from it
    std::vector<FieldInfo> fields;
    const FieldInfo* FindField(const std::string& field) const;
};

class ComponentRegistry {
public:
    static ComponentRegistry& Instance();

    template <class T>
    class Builder {
    public:
        explicit Builder(ComponentType& type) : m_type(type) {}
        // A member of T or of one of its bases.
        template <class V, class B>
            requires std::is_base_of_v<B, T>
        Builder& Field(const std::string& name, V B::*member) {
            FieldInfo f;
            f.name = name;
            f.get = [member](const Component& c, EncodeContext& ctx) {
                return Codec<V>::Encode(static_cast<const T&>(c).*member, ctx);
            };
            f.set = [member](Component& c, const Json& j, DecodeContext& ctx) {
                Codec<V>::Decode(j, static_cast<T&>(c).*member, ctx);
            };
            Describe<V>(f);
            Replace(std::move(f));
            return *this;
        }
        // A field reached through accessors instead of a member.
        template <class V>
        Builder& Property(const std::string& name, std::function<V(const T&)> getter,
                          std::function<void(T&, const V&)> setter) {
            FieldInfo f;
            f.name = name;
            f.get = [getter](const Component& c, EncodeContext& ctx) {
                return Codec<V>::Encode(getter(static_cast<const T&>(c)), ctx);
            };
            f.set = [setter](Component& c, const Json& j, DecodeContext& ctx) {
                V v{};
                Codec<V>::Decode(j, v, ctx);
                setter(static_cast<T&>(c), v);
            };
            Describe<V>(f);
            Replace(std::move(f));
            return *this;
        }

    private:
        template <class V>
        static void Describe(FieldInfo& f) {
            f.form = FormOf<V>();
            if constexpr (std::is_default_constructible_v<V>)
                f.check = [](const Json& j, DecodeContext& ctx) {
                    V scratch{};
                    Codec<V>::Decode(j, scratch, ctx);
                };
        }
        void Replace(FieldInfo f) {
            for (auto& existing : m_type.fields)
                if (existing.name == f.name) {
                    existing = std::move(f);
                    return;
                }
            m_type.fields.push_back(std::move(f));
        }
        ComponentType& m_type;
    };

    // Registers (or re-registers) T under `name`; T must be default
    // constructible and report the same name from TypeName().
    template <class T>
    Builder<T> Register(const std::string& name) {
        ComponentType& type = m_types[name];
        type.name = name;
        type.add = [](SceneNode& node) -> Component* { return node.AddComponent<T>(); };
        type.isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        return Builder<T>(type);
    }

    const ComponentType* Find(const std::string& name) const;
    std::vector<std::string> TypeNames() const;

    // Field-by-field copies: all registered fields of `source` into `target`
    // (same type), references resolved through `ctx`.
    void CopyFields(const Component& source, Component& target, DecodeContext& ctx) const;

private:
    ComponentRegistry();
    std::map<std::string, ComponentType> m_types;
};

}  // namespace gs::scene
