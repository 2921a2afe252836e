#pragma once
// The bundle manager: a component on the boot node "GameMain" whose state is
// static. It picks the folder of every bundle file (downloaded copies in the
// persistent data folder win over the package's), loads the bundle
// catalogue and the relation data (asset path -> bundle name), opens
// content bundles on demand and keeps one record per bundle, and serves Lua
// scripts out of bundles.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/bundle/bundle.h"
#include "platform/core/frame_routine.h"
#include "platform/core/scene_node.h"

namespace gs {

// One record per bundle opened at least once.
struct AssetBundleData {
    Handle<Bundle> assetBundle;               // null while closed
    std::string strAssetPath;                 // full path of the bundle file
    std::vector<std::string> listUseBundleName;  // users holding it open (a set)
};

// One waiting asynchronous request.
struct LoadTaskData {
    std::string url;
    std::function<void(Object*)> func;
    bool bSprite = false;
};

class CAssetManager : public Component {
public:
    const char* TypeName() const override { return "CAssetManager"; }

    // Creation hook: records the folders and the instance.
    void Awake() override;

    // Opens the catalogue (synchronously) and starts the routine that reads
    // the relation data; `initComplete` runs when it has been read. Throws
    // when the catalogue cannot be opened or holds no manifest.
    static void SetGameModule(std::function<void()> initComplete);
    // The relation-data routine started by SetGameModule.
    static FrameRoutine LoadAssetRelateData(std::function<void()> initComplete);
    // The record of a bundle by name (any case), opening the bundle and
    // creating the record on first use. Throws when the file cannot be opened.
    static AssetBundleData* GetAssetBundleByName(const std::string& strAbName);
    // The record of the bundle that holds an asset path, or null.
    static AssetBundleData* GetAssetBundleDataByPath(const std::string& strAssetPath);
    // The name of the bundle that holds the asset path `strAssetPath` (lower
    // case, "assets/..."), or null: the relation data's entry, else the
    // first bundle opened through GetAssetBundleByName whose index holds the
    // path (an opened bundle's names count as known even where the relation
    // data lacks them). A name found the second way is then kept in
    // dictAbName. Opening a bundle reads none of its names.
    static const std::string* BundleNameOfAsset(const std::string& strAssetPath);
    // Forgets the relation data and closes every bundle (loaded assets stay).
    static void ClearAllBundle();

    // Synchronous loading with release by user. Request paths are project
    // paths below "assets/" in any case ("UI/Login/Bg.png").
    static Object* GetAsset(const std::string& strAssetUrl);
    static Object* GetAsset(const std::string& strAssetUrl, AssetType type);
    static Sprite* GetAssetSprite(const std::string& strAssetUrl, const std::string& strAssetAtlas);
    static void UnloadAsset(const std::string& strAssetUrl);
    static const std::vector<std::string>& GetDependencies(const std::string& keyName);
    static void LoadDependenciesBundle(const std::string& keyName, const std::string& useName);
    static void UnloadDependenciesBundle(const std::string& keyName, const std::string& useName);

    // The queued asynchronous loads: one runs at a time, the rest wait in
    // order. The callback gets the asset, or null.
    static void LoadResAsync(const std::string& url, std::function<void(Object*)> callBack, bool bSprite = false);
    static void CheckAsyncLoad();
    static void ClearAsyncLoadingTask();
    static void StopCurAsyncLoading();
    // The named sprite of an atlas, queued like LoadResAsync (see docs).
    static void GetAssetSpriteAsync(const std::string& strAssetUrl, const std::string& strAssetAtlas,
                                    std::function<void(Sprite*)> callBack);

