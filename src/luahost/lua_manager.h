#pragma once
// The single Lua state of the process. The first GetInstance() creates it:
// a node "LuaManger" for the per-frame driver, the state with its module
// reader routed to the bundle script lookup, the native libraries "pb",
// "bit", "cjson" and "cjson.safe", every exposed class, the coroutine wait
// functions (hosted by the bundle manager on "GameMain"), the base script
// "luabase.lua" and the per-frame driver.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lua/lua_state.h"

namespace gs {

struct LuaConst {
    static inline std::string osDir = "Android";
    // "{0}/{1}/Lua" with the persistent data folder and osDir.
    static std::string luaResDir();
    // Development runs (--debug, or "openLuaDebugger" in the settings file):
    // chunks are named "@" + the script's file in the project
    // ("@assets/encodelua/lua/Game/X.lua") where its bundle records it, so
    // messages, tracebacks and the debugger name the file a user edits.
    // Off: "@" + the module path ("@Game/X").
    static inline bool openLuaDebugger = false;
};

class LuaManager {
public:
    // The manager, created and initialised on first use. An error during
    // initialisation propagates; the manager stays registered and is not
    // initialised again.
    static LuaManager* GetInstance();
    static bool IsInit() { return instance != nullptr; }

    lua::LuaState* GetLuaState() const { return lua.get(); }

    void DoFile(const std::string& filename);
    void LuaRequire(const std::string& filename);
    // The table at a dotted global path, or nullopt (logged).
    std::optional<lua::LuaTableRef> GetLuaTable(const std::string& fullPath);
    // Calls the function at a dotted global path with the arguments in
    // order and returns all its results; nullopt when there is no such
    // function (nothing is called). An error inside it is raised as
    // lua::LuaError carrying the Lua message and traceback.
    std::optional<std::vector<lua::LuaValue>> CallFunction(const std::string& funcName,
                                                           const std::vector<lua::LuaValue>& args);
    // One full garbage collection cycle.
    void LuaGC();
    // Disposes the state; the manager stays registered.
    void Close();
    void InitLuaPath() {}

    static inline LuaManager* instance = nullptr;
    std::unique_ptr<lua::LuaState> lua;

    // Called once the state is initialised (at the end of the first
    // GetInstance, before the game's entry module is required): where the
    // runner's development tools attach to it. Empty: nothing is called.
    static inline std::function<void(lua::LuaState&)> onStateReady;

    // Forgets the manager and closes its state (tests, process end).
    static void Shutdown();

    // Steps 6 to 8 of the initialisation on any state: the native modules
    // and every exposed class (`gamepack stubs` reads the surface so).
    static void OpenSurface(lua::LuaState& state);

private:
    LuaManager() = default;
    void Initialization();
    static void OpenLibs(lua_State* L);
    static void OpenCJson(lua_State* L);
    lua::LuaState& State(const char* operation);
};

}  // namespace gs
