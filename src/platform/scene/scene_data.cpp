/*
 * Turns scene and prefab JSON into live nodes, writes nodes back to JSON, and checks documents
 * strictly without building anything. Building takes two passes: nodes and components are created
 * first and their field data is queued, then the fields are set, so a reference may point to a
 * node that comes later in the data. Construction is ended only after both passes succeed; an
 * error in either removes the new top nodes. Loading warns about unknown components and fields and
 * carries on, while validation refuses them, with a JSON pointer to the place. Both sides use the
 * component registry, and errors in the data leave as SceneDataError.
 */
#include "platform/scene/scene_data.h"

#include <algorithm>
#include <functional>
#include <map>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/nearest_name.h"
#include "platform/scene/component_registry.h"

namespace gs::scene {

namespace {

// Field data waiting for the second pass. `fields` points into the caller's document, which must
// stay alive and unchanged until SetFields is done. The component is held by handle because it may
// be gone by then.
struct PendingFields {
    Handle<Component> component;
    const ComponentType* type;
    const Json* fields;
    SceneNode* node;  // for messages; the path is worked out only when one is written
};

// A place in the data for messages, worked out only when a message needs
// it: deep trees would otherwise pay for a path string per node.
struct Where {
    // Usually captures locals or the builder by reference or pointer, so a Where must not outlive
    // the scope that made it.
    std::function<std::string()> make;
    std::string str() const { return make(); }
};

// The state of one build, used once, in this order: Build for each top node, then SetFields, then
// Finish. On an exception in the first two steps, Abort takes the place of Finish. It keeps a
// reference to the options, which must outlive it.
struct Builder {
    const LoadOptions& options;
    SceneNode* parent;  // of the top nodes (nullptr: scene roots)
    std::vector<SceneNode*> tops;
    std::vector<PendingFields> pending;

    // Marked noreturn so that functions such as Resolve may end in a call to it without returning
    // a value.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw SceneDataError(options.sourceName + ": " + where + ": " + what);
    }

    // An absent key leaves `out` alone, so the caller's initial value is the default. The context
    // is empty because the values read this way hold no references. FieldError carries no place,
    // so it is turned into a SceneDataError with the place and key here.
    template <class T>
    void ReadValue(const Json& node, const char* key, T& out, const Where& where) {
        auto it = node.find(key);
        if (it == node.end()) return;
        DecodeContext none;
        try {
            Codec<T>::Decode(*it, out, none);
        } catch (const FieldError& e) {
            Fail(where.str(), std::string("\"") + key + "\": " + e.what());
        }
    }

