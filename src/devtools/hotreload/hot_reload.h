#pragma once
// `--watch`: edit while the game runs. The source project is packed into a
// cache folder the runner boots from; a FileWatcher reports saves; on each
// change the project is packed again incrementally (only bundles whose
// inputs changed are written), the changed bundles are swapped into the
// bundle manager (assets handed out are updated in place), the changed Lua
// modules that were required are patched into the running state
// (ModulePatcher), "LuaGame.OnReload" is called when the game defines it,
// and one log line says what was reloaded. A failing pack (a syntax error,
// a damaged image, a bad bundles.json) is logged as an error with its file
// and line, and the game keeps its old content.
//
// Nothing of this exists in a run without --watch. Main thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devtools/hotreload/file_watcher.h"
#include "devtools/hotreload/module_patcher.h"

namespace gs::gamepack {
struct PackCache;
}
namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

class HotReload {
public:
    // The folder a project is packed into for a watched run:
    // $XDG_CACHE_HOME (or ~/.cache) + "/gameshell/" + the project folder's
    // name + "-" + a hash of its real path + "/content", so two projects
    // never share one.
    static std::filesystem::path CacheFolderFor(const std::filesystem::path& project);

    // Packs `project` into `content` (a whole build) and starts watching it.
    // Throws gamepack::GamepackError when the project does not pack, and
    // std::runtime_error when it cannot be watched.
    HotReload(const std::filesystem::path& project, const std::filesystem::path& content,
              std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
    ~HotReload();
    HotReload(const HotReload&) = delete;
    HotReload& operator=(const HotReload&) = delete;

    const std::filesystem::path& content() const { return m_content; }

    // Learns which scripts the state loads (its chunk listener) and patches
    // modules into it from now on.
    void Attach(lua::LuaState& state);

    // Once per frame: after a burst of saves has been quiet, reloads.
    // Returns true when a reload ran.
    bool Poll();

    // What one reload did.
    struct Result {
        bool packed = false;                 // the project packed
        std::string error;                   // the pack error, or the first reload error
        std::vector<std::string> modules;    // Lua modules patched
        std::vector<std::string> assets;     // changed assets ("config/x.xml", below assets/)
        std::string line;                    // the log line ("Reload: ... in 12 ms"), empty when nothing changed
    };
    // Re-packs and reloads now; `touched` are project paths known to have
    // changed ("assets/ui/bg.png", "bundles.json").
    Result Reload(const std::vector<std::string>& touched);

private:
    struct Script {
        std::string module;     // as the loader asked for it ("Game/Shop")
        std::string assetPath;  // "assets/encodelua/lua/game/shop.lua.bytes"
    };
    void CallOnReload(const std::vector<std::string>& modules, const std::vector<std::string>& assets);

    std::filesystem::path m_project;
    std::filesystem::path m_content;
    std::shared_ptr<gamepack::PackCache> m_cache;
    FileWatcher m_watcher;
    lua::LuaState* m_state = nullptr;
    uint64_t m_listener = 0;
    std::unique_ptr<ModulePatcher> m_patcher;
    std::vector<Script> m_scripts;  // in the order they were first loaded
};

}  // namespace gs::devtools
