#include "assets/asset_manager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/web_request.h"
#include "platform/scene/component_registry.h"

namespace gs {

Handle<CAssetManager> CAssetManager::m_assetManager;
std::unordered_map<std::string, std::string> CAssetManager::dictAbName;
std::unordered_map<std::string, std::unique_ptr<AssetBundleData>> CAssetManager::m_dicAssetBundle;
std::unordered_map<std::string, std::unordered_map<std::string, Handle<Sprite>>> CAssetManager::m_dicSpriteAtlas;
std::vector<LoadTaskData> CAssetManager::m_listLoadData;
Handle<BundleManifest> CAssetManager::gameManifest;
RoutineHandle CAssetManager::m_coroutine;
bool CAssetManager::m_bIsLoading = false;
std::string CAssetManager::strPersistentDataPath;
std::string CAssetManager::strRawPath;

namespace {

const char* const kCatalogueFile = "StreamingAssets";
const char* const kManifestAsset = "AssetBundleManifest";
const char* const kRelateFile = "AssetRelateData.txt";
constexpr uint64_t kContentOffset = 8;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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
    while (!bad && start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (part == "..") bad = true;
        start = slash + 1;
    }
    if (bad) throw std::invalid_argument("GetAssetBundleByName: invalid bundle name \"" + name + "\"");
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

std::string CAssetManager::FolderOf(const std::string& fileName) {
    if (!strPersistentDataPath.empty() && FileExists(strPersistentDataPath + "/" + fileName))
        return strPersistentDataPath;
    return strRawPath;
}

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
    catalogue->Unload(false);  // the manifest stays
    if (!manifest) throw std::runtime_error("SetGameModule: " + path + " holds no " + kManifestAsset);
    gameManifest = Handle<BundleManifest>(manifest);
    CAssetManager* host = m_assetManager.Get();
    if (!host) throw std::logic_error("SetGameModule: no CAssetManager component exists");
    m_coroutine = host->StartRoutine(LoadAssetRelateData(std::move(initComplete)));
}

FrameRoutine CAssetManager::LoadAssetRelateData(std::function<void()> initComplete) {
    std::string address;
    if (!strPersistentDataPath.empty() && FileExists(strPersistentDataPath + "/" + kRelateFile)) {
        address = "file:///" + strPersistentDataPath + "/" + kRelateFile;
    } else {
        address = strRawPath + "/" + kRelateFile;
        if (Application::platform() != RuntimePlatform::Android) address = "file:///" + address;
    }
    std::shared_ptr<WebRequest> request = WebRequest::Get(address);
    request->timeout = 1;
    co_await request->SendWebRequest();
    if (request->result() == WebRequest::Result::ConnectionError ||
        request->result() == WebRequest::Result::ProtocolError) {
        Log::Error(address + "~~HTTP_ERROR:        " + request->error());
    }
    while (!request->isDone()) co_await NextFrame{};
    std::string text = request->text();
    request->Dispose();
    request.reset();
    if (!text.empty()) ParseRelateData(text);
    if (initComplete) initComplete();
}

void CAssetManager::ParseRelateData(const std::string& text) {
    if (text.find('\r') != std::string::npos)
        Log::Warning(std::string(kRelateFile) + " contains carriage returns; they stay part of the bundle names");
    // Entries of this read: a path listed twice keeps its first bundle.
    std::unordered_map<std::string, bool> seen;
    size_t lineNo = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        size_t bar = line.find('|');
        if (bar == std::string::npos) {
            if (!line.empty())
                Log::Warning(std::string(kRelateFile) + " line " + std::to_string(lineNo) +
                             " has no \"|\" and was skipped");
            continue;
        }
        size_t bar2 = line.find('|', bar + 1);
        std::string bundle = line.substr(bar + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar - 1);
        std::string paths = line.substr(0, bar);
        size_t p = 0;
        while (p <= paths.size()) {
            size_t comma = paths.find(',', p);
            if (comma == std::string::npos) comma = paths.size();
            std::string entry = paths.substr(p, comma - p);
            p = comma + 1;
            if (entry.empty()) continue;
            if (seen.count(entry)) {
                Log::Warning(std::string(kRelateFile) + " lists " + entry + " twice; the first bundle is kept");
                continue;
            }
            seen[entry] = true;
            dictAbName[entry] = bundle;  // a newer read replaces an older entry
        }
    }
}

