/*
 * Holds a catalogue of bundles with their dependencies, converts it from and to JSON, and answers
 * questions about the dependency graph. FromJson validates the document and passes the list to the
 * constructor, which indexes it by lower-case name; lookups lower-case their argument too, so
 * ASCII case does not matter. A dependency may name a bundle the catalogue does not list, and the
 * graph walks allow for that. The walks use explicit stacks in place of recursion.
 */
#include <stdexcept>
#include <unordered_set>

#include "platform/bundle/assets.h"
#include "platform/bundle/bundle_file.h"

namespace gs {

BundleManifest::BundleManifest(std::vector<BundleInfo> bundles) : m_bundles(std::move(bundles)) {
    SetName("AssetBundleManifest");
    // The index stores positions in m_bundles, so that vector must not be reordered afterwards. If
    // two names differ only in case, emplace keeps the first.
    for (size_t i = 0; i < m_bundles.size(); ++i) m_index.emplace(AsciiLower(m_bundles[i].name), i);
}

std::unique_ptr<BundleManifest> BundleManifest::FromJson(const nlohmann::json& doc) {
    auto bad = [](const std::string& what) { return std::invalid_argument("bad catalogue: " + what); };
    if (!doc.is_object()) throw bad("not a JSON object");
    auto version = doc.find("version");
    // The type is tested before the value is read, so a string or 1.0 ends in this message and not
    // in an exception of the JSON library.
    if (version == doc.end() || !version->is_number_integer() || version->get<int64_t>() != 1)
        throw bad("missing or unsupported \"version\"");
    auto list = doc.find("bundles");
    if (list == doc.end() || !list->is_array()) throw bad("\"bundles\" is not an array");
    std::vector<BundleInfo> bundles;
    std::unordered_set<std::string> seen;
    for (const auto& b : *list) {
        if (!b.is_object()) throw bad("a bundle is not an object");
        auto name = b.find("name");
        if (name == b.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            throw bad("a bundle has no name");
        BundleInfo info{name->get<std::string>(), {}};
        // "UI" and "ui" count as the same bundle, as they would collide in the index.
        if (!seen.insert(AsciiLower(info.name)).second) throw bad("bundle " + info.name + " is listed twice");
        // A missing "depends" means no dependencies; one that is present must be an array, so null
        // is refused.
        if (auto deps = b.find("depends"); deps != b.end()) {
            if (!deps->is_array()) throw bad("depends of " + info.name + " is not an array");
            for (const auto& d : *deps) {
                if (!d.is_string()) throw bad("a dependency of " + info.name + " is not a string");
                info.depends.push_back(d.get<std::string>());
            }
        }
        bundles.push_back(std::move(info));
    }
    return std::make_unique<BundleManifest>(std::move(bundles));
}

nlohmann::json BundleManifest::ToJson() const {
    // Created as an array so that an empty catalogue is written as [] and not null, which FromJson
    // would refuse.
    nlohmann::json list = nlohmann::json::array();
    for (const BundleInfo& b : m_bundles) list.push_back({{"name", b.name}, {"depends", b.depends}});
    return {{"version", 1}, {"bundles", std::move(list)}};
}

const BundleManifest::BundleInfo* BundleManifest::Find(std::string_view bundle) const {
    auto it = m_index.find(AsciiLower(bundle));
    return it == m_index.end() ? nullptr : &m_bundles[it->second];
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> names;
    names.reserve(m_bundles.size());
    for (const BundleInfo& b : m_bundles) names.push_back(b.name);
    return names;
}

// An unknown bundle gives an empty list, just like one without dependencies.
std::vector<std::string> BundleManifest::GetDirectDependencies(std::string_view bundle) const {
    const BundleInfo* b = Find(bundle);
    return b ? b->depends : std::vector<std::string>{};
}

// Lists each dependency once, after the ones it needs itself, and leaves out the bundle asked for.
// If A needs B and C, and B needs C, the result for A is C, B. The list is computed on the first
// call and cached under the lower-case name.
const std::vector<std::string>& BundleManifest::GetAllDependencies(std::string_view bundle) const {
    static const std::vector<std::string> kEmpty;
    const BundleInfo* root = Find(bundle);
    if (!root) return kEmpty;
    std::string key = AsciiLower(root->name);
    if (auto cached = m_allDependencies.find(key); cached != m_allDependencies.end()) return cached->second;
    std::vector<std::string>& result = m_allDependencies[key];
    // Iterative post-order depth-first walk (a long chain must not exhaust
    // the stack). `entered` holds every bundle already on the path or done.
    std::unordered_set<std::string> entered{AsciiLower(root->name)};
    struct Frame {
        const std::vector<std::string>* deps;
        size_t next;
        std::string name;  // as listed by the dependent bundle
    };
    std::vector<Frame> stack{{&root->depends, 0, {}}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.deps->size()) {
            // The name is taken out before pop_back destroys the frame.
            std::string done = std::move(top.name);
            stack.pop_back();
            // An empty stack means the finished frame was the root, which is not its own
            // dependency.
            if (!stack.empty()) result.push_back(std::move(done));
            continue;
        }
        // `next` advances before the push below, which may move the frames and invalidate `top`.
        // `dep` refers to the catalogue, not to the frame, and stays valid.
        const std::string& dep = (*top.deps)[top.next++];
        // Skips repeats and links back to the path, so cycles end here.
        if (!entered.insert(AsciiLower(dep)).second) continue;
        const BundleInfo* info = Find(dep);
        static const std::vector<std::string> kNone;
        // An unlisted bundle still gets a frame, without dependencies, so its name appears in the
        // result.
        stack.push_back({info ? &info->depends : &kNone, 0, dep});
    }
    return result;
}

std::vector<std::string> BundleManifest::DependencyCycles() const {
    // Iterative depth-first walk with three states per bundle: unseen, on
    // the current path, done. A dependency on a bundle of the path closes a
    // cycle.
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(m_bundles.size(), kUnseen);
    std::vector<std::string> cycles;
    struct Frame {
        size_t bundle;
        size_t next;
    };
    std::vector<Frame> path;
    // Starting from each unseen bundle also reaches the parts of the graph that are not connected.
    for (size_t root = 0; root < m_bundles.size(); ++root) {
        if (state[root] != kUnseen) continue;
        state[root] = kOnPath;
        path.push_back({root, 0});
        while (!path.empty()) {
            Frame& top = path.back();
            const std::vector<std::string>& deps = m_bundles[top.bundle].depends;
            if (top.next == deps.size()) {
                state[top.bundle] = kDone;
                path.pop_back();
                continue;
            }
            auto it = m_index.find(AsciiLower(deps[top.next++]));
            if (it == m_index.end()) continue;
            size_t dep = it->second;
            // If A needs B, B needs C and C needs B, the path is A, B, C when B turns up again.
            // `from` stops at 1, and the text is "B -> C -> B". A bundle that needs itself gives
            // "A -> A".
            if (state[dep] == kOnPath) {
                std::string chain;
                size_t from = 0;
                while (path[from].bundle != dep) ++from;
                for (size_t i = from; i < path.size(); ++i) chain += m_bundles[path[i].bundle].name + " -> ";
                cycles.push_back(chain + m_bundles[dep].name);
            } else if (state[dep] == kUnseen) {
                // Finished bundles are not entered again, which keeps the walk to one visit per
                // bundle.
                state[dep] = kOnPath;
                path.push_back({dep, 0});
            }
        }
    }
    return cycles;
}

}  // namespace gs
