/*
 * Looks up component types by name and carries field values between components as JSON.
 * Constructing the registry installs two callbacks for node cloning: one attaches a new component
 * of the source's type, the other encodes each source field and decodes it into the copy. Both go
 * by TypeName(), so an unregistered type yields no copy.
 */
#include "platform/scene/component_registry.h"

#include "platform/core/log.h"

namespace gs::scene {

const FieldInfo* ComponentType::FindField(const std::string& field) const {
    for (auto& f : fields)
        if (f.name == field) return &f;
    return nullptr;
}

// The first call constructs the registry and thereby installs the cloning callbacks. They capture
// this, which the static keeps valid until program exit.
ComponentRegistry& ComponentRegistry::Instance() {
    static ComponentRegistry registry;
    return registry;
}

ComponentRegistry::ComponentRegistry() {
    // Node clones copy components through the registry.
    SetComponentCloner(
        [this](const Component& source, SceneNode& target) -> Component* {
            const ComponentType* type = Find(source.TypeName());
            return type ? type->add(target) : nullptr;
        },
        [this](const Component& source, Component& copy, const std::function<Object*(const Object*)>& map) {
            DecodeContext ctx;
            // References are carried as instance ids: objects of the copied
            // tree map to their copies, anything outside stays as it was.
            std::map<uint64_t, const Object*> byId;
            EncodeContext enc;
            // Each field is encoded before it is decoded, so every reference is already in byId
            // when resolveRef looks for its id.
            enc.objectRef = [&byId](const Object* o) {
                byId[o->GetInstanceID()] = o;
                return Json{{"$id", o->GetInstanceID()}};
            };
            ctx.resolveRef = [&byId, &map](const Json& j) -> Object* {
                if (!j.is_object() || !j.contains("$id")) return nullptr;
                auto it = byId.find(j["$id"].get<uint64_t>());
                if (it == byId.end()) return nullptr;
                Object* mapped = map(it->second);
                return mapped ? mapped : const_cast<Object*>(it->second);
            };
            const ComponentType* type = Find(source.TypeName());
            if (!type) return;
            for (const FieldInfo& f : type->fields) {
                // A field that throws is logged and the remaining fields are still copied.
                try {
                    f.set(copy, f.get(source, enc), ctx);
                } catch (const std::exception& e) {
                    Log::Warning(std::string("Clone: ") + source.TypeName() + "." + f.name + ": " + e.what());
                }
            }
        });
}

// The result points into a map node, so registering further types does not invalidate it.
const ComponentType* ComponentRegistry::Find(const std::string& name) const {
    auto it = m_types.find(name);
    return it == m_types.end() ? nullptr : &it->second;
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
    std::vector<std::string> out;
    for (auto& [name, _] : m_types) out.push_back(name);
    return out;
}

// Nothing is caught here: an exception from a field reaches the caller with the earlier fields
// already copied. The caller's resolveRef must understand the "$id" objects written below.
void ComponentRegistry::CopyFields(const Component& source, Component& target, DecodeContext& ctx) const {
    const ComponentType* type = Find(source.TypeName());
    if (!type) return;
    EncodeContext enc;
    enc.objectRef = [](const Object* o) { return Json{{"$id", o->GetInstanceID()}}; };
    for (const FieldInfo& f : type->fields) f.set(target, f.get(source, enc), ctx);
}

}  // namespace gs::scene