    // The path of a node being built, from its top node ("Root/Child").
    std::string PathOf(const SceneNode* n) const {
        // Walks up and then joins in reverse. It stops at the builder's parent, so names above the
        // insertion point stay out: for top node A holding B holding C, the path of C is "A/B/C"
        // wherever A was placed. FindByPath expects the same form.
        std::vector<const SceneNode*> chain;
        for (; n && n != parent; n = n->parent()) chain.push_back(n);
        std::string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!path.empty()) path += "/";
            path += (*it)->GetName();
        }
        return path;
    }

    // Builds the node `j` and everything below it. Without recursion: a
    // tree may be as deep as the data says.
    void Build(const Json& top) {
        struct Item {
            const Json* j;
            SceneNode* parent;  // nullptr for the top node (then `parent` of the builder)
        };
        // A stack of nodes still to build. A null parent marks the top node, which BuildOne
        // attaches to the builder's own parent.
        std::vector<Item> work{{&top, nullptr}};
        while (!work.empty()) {
            // Copied out before the pop, since the pushes below can move the vector's storage.
            Item item = work.back();
            work.pop_back();
            SceneNode* n = BuildOne(*item.j, item.parent);
            if (auto it = item.j->find("children"); it != item.j->end()) {
                if (!it->is_array()) Fail(PathOf(n), "\"children\" must be an array");
                // Reversed onto the stack so children are built in order.
                for (auto c = it->rbegin(); c != it->rend(); ++c) work.push_back({&*c, n});
            }
        }
    }

    // Creates one node with its own values and components, but without its children or component
    // fields. A null `under` means a top node. Until the node exists, errors name the parent's
    // path, or "nodes" for a top node.
    SceneNode* BuildOne(const Json& j, SceneNode* under) {
        const bool top = under == nullptr;
        auto parentWhere = [&] { return top ? std::string("nodes") : PathOf(under); };
        if (!j.is_object()) Fail(parentWhere(), "node object expected");
        auto nameIt = j.find("name");
        if (nameIt == j.end() || !nameIt->is_string()) Fail(parentWhere(), "node without a \"name\" string");
        const std::string name = nameIt->get<std::string>();
        // Only top nodes are created under construction; the nodes below are created normally
        // beneath them. Finish later ends the construction through the tops alone.
        SceneNode* n = top ? SceneNode::CreateUnderConstruction(name, parent) : SceneNode::Create(name, under);
        // Recorded before anything else is read, so that Abort also removes this node if one of
        // its own values turns out to be malformed.
        if (top) tops.push_back(n);
        const Where where{[this, n] { return PathOf(n); }};
        bool active = true;
        int layer = 0;
        std::string tag = "Untagged";
        // These defaults apply to absent keys. Scale has to start at one, because a node without a
        // "scale" key would otherwise collapse to zero size.
        Vector3 pos, euler, scale = Vector3::One();
        ReadValue(j, "active", active, where);
        ReadValue(j, "layer", layer, where);
        ReadValue(j, "tag", tag, where);
        ReadValue(j, "position", pos, where);
        ReadValue(j, "rotation", euler, where);
        ReadValue(j, "scale", scale, where);
        n->SetLayer(layer);
        n->SetTag(tag);
        n->SetLocalPosition(pos);
        n->SetLocalEulerAngles(euler);
        n->SetLocalScale(scale);
        n->SetActive(active);
        if (auto it = j.find("components"); it != j.end()) {
            if (!it->is_array()) Fail(where.str(), "\"components\" must be an array");
            for (const Json& cj : *it) {
                // The order of the tests matters: indexing a const JSON object with a key it lacks
                // is undefined, so contains must come before cj["type"].
                if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
                    Fail(where.str(), "component without a \"type\" string");
                const std::string typeName = cj["type"].get<std::string>();
                const ComponentType* type = ComponentRegistry::Instance().Find(typeName);
                if (!type) {
                    Log::Warning(options.sourceName + ": " + where.str() + ": unknown component type " + typeName +
                                 " was skipped");
                    // Skips the whole entry, its fields included. The rest of the node is still
                    // built, so data naming a component this program does not register can be
                    // loaded.
                    continue;
                }
                Component* c = type->add(*n);
                bool enabled = true;
                const Where cwhere{[this, n, typeName] { return PathOf(n) + " " + typeName; }};
                ReadValue(cj, "enabled", enabled, cwhere);
                c->SetEnabled(enabled);
                if (auto f = cj.find("fields"); f != cj.end()) {
                    if (!f->is_object()) Fail(cwhere.str(), "\"fields\" must be an object");
                    // Left for SetFields, because a reference in these fields may name a node that
                    // has not been created yet. Entries keep document order, so fields are later
                    // set in the order the components were built.
                    pending.push_back({Handle<Component>(c), type, &*f, n});
                }
            }
        }
        return n;
    }

    // The part before the first slash must be the name of a top node; the rest goes to FindChild.
    // "Root/Arm/Hand" looks for "Arm/Hand" under a top node "Root". Top nodes may share a name: if
    // one lacks the child, the next is tried. Without a slash, the first top node of that name is
    // returned.
    SceneNode* FindByPath(const std::string& p) const {
        size_t slash = p.find('/');
        std::string first = p.substr(0, slash);
        for (SceneNode* t : tops) {
            if (t->GetName() != first) continue;
            if (slash == std::string::npos) return t;
            if (SceneNode* n = t->FindChild(p.substr(slash + 1))) return n;
        }
        return nullptr;
    }

    // Separates two kinds of failure: a malformed reference stops the load, while a well-formed
    // one whose node or asset is not found gives nullptr with a warning, so the field ends up
    // empty. When both "$node" and "$asset" are present, "$node" wins.
    Object* Resolve(const Json& ref, const Where& where) {
        if (!ref.is_object()) Fail(where.str(), "reference object expected");
        if (auto it = ref.find("$node"); it != ref.end()) {
            if (!it->is_string()) Fail(where.str(), "\"$node\" must be a path string");
            SceneNode* n = FindByPath(it->get<std::string>());
            if (!n) {
                Log::Warning(options.sourceName + ": " + where.str() + ": no node " + it->get<std::string>());
                return nullptr;
            }
            if (auto c = ref.find("component"); c != ref.end()) {
                if (!c->is_string()) Fail(where.str(), "\"component\" must be a type name");
                // The result is passed on as it is, with no warning here when the node has no such
                // component.
                return n->GetComponentByTypeName(c->get<std::string>());
            }
            return n;
        }
        if (auto it = ref.find("$asset"); it != ref.end()) {
            if (!it->is_string()) Fail(where.str(), "\"$asset\" must be a path string");
            AssetRef a;
            a.path = it->get<std::string>();
            // "type" and "sprite" are optional hints; a value that is not a string is ignored
            // here, though CheckReference refuses it.
            if (ref.contains("type") && ref["type"].is_string()) a.type = ref["type"].get<std::string>();
            if (ref.contains("sprite") && ref["sprite"].is_string()) a.sprite = ref["sprite"].get<std::string>();
            // The whole reference goes along, so a resolver can read keys beyond the ones picked
            // out above.
            a.raw = ref;
            Object* o = options.resolveAsset ? options.resolveAsset(a) : nullptr;
            if (!o) Log::Warning(options.sourceName + ": " + where.str() + ": asset " + a.path + " not found");
            return o;
        }
        Fail(where.str(), "reference needs \"$node\" or \"$asset\"");
    }

    // The second pass, run once the whole tree exists. Setting a field may run a registered
    // setter, so a component queued earlier may no longer exist when its turn comes; its fields
    // are then skipped.
    void SetFields() {
        for (PendingFields& p : pending) {
            Component* c = p.component.Get();
            if (!c) continue;
            for (auto it = p.fields->begin(); it != p.fields->end(); ++it) {
                const FieldInfo* f = p.type->FindField(it.key());
                const std::string& key = it.key();
                // Captures the loop's variables by reference, which is enough because it is used
                // only within this iteration. The text names node, component and field, as in
                // "Root/Child Type.field".
                const Where where{[this, &p, &key] { return PathOf(p.node) + " " + p.type->name + "." + key; }};
                if (!f) {
                    Log::Warning(options.sourceName + ": " + where.str() + ": unknown field was ignored");
                    // The remaining fields are still set, so data with a field that is no longer
                    // registered can be loaded.
                    continue;
                }
                DecodeContext ctx;
                ctx.resolveRef = [this, &where](const Json& ref) { return Resolve(ref, where); };
                try {
                    f->set(*c, it.value(), ctx);
                } catch (const FieldError& e) {
                    Fail(where.str(), e.what());
                } catch (const nlohmann::json::exception& e) {
                    // A codec or setter may let one of the JSON library's own exceptions through;
                    // it gets the same place information as a FieldError. Other exceptions go up
                    // to BuildAll unchanged.
                    Fail(where.str(), e.what());
                }
            }
        }
    }

    // Undoes a failed build, newest top node first. Clearing the list afterwards keeps the
    // destroyed pointers from being used again.
    void Abort() {
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) Object::DestroyImmediate(*it);
        tops.clear();
    }

    void Finish() {
        // Handles for all the top nodes are made before the first one is finished. If finishing
        // one node destroys another, the later handle comes back empty and is skipped, where a raw
        // pointer would dangle.
        std::vector<Handle<SceneNode>> handles(tops.begin(), tops.end());
        for (auto& h : handles)
            if (SceneNode* n = h.Get()) n->FinishConstruction();
    }
};