    // The bytes of a Lua script by module path or file name, or nullopt.
    static std::optional<std::string> GetLuaScript(const std::string& fileName);
    // Why GetLuaScript finds nothing for `fileName` (not listed in the
    // relation data, and whether that could be read; the bundle file's own
    // error; the asset missing from its bundle), for the Lua loader's
    // not-found message. Empty when the script is there.
    static std::string LuaScriptMissReason(const std::string& fileName);
    // Scripts get nil for an asset that is not there; this logs why, once
    // per distinct miss: a Warning naming the asset, its bundle and the
    // type asked for, with the nearest packed name ("did you mean").
    // `function` is the Lua-visible name ("GetAsset"); `atlas` is empty
    // unless a sprite was asked of an atlas.
    static void ReportMissingAsset(const char* function, const std::string& url, AssetType type,
                                   const std::string& atlas = {});
    // True when a script name is looked up among the game's modules
    // (assets/encodelua/lua/): it contains "Update", "Game" or "message".
    // Every other name is a base script (assets/encodelua/luabase/).
    static bool IsGameModuleName(const std::string& fileName);
    // The file in the project the script GetLuaScript(fileName) returns was
    // packed from ("assets/encodelua/lua/Game/X.lua", as gamepack recorded
    // it), or "" when the script is absent or its bundle records no source
    // paths. Opens the bundle like GetLuaScript; loads nothing.
    static std::string GetLuaScriptSourcePath(const std::string& fileName);
    // The asset path and the asset name GetLuaScript looks for.
    static std::string ScriptAssetPath(const std::string& fileName);
    static std::string ScriptAssetName(const std::string& fileName);

    // Folder rule: the persistent data folder when it holds a file of that
    // name, otherwise the package's bundle folder.
    static std::string FolderOf(const std::string& fileName);
    // Splits relation text into dictAbName (exposed for tests and fuzzing).
    static void ParseRelateData(const std::string& text);

    // Static state.
    static Handle<CAssetManager> m_assetManager;
    static std::unordered_map<std::string, std::string> dictAbName;
    // The indexes of the bundles opened through GetAssetBundleByName, in
    // opening order, with the bundle name their assets belong to: where
    // BundleNameOfAsset looks for paths dictAbName lacks.
    struct OpenedIndex {
        std::string bundle;
        std::shared_ptr<const BundleFile> index;
        bool namesListed = false;  // all of its names were entered into dictAbName
    };
    static std::vector<OpenedIndex> m_listOpenedIndexes;
    static std::unordered_map<std::string, std::unique_ptr<AssetBundleData>> m_dicAssetBundle;
    static std::unordered_map<std::string, std::unordered_map<std::string, Handle<Sprite>>> m_dicSpriteAtlas;
    static std::vector<LoadTaskData> m_listLoadData;
    static Handle<BundleManifest> gameManifest;
    static RoutineHandle m_coroutine;
    static bool m_bIsLoading;
    static std::string strPersistentDataPath;
    static std::string strRawPath;
    // Where the last read of the relation data failed and why; empty after
    // a successful read.
    static std::string strRelateDataError;

    // The frame routines of the queue.
    static FrameRoutine GetAssetAsync(std::string url, std::function<void(Object*)> callBack, bool bSprite);
    // `root`: the bundle of the asset the dependencies are for (a chain that
    // leads back to it is a cycle).
    static FrameRoutine LoadAsyncDependenciesBundle(std::string keyName, std::string useName, std::string root = {});
    static FrameRoutine LoadFromFileAsync(std::string bundleKey);

    // Development runs (hot reload): bundle files of the bundle folder were
    // replaced on disk. With `catalogue` set, the catalogue and the relation
    // data are read again (synchronously). Every open bundle among `changed`
    // is opened again from its new file and takes over the assets loaded from
    // it that the new version still holds, updated in place (see
    // Bundle::HandOverLoadedAssets); the old version is closed without
    // destroying the rest, so every asset handed out stays valid. Records of
    // `removed` bundles are closed the same way and dropped. Cached atlas
    // sprites of a changed bundle are dropped (the next lookup builds them
    // again). Returns the assets updated in place. Throws when a file cannot
    // be opened (records not reached yet are left as they were).
    static std::vector<Asset*> SwapBundles(const std::vector<std::string>& changed,
                                           const std::vector<std::string>& removed, bool catalogue);

    // Back to the initial state, closing every open record's bundle (tests,
    // engine shutdown).
    static void ResetStaticState();
};

void RegisterAssetComponents();

}  // namespace gs
