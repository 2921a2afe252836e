/*
 * Exposes the bundle manager to Lua as the global class CAssetManager. Calls whose arguments
 * already fit are bound straight to its static functions; the rest go through thin wrappers that
 * fill in omitted arguments or report a failed lookup. The wrappers keep no state, so whatever a
 * script loads or queues is held by CAssetManager.
 */
#include "assets/assets_lua.h"

#include <stdexcept>

#include "assets/asset_manager.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

void SetGameModule(std::function<void()> initComplete) { CAssetManager::SetGameModule(std::move(initComplete)); }

// Script bytes cross as a Lua string; a miss is nil.
std::optional<std::string> GetLuaScript(const std::string& fileName) { return CAssetManager::GetLuaScript(fileName); }

// A miss stays nil for the script and is logged once per distinct name.
Object* GetAsset(const std::string& url) {
    Object* asset = CAssetManager::GetAsset(url);
    if (!asset) CAssetManager::ReportMissingAsset("GetAsset", url, AssetType::Any);
    return asset;
}

// The type is the engine type name a script passes ("Sprite", "TextAsset",
// "Texture2D", "AudioClip", "Prefab", ...).
Object* GetAssetOfType(const std::string& url, const std::string& typeName) {
    std::optional<AssetType> type = ParseAssetType(typeName);
    // Thrown before any lookup, so a misspelled type name is not mistaken for a missing asset,
    // which would give nil.
    if (!type) throw std::invalid_argument("unknown asset type \"" + typeName + "\"");
    Object* asset = CAssetManager::GetAsset(url, *type);
    if (!asset) CAssetManager::ReportMissingAsset("GetAsset", url, *type);
    return asset;
}

// An omitted atlas becomes an empty string, so both forms take the same path through the lookup
// and the miss report.
Sprite* GetAssetSprite(const std::string& url, std::optional<std::string> atlas) {
    Sprite* sprite = CAssetManager::GetAssetSprite(url, atlas.value_or(""));
    if (!sprite) CAssetManager::ReportMissingAsset("GetAssetSprite", url, AssetType::Sprite, atlas.value_or(""));
    return sprite;
}

// Leaving out bSprite means false. Unlike GetAsset, this wrapper reports no miss itself, so the
// callback must cope with nil.
void LoadResAsync(const std::string& url, std::function<void(Object*)> callBack, std::optional<bool> bSprite) {
    CAssetManager::LoadResAsync(url, std::move(callBack), bSprite.value_or(false));
}

void GetAssetSpriteAsync(const std::string& url, const std::string& atlas, std::function<void(Sprite*)> callBack) {
    CAssetManager::GetAssetSpriteAsync(url, atlas, std::move(callBack));
}

}  // namespace

// GetAsset is one Lua name over two functions: url alone accepts any asset type, while url with
// typeName restricts it.
void RegisterAssetsLua(lua::LuaState& state) {
    state.Global()
        .Class<CAssetManager, Component>("CAssetManager")
        .Static<&CAssetManager::ClearAllBundle>("ClearAllBundle")
        .Static<&SetGameModule>("SetGameModule", {"initComplete"})
        .Static<&GetLuaScript>("GetLuaScript", {"fileName"})
        .Static<&GetAsset, &GetAssetOfType>("GetAsset", {"url", "typeName"})
        .Static<&GetAssetSprite>("GetAssetSprite", {"url", "atlas"})
        .Static<&GetAssetSpriteAsync>("GetAssetSpriteAsync", {"url", "atlas", "callBack"})
        .Static<&LoadResAsync>("LoadResAsync", {"url", "callBack", "bSprite"})
        .Static<&CAssetManager::ClearAsyncLoadingTask>("ClearAsyncLoadingTask")
        .Static<&CAssetManager::StopCurAsyncLoading>("StopCurAsyncLoading")
        .Static<&CAssetManager::UnloadAsset>("UnloadAsset", {"strAssetUrl"});
}

}  // namespace gs