// Builds all the nodes or leaves none: any exception from the two passes destroys what was made
// and is thrown on. All top nodes share one Builder, so their components can refer to each other's
// trees. Finish stands outside the try, so nodes are no longer rolled back once construction is
// being ended.
std::vector<SceneNode*> BuildAll(const std::vector<const Json*>& nodes, SceneNode* parent, const LoadOptions& options) {
    Builder b{options, parent, {}, {}};
    try {
        for (const Json* j : nodes) b.Build(*j);
        b.SetFields();
    } catch (...) {
        b.Abort();
        throw;
    }
    b.Finish();
    std::vector<SceneNode*> out;
    for (SceneNode* t : b.tops) out.push_back(t);
    return out;
}

}  // namespace

std::vector<SceneNode*> InstantiateNodes(const Json& doc, SceneNode* parent, const LoadOptions& options) {
    if (!doc.is_object() || !doc.contains("nodes") || !doc["nodes"].is_array())
        throw SceneDataError(options.sourceName + ": a scene needs a \"nodes\" array");
    // Pointers into `doc`, not copies. They are used only during this call, so the document may be
    // released once it returns.
    std::vector<const Json*> nodes;
    for (const Json& j : doc["nodes"]) nodes.push_back(&j);
    return BuildAll(nodes, parent, options);
}

