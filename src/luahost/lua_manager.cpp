#include "luahost/lua_manager.h"

// lua-cjson's openers (the packaged header declares only the first).
extern "C" int luaopen_cjson(lua_State* L);
extern "C" int luaopen_cjson_safe(lua_State* L);
#include <stdexcept>

#include "assets/asset_manager.h"
#include "luahost/lua_surface.h"
#include "luahost/pb.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/frame_driver.h"

namespace gs {

std::string LuaConst::luaResDir() { return Application::persistentDataPath() + "/" + osDir + "/Lua"; }

LuaManager* LuaManager::GetInstance() {
    if (instance) return instance;
    instance = new LuaManager();  // stored before initialisation: nested calls see it
    instance->Initialization();
    return instance;
}

void LuaManager::Initialization() {
    // 1. The node of the per-frame driver.
    SceneNode* node = SceneNode::Create("LuaManger");
    // 2. The bundle manager on "GameMain" hosts the Lua coroutines' routines.
    SceneNode* gameMain = SceneNode::Find("GameMain");
    CAssetManager* host = gameMain ? gameMain->GetComponent<CAssetManager>() : nullptr;
    if (!host) throw std::runtime_error("LuaManager: no CAssetManager on the node \"GameMain\"");
    // 3. (instance is stored by GetInstance.)
    // 4. The state, reading scripts out of the bundles.
    lua = std::make_unique<lua::LuaState>();
    lua->SetReader([](const std::string& path) { return CAssetManager::GetLuaScript(path); });
    lua->SetMissReason([](const std::string& path) { return CAssetManager::LuaScriptMissReason(path); });
    if (LuaConst::openLuaDebugger) {
        lua->SetChunkNamer([](const std::string& path) {
            std::string source = CAssetManager::GetLuaScriptSourcePath(path);
            return "@" + (source.empty() ? path : source);
        });
    }
    lua_State* L = lua->L();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    path += ';';
    path += LuaConst::luaResDir();
    path += "/?.lua";
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    // 5. Callback converters are part of the binding layer.
    // 6 to 8. Native libraries, every exposed class.
    OpenSurface(*lua);
    // 9. Coroutine waits.
    lua->InstallCoroutineWaits(host);
    // 10. The base script and the value-type constructors.
    lua->Start("luabase.lua");
    // 11. The per-frame driver.
    auto* driver = node->AddComponent<lua::LuaFrameDriver>();
    driver->Bind(*lua);
    // 12. It lives for the whole run.
    DontDestroyOnLoad(node);
    if (onStateReady) onStateReady(*lua);
}

void LuaManager::OpenSurface(lua::LuaState& state) {
    lua_State* L = state.L();
    // 6. Native libraries.
    OpenLibs(L);
    // 7. Drop what the openers left.
    lua_settop(L, 0);
    // 8. Every exposed class.
    RegisterLuaSurface(state);
}

void LuaManager::OpenLibs(lua_State* L) {
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    lua_pushcfunction(L, luaopen_bit);
    lua_call(L, 0, 1);
    OpenCJson(L);
}

void LuaManager::OpenCJson(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushcfunction(L, luaopen_cjson);
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "cjson");
    lua_pushcfunction(L, luaopen_cjson_safe);
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "cjson.safe");
    lua_pop(L, 1);
}

lua::LuaState& LuaManager::State(const char* operation) {
    if (!lua || !lua->IsOpen()) throw std::logic_error(std::string("LuaManager.") + operation + ": the state is closed");
    return *lua;
}

void LuaManager::DoFile(const std::string& filename) { State("DoFile").DoFile(filename); }

void LuaManager::LuaRequire(const std::string& filename) { State("LuaRequire").Require(filename); }

std::optional<lua::LuaTableRef> LuaManager::GetLuaTable(const std::string& fullPath) {
    return State("GetLuaTable").GetTable(fullPath);
}

std::optional<std::vector<lua::LuaValue>> LuaManager::CallFunction(const std::string& funcName,
                                                                   const std::vector<lua::LuaValue>& args) {
    return State("CallFunction").CallFunction(funcName, args);
}

void LuaManager::LuaGC() { State("LuaGC").CollectGarbage(); }

void LuaManager::Close() {
    if (lua) lua->Close();
    lua.reset();
}

void LuaManager::Shutdown() {
    if (!instance) return;
    instance->Close();
    delete instance;
    instance = nullptr;
}

}  // namespace gs