AssetBundleData* CAssetManager::GetAssetBundleByName(const std::string& strAbName) {
    const std::string name = Lower(strAbName);
    if (auto it = m_dicAssetBundle.find(name); it != m_dicAssetBundle.end()) return it->second.get();
    CheckBundleName(name);
    auto record = std::make_unique<AssetBundleData>();
    record->strAssetPath = FolderOf(name) + "/" + name;
    Bundle* bundle = Bundle::LoadFromFile(record->strAssetPath, kContentOffset);
    const std::string ownName = bundle->GetBundleName();
    for (const std::string& asset : bundle->GetAllAssetNames()) {
        if (asset.empty() || dictAbName.count(asset)) continue;
        dictAbName[Lower(asset)] = ownName;
    }
    record->assetBundle = Handle<Bundle>(bundle);
    AssetBundleData* raw = record.get();
    auto& slot = m_dicAssetBundle[ownName];
    if (slot && slot->assetBundle) slot->assetBundle->Unload(false);
    slot = std::move(record);
    return raw;
}

AssetBundleData* CAssetManager::GetAssetBundleDataByPath(const std::string& strAssetPath) {
    auto it = dictAbName.find(strAssetPath);
    if (it == dictAbName.end()) return nullptr;
    return GetAssetBundleByName(it->second);
}

void CAssetManager::ClearAllBundle() {
    dictAbName.clear();
    for (auto& [name, record] : m_dicAssetBundle)
        if (Bundle* b = record->assetBundle.Get()) b->Unload(false);
    m_dicAssetBundle.clear();
}

std::string CAssetManager::ScriptAssetPath(const std::string& fileName) {
    std::string relative = Lower(fileName);
    if (!EndsWith(relative, ".lua")) relative += ".lua";
    relative += ".bytes";
    const char* prefix = "assets/encodelua/luabase/";
    if (fileName.find("Update") != std::string::npos || fileName.find("Game") != std::string::npos ||
        fileName.find("message") != std::string::npos)
        prefix = "assets/encodelua/lua/";
    return prefix + relative;
}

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
    auto it = dictAbName.find(assetPath);
    if (it == dictAbName.end()) return std::nullopt;
    AssetBundleData* record = nullptr;
    try {
        record = GetAssetBundleByName(it->second);
        if (!record->assetBundle)
            record->assetBundle = Handle<Bundle>(Bundle::LoadFromFile(record->strAssetPath, kContentOffset));
    } catch (const std::exception&) {
        return std::nullopt;  // a bundle that cannot be opened is a miss
    }
    Bundle* bundle = record->assetBundle.Get();
    if (!bundle) return std::nullopt;
    TextAsset* text = nullptr;
    try {
        text = bundle->LoadAsset<TextAsset>(assetName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    std::string bytes(text->GetText());
    DestroyAsset(text);  // scripts are not cached; the bundle stays open
    return bytes;
}

void CAssetManager::ResetStaticState() {
    for (auto& [name, record] : m_dicAssetBundle)
        if (Bundle* b = record->assetBundle.Get()) b->Unload(true);
    m_dicAssetBundle.clear();
    dictAbName.clear();
    m_dicSpriteAtlas.clear();
    m_listLoadData.clear();
    m_coroutine.Stop();
    m_coroutine = RoutineHandle();
    m_bIsLoading = false;
    gameManifest.Reset();
    m_assetManager.Reset();
    strPersistentDataPath.clear();
    strRawPath.clear();
}

void RegisterAssetComponents() { scene::ComponentRegistry::Instance().Register<CAssetManager>("CAssetManager"); }

}  // namespace gs