// The root is the single top node of the build, so paths in the prefab's "$node" references start
// with its name, even when `parent` places it deep in another tree.
SceneNode* InstantiatePrefab(const Json& doc, SceneNode* parent, const LoadOptions& options) {
    if (!doc.is_object() || !doc.contains("root") || !doc["root"].is_object())
        throw SceneDataError(options.sourceName + ": a prefab needs a \"root\" node object");
    auto nodes = BuildAll({&doc["root"]}, parent, options);
    return nodes.empty() ? nullptr : nodes.front();
}

Scene* LoadScene(const Json& doc, const std::string& name, const LoadOptions& options) {
    Engine* e = Engine::Current();
    if (!e) throw SceneDataError(options.sourceName + ": no engine is running");
    // The same test as in InstantiateNodes, made early so that a document without a usable "nodes"
    // array is refused while the current scene is still in place. Errors further down in the data
    // come to light only after the new scene was loaded.
    if (!doc.is_object() || !doc.contains("nodes") || !doc["nodes"].is_array())
        throw SceneDataError(options.sourceName + ": a scene needs a \"nodes\" array");
    Scene* s = e->LoadEmptyScene(name);
    // A null parent makes the nodes roots of the scene loaded just above, so that call has to come
    // first.
    InstantiateNodes(doc, nullptr, options);
    return s;
}

