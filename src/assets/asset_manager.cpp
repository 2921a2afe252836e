#include "assets/asset_manager.h"

#include "assets/relate_data.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "platform/bundle/bundle_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/nearest_name.h"
#include "platform/core/web_request.h"
#include "platform/scene/component_registry.h"

namespace gs {

Handle<CAssetManager> CAssetManager::m_assetManager;
std::unordered_map<std::string, std::string> CAssetManager::dictAbName;
std::vector<CAssetManager::OpenedIndex> CAssetManager::m_listOpenedIndexes;
// Owns the records, keyed by the bundle's own name, which can differ from the file name. Closing a
// bundle keeps its record, so the path and the remaining users survive; a raw record pointer dies
// when its entry is removed, as in ClearAllBundle.
std::unordered_map<std::string, std::unique_ptr<AssetBundleData>> CAssetManager::m_dicAssetBundle;
// Atlas path to its sprites by name, filled by the first GetAssetSprite call for that atlas.
std::unordered_map<std::string, std::unordered_map<std::string, Handle<Sprite>>> CAssetManager::m_dicSpriteAtlas;
// Requests that arrived while another was loading, oldest first.
std::vector<LoadTaskData> CAssetManager::m_listLoadData;
// While this is empty GetDependencies reports no dependencies, so assets load without them.
Handle<BundleManifest> CAssetManager::gameManifest;
// The load routine started last. A request's dependency routines are stored here too and replace
// the handle of the request itself.
RoutineHandle CAssetManager::m_coroutine;
// True from the first step of GetAssetAsync until its finish; meanwhile LoadResAsync queues
// instead of starting.
bool CAssetManager::m_bIsLoading = false;
std::string CAssetManager::strPersistentDataPath;
std::string CAssetManager::strRawPath;
// Address and error of the last failed read of the relation data, empty after a successful one.
// LuaScriptMissReason adds it to its text.
std::string CAssetManager::strRelateDataError;

namespace {

const char* const kCatalogueFile = "StreamingAssets";
const char* const kManifestAsset = "AssetBundleManifest";
const char* const kRelateFile = "AssetRelateData.txt";
// Used wherever a content bundle is opened, at once or by a routine. The catalogue is the
// exception and is read from offset 0.
constexpr uint64_t kContentOffset = 8;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The error_code overload does not throw for a path that cannot be examined; such a path simply
// counts as absent.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Bundle names come from the relation data and the catalogue, which updates
// can replace: a name must stay inside the bundle folder.
void CheckBundleName(const std::string& name) {
    bool bad = name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
               name.find('\0') != std::string::npos;
    size_t start = 0;
    // Looks at each part between slashes: "a/../b" is refused for its middle part, while "a..b" is
    // a single part and passes. The last part has no slash, so start becomes size + 1 and the loop
    // ends.
    while (!bad && start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (part == "..") bad = true;
        start = slash + 1;
    }
    if (bad) throw std::invalid_argument("GetAssetBundleByName: invalid bundle name \"" + name + "\"");
}

// File names (lower case) whose stored bundle name differs, reported once.
std::unordered_set<std::string>& MismatchReported() {
    static std::unordered_set<std::string> names;
    return names;
}

// Dependency cycles already reported (the chain text), so each is logged once.
std::unordered_set<std::string>& CyclesReported() {
    static std::unordered_set<std::string> chains;
    return chains;
}

void ReportCycle(const std::string& chain, const std::string& source) {
    // Only a text not seen before is logged. The text begins where the walk began, so the same
    // cycle entered at another bundle counts as a new one.
    if (CyclesReported().insert(chain).second)
        Log::Error("Bundle dependencies: " + chain + " is a cycle (" + source + "); each bundle is loaded once");
}

}  // namespace

void CAssetManager::Awake() {
    strPersistentDataPath = Application::persistentDataPath();
    m_assetManager = Handle<CAssetManager>(this);
    if (Application::platform() == RuntimePlatform::IPhonePlayer)
        strRawPath = Application::dataPath() + "/Raw";
    else
        strRawPath = Application::streamingAssetsPath();
}

// Picks the folder file by file: a copy in the persistent folder wins over the shipped one, so an
// update may replace just some files. The raw folder is returned unchecked, and a file missing
// from both shows up only when it is opened.
std::string CAssetManager::FolderOf(const std::string& fileName) {
    if (!strPersistentDataPath.empty() && FileExists(strPersistentDataPath + "/" + fileName))
        return strPersistentDataPath;
    return strRawPath;
}

// Loads the manifest at once, but the relation data arrives later through a routine. Assets should
// therefore be requested from initComplete on, not right after this call returns.
void CAssetManager::SetGameModule(std::function<void()> initComplete) {
    const std::string path = FolderOf(kCatalogueFile) + "/" + kCatalogueFile;
    Bundle* catalogue = Bundle::LoadFromFile(path, 0);
    BundleManifest* manifest = nullptr;
    try {
        manifest = catalogue->LoadAsset<BundleManifest>(kManifestAsset);
    } catch (...) {
        catalogue->Unload(true);  // a damaged manifest: close the catalogue again
        throw;
    }
    // Closing comes before the null check so that the catalogue is also closed when it holds no
    // manifest.
    catalogue->Unload(false);  // the manifest stays
    if (!manifest) throw std::runtime_error("SetGameModule: " + path + " holds no " + kManifestAsset);
    gameManifest = Handle<BundleManifest>(manifest);
    for (const std::string& cycle : manifest->DependencyCycles()) ReportCycle(cycle, "in the catalogue " + path);
    CAssetManager* host = m_assetManager.Get();
    if (!host) throw std::logic_error("SetGameModule: no CAssetManager component exists");
    // Not stored in m_coroutine: that handle belongs to the load queue, and
    // StopCurAsyncLoading must not end a reload of the relation data.
    host->StartRoutine(LoadAssetRelateData(std::move(initComplete)));
}

// The callback is taken by value because the routine outlives the call that started it. The
// persistent copy is preferred, by the same rule as in FolderOf.
FrameRoutine CAssetManager::LoadAssetRelateData(std::function<void()> initComplete) {
    std::string address;
    if (!strPersistentDataPath.empty() && FileExists(strPersistentDataPath + "/" + kRelateFile)) {
        address = "file:///" + strPersistentDataPath + "/" + kRelateFile;
    } else {
        // On Android the raw path is passed on as it stands; elsewhere it is a plain file path and
        // needs the file scheme in front.
        address = strRawPath + "/" + kRelateFile;
        if (Application::platform() != RuntimePlatform::Android) address = "file:///" + address;
    }
    std::shared_ptr<WebRequest> request = WebRequest::Get(address);
    request->timeout = 1;
    co_await request->SendWebRequest();
    if (request->result() == WebRequest::Result::ConnectionError ||
        request->result() == WebRequest::Result::ProtocolError) {
        Log::Error(address + "~~HTTP_ERROR:        " + request->error());
        strRelateDataError = address + ": " + request->error();
        Log::Error("LoadAssetRelateData: the relation data could not be read from " + strRelateDataError +
                   "; no asset can be found through it");
    } else {
        strRelateDataError.clear();
    }
    while (!request->isDone()) co_await NextFrame{};
    // The text is taken before Dispose, after which the request is no longer used.
    std::string text = request->text();
    request->Dispose();
    request.reset();
    // An empty answer, such as after a failed read, leaves the existing entries of dictAbName in
    // place.
    if (!text.empty()) ParseRelateData(text);
    // Runs after a failed read as well, so start-up goes on; the callback can consult
    // strRelateDataError to tell the cases apart.
    if (initComplete) initComplete();
}

void CAssetManager::ParseRelateData(const std::string& text) { ParseRelateDataInto(text, dictAbName); }

std::vector<Asset*> CAssetManager::SwapBundles(const std::vector<std::string>& changed,
                                               const std::vector<std::string>& removed, bool catalogue) {
    std::vector<Asset*> updated;
    if (catalogue) {
        const std::string path = FolderOf(kCatalogueFile) + "/" + kCatalogueFile;
        Bundle* file = Bundle::LoadFromFile(path, 0);
        BundleManifest* manifest = nullptr;
        try {
            manifest = file->LoadAsset<BundleManifest>(kManifestAsset);
        } catch (...) {
            file->Unload(true);
            throw;
        }
        file->Unload(false);
        if (!manifest) throw std::runtime_error("SwapBundles: " + path + " holds no " + kManifestAsset);
        // The old catalogue stays alive (detached): lists it handed out may
        // still be walked by a running routine.
        gameManifest = Handle<BundleManifest>(manifest);
        const std::string relation = FolderOf(kRelateFile) + "/" + kRelateFile;
        std::ifstream in(relation, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        dictAbName.clear();
        ParseRelateData(text.str());
    }
    const auto before = std::move(m_listOpenedIndexes);
    m_listOpenedIndexes.clear();
    auto swap = [&](const std::string& name, bool drop) {
        auto it = m_dicAssetBundle.find(Lower(name));
        if (it == m_dicAssetBundle.end()) return;
        AssetBundleData& record = *it->second;
        Bundle* old = record.assetBundle.Get();
        if (old && !drop) {
            Bundle* fresh = Bundle::LoadFromFile(record.strAssetPath, kContentOffset);
            for (Asset* a : old->HandOverLoadedAssets(*fresh)) updated.push_back(a);
            record.assetBundle = Handle<Bundle>(fresh);
        }
        if (old) {
            for (const std::string& asset : old->GetAllAssetNames()) m_dicSpriteAtlas.erase(Lower(asset));
            old->Unload(false);
        }
        if (drop) m_dicAssetBundle.erase(it);
    };
    for (const std::string& name : changed) swap(name, false);
    for (const std::string& name : removed) swap(name, true);
    // Assets of open bundles stay findable where the relation data does not
    // list them (as when a bundle is first opened): their indexes are kept
    // in their old order, a changed bundle's new one after its old one (the
    // names the new version lacks stay known until the relation data is
    // read again). Removed bundles and, once the relation data is read
    // again, closed ones, are forgotten.
    auto open = [](const std::string& name) -> Bundle* {
        auto it = m_dicAssetBundle.find(name);
        return it == m_dicAssetBundle.end() ? nullptr : it->second->assetBundle.Get();
    };
    for (const OpenedIndex& entry : before) {
        Bundle* b = open(entry.bundle);
        if (!b && (catalogue || !m_dicAssetBundle.count(entry.bundle))) continue;
        m_listOpenedIndexes.push_back({entry.bundle, entry.index, entry.namesListed && !catalogue});
        if (b && b->File() != entry.index) m_listOpenedIndexes.push_back({entry.bundle, b->File()});
    }
    return updated;
}

AssetBundleData* CAssetManager::GetAssetBundleByName(const std::string& strAbName) {
    const std::string name = Lower(strAbName);
    if (auto it = m_dicAssetBundle.find(name); it != m_dicAssetBundle.end()) return it->second.get();
    CheckBundleName(name);
    auto record = std::make_unique<AssetBundleData>();
    const std::string folder = FolderOf(name);
    record->strAssetPath = folder + "/" + name;
    // An update's copy wins over the package's: say so, or a stale copy
    // left in the data folder is a mystery.
    if (!strPersistentDataPath.empty() && folder == strPersistentDataPath && folder != strRawPath)
        Log::Info("bundle " + name + " from the data folder (" + record->strAssetPath + ")");
    Bundle* bundle = Bundle::LoadFromFile(record->strAssetPath, kContentOffset);
    const std::string ownName = bundle->GetBundleName();
    m_listOpenedIndexes.push_back({ownName, bundle->File()});
    record->assetBundle = Handle<Bundle>(bundle);
    if (ownName != name) {
        auto& reported = MismatchReported();
        const bool first = reported.insert(name).second;
        auto existing = m_dicAssetBundle.find(ownName);
        if (existing != m_dicAssetBundle.end()) {
            // Another file already holds this bundle's record: its users and
            // its open bundle stay; the copy opened from this file is closed.
            if (first)
                Log::Error("GetAssetBundleByName: the bundle file " + record->strAssetPath + " holds the bundle \"" +
                           ownName + "\", which is already open from " + existing->second->strAssetPath +
                           "; the record of " + existing->second->strAssetPath + " is kept");
            bundle->Unload(false);
            return existing->second.get();
        }
        if (first)
            Log::Warning("GetAssetBundleByName: the bundle file " + record->strAssetPath + " holds the bundle \"" +
                         ownName + "\"; its record is kept under that name");
    }
    AssetBundleData* raw = record.get();
    m_dicAssetBundle[ownName] = std::move(record);
    return raw;
}

AssetBundleData* CAssetManager::GetAssetBundleDataByPath(const std::string& strAssetPath) {
    const std::string* bundle = BundleNameOfAsset(strAssetPath);
    if (!bundle) return nullptr;
    return GetAssetBundleByName(*bundle);
}

const std::string* CAssetManager::BundleNameOfAsset(const std::string& strAssetPath) {
    if (auto it = dictAbName.find(strAssetPath); it != dictAbName.end()) return &it->second;
    for (const OpenedIndex& opened : m_listOpenedIndexes)
        if (opened.index->HoldsLowerCasePath(strAssetPath))
            return &dictAbName.emplace(strAssetPath, opened.bundle).first->second;
    return nullptr;
}

namespace {

// Every asset name the opened bundles hold, entered into dictAbName where it
// lacks them (what listings of every known name need; lookups use
// BundleNameOfAsset instead).
void KnowEveryOpenedName() {
    for (CAssetManager::OpenedIndex& opened : CAssetManager::m_listOpenedIndexes) {
        if (opened.namesListed) continue;
        for (uint32_t i = 0; i < opened.index->EntryCount(); ++i) {
            try {
                if (std::string name = Lower(std::string(opened.index->Entry(i).name)); !name.empty())
                    CAssetManager::dictAbName.emplace(std::move(name), opened.bundle);
            } catch (const BundleError&) {
                // A damaged entry: its loads say so; a listing goes on without it.
            }
        }
        opened.namesListed = true;
    }
}

}  // namespace

void CAssetManager::ClearAllBundle() {
    m_listOpenedIndexes.clear();
    dictAbName.clear();
    for (auto& [name, record] : m_dicAssetBundle)
        if (Bundle* b = record->assetBundle.Get()) b->Unload(false);
    m_dicAssetBundle.clear();
}

bool CAssetManager::IsGameModuleName(const std::string& fileName) {
    return fileName.find("Update") != std::string::npos || fileName.find("Game") != std::string::npos ||
           fileName.find("message") != std::string::npos;
}

std::string CAssetManager::ScriptAssetPath(const std::string& fileName) {
    std::string relative = Lower(fileName);
    if (!EndsWith(relative, ".lua")) relative += ".lua";
    relative += ".bytes";
    const char* prefix = IsGameModuleName(fileName) ? "assets/encodelua/lua/" : "assets/encodelua/luabase/";
    return prefix + relative;
}

// Gives the short name used inside the bundle, with folders cut off and the case kept:
// "Net/GameInit" becomes "GameInit.lua.bytes".
std::string CAssetManager::ScriptAssetName(const std::string& fileName) {
    std::string assetName = fileName;
    size_t slash = assetName.rfind('/');
    if (slash != std::string::npos && slash > 0) assetName = assetName.substr(slash + 1);
    if (!EndsWith(assetName, ".lua")) assetName += ".lua";
    return assetName + ".bytes";
}

std::optional<std::string> CAssetManager::GetLuaScript(const std::string& fileName) {
    const std::string assetPath = ScriptAssetPath(fileName);
    const std::string assetName = ScriptAssetName(fileName);
    const std::string* owner = BundleNameOfAsset(assetPath);
    if (!owner) return std::nullopt;
    AssetBundleData* record = nullptr;
    try {
        record = GetAssetBundleByName(*owner);
        if (!record->assetBundle)
            record->assetBundle = Handle<Bundle>(Bundle::LoadFromFile(record->strAssetPath, kContentOffset));
    } catch (const std::exception&) {
        return std::nullopt;  // a bundle that cannot be opened is a miss
    }
    Bundle* bundle = record->assetBundle.Get();
    if (!bundle) return std::nullopt;
    // Scripts are not cached and make no asset object; the bundle stays
    // open. A script's TextAsset that a game loaded is read, and left to it.
    try {
        return bundle->ReadText(assetName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string CAssetManager::GetLuaScriptSourcePath(const std::string& fileName) {
    const std::string* owner = BundleNameOfAsset(ScriptAssetPath(fileName));
    if (!owner) return {};
    try {
        AssetBundleData* record = GetAssetBundleByName(*owner);
        if (!record->assetBundle)
            record->assetBundle = Handle<Bundle>(Bundle::LoadFromFile(record->strAssetPath, kContentOffset));
        Bundle* bundle = record->assetBundle.Get();
        return bundle ? bundle->SourcePathOf(ScriptAssetName(fileName)) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::string CAssetManager::LuaScriptMissReason(const std::string& fileName) {
    const std::string assetPath = ScriptAssetPath(fileName);
    const std::string assetName = ScriptAssetName(fileName);
    KnowEveryOpenedName();  // the reasons below speak of every known name
    auto it = dictAbName.find(assetPath);
    if (it == dictAbName.end() && !IsGameModuleName(fileName) && !dictAbName.empty()) {
        // The rule that sends a name to the base scripts surprises people
        // whose game module lacks the markers: say it.
        std::string relative = fileName;
        if (!EndsWith(relative, ".lua")) relative += ".lua";
        std::string baseBundle = "lua/base";
        if (auto base = dictAbName.find("assets/encodelua/luabase/luabase.lua.bytes"); base != dictAbName.end())
            baseBundle = base->second;
        std::string reason = "module '" + fileName + "' was looked up in " + baseBundle + " (luabase/" + relative +
                             ") because its name contains none of Update, Game, message; a game module must "
                             "contain one of them";
        if (dictAbName.count("assets/encodelua/lua/" + Lower(relative) + ".bytes"))
            reason += " (assets/encodelua/lua/" + relative + " is packed but can never be found under this name)";
        return reason;
    }
    if (it == dictAbName.end()) {
        std::string reason = assetPath + " is not listed in the relation data";
        if (!strRelateDataError.empty()) reason += ", which could not be read from " + strRelateDataError;
        else if (dictAbName.empty()) reason += ", which lists no asset";
        return reason;
    }
    // The steps of GetLuaScript again, this time keeping what went wrong.
    try {
        AssetBundleData* record = GetAssetBundleByName(it->second);
        if (!record->assetBundle)
            record->assetBundle = Handle<Bundle>(Bundle::LoadFromFile(record->strAssetPath, kContentOffset));
        Bundle* bundle = record->assetBundle.Get();
        if (!bundle) return "the bundle " + it->second + " cannot be opened";
        if (!bundle->Contains(assetName))
            return "the bundle " + it->second + " (" + record->strAssetPath + ") holds no asset " + assetName;
        if (bundle->ReadText(assetName)) return {};
        return "the asset " + assetName + " of the bundle " + it->second + " is not a text";
    } catch (const std::exception& e) {
        return "the bundle " + it->second + " of " + assetPath + ": " + e.what();
    }
}

// ------------------------------------------------------------ loading

namespace {

// Callers give paths without the "assets/" prefix and in any case: "UI/Main.prefab" becomes
// "assets/ui/main.prefab".
std::string AssetPathOf(const std::string& url) { return "assets/" + Lower(url); }

// The list works as a set, not as a count: a user that loads twice is entered once, and a single
// removal releases it.
bool AddUser(AssetBundleData& record, const std::string& user) {
    auto& users = record.listUseBundleName;
    if (std::find(users.begin(), users.end(), user) != users.end()) return false;
    users.push_back(user);
    return true;
}

// A user that is not registered is ignored, so unloading twice does no harm to the list.
void RemoveUser(AssetBundleData& record, const std::string& user) {
    auto& users = record.listUseBundleName;
    auto it = std::find(users.begin(), users.end(), user);
    if (it != users.end()) users.erase(it);
}

// Opens a closed record's bundle again (content bundles start at byte 8).
void Reopen(AssetBundleData& record) {
    if (!record.assetBundle) record.assetBundle = Handle<Bundle>(Bundle::LoadFromFile(record.strAssetPath, kContentOffset));
}

// The record's key (its bundle's own name) so routines can find it again
// after waiting: ClearAllBundle may drop records meanwhile.
std::string KeyOf(const AssetBundleData* record) {
    // Searched by pointer because the record may be stored under another name than the one it was
    // requested by. Null or a dropped record gives an empty key.
    for (auto& [key, r] : CAssetManager::m_dicAssetBundle)
        if (r.get() == record) return key;
    return {};
}

AssetBundleData* RecordByKey(const std::string& key) {
    auto it = CAssetManager::m_dicAssetBundle.find(key);
    return it == CAssetManager::m_dicAssetBundle.end() ? nullptr : it->second.get();
}

// A bundle opened asynchronously while the record got one another way.
void Adopt(AssetBundleData& record, Bundle* opened) {
    if (!opened) return;
    // A synchronous load may have opened the bundle while the routine waited. That one stays, as
    // assets may already come from it, and the second copy is closed.
    if (record.assetBundle && record.assetBundle.Get() != opened) {
        opened->Unload(false);
        return;
    }
    record.assetBundle = Handle<Bundle>(opened);
}

// Keeps an exception in a callback from ending the load routine before it starts the next request.
// Only exceptions derived from std::exception are caught.
template <class F>
void SafeCallback(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Exception(std::string(what) + ": " + e.what());
    }
}

}  // namespace

const std::vector<std::string>& CAssetManager::GetDependencies(const std::string& keyName) {
    static const std::vector<std::string> kNone;
    const std::string* bundle = BundleNameOfAsset(keyName);
    if (!bundle || !gameManifest) return kNone;
    return gameManifest->GetAllDependencies(*bundle);
}

namespace {

// The walk of LoadDependenciesBundle and UnloadDependenciesBundle: visit
// (bundle, user), then every bundle GetDependencies gives for that bundle
// with the bundle as their user. A bundle name is normally no key of the
// relation data, so the walk is one step deep; a relation entry named like
// a bundle makes it a chain, which may lead back to a bundle on the way.
// Without recursion: the chain can be as long as the relation data. Each
// bundle is expanded once per walk (`expanded`, shared by the walks of one
// request); a dependency that leads back to a bundle of the current chain
// (or to `root`, the bundle of the asset itself) is reported once and not
// followed. `visit` returns false when the bundle has no record.
template <class Visit>
void WalkDependencies(const std::string& keyName, const std::string& useName, const std::string& root,
                      std::unordered_set<std::string>& expanded, Visit&& visit) {
    // One level of the walk: a bundle, its dependencies and the index of the next one to enter.
    // The chain of steps takes the place of the call stack.
    struct Step {
        std::string key;
        std::vector<std::string> deps;  // a copy: visits may open bundles
        size_t next = 0;
    };
    std::vector<Step> chain;
    // Lower-case names of the bundles on the current chain, used to detect cycles. Unlike
    // `expanded`, a name leaves it once its step is done.
    std::unordered_set<std::string> onChain;
    const std::string rootLower = Lower(root);
    auto enter = [&](const std::string& key, const std::string& user) {
        const std::string lower = Lower(key);
        if (onChain.count(lower) || (!root.empty() && lower == rootLower)) {
            std::string text = root.empty() ? std::string() : root + " -> ";
            for (const Step& s : chain) text += s.key + " -> ";
            ReportCycle(text + key, "through the relation data");
            return;
        }
        // The visit comes before the `expanded` test on purpose. If B and C both depend on D, D is
        // visited twice and gets both as users, but its own dependencies are walked only the first
        // time.
        if (!visit(key, user)) return;
        if (!expanded.insert(lower).second) return;
        const std::vector<std::string>& deps = CAssetManager::GetDependencies(key);
        if (deps.empty()) return;
        chain.push_back({key, deps});
        onChain.insert(lower);
    };
    enter(keyName, useName);
    while (!chain.empty()) {
        Step& top = chain.back();
        if (top.next == top.deps.size()) {
            onChain.erase(Lower(top.key));
            chain.pop_back();
            continue;
        }
        // Both strings are copied because enter may append to chain, which can move its elements
        // and leave `top` dangling. Advancing next beforehand makes the walk go on with the
        // following dependency when it returns to this step.
        std::string dep = top.deps[top.next++];
        std::string user = top.key;
        enter(dep, user);
    }
}

// The user is added after the reopening, so a bundle that fails to open throws without gaining a
// user.
bool LoadVisit(const std::string& key, const std::string& user) {
    AssetBundleData* record = CAssetManager::GetAssetBundleByName(key);
    if (!record) return false;
    Reopen(*record);
    AddUser(*record, user);
    return true;
}

// Takes the user off and closes the bundle once nobody is left. Unload(true) also destroys the
// assets loaded from it; the record stays, so a later load can reopen the file.
bool UnloadVisit(const std::string& key, const std::string& user) {
    AssetBundleData* record = CAssetManager::GetAssetBundleByName(key);
    if (!record) return false;
    RemoveUser(*record, user);
    if (record->listUseBundleName.empty())
        if (Bundle* bundle = record->assetBundle.Get()) bundle->Unload(true);
    return true;
}

// Steps 1 to 5 of a synchronous load: the record, its dependencies opened
// with this asset as their user, the bundle open, the user registered.
Bundle* OpenForLoad(const std::string& path) {
    AssetBundleData* record = CAssetManager::GetAssetBundleDataByPath(path);
    if (!record) return nullptr;
    // Passed to the walks so that a dependency leading back to the asset's own bundle is reported
    // as a cycle and not followed.
    const std::string root = KeyOf(record);
    std::unordered_set<std::string> expanded;
    // The dependencies are opened before the asset is loaded, so what it refers to in other
    // bundles can be resolved. One `expanded` set serves the whole loop, so a bundle shared by
    // several dependencies is expanded once.
    for (const std::string& dep : CAssetManager::GetDependencies(path))
        WalkDependencies(dep, path, root, expanded, LoadVisit);
    Reopen(*record);
    AddUser(*record, path);
    return record->assetBundle.Get();
}

}  // namespace

// No root is given here, so only cycles within the walked chain itself are detected. useName
// becomes a user of the first bundle; deeper bundles get the bundle that led to them.
void CAssetManager::LoadDependenciesBundle(const std::string& keyName, const std::string& useName) {
    std::unordered_set<std::string> expanded;
    WalkDependencies(keyName, useName, {}, expanded, LoadVisit);
}

// Returns null for a path that is not listed. The asset's path is registered as a user of its
// bundle, which UnloadAsset with the same url takes back.
Object* CAssetManager::GetAsset(const std::string& strAssetUrl, AssetType type) {
    const std::string path = AssetPathOf(strAssetUrl);
    Bundle* bundle = OpenForLoad(path);
    return bundle ? bundle->LoadAsset(path, type) : nullptr;
}

Object* CAssetManager::GetAsset(const std::string& strAssetUrl) {
    const std::string path = AssetPathOf(strAssetUrl);
    Bundle* bundle = OpenForLoad(path);
    if (!bundle || bundle->IsStreamedSceneAssetBundle()) return nullptr;  // a scene is loaded by name by the caller
    return bundle->LoadAsset(path, AssetType::Any);
}

// Without an atlas this loads the sprite by its path. With one, strAssetUrl is the sprite's name
// inside the atlas and is compared exactly, case included. Unlike GetAsset, it opens no
// dependencies and registers no user.
Sprite* CAssetManager::GetAssetSprite(const std::string& strAssetUrl, const std::string& strAssetAtlas) {
    const std::string key = AssetPathOf(strAssetAtlas.empty() ? strAssetUrl : strAssetAtlas);
    AssetBundleData* record = GetAssetBundleDataByPath(key);
    if (!record) return nullptr;
    Reopen(*record);
    Bundle* bundle = record->assetBundle.Get();
    if (strAssetAtlas.empty()) return bundle->LoadAsset<Sprite>(key);
    auto cached = m_dicSpriteAtlas.find(key);
    if (cached == m_dicSpriteAtlas.end()) {
        std::unordered_map<std::string, Handle<Sprite>> sprites;
        for (Asset* a : bundle->LoadAllAssets(AssetType::Sprite))
            sprites[a->GetName()] = Handle<Sprite>(static_cast<Sprite*>(a));  // a later name replaces an earlier one
        cached = m_dicSpriteAtlas.emplace(key, std::move(sprites)).first;
    }
    auto it = cached->second.find(strAssetUrl);
    return it == cached->second.end() ? nullptr : it->second.Get();
}

namespace {

std::unordered_set<std::string>& MissesReported() {
    static std::unordered_set<std::string> misses;
    return misses;
}

bool BundleHolds(const std::string& bundleName, const std::string& path) {
    try {
        AssetBundleData* record = CAssetManager::GetAssetBundleByName(bundleName);
        Reopen(*record);
        Bundle* bundle = record->assetBundle.Get();
        return bundle && bundle->Contains(path);
    } catch (const std::exception&) {
        return false;
    }
}

std::string WithoutAssetsPrefix(const std::string& path) {
    return path.rfind("assets/", 0) == 0 ? path.substr(7) : path;
}

}  // namespace

void CAssetManager::ReportMissingAsset(const char* function, const std::string& url, AssetType type,
                                       const std::string& atlas) {
    const std::string key = std::string(function) + "|" + url + "|" + AssetTypeName(type) + "|" + atlas;
    if (!MissesReported().insert(key).second) return;
    const std::string path = AssetPathOf(atlas.empty() ? url : atlas);
    const std::string shown = atlas.empty() ? url : atlas;
    std::string message = std::string(function) + ": ";
    KnowEveryOpenedName();  // the suggestion below is taken from every known name
    auto owner = dictAbName.find(path);
    if (owner == dictAbName.end()) {
        message += "no bundle holds \"" + shown + "\" (" + path + " is not in the relation data)";
        std::vector<std::string> names;
        names.reserve(dictAbName.size());
        for (const auto& [name, bundle] : dictAbName) names.push_back(WithoutAssetsPrefix(name));
        std::sort(names.begin(), names.end());  // the same answer on every run
        if (std::string near = NearestName(Lower(shown), names); !near.empty())
            message += "; did you mean \"" + near + "\"?";
    } else if (!atlas.empty()) {
        std::vector<std::string> sprites;
        if (auto cached = m_dicSpriteAtlas.find(path); cached != m_dicSpriteAtlas.end())
            for (const auto& [name, sprite] : cached->second) sprites.push_back(name);
        std::sort(sprites.begin(), sprites.end());
        message += "the atlas \"" + atlas + "\" of the bundle " + owner->second + " has no sprite \"" + url + "\"";
        if (std::string near = NearestName(url, sprites); !near.empty()) message += "; did you mean \"" + near + "\"?";
    } else if (!BundleHolds(owner->second, path)) {
        message += "the relation data puts \"" + shown + "\" in the bundle " + owner->second +
                   ", which does not hold it or cannot be opened";
    } else {
        message += "the bundle " + owner->second + " holds \"" + shown + "\", but not as " +
                   (type == AssetType::Any ? std::string("an asset that can be loaded by path")
                                           : std::string("a ") + AssetTypeName(type));
    }
    Log::Warning(message);
}

void CAssetManager::UnloadAsset(const std::string& strAssetUrl) {
    const std::string path = AssetPathOf(strAssetUrl);
    AssetBundleData* record = GetAssetBundleDataByPath(path);
    if (!record) return;
    RemoveUser(*record, path);
    if (!record->listUseBundleName.empty()) return;
    const std::string root = KeyOf(record);
    std::unordered_set<std::string> expanded;
    for (const std::string& dep : std::vector<std::string>(GetDependencies(path)))
        WalkDependencies(dep, path, root, expanded, UnloadVisit);
    if (Bundle* bundle = record->assetBundle.Get()) {
        // The cached ".png" atlases of this bundle go: found through the few
        // cached atlases rather than through every asset name of the bundle.
        for (auto it = m_dicSpriteAtlas.begin(); it != m_dicSpriteAtlas.end();) {
            const std::string& key = it->first;
            const bool png = key.size() >= 4 && key.compare(key.size() - 4, 4, ".png") == 0;
            const std::string* owner = png ? BundleNameOfAsset(key) : nullptr;
            auto owning = owner ? m_dicAssetBundle.find(Lower(*owner)) : m_dicAssetBundle.end();
            if (owning != m_dicAssetBundle.end() && owning->second.get() == record) {
                it = m_dicSpriteAtlas.erase(it);
            } else {
                ++it;
            }
        }
        bundle->Unload(true);
    }
}

// The counterpart of LoadDependenciesBundle. It needs the same useName, since a user is found by
// its exact text.
void CAssetManager::UnloadDependenciesBundle(const std::string& keyName, const std::string& useName) {
    std::unordered_set<std::string> expanded;
    WalkDependencies(keyName, useName, {}, expanded, UnloadVisit);
}

// ------------------------------------------------------------ the queue

void CAssetManager::LoadResAsync(const std::string& url, std::function<void(Object*)> callBack, bool bSprite) {
    // An idle queue starts the request directly. The callback receives null when the asset is not
    // listed or its bundle cannot be opened.
    if (!m_bIsLoading) {
        CAssetManager* host = m_assetManager.Get();
        if (!host) throw std::logic_error("LoadResAsync: no CAssetManager component exists");
        m_coroutine = host->StartRoutine(GetAssetAsync(url, std::move(callBack), bSprite));
        return;
    }
    m_listLoadData.push_back({url, std::move(callBack), bSprite});
}

void CAssetManager::CheckAsyncLoad() {
    if (m_listLoadData.empty()) return;
    LoadTaskData next = std::move(m_listLoadData.front());
    // Removed before the routine starts: a request for an unlisted asset can finish in its first
    // step and call this method again, which must then find the next entry at the front.
    m_listLoadData.erase(m_listLoadData.begin());
    CAssetManager* host = m_assetManager.Get();
    if (!host) return;
    m_coroutine = host->StartRoutine(GetAssetAsync(next.url, std::move(next.func), next.bSprite));
}

// Drops the waiting requests without calling their callbacks. The flag is reset by hand because a
// stopped routine does not reach the code that clears it.
void CAssetManager::ClearAsyncLoadingTask() {
    m_bIsLoading = false;
    StopCurAsyncLoading();
    m_listLoadData.clear();
}

void CAssetManager::StopCurAsyncLoading() { m_coroutine.Stop(); }

// Loads one asset over several frames: the record, the dependencies, the bundle if it is closed,
// then the asset. The arguments are copies because the routine outlives its caller.
FrameRoutine CAssetManager::GetAssetAsync(std::string url, std::function<void(Object*)> callBack, bool bSprite) {
    m_bIsLoading = true;
    const std::string path = AssetPathOf(url);
    // Ends the request: the callback (errors in it are logged), then the next one.
    auto finish = [&callBack](Object* asset) {
        m_bIsLoading = false;
        if (callBack) SafeCallback("LoadResAsync callback", [&] { callBack(asset); });
        CheckAsyncLoad();
    };
    AssetBundleData* record = nullptr;
    try {
        record = GetAssetBundleDataByPath(path);
    } catch (const std::exception& e) {
        Log::Error(std::string("LoadResAsync: ") + e.what());  // the bundle cannot be opened
    }
    if (!record) {
        finish(nullptr);
        co_return;
    }
    const std::string key = KeyOf(record);
    // A copy: the catalogue may be replaced while the routine waits.
    const std::vector<std::string> dependencies = GetDependencies(path);
    for (const std::string& dep : dependencies) {
        if (CAssetManager* host = m_assetManager.Get())
            m_coroutine = host->StartRoutine(LoadAsyncDependenciesBundle(dep, path, key));
        // Passes one frame per dependency, whether or not its bundle has finished opening; three
        // dependencies take three frames.
        co_await NextFrame{};
    }
    record = RecordByKey(key);
    // Applies to a record whose bundle was closed earlier. A bundle requested for the first time
    // was already opened synchronously by GetAssetBundleDataByPath above.
    if (record && !record->assetBundle) {
        auto open = Bundle::LoadFromFileAsync(record->strAssetPath, kContentOffset);
        co_await open;
        record = RecordByKey(key);
        if (record) Adopt(*record, open->GetBundle());
        if (!open->GetError().empty()) Log::Error("LoadResAsync: " + open->GetError());
    }
    Bundle* bundle = record ? record->assetBundle.Get() : nullptr;
    if (!bundle) {
        finish(nullptr);
        co_return;
    }
    // Registered only now that the bundle is open, so a request that failed before this point
    // leaves no user on the asset's own bundle.
    AddUser(*record, path);
    auto load = bundle->LoadAssetAsync(path, bSprite ? AssetType::Sprite : AssetType::Any);
    co_await load;
    // An error is only logged; finish still runs, so the caller gets its callback and the queue
    // moves on.
    if (!load->GetError().empty()) Log::Error("LoadResAsync: " + load->GetError());
    finish(load->GetAsset());
}

FrameRoutine CAssetManager::LoadAsyncDependenciesBundle(std::string keyName, std::string useName, std::string root) {
    // The bundle and, as for the synchronous load, what it depends on in
    // turn: walked here at once (the nested steps finish in their first
    // step too), each closed bundle reopened by a routine of its own.
    std::unordered_set<std::string> expanded;
    // Like LoadVisit, but a bundle that cannot be opened is logged and returns false, which leaves
    // out just that branch instead of ending the whole request.
    auto visit = [](const std::string& key, const std::string& user) {
        AssetBundleData* record = nullptr;
        try {
            record = GetAssetBundleByName(key);
        } catch (const std::exception& e) {
            Log::Error(std::string("LoadAsyncDependenciesBundle: ") + e.what());
        }
        if (!record) return false;
        CAssetManager* host = m_assetManager.Get();
        // Only a record with a closed bundle needs a routine, as a new one comes back open. The
        // key is passed rather than the pointer because the record may be dropped while the
        // routine waits.
        if (!record->assetBundle && host) m_coroutine = host->StartRoutine(LoadFromFileAsync(KeyOf(record)));
        AddUser(*record, user);
        return true;
    };
    WalkDependencies(keyName, useName, root, expanded, visit);
    // Nothing is awaited here, so the walk completes in one step; co_return is what makes the
    // function a coroutine.
    co_return;
}

// Reopens the bundle of an existing record. The record is looked up before and after the wait, and
// a bundle whose record has gone is closed so that it does not stay open without an owner.
FrameRoutine CAssetManager::LoadFromFileAsync(std::string bundleKey) {
    AssetBundleData* record = RecordByKey(bundleKey);
    if (!record) co_return;
    auto open = Bundle::LoadFromFileAsync(record->strAssetPath, kContentOffset);
    co_await open;
    record = RecordByKey(bundleKey);
    if (!open->GetError().empty()) Log::Error("LoadFromFileAsync: " + open->GetError());
    if (record) Adopt(*record, open->GetBundle());
    else if (Bundle* b = open->GetBundle()) b->Unload(false);  // the record was dropped meanwhile
}

void CAssetManager::GetAssetSpriteAsync(const std::string& strAssetUrl, const std::string& strAssetAtlas,
                                        std::function<void(Sprite*)> callBack) {
    if (strAssetAtlas.empty()) {
        // The cast gives null when the loaded object is not a sprite, so the callback must accept
        // null.
        LoadResAsync(strAssetUrl, [callBack](Object* o) { if (callBack) callBack(dynamic_cast<Sprite*>(o)); }, true);
        return;
    }
    // The atlas bundle is loaded through the queue (and so gains a user); the
    // sprite delivered is the one named strAssetUrl, as GetAssetSprite gives.
    LoadResAsync(
        strAssetAtlas,
        [callBack, name = strAssetUrl, atlas = strAssetAtlas](Object* loaded) {
            // The loaded object only shows that the atlas could be loaded. The sprite itself comes
            // from GetAssetSprite, which fills or reuses the atlas cache.
            Sprite* sprite = loaded ? GetAssetSprite(name, atlas) : nullptr;
            if (callBack) callBack(sprite);
        },
        true);
}

void CAssetManager::ResetStaticState() {
    for (auto& [name, record] : m_dicAssetBundle)
        if (Bundle* b = record->assetBundle.Get()) b->Unload(true);
    m_dicAssetBundle.clear();
    dictAbName.clear();
    m_listOpenedIndexes.clear();
    m_dicSpriteAtlas.clear();
    m_listLoadData.clear();
    m_coroutine.Stop();
    m_coroutine = RoutineHandle();
    m_bIsLoading = false;
    MismatchReported().clear();
    CyclesReported().clear();
    MissesReported().clear();
    gameManifest.Reset();
    m_assetManager.Reset();
    strPersistentDataPath.clear();
    strRawPath.clear();
    strRelateDataError.clear();
}

void RegisterAssetComponents() { scene::ComponentRegistry::Instance().Register<CAssetManager>("CAssetManager"); }

}  // namespace gs
