#include "assets/assets_lua.h"

#include "assets/asset_manager.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

void SetGameModule(std::function<void()> initComplete) { CAssetManager::SetGameModule(std::move(initComplete)); }

// Script bytes cross as a Lua string; a miss is nil.
std::optional<std::string> GetLuaScript(const std::string& fileName) { return CAssetManager::GetLuaScript(fileName); }

}  // namespace

void RegisterAssetsLua(lua::LuaState& state) {
    state.Global()
        .Class<CAssetManager, Component>("CAssetManager")
        .Static<&CAssetManager::ClearAllBundle>("ClearAllBundle")
        .Static<&SetGameModule>("SetGameModule")
        .Static<&GetLuaScript>("GetLuaScript");
}

}  // namespace gs
