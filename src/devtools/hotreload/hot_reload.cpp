/*
 * Turns saved project files into an updated running game. The constructor packs the whole project
 * once; after that Poll passes what the watcher saw to Reload, which packs again with the same
 * cache, swaps bundles, rebuilds the UI where needed, patches Lua modules and finally tells the
 * game. The order matters, because scripts are fetched through the asset manager and should come
 * from the bundles swapped a moment before. Modules are known only through the chunk listener, so
 * Attach has to run before the scripts are loaded.
 */
#include "devtools/hotreload/hot_reload.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "assets/asset_manager.h"
#include "gamepack/gamepack.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui_graphic.h"
#include "platform/lua/lua_state.h"

namespace gs::devtools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScriptPrefix = "assets/encodelua/";
constexpr const char* kScriptSuffix = ".lua.bytes";

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// Without the size test the subtraction would wrap around for a short string and compare would
// throw std::out_of_range.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Both ends have to match: assets/encodelua/lua/game/shop.lua.bytes is a script, while
// assets/config/x.xml is reported to the game as a plain asset.
bool IsScript(const std::string& assetName) { return StartsWith(assetName, kScriptPrefix) && EndsWith(assetName, kScriptSuffix); }

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2 textures, 1 sprite" for the assets updated in place.
std::string DescribeAssets(const std::vector<Asset*>& assets) {
    std::map<AssetType, size_t> counts;
    for (Asset* a : assets) ++counts[a->GetAssetType()];
    std::string text;
    auto add = [&](AssetType type, const char* one, const char* many) {
        auto it = counts.find(type);
        if (it == counts.end()) return;
        text += (text.empty() ? "" : ", ") + Plural(it->second, one, many);
    };
    add(AssetType::Texture2D, "texture", "textures");
    add(AssetType::Sprite, "sprite", "sprites");
    add(AssetType::Font, "font", "fonts");
    add(AssetType::AudioClip, "audio clip", "audio clips");
    add(AssetType::TextAsset, "text", "texts");
    add(AssetType::Prefab, "prefab", "prefabs");
    return text;
}

// UI graphics build their meshes from sprite rectangles and text from font
// faces: after those changed in place, every graphic builds again.
void RebuildGraphics() {
    // Walks both scenes with an explicit stack, so a deep node tree does not deepen the C++ call
    // stack. Without a running engine there is nothing to rebuild.
    Engine* engine = Engine::Current();
    if (!engine) return;
    std::vector<SceneNode*> stack;
    for (Scene* scene : {engine->activeScene(), engine->persistentScene()})
        if (scene)
            for (SceneNode* root : scene->GetRootNodes()) stack.push_back(root);
    while (!stack.empty()) {
        SceneNode* node = stack.back();
        stack.pop_back();
        node->ForEachComponent<UiGraphic>([](UiGraphic* g) { g->SetAllDirty(); });
        for (size_t i = 0; i < node->childCount(); ++i) stack.push_back(node->GetChild(i));
    }
}

}  // namespace

fs::path HotReload::CacheFolderFor(const fs::path& project) {
    std::error_code ec;
    // Symbolic links are resolved so that a project reached by two routes gets one folder; if that
    // fails, the absolute path is used.
    fs::path real = fs::weakly_canonical(fs::absolute(project), ec);
    if (ec) real = fs::absolute(project);
    real = real.lexically_normal();
    // A trailing slash leaves an empty file name: /work/shop/ becomes /work/shop, which gives the
    // name shop. The root folder has no name at all and ends up as project.
    if (!real.has_filename() && real.has_parent_path()) real = real.parent_path();
    std::string name = real.filename().string();
    if (name.empty()) name = "project";
    uint64_t hash = 1469598103934665603ull;  // FNV-1a of the real path
    for (unsigned char c : real.string()) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    // A relative XDG_CACHE_HOME is ignored; with no HOME either, the cache lands in .cache below
    // the working directory.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".cache";
    }
    return base / "gameshell" / (name + "-" + hex) / "content";
}

// The watcher is built before the first pack runs in the body, so a save made during that pack
// waits in the kernel's queue for the first Poll.
HotReload::HotReload(const fs::path& project, const fs::path& content, std::chrono::milliseconds quiet)
    : m_project(fs::absolute(project).lexically_normal()),
      m_content(fs::absolute(content).lexically_normal()),
      m_cache(std::make_shared<gamepack::PackCache>()),
      m_watcher(m_project, quiet) {
    gamepack::BuildOptions options;
    options.cache = m_cache;
    gamepack::Build(m_project, m_content, options);
}

// The listener captures this object, so it must be gone before the members are; the attached state
// has to outlive this object.
HotReload::~HotReload() {
    if (m_state && m_listener) m_state->RemoveChunkListener(m_listener);
}

// Attaching again moves to another state: the old listener is removed and the old patcher releases
// its reference, so the previous state object must still exist at this point.
void HotReload::Attach(lua::LuaState& state) {
    if (m_state && m_listener) m_state->RemoveChunkListener(m_listener);
    m_state = &state;
    m_patcher = std::make_unique<ModulePatcher>(state);
    m_listener = state.AddChunkListener([this](const lua::LuaState::ChunkLoaded& chunk) {
        const std::string assetPath = CAssetManager::ScriptAssetPath(chunk.path);
        // A script loaded again keeps its first place, which is the order Reload patches in.
        for (const Script& s : m_scripts)
            if (s.module == chunk.path) return;
        m_scripts.push_back({chunk.path, assetPath});
    });
}

