#pragma once
// Puts a new version of a required Lua module into the running game without
// losing its state.
//
// The new chunk runs in a scratch environment (reads fall through to the
// globals, writes stay in the scratch table), so nothing of the game changes
// while it runs: a runtime error leaves every table as it was. After a run
// that succeeded, the new version is patched into the old one:
// - the module's table (package.loaded[name], and every global table the
//   chunk assigns) keeps its identity; its functions are replaced, its other
//   values are kept, fields it did not have appear;
// - tables reached from it (classes, their metatables and __index tables)
//   are patched the same way, in place, so instances made before the reload
//   run the new methods;
// - upvalues of the new functions that have the name of an upvalue of the
//   old version are joined to the old variable, so locals such as counters
//   go on from their values (a function- or table-valued local takes the new
//   function, or is patched like the module's table).
// Main thread only.
#include <lua.hpp>

#include <string>

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

class ModulePatcher {
public:
    explicit ModulePatcher(lua::LuaState& state) : m_state(state) {}
    ModulePatcher(const ModulePatcher&) = delete;
    ModulePatcher& operator=(const ModulePatcher&) = delete;
    ~ModulePatcher();

    // True when `module` ("Game/Shop", as require was given it with dots
    // made slashes) has been required (package.loaded holds it).
    bool IsLoaded(const std::string& module) const;

    // Compiles `source` as the script read at `path` and patches it into the
    // module. Returns "" on success, otherwise the error with file and line
    // ("assets/encodelua/lua/Game/Shop.lua:12: attempt to call a nil value");
    // the module is then left as it was.
    std::string Patch(const std::string& module, const std::string& path, const std::string& source);

private:
    void PushPatchFunction();
    lua::LuaState& m_state;
    int m_ref = LUA_NOREF;  // the patch function, made on first use
};

}  // namespace gs::devtools
