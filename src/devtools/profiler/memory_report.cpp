/*
 * Measures what Lua keeps alive. A walk over the Lua heap adds up estimated sizes and collects the
 * boxes that wrap engine objects; Snapshot turns this and the bundle records into JSON, Diff
 * compares two snapshots, and Leaks lists the objects still held. Two pieces of state outlast a
 * call: the book of creation sites, filled by a hook while recording is on, and the last snapshot
 * written, which the next one is compared with. Sites are known only for objects boxed while
 * recording was on, so RecordCreationSites has to be called before the objects of interest are
 * made.
 */
#include "devtools/profiler/memory_report.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assets/asset_manager.h"
#include "net/byte_buffer.h"
#include "platform/bundle/assets.h"
#include "platform/bundle/bundle.h"
#include "platform/core/log.h"
#include "platform/lua/engine_lua.h"
#include "platform/lua/userdata.h"
#include "platform/render/mesh.h"

namespace gs::devtools {

namespace {

using nlohmann::json;

// ------------------------------------------------------------ creation sites

struct Site {
    // Weak, so that recording a site does not keep the cell alive, and so that a dead cell can be
    // told apart from a new one at the same address.
    std::weak_ptr<detail::ObjectCell> cell;
    std::string where;
};
struct SiteBook {
    bool on = false;
    std::unordered_map<const detail::ObjectCell*, Site> sites;
    size_t pruneAt = 4096;
};
SiteBook& Book() {
    static SiteBook book;
    return book;
}

// "file:line" of the innermost Lua function on the stack of `L`.
std::string LuaSite(lua_State* L) {
    lua_Debug ar;
    // C functions report no current line and are passed over: when a script calls a C function
    // that boxes an object, level 0 is skipped and level 1 gives the script's line. The search
    // gives up after eight levels.
    for (int level = 0; level < 8 && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
        if (ar.source && std::string_view(ar.source).starts_with("=[binder]")) continue;  // the binder's own code
        std::string file = ar.source && ar.source[0] == '@' ? std::string(ar.source + 1) : std::string(ar.short_src);
        return file + ":" + std::to_string(ar.currentline);
    }
    return {};
}

void OnObjectBoxed(lua_State* L, Object* obj) {
    SiteBook& b = Book();
    if (!b.on || !obj) return;
    std::string where = LuaSite(L);
    if (where.empty()) return;
    // Dead entries are swept only when the book reaches its limit, and the limit then becomes
    // twice what survived, at least 4096: 3000 survivors give 6000, 1000 give 4096. The cost of
    // sweeping is thus spread over many insertions.
    if (b.sites.size() >= b.pruneAt) {
        for (auto it = b.sites.begin(); it != b.sites.end();)
            it = it->second.cell.expired() ? b.sites.erase(it) : std::next(it);
        b.pruneAt = std::max<size_t>(4096, b.sites.size() * 2);
    }
    // A cell boxed again replaces its entry, so the site kept is the latest one.
    b.sites[obj->Cell().get()] = {obj->Cell(), std::move(where)};
}

std::string SiteOf(const std::shared_ptr<detail::ObjectCell>& cell) {
    auto& sites = Book().sites;
    auto it = sites.find(cell.get());
    // The address alone is not proof, since a new cell may reuse that of a dead one; the stored
    // weak pointer must lead to this very cell.
    if (it == sites.end() || it->second.cell.lock() != cell) return {};
    return it->second.where;
}

// ------------------------------------------------------------- the heap walk

// Estimated sizes (LuaJIT 2.1, 64-bit): object headers and their parts.
constexpr size_t kTableHeader = 64, kArraySlot = 8, kHashNode = 24;
constexpr size_t kStringHeader = 24, kClosureHeader = 40, kUpvalue = 16, kUserdataHeader = 40, kThread = 424;

// Hash parts grow in powers of two: 5 entries need 8 slots, 1 needs 1, and an empty part takes
// none.
size_t PowerOfTwoAtLeast(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return n ? p : 0;
}

struct ClassStats {
    uint64_t count = 0;
    uint64_t bytes = 0;
};

struct Held {
    const lua::Box* box;
};

// Walks the heap breadth first. Push takes each value once and the four handlers push what their
// value refers to, so cycles end and deep structures need no recursion. The queue is a Lua table,
// which also keeps the pushed values reachable.
struct Walk {
    lua_State* L = nullptr;
    std::unordered_set<const void*> seen;
    std::map<std::string, ClassStats> byType;
    std::map<std::string, ClassStats> tablesByClass;
    std::unordered_map<const void*, std::string> names;  // table -> global it is found under
    std::vector<const lua::Box*> boxes;
    int queue = 0;    // stack index of the queue table
    int pending = 0;  // entries in the queue