namespace {
// Writes `n` and everything below it, calling itself once per child. `top` stays the same through
// the recursion, because reference paths start there and it decides what lies inside the tree.
Json SerializeRec(const SceneNode& n, const SceneNode& top, const std::function<Json(const Object*)>& externalRef) {
    Json j;
    j["name"] = n.GetName();
    // These three keys are written only when they differ from the defaults in BuildOne (active,
    // layer 0, tag "Untagged"). A change to a default on one side has to be made on the other, or
    // saved nodes change when read back.
    if (!n.activeSelf()) j["active"] = false;
    if (n.layer() != 0) j["layer"] = n.layer();
    if (n.tag() != "Untagged") j["tag"] = n.tag();
    EncodeContext none;
    j["position"] = Codec<Vector3>::Encode(n.localPosition(), none);
    j["rotation"] = Codec<Vector3>::Encode(n.localEulerAngles(), none);
    j["scale"] = Codec<Vector3>::Encode(n.localScale(), none);
    EncodeContext enc;
    enc.objectRef = [&top, &externalRef](const Object* o) -> Json {
        // Path from the serialised top node (its name first), or empty
        // for nodes outside the tree.
        auto pathInTree = [&top](const SceneNode* node) -> std::string {
            // This test also guards the loop below, which climbs until it meets `top`: for a node
            // outside the tree it would run past the root to a null parent.
            if (!node->IsChildOf(&top)) return {};
            std::string p = node->GetName();
            // Puts one ancestor in front per step: for C in B in top node A, the text grows from
            // "C" to "B/C" to "A/B/C".
            for (const SceneNode* q = node; q != &top;) {
                q = q->parent();
                p = q->GetName() + "/" + p;
            }
            return p;
        };
        if (auto* node = dynamic_cast<const SceneNode*>(o)) {
            // An empty path means the node lies outside the tree, and control falls through to
            // externalRef at the end.
            std::string p = pathInTree(node);
            if (!p.empty()) return Json{{"$node", p}};
        } else if (auto* comp = dynamic_cast<const Component*>(o)) {
            std::string p = comp->node() ? pathInTree(comp->node()) : std::string();
            // The component is named by its type alone. When a node has several of one type, the
            // reference does not say which one was meant.
            if (!p.empty()) return Json{{"$node", p}, {"component", comp->TypeName()}};
        }
        // Without an externalRef, a reference out of the tree is written as null and reads back as
        // an empty handle.
        return externalRef ? externalRef(o) : Json(nullptr);
    };
    Json comps = Json::array();
    for (size_t i = 0; i < n.componentCount(); ++i) {
        const Component* c = n.GetComponentAt(i);
        const ComponentType* type = ComponentRegistry::Instance().Find(c->TypeName());
        // Components of unregistered types are left out of the output without a message, as there
        // are no field descriptions to write them by.
        if (!type) continue;
        Json cj{{"type", type->name}};
        if (!c->enabled()) cj["enabled"] = false;
        // Starts as an object because a default Json value is null: a component without registered
        // fields must give {}, as BuildOne refuses "fields" that is not an object.
        Json fields = Json::object();
        // Writes the registered fields even when they hold default values, so the saved data does
        // not depend on a component's defaults staying the same.
        for (const FieldInfo& f : type->fields) fields[f.name] = f.get(*c, enc);
        cj["fields"] = fields;
        comps.push_back(cj);
    }
    if (!comps.empty()) j["components"] = comps;
    Json children = Json::array();
    for (size_t i = 0; i < n.childCount(); ++i) children.push_back(SerializeRec(*n.GetChild(i), top, externalRef));
    if (!children.empty()) j["children"] = children;
    return j;
}
}  // namespace

// The node is its own top, so references within it become paths beginning with its name. That is
// the form FindByPath resolves when the result is built again as a top node or a prefab root.
Json SerializeNode(const SceneNode& node, const std::function<Json(const Object*)>& externalRef) {
    return SerializeRec(node, node, externalRef);
}