// True means only that a reload was attempted; a failed pack or a save that changed nothing also
// returns true.
bool HotReload::Poll() {
    std::vector<std::string> touched = m_watcher.Poll();
    if (touched.empty()) return false;
    Reload(touched);
    return true;
}

HotReload::Result HotReload::Reload(const std::vector<std::string>& touched) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Result result;
    gamepack::BuildSummary summary;
    gamepack::BuildOptions options;
    options.cache = m_cache;
    options.touched = touched;
    // The watcher reports every save, so files it does not name are not
    // examined; after a change of the bundle list (or events the kernel
    // dropped, reported the same way) every file is looked at again.
    options.onlyTouched = std::find(touched.begin(), touched.end(), "bundles.json") == touched.end();
    try {
        summary = gamepack::Build(m_project, m_content, options);
    } catch (const std::exception& e) {
        // The game keeps what it has; the message names the file and line.
        result.error = e.what();
        Log::Error("Reload failed: " + result.error);
        return result;
    }
    result.packed = true;
    // A save that leaves the packed output the same ends here, with packed set and no log line.
    if (summary.written.empty() && summary.removed.empty() && !summary.catalogueChanged) return result;

    std::vector<std::string> parts;
    bool rebuild = false;
    // Before the bundle manager exists there is nothing to swap: it reads
    // the new files when it starts.
    if (CAssetManager::m_assetManager.Get()) {
        try {
            if (summary.catalogueChanged) CAssetManager::SwapBundles({}, {}, true);
            for (const std::string& bundle : summary.written) {
                const std::vector<Asset*> updated = CAssetManager::SwapBundles({bundle}, {}, false);
                if (updated.empty()) continue;
                parts.push_back(bundle + " (" + DescribeAssets(updated) + ")");
                for (Asset* a : updated)
                    rebuild = rebuild || a->GetAssetType() == AssetType::Sprite || a->GetAssetType() == AssetType::Font;
            }
            if (!summary.removed.empty()) {
                CAssetManager::SwapBundles({}, summary.removed, false);
                for (const std::string& bundle : summary.removed) parts.push_back(bundle + " (removed)");
            }
        } catch (const std::exception& e) {
            // Bundles after the failing one are not swapped, but the script steps and the game's
            // hook below still run.
            result.error = e.what();
            Log::Error("Reload: cannot open the new bundles: " + result.error);
        }
    }

    if (rebuild) RebuildGraphics();

    // Scripts: patch the modules that were required, in the order they were
    // first loaded (a module's dependencies usually came first).
    std::vector<std::string> changedScripts;
    for (const auto& [asset, bundle] : summary.changedAssets) {
        if (IsScript(asset))
            changedScripts.push_back(asset);
        else
            result.assets.push_back(asset.substr(std::string("assets/").size()));
    }
    if (m_patcher) {
        for (const Script& s : m_scripts) {
            if (std::find(changedScripts.begin(), changedScripts.end(), s.assetPath) == changedScripts.end()) continue;
            if (!m_patcher->IsLoaded(s.module)) continue;  // run as a file, not required: nothing to patch
            std::optional<std::string> bytes = CAssetManager::GetLuaScript(s.module);
            if (!bytes) continue;
            // The module path also serves as the script path, as at the first load; the patcher
            // recognises the old functions by their source name.
            const std::string error = m_patcher->Patch(s.module, s.module, *bytes);
            // One module's failure does not stop the rest; each is logged, but the result keeps
            // only the first error.
            if (!error.empty()) {
                Log::Error("Reload: " + s.module + " kept as it was: " + error);
                if (result.error.empty()) result.error = error;
                continue;
            }
            result.modules.push_back(s.module);
        }
    }
    std::vector<std::string> line;
    for (const std::string& m : result.modules) line.push_back(m + " (Lua)");
    line.insert(line.end(), parts.begin(), parts.end());
    if (!result.modules.empty() || !result.assets.empty()) CallOnReload(result.modules, result.assets);
    // With nothing patched or updated in place, the written bundles are named instead, except
    // those in which a script changed: saving a script that was never required can therefore end
    // without a log line.
    if (line.empty()) {
        for (const std::string& bundle : summary.written)
            if (std::none_of(summary.changedAssets.begin(), summary.changedAssets.end(),
                             [&](const auto& c) { return c.second == bundle && IsScript(c.first); }))
                line.push_back(bundle);
    }
    if (line.empty()) return result;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string text = "Reload: ";
    for (size_t i = 0; i < line.size(); ++i) text += (i ? ", " : "") + line[i];
    text += " in " + std::to_string(ms) + " ms";
    result.line = text;
    Log::Info(text);
    return result;
}

void HotReload::CallOnReload(const std::vector<std::string>& modules, const std::vector<std::string>& assets) {
    if (!m_state || !m_state->IsOpen() || !m_state->HasValue("LuaGame.OnReload")) return;
    auto array = [](const std::vector<std::string>& items) -> lua::LuaValue {
        // The pusher holds its own copy of the names, since it runs later, when the arguments are
        // pushed; the entries are numbered from 1 as Lua arrays are.
        return lua::Pusher([items](lua_State* L) {
            lua_createtable(L, static_cast<int>(items.size()), 0);
            for (size_t i = 0; i < items.size(); ++i) {
                lua_pushlstring(L, items[i].data(), items[i].size());
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
        });
    };
    try {
        m_state->CallFunction("LuaGame.OnReload", {array(modules), array(assets)});
    } catch (const std::exception& e) {
        Log::Error(std::string("LuaGame.OnReload: ") + e.what());
    }
}

}  // namespace gs::devtools