    // Adds the value at `idx` to the queue unless it is seen or needs no walk.
    void Push(int idx) {
        const int t = lua_type(L, idx);
        if (t == LUA_TNIL || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TLIGHTUSERDATA || t == LUA_TNONE) return;
        // Lua interns strings, so the address of the characters identifies one. Strings refer to
        // nothing and are counted here instead of being queued: abc costs 24 + 3 + 1 = 28 bytes.
        const void* p = t == LUA_TSTRING ? static_cast<const void*>(lua_tostring(L, idx)) : lua_topointer(L, idx);
        if (!p || !seen.insert(p).second) return;
        if (t == LUA_TSTRING) {
            size_t len = 0;
            lua_tolstring(L, idx, &len);
            auto& s = byType["string"];
            ++s.count;
            s.bytes += kStringHeader + len + 1;
            return;
        }
        // The handlers pass relative indices such as -2, so the value is copied to the top before
        // it is stored; the queue index is absolute and stays valid.
        lua_pushvalue(L, idx);
        lua_rawseti(L, queue, ++pending);
    }

    // Names the tables found directly under the globals (and one level down)
    // for grouping instances by class.
    void NameGlobals() {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        const int g = lua_gettop(L);
        // Globals first, so that a class is named by its shortest path.
        lua_pushnil(L);
        while (lua_next(L, g)) {
            // emplace keeps the first name given to a table. The key's type is tested first
            // because lua_tostring on a number key would change it and upset lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
                names.emplace(lua_topointer(L, -1), lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        lua_pushnil(L);
        while (lua_next(L, g)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                std::string key = lua_tostring(L, -2);
                const int t = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, t)) {
                    if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
                        names.emplace(lua_topointer(L, -1), key + "." + lua_tostring(L, -2));
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    // Tries a name field of the metatable, then the global the metatable is found under, then the
    // global of its __index table. Each path pops what it pushed, so the stack is unchanged on
    // return.
    std::string ClassOf(int mt) {
        for (const char* field : {"__name", "__cname", "__className", "className"}) {
            lua_getfield(L, mt, field);
            if (lua_type(L, -1) == LUA_TSTRING) {
                std::string n = lua_tostring(L, -1);
                lua_pop(L, 1);
                return n;
            }
            lua_pop(L, 1);
        }
        auto it = names.find(lua_topointer(L, mt));
        if (it != names.end()) return it->second;
        // A class whose instances take it through __index.
        lua_getfield(L, mt, "__index");
        if (lua_istable(L, -1)) {
            auto in = names.find(lua_topointer(L, -1));
            if (in != names.end()) {
                lua_pop(L, 1);
                return in->second;
            }
        }
        lua_pop(L, 1);
        return "(unnamed metatable)";
    }

    void Table(int idx) {
        bool weakKeys = false, weakValues = false;
        std::string cls = "(plain table)";
        if (lua_getmetatable(L, idx)) {
            const int mt = lua_gettop(L);
            lua_getfield(L, mt, "__mode");
            // What a table holds weakly is not kept alive by it, so those keys or values are not
            // followed from here; the entries still count toward the table's own size.
            if (const char* mode = lua_tostring(L, -1)) {
                weakKeys = std::string_view(mode).find('k') != std::string_view::npos;
                weakValues = std::string_view(mode).find('v') != std::string_view::npos;
            }
            lua_pop(L, 1);
            cls = ClassOf(mt);
            Push(mt);
            lua_pop(L, 1);
        }
        const size_t array = lua_objlen(L, idx);
        size_t entries = 0;
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            ++entries;
            if (!weakKeys) Push(-2);
            if (!weakValues) Push(-1);
            lua_pop(L, 1);
        }
        // The length can exceed the entries when a table has holes, hence the guard against
        // wrapping below zero. With 3 array items and 3 named fields: 64 + 3 * 8 + 4 * 24 = 184
        // bytes.
        const size_t hash = entries > array ? entries - array : 0;
        const size_t bytes = kTableHeader + array * kArraySlot + PowerOfTwoAtLeast(hash) * kHashNode;
        auto& t = byType["table"];
        ++t.count;
        t.bytes += bytes;
        auto& c = tablesByClass[cls];
        ++c.count;
        c.bytes += bytes;
    }

    void Function(int idx) {
        const bool isC = lua_iscfunction(L, idx);
        size_t ups = 0;
        for (int i = 1; lua_getupvalue(L, idx, i); ++i) {
            ++ups;
            Push(-1);
            lua_pop(L, 1);
        }
        // The environment is followed too, which reaches tables that only a function's own
        // environment refers to.
        lua_getfenv(L, idx);
        Push(-1);
        lua_pop(L, 1);
        auto& f = byType["function"];
        ++f.count;
        f.bytes += kClosureHeader + ups * (isC ? kUpvalue : 8);
    }

    void Userdata(int idx) {
        // This is only the block Lua itself allocated; pixels or samples behind a box are measured
        // by AssetBytes.
        const size_t len = lua_objlen(L, idx);
        if (lua::Box* b = lua::ToBox(L, idx)) boxes.push_back(b);
        if (lua_getmetatable(L, idx)) {
            Push(-1);
            lua_pop(L, 1);
        }
        lua_getfenv(L, idx);
        Push(-1);
        lua_pop(L, 1);
        auto& u = byType["userdata"];
        ++u.count;
        u.bytes += kUserdataHeader + len;
    }

    void Thread(int idx) {
        lua_State* co = lua_tothread(L, idx);
        auto& t = byType["thread"];
        ++t.count;
        t.bytes += kThread;
        if (!co || co == L) return;
        // The values on a suspended coroutine's stack.
        const int n = lua_gettop(co);
        for (int i = 1; i <= n && lua_checkstack(L, 2); ++i) {
            // Push works on the walking state, so each value is copied on the coroutine and then
            // moved across.
            lua_pushvalue(co, i);
            lua_xmove(co, L, 1);
            Push(-1);
            lua_pop(L, 1);
        }
        lua_Debug ar;
        // lua_gettop covers just the innermost frame; the locals and functions of the outer calls
        // are reached level by level.
        for (int level = 0; lua_getstack(co, level, &ar); ++level) {
            for (int i = 1;; ++i) {
                const char* name = lua_getlocal(co, &ar, i);
                if (!name) break;
                lua_xmove(co, L, 1);
                Push(-1);
                lua_pop(L, 1);
            }
            if (lua_getinfo(co, "f", &ar)) {
                lua_xmove(co, L, 1);
                Push(-1);
                lua_pop(L, 1);
            }
        }
    }

    void Run() {
        lua_checkstack(L, 16);
        lua_newtable(L);
        queue = lua_gettop(L);
        // Marked as seen so that the walk does not count its own queue.
        seen.insert(lua_topointer(L, queue));
        NameGlobals();
        Push(LUA_REGISTRYINDEX);
        Push(LUA_GLOBALSINDEX);
        // The main thread's own stack (below the queue) and its locals.
        for (int i = 1; i < queue; ++i) Push(i);
        lua_Debug ar;
        for (int level = 0; lua_getstack(L, level, &ar); ++level)
            if (lua_getinfo(L, "f", &ar)) {
                Push(-1);
                lua_pop(L, 1);
            }
        // The handlers raise pending while the loop runs; it ends once every queued value has been
        // handled.
        for (int i = 1; i <= pending; ++i) {
            lua_rawgeti(L, queue, i);
            const int v = lua_gettop(L);
            switch (lua_type(L, v)) {
                case LUA_TTABLE: Table(v); break;
                case LUA_TFUNCTION: Function(v); break;
                case LUA_TUSERDATA: Userdata(v); break;
                case LUA_TTHREAD: Thread(v); break;
                // Other kinds, such as LuaJIT cdata, are marked as seen but enter no total.
                default: break;
            }
            lua_settop(L, v - 1);
            // The walked values stay in the queue: nothing moves while the walk runs.
        }
    }
};

// Runs a walk with the collector stopped; `use` reads it before the queue goes.
template <class F>
void WithWalk(lua_State* L, F&& use) {
    const int top = lua_gettop(L);
    // With the collector stopped, the addresses kept in seen, names and boxes cannot be freed and
    // reused; they are good only until the restart, so the callback must copy what it wants to
    // keep.
    lua_gc(L, LUA_GCSTOP, 0);
    Walk w;
    w.L = L;
    w.Run();
    use(w);
    lua_settop(L, top);
    lua_gc(L, LUA_GCRESTART, 0);
}

// Counts the payload, not the C++ object, and gives 0 for null or a type without a branch. A
// stereo clip of 44100 frames takes 44100 * 2 * 4 = 352800 bytes.
uint64_t AssetBytes(const Object* o) {
    if (auto* t = dynamic_cast<const Texture2D*>(o)) return t->GetPixels().size();
    if (auto* a = dynamic_cast<const AudioClip*>(o))
        return static_cast<uint64_t>(a->GetSampleFrames()) * static_cast<uint64_t>(a->GetChannels()) * sizeof(float);
    if (auto* m = dynamic_cast<const Mesh*>(o)) {
        uint64_t b = m->vertices.size() * sizeof(Vector3) + m->normals.size() * sizeof(Vector3) +
                     m->tangents.size() * sizeof(Vector4) + m->colors.size() * sizeof(Color) +
                     m->uv.size() * sizeof(Vector2) + m->uv2.size() * sizeof(Vector2) +
                     m->boneWeights.size() * sizeof(BoneWeight) + m->bindposes.size() * sizeof(Matrix4x4);
        for (int s = 0; s < m->subMeshCount(); ++s) b += m->GetTriangles(s).size() * sizeof(uint32_t);
        return b;
    }
    if (auto* x = dynamic_cast<const TextAsset*>(o)) return x->GetSize();
    if (auto* f = dynamic_cast<const Font*>(o)) return f->GetBytes().size();
    return 0;
}

// The names returned must match the arrays Snapshot sets up in its assets object.
const char* AssetKind(const Object* o) {
    if (dynamic_cast<const Texture2D*>(o)) return "textures";
    if (dynamic_cast<const Mesh*>(o)) return "meshes";
    if (dynamic_cast<const AudioClip*>(o)) return "audioClips";
    return "otherAssets";
}

json TopGroups(const std::map<std::string, ClassStats>& groups, bool byBytes) {
    // Largest first and at most 50 groups; equal values go by name, so ties do not change the
    // order between runs.
    std::vector<std::pair<std::string, ClassStats>> v(groups.begin(), groups.end());
    std::sort(v.begin(), v.end(), [byBytes](const auto& a, const auto& b) {
        const uint64_t x = byBytes ? a.second.bytes : a.second.count, y = byBytes ? b.second.bytes : b.second.count;
        return x != y ? x > y : a.first < b.first;
    });
    if (v.size() > 50) v.resize(50);
    json out = json::array();
    for (auto& [name, s] : v) out.push_back({{"class", name}, {"count", s.count}, {"bytes", s.bytes}});
    return out;
}

json BundlesJson() {
    json bundles = json::array();
    std::map<std::string, const AssetBundleData*> records;
    for (const auto& [name, rec] : CAssetManager::m_dicAssetBundle)
        if (rec) records[name] = rec.get();
    std::unordered_set<const Bundle*> listed;
    auto assetsOf = [](const Bundle* b) {
        json assets = json::array();
        std::vector<const Asset*> loaded = b->GetLoadedAssets();
        std::sort(loaded.begin(), loaded.end(),
                  [](const Asset* x, const Asset* y) { return x->GetName() < y->GetName(); });
        for (const Asset* a : loaded)
            assets.push_back({{"name", a->GetName()}, {"type", a->TypeName()}, {"bytes", AssetBytes(a)}});
        return assets;
    };
    for (const auto& [name, rec] : records) {
        Bundle* b = rec->assetBundle.Get();
        if (!b) continue;
        listed.insert(b);
        bundles.push_back({{"name", name},
                           {"file", rec->strAssetPath},
                           {"referenceCount", rec->listUseBundleName.size()},
                           {"users", rec->listUseBundleName},
                           {"assets", assetsOf(b)}});
    }
    // Bundles open outside the bundle manager (the catalogue, scripts' own).
    for (Bundle* b : Bundle::GetAllLoadedBundles()) {
        if (listed.count(b) || b->IsUnloaded()) continue;
        bundles.push_back({{"name", b->GetBundleName()},
                           {"file", b->GetPath()},
                           {"referenceCount", nullptr},
                           {"users", json::array()},
                           {"assets", assetsOf(b)}});
    }
    return bundles;
}

json ObjectsJson(const std::vector<const lua::Box*>& boxes, uint64_t& nativeBytes, json& assets) {
    struct PerClass {
        uint64_t count = 0, alive = 0, owned = 0, bytes = 0;
    };
    std::map<std::string, PerClass> classes;
    std::unordered_set<const Object*> counted;
    for (const lua::Box* b : boxes) {
        // The order of these tests matters: a box without a class is ignored, a dead one enters
        // only count, and a value that is no engine object is left before its cell is read.
        if (!b->cls) continue;
        PerClass& c = classes[b->cls->name.empty() ? "userdata" : b->cls->name];
        ++c.count;
        if (!b->Alive()) continue;
        ++c.alive;
        if (!b->cls->isObject) {
            ++c.owned;
            continue;
        }
        const Object* o = b->cell->object;
        const uint64_t bytes = AssetBytes(o);
        c.bytes += bytes;
        // Two boxes around one texture with 1000 bytes of pixels add 2000 to the class but 1000 to
        // the native total and one entry to the list; objects without payload are not listed.
        if (bytes && counted.insert(o).second) {
            nativeBytes += bytes;
            assets[AssetKind(o)].push_back({{"name", o->GetName()}, {"type", o->TypeName()}, {"bytes", bytes}, {"heldFromLua", true}});
        }
    }
    json out = json::array();
    for (auto& [name, c] : classes)
        out.push_back({{"class", name}, {"count", c.count}, {"alive", c.alive}, {"owned", c.owned}, {"bytes", c.bytes}});
    return out;
}

struct Previous {
    std::optional<json> snapshot;
};
Previous& Last() {
    static Previous p;
    return p;
}

}  // namespace

// The hook and the flag change together. Switching off drops the sites collected so far, so
// createdAt is null in a report made afterwards.
void MemoryReport::RecordCreationSites(bool on) {
    Book().on = on;
    lua::detail::g_objectBoxedHook = on ? &OnObjectBoxed : nullptr;
    if (!on) Book().sites.clear();
}

bool MemoryReport::RecordingCreationSites() { return Book().on; }

void MemoryReport::Reset() {
    RecordCreationSites(false);
    Last().snapshot.reset();
}

json MemoryReport::Snapshot(lua_State* L) {
    json snap;
    // GCCOUNT gives whole kilobytes and GCCOUNTB the remaining bytes: 2048 and 512 make 2048.5 KB.
    // Taken before the walk, whose queue would otherwise be part of the figure.
    const double kb = lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0;
    snap["luaHeapBytes"] = static_cast<uint64_t>(kb * 1024.0);
    snap["luaHeapKB"] = kb;
    WithWalk(L, [&](Walk& w) {
        json types = json::object();
        uint64_t accounted = 0;
        for (auto& [t, s] : w.byType) {
            types[t] = {{"count", s.count}, {"bytes", s.bytes}};
            accounted += s.bytes;
        }
        snap["luaObjectsByType"] = types;
        snap["luaBytesAccounted"] = accounted;  // estimated; the rest is code, strings' slack and free lists
        snap["tablesByClassTopCount"] = TopGroups(w.tablesByClass, false);
        snap["tablesByClassTopBytes"] = TopGroups(w.tablesByClass, true);
        uint64_t native = 0;
        json assets = {{"textures", json::array()}, {"meshes", json::array()}, {"audioClips", json::array()},
                       {"otherAssets", json::array()}};
        // Fills native and assets as well, so it has to run before the bundle assets are merged in
        // below.
        snap["boundObjectsByClass"] = ObjectsJson(w.boxes, native, assets);
        snap["bundles"] = BundlesJson();
        // Assets of the open bundles that Lua does not hold are counted too.
        std::unordered_set<std::string> seenNames;
        for (auto& kind : assets) for (auto& a : kind) seenNames.insert(a["name"].get<std::string>());
        for (auto& b : snap["bundles"])
            for (auto& a : b["assets"]) {
                const std::string type = a["type"];
                const char* kind = type == "Texture2D" ? "textures" : type == "AudioClip" ? "audioClips" : "otherAssets";
                // Skips names already listed, so a texture both held from Lua and loaded in a
                // bundle adds its bytes once.
                if (!seenNames.insert(a["name"].get<std::string>()).second) continue;
                assets[kind].push_back({{"name", a["name"]}, {"type", type}, {"bytes", a["bytes"]}, {"heldFromLua", false}});
            }
        uint64_t assetBytes = 0;
        for (auto& kind : assets) for (auto& a : kind) assetBytes += a["bytes"].get<uint64_t>();
        snap["assets"] = assets;
        snap["assetBytes"] = assetBytes;
        snap["nativeBytesHeldByLua"] = native;
        // Message bodies and buffers made by scripts, counted by the buffers.
        snap["byteBufferNativeBytes"] = static_cast<uint64_t>(ByteBuffer::NativeBytes());
    });
    return snap;
}

json MemoryReport::Diff(const json& before, const json& after) {
    json d = json::object();
    // A missing or non-numeric field reads as 0, so snapshots with different fields can still be
    // compared.
    auto num = [](const json& j, const char* k) -> double { return j.contains(k) && j[k].is_number() ? j[k].get<double>() : 0.0; };
    for (const char* k : {"luaHeapBytes", "luaBytesAccounted", "nativeBytesHeldByLua", "assetBytes", "byteBufferNativeBytes"})
        d[k] = {{"before", num(before, k)}, {"after", num(after, k)}, {"change", num(after, k) - num(before, k)}};
    // Handles two layouts: an object keyed by name when isObject is set, otherwise an array whose
    // records carry their name under nameKey. A group found on one side counts as 0 on the other:
    // 10 before and 14 after gives a countChange of 4, absent before gives 14.
    auto groups = [&](const char* key, const char* nameKey, bool isObject) {
        std::map<std::string, std::pair<json, json>> m;
        auto fill = [&](const json& s, bool second) {
            if (!s.contains(key)) return;
            if (isObject) {
                for (auto& [name, v] : s[key].items()) (second ? m[name].second : m[name].first) = v;
            } else {
                for (auto& v : s[key]) (second ? m[v[nameKey].get<std::string>()].second : m[v[nameKey].get<std::string>()].first) = v;
            }
        };
        fill(before, false);
        fill(after, true);
        json out = json::array();
        for (auto& [name, pr] : m) {
            auto c = [](const json& j, const char* f) -> int64_t { return j.is_object() && j.contains(f) ? j[f].get<int64_t>() : 0; };
            const int64_t dc = c(pr.second, "count") - c(pr.first, "count");
            const int64_t db = c(pr.second, "bytes") - c(pr.first, "bytes");
            if (dc == 0 && db == 0) continue;
            out.push_back({{nameKey, name}, {"countBefore", c(pr.first, "count")}, {"countAfter", c(pr.second, "count")},
                           {"countChange", dc}, {"bytesChange", db}});
        }
        std::sort(out.begin(), out.end(), [](const json& a, const json& b) {
            return a["bytesChange"].get<int64_t>() != b["bytesChange"].get<int64_t>()
                       ? a["bytesChange"].get<int64_t>() > b["bytesChange"].get<int64_t>()
                       : a["countChange"].get<int64_t>() > b["countChange"].get<int64_t>();
        });
        return out;
    };
    d["luaObjectsByType"] = groups("luaObjectsByType", "type", true);
    d["tablesByClass"] = groups("tablesByClassTopCount", "class", false);
    d["boundObjectsByClass"] = groups("boundObjectsByClass", "class", false);
    return d;
}

json MemoryReport::Leaks(lua_State* L) {
    json objects = json::array();
    std::map<std::string, uint64_t> byClass;
    WithWalk(L, [&](Walk& w) {
        for (const lua::Box* b : w.boxes) {
            if (!b->cls || !b->cls->isObject || !b->cell) continue;
            const std::string cls = b->cls->name;
            json o = {{"class", cls}};
            // The cell outlives its object: once the engine has destroyed it, the pointer is null
            // and only the name saved in destroyed, if there is one, can be shown.
            if (Object* obj = b->cell->object) {
                o["name"] = obj->GetName();
                o["alive"] = true;
                o["instanceId"] = obj->GetInstanceID();
            } else {
                o["name"] = b->cell->destroyed ? b->cell->destroyed->name : std::string();
                o["alive"] = false;  // destroyed by the engine, still referenced from Lua
            }
            const std::string site = SiteOf(b->cell);
            o["createdAt"] = site.empty() ? json(nullptr) : json(site);
            ++byClass[cls];
            objects.push_back(std::move(o));
        }
    });
    json bundles = json::array();
    // A bundle counts as still open only while it is loaded and has users.
    for (const auto& [name, rec] : CAssetManager::m_dicAssetBundle)
        if (rec && rec->assetBundle && !rec->listUseBundleName.empty())
            bundles.push_back({{"name", name}, {"users", rec->listUseBundleName},
                               {"loadedAssets", rec->assetBundle->GetLoadedAssetCount()}});
    std::sort(bundles.begin(), bundles.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; });
    json classes = json::object();
    for (auto& [c, n] : byClass) classes[c] = n;
    return {{"objects", objects}, {"objectsByClass", classes}, {"bundles", bundles}};
}

std::string MemoryReport::LeakSummary(const json& leaks) {
    // An example of the result is "Memory report: 3 engine objects held from Lua after
    // LuaGame.Destroy (Node 1, Texture2D 2), 1 bundles still open". The part in brackets is left
    // out when no object is held.
    std::string line = "Memory report: " + std::to_string(leaks["objects"].size()) +
                       " engine objects held from Lua after LuaGame.Destroy";
    if (!leaks["objectsByClass"].empty()) {
        line += " (";
        bool first = true;
        for (auto& [c, n] : leaks["objectsByClass"].items()) {
            line += (first ? "" : ", ") + c + " " + std::to_string(n.get<uint64_t>());
            first = false;
        }
        line += ")";
    }
    line += ", " + std::to_string(leaks["bundles"].size()) + " bundles still open";
    return line;
}

bool MemoryReport::WriteSnapshot(lua_State* L, const std::string& path, std::string& error) {
    json snap = Snapshot(L);
    json file = {{"snapshot", snap}};
    // The baseline is the last snapshot written successfully; there is none on the first call or
    // after Reset.
    if (Last().snapshot) file["diffFromPrevious"] = Diff(*Last().snapshot, snap);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << file.dump(2) << "\n";
    // Tested again because the stream may have opened and then failed while writing. On failure
    // the baseline is left alone, so the next diff still starts from the earlier snapshot.
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    Last().snapshot = std::move(snap);
    return true;
}

void MemoryReport::InstallLuaFunction() {
    lua::SetMemorySnapshotHandler([](lua_State* L, const std::string& path, std::string& error) {
        return WriteSnapshot(L, path, error);
    });
}

}  // namespace gs::devtools