namespace {

// The keys that Build and BuildOne read from a node. A key added there must be added here as well,
// or ValidateDocument will refuse documents that use it; the loader itself does not object to
// extra keys.
const char* const kNodeKeys[] = {"name", "active", "layer", "tag", "position", "rotation", "scale", "components",
                                 "children"};
// The same agreement for the component entries that BuildOne reads.
const char* const kComponentKeys[] = {"type", "enabled", "fields"};

// Escapes a key for use in a JSON Pointer, where "/" separates the parts and "~" starts an escape.
// Going through the input once keeps an inserted "~" from being escaped again: "a/b~c" becomes
// "a~1b~0c".
std::string PointerToken(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// Checks a document and throws at the first problem. CollectPaths must have run over all top nodes
// before the first CheckNode, because references are looked up in nodePaths. It keeps a reference
// to the source name, which must outlive it.
struct Validator {
    const std::string& source;
    std::vector<std::string> tops;       // names of the top nodes
    std::vector<std::string> nodePaths;  // every node, "Top/Child"

    [[noreturn]] void Fail(const std::string& pointer, const std::string& nodePath, const std::string& what) const {
        // An empty pointer stands for the whole document and is shown as "/". A full message reads
        // like: source: /nodes/0/layer (node "Root"): number expected.
        std::string where = source + ": " + (pointer.empty() ? std::string("/") : pointer);
        if (!nodePath.empty()) where += " (node \"" + nodePath + "\")";
        throw SceneDataError(where + ": " + what);
    }

    static std::string Hint(const std::string& name, const std::vector<std::string>& known) {
        // No near name gives an empty text, so callers can append the result without a test.
        std::string near = NearestName(name, known);
        return near.empty() ? std::string() : "; did you mean \"" + near + "\"?";
    }

    // Refuses a misspelt key that the loader would pass over in silence, leaving a default in
    // force. A template, so that key arrays of different lengths can be given directly. `j` must
    // be an object, as its keys are read.
    template <class Keys>
    void CheckKeys(const Json& j, const Keys& keys, const std::string& pointer, const std::string& nodePath,
                   const char* what) const {
        std::vector<std::string> known(std::begin(keys), std::end(keys));
        for (auto it = j.begin(); it != j.end(); ++it)
            if (std::find(known.begin(), known.end(), it.key()) == known.end())
                Fail(pointer + "/" + PointerToken(it.key()), nodePath,
                     std::string("unknown key \"") + it.key() + "\" of a " + what + Hint(it.key(), known));
    }

    // First pass: the node paths, so that "$node" references can be checked.
    void CollectPaths(const Json& node, const std::string& under) {
        struct Item {
            const Json* j;
            std::string path;
        };
        std::vector<Item> work{{&node, under}};
        while (!work.empty()) {
            Item item = work.back();
            work.pop_back();
            // Malformed nodes are passed over here, together with what lies below them. CheckNode
            // comes to them later and reports them with their place.
            if (!item.j->is_object()) continue;
            auto name = item.j->find("name");
            if (name == item.j->end() || !name->is_string()) continue;
            // An empty path marks a top node, whose own name then starts the path, with no leading
            // slash.
            const std::string path = item.path.empty() ? name->get<std::string>() : item.path + "/" + name->get<std::string>();
            if (item.path.empty()) tops.push_back(name->get<std::string>());
            nodePaths.push_back(path);
            auto children = item.j->find("children");
            if (children != item.j->end() && children->is_array())
                for (const Json& c : *children) work.push_back({&c, path});
        }
    }

    // Stands in for a resolver during validation. It throws FieldError instead of calling Fail, so
    // that CheckComponent can add the field's place and expected form. It returns nullptr even for
    // a good reference: nothing has been built, and the field value being read is thrown away.
    Object* CheckReference(const Json& ref, const std::string& pointer, const std::string& nodePath) const {
        if (!ref.is_object()) throw FieldError("reference object expected ({\"$node\": path} or {\"$asset\": path})");
        if (auto it = ref.find("$node"); it != ref.end()) {
            if (!it->is_string()) throw FieldError("\"$node\" must be a path string");
            const std::string path = it->get<std::string>();
            // Compares the complete path, exactly as CollectPaths wrote it: with "Root/Arm" in the
            // file, "Arm" alone is refused.
            if (std::find(nodePaths.begin(), nodePaths.end(), path) == nodePaths.end())
                throw FieldError("no node \"" + path + "\" in this file (paths start with a top node's name)" +
                                 Hint(path, nodePaths));
            if (auto c = ref.find("component"); c != ref.end()) {
                if (!c->is_string()) throw FieldError("\"component\" must be a type name");
                // Confirms that the type is registered, not that the node referred to has such a
                // component.
                if (!ComponentRegistry::Instance().Find(c->get<std::string>()))
                    throw FieldError("unknown component type \"" + c->get<std::string>() + "\"" +
                                     Hint(c->get<std::string>(), ComponentRegistry::Instance().TypeNames()));
            }
            return nullptr;
        }
        if (auto it = ref.find("$asset"); it != ref.end()) {
            if (!it->is_string()) throw FieldError("\"$asset\" must be a path string");
            // Only the form of an asset reference is checked. Whether the asset exists depends on
            // what is available at load time.
            for (const char* key : {"type", "sprite"})
                if (ref.contains(key) && !ref[key].is_string()) throw FieldError(std::string("\"") + key + "\" must be a string");
            return nullptr;
        }
        (void)pointer;
        (void)nodePath;
        throw FieldError("reference needs \"$node\" or \"$asset\"");
    }

    // Checks a node and everything below it with a stack, so deep trees do not use up the call
    // stack. Each item carries its own pointer and its parent's path, because there are no live
    // nodes to work them out from.
    void CheckNode(const Json& top, const std::string& topPointer) {
        struct Item {
            const Json* j;
            std::string pointer;
            std::string parentPath;
        };
        std::vector<Item> work{{&top, topPointer, ""}};
        while (!work.empty()) {
            Item item = work.back();
            work.pop_back();
            const Json& j = *item.j;
            if (!j.is_object()) Fail(item.pointer, item.parentPath, "node object expected");
            auto name = j.find("name");
            if (name == j.end() || !name->is_string()) Fail(item.pointer, item.parentPath, "node without a \"name\" string");
            const std::string path =
                item.parentPath.empty() ? name->get<std::string>() : item.parentPath + "/" + name->get<std::string>();
            CheckKeys(j, kNodeKeys, item.pointer, path, "node");
            // The type of `scratch` chooses the codec, and its value is only a place to decode
            // into. The calls below must therefore pass the types BuildOne reads: `0` selects the
            // int codec with its range limits.
            auto value = [&](const char* key, auto scratch) {
                auto it = j.find(key);
                if (it == j.end()) return;
                DecodeContext none;
                try {
                    Codec<decltype(scratch)>::Decode(*it, scratch, none);
                } catch (const FieldError& e) {
                    Fail(item.pointer + "/" + key, path, e.what());
                }
            };
            value("active", true);
            value("layer", 0);
            value("tag", std::string());
            value("position", Vector3());
            value("rotation", Vector3());
            value("scale", Vector3());
            if (auto comps = j.find("components"); comps != j.end()) {
                if (!comps->is_array()) Fail(item.pointer + "/components", path, "\"components\" must be an array");
                for (size_t i = 0; i < comps->size(); ++i) CheckComponent((*comps)[i], item.pointer + "/components/" + std::to_string(i), path);
            }
            if (auto children = j.find("children"); children != j.end()) {
                if (!children->is_array()) Fail(item.pointer + "/children", path, "\"children\" must be an array");
                // Pushed from last to first so that the first child is checked next and errors
                // come in document order. Testing before the decrement suits an unsigned index:
                // three children give 2, 1, 0, and none skips the loop.
                for (size_t i = children->size(); i-- > 0;)
                    work.push_back({&(*children)[i], item.pointer + "/children/" + std::to_string(i), path});
            }
        }
    }

    // Works from the outside in: the keys, the type, then the fields, whose names and forms can
    // only be judged once the type is known. No component is created; values are decoded into
    // scratch variables by the registry's check functions.
    void CheckComponent(const Json& c, const std::string& pointer, const std::string& nodePath) const {
        if (!c.is_object()) Fail(pointer, nodePath, "component object expected");
        auto typeIt = c.find("type");
        if (typeIt == c.end() || !typeIt->is_string()) Fail(pointer, nodePath, "component without a \"type\" string");
        CheckKeys(c, kComponentKeys, pointer, nodePath, "component");
        const std::string typeName = typeIt->get<std::string>();
        const ComponentType* type = ComponentRegistry::Instance().Find(typeName);
        if (!type)
            Fail(pointer + "/type", nodePath,
                 "unknown component type \"" + typeName + "\"" + Hint(typeName, ComponentRegistry::Instance().TypeNames()));
        // Whole numbers are accepted because the loader reads this key with the bool codec, which
        // takes them.
        if (auto enabled = c.find("enabled"); enabled != c.end() && !enabled->is_boolean() && !enabled->is_number_integer())
            Fail(pointer + "/enabled", nodePath, "boolean expected");
        auto fields = c.find("fields");
        if (fields == c.end()) return;
        if (!fields->is_object()) Fail(pointer + "/fields", nodePath, "\"fields\" must be an object");
        std::vector<std::string> known;
        for (const FieldInfo& f : type->fields) known.push_back(f.name);
        for (auto it = fields->begin(); it != fields->end(); ++it) {
            const std::string fieldPointer = pointer + "/fields/" + PointerToken(it.key());
            const FieldInfo* f = type->FindField(it.key());
            if (!f)
                Fail(fieldPointer, nodePath,
                     typeName + " has no field \"" + it.key() + "\"" + Hint(it.key(), known));
            // A field type that cannot be default constructed has no check function, so only the
            // field's name is verified.
            if (!f->check) continue;
            DecodeContext ctx;
            // Called by the handle codec for references, including those nested in arrays. The
            // captured references stay valid because the check below runs before they go out of
            // scope.
            ctx.resolveRef = [&](const Json& ref) { return CheckReference(ref, fieldPointer, nodePath); };
            try {
                f->check(it.value(), ctx);
            } catch (const FieldError& e) {
                Fail(fieldPointer, nodePath, typeName + "." + it.key() + ": " + e.what() + " (written as " + f->form + ")");
            } catch (const nlohmann::json::exception& e) {
                Fail(fieldPointer, nodePath, typeName + "." + it.key() + ": " + e.what());
            }
        }
    }
};

}  // namespace

// Returns quietly for a good document and throws SceneDataError otherwise. `prefab` selects the
// expected outer form: a single "root" node or an array of "nodes".
void ValidateDocument(const Json& doc, bool prefab, const std::string& sourceName) {
    Validator v{sourceName, {}, {}};
    if (!doc.is_object()) v.Fail("", "", prefab ? "a prefab is an object {\"root\": NODE}" : "a scene is an object {\"nodes\": [...]}");
    const char* const prefabKeys[] = {"root"};
    const char* const sceneKeys[] = {"nodes"};
    if (prefab) {
        v.CheckKeys(doc, prefabKeys, "", "", "prefab");
        if (!doc.contains("root") || !doc["root"].is_object()) v.Fail("/root", "", "a prefab needs a \"root\" node object");
        v.CollectPaths(doc["root"], "");
        v.CheckNode(doc["root"], "/root");
    } else {
        v.CheckKeys(doc, sceneKeys, "", "", "scene");
        if (!doc.contains("nodes") || !doc["nodes"].is_array()) v.Fail("/nodes", "", "a scene needs a \"nodes\" array");
        // A separate loop ahead of the checks: a component in the first node may refer to the last
        // one, whose path has to be known by then.
        for (const Json& n : doc["nodes"]) v.CollectPaths(n, "");
        for (size_t i = 0; i < doc["nodes"].size(); ++i) v.CheckNode(doc["nodes"][i], "/nodes/" + std::to_string(i));
    }
}

// Writes the registry as Markdown, with a heading and a field table for each registered type. The
// text comes from the same form descriptions that validation messages quote, so the two agree.
std::string ComponentReference() {
    std::string out;
    const ComponentRegistry& registry = ComponentRegistry::Instance();
    for (const std::string& name : registry.TypeNames()) {
        const ComponentType* type = registry.Find(name);
        out += "### " + name + "\n\n";
        if (type->fields.empty()) {
            out += "No fields.\n\n";
            continue;
        }
        out += "| field | written as |\n|---|---|\n";
        for (const FieldInfo& f : type->fields) {
            std::string form = f.form;
            // A bare "|" would end the table cell. The search resumes two characters on, past the
            // inserted backslash and the bar itself; otherwise it would find the same bar for
            // ever. "a|b" has its bar at 1, becomes "a\|b", and the search goes on from 3.
            for (size_t at = form.find('|'); at != std::string::npos; at = form.find('|', at + 2)) form.replace(at, 1, "\\|");
            out += "| `" + f.name + "` | " + form + " |\n";
        }
        out += "\n";
    }
    return out;
}

// Parsing errors leave as SceneDataError with the source's name in front, so a caller can handle
// bad syntax and bad content in the same way.
Json ParseJson(const std::string& text, const std::string& sourceName) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // syntax errors and numbers out of range
        throw SceneDataError(sourceName + ": " + e.what());
    }
}

}  // namespace gs::scene
