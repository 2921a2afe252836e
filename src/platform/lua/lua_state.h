#pragma once
// The Lua state: creation, module loading through a replaceable reader,
// running code, looking up and calling global functions, collecting garbage.
//
// Module lookup: require("a.b") asks the reader for "a/b" (dots become
// slashes, so "a.b" and "a/b" are the same module) and loads the bytes as
// the chunk "@a/b". The reader is the only source of Lua code: the file
// searchers of package.loaders are removed (package.preload still works).
//
// Main thread only.
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lua/binder.h"
#include "platform/lua/lua_error.h"
#include "platform/lua/lua_ref.h"

namespace gs {
class Component;
}

namespace gs::lua {

struct StateShared;
class CoroutineWaits;
namespace detail {
struct StateContext;
}

class LuaState {
public:
    // Bytes of the script at `path`, or nullopt when there is none.
    using Reader = std::function<std::optional<std::string>(const std::string& path)>;

    // A new state with the standard libraries, the module loader, print to
    // the engine log, the Logger table and IsNull.
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return m_L; }
    bool IsOpen() const { return m_L != nullptr; }
    std::shared_ptr<StateShared> shared() const { return m_shared; }

    void SetReader(Reader reader);
    const Reader& reader() const { return m_reader; }
    // Why the reader found nothing at `path` (which file is damaged, what is
    // not listed): asked only after a miss, and added to the not-found
    // message. Optional.
    using MissReason = std::function<std::string(const std::string& path)>;
    void SetMissReason(MissReason reason) { m_missReason = std::move(reason); }

    // The chunk name a script read at `path` is loaded under. Default (or an
    // empty namer): "@" + path. Development runs name chunks after the file
    // in the project instead, so messages and tools point at it.
    using ChunkNamer = std::function<std::string(const std::string& path)>;
    void SetChunkNamer(ChunkNamer namer) { m_chunkNamer = std::move(namer); }
    std::string ChunkNameFor(const std::string& path) const;

    // Told after every script read through the reader has compiled (require,
    // DoFile, the base script), before it runs: the path it was read at, its
    // chunk name and its text. Development tools (the debugger, hot reload)
    // listen; with none listening nothing is copied.
    struct ChunkLoaded {
        lua_State* L;  // the thread that loads it (running now; a listener may call Lua on it)
        const std::string& path;
        const std::string& chunkName;
        const std::string& source;
    };
    using ChunkListener = std::function<void(const ChunkLoaded&)>;
    uint64_t AddChunkListener(ChunkListener listener);
    void RemoveChunkListener(uint64_t id);

    // Called on the main thread when a Lua error is caught by the shell (a
    // protected call from C++: callbacks, the frame driver, CallFunction; a
    // coroutine run by the wait functions), at the point of the error, with
    // its stack intact: `L` is the thread that raised it and `message` the
    // error's text. The debugger stops there. Empty: nothing is called.
    using CaughtErrorHook = std::function<void(lua_State* L, const std::string& message)>;
    void SetCaughtErrorHook(CaughtErrorHook hook);
    // Told of the same errors, after the hook, with any number beside it
    // (strict runs count them). Returns an id for RemoveCaughtErrorListener.
    uint64_t AddCaughtErrorListener(CaughtErrorHook listener);
    void RemoveCaughtErrorListener(uint64_t id);

    // Reads `path` through the reader and runs it as the chunk "@path";
    // results are discarded. LuaError when it cannot be read, does not
    // compile or fails.
    void DoFile(const std::string& path);
    // Compiles `bytes` as the script read at `path` (chunk ChunkNameFor(path)),
    // tells the chunk listeners and leaves the function on the stack; runs
    // nothing. LuaError (nothing pushed) on a syntax error. Hot reload loads
    // new versions of modules so.
    void LoadScript(const std::string& path, const std::string& bytes);
    // Runs a string (tests, tools). LuaError on failure.
    void DoString(const std::string& code, const std::string& chunkName = "=(string)");
    // Lua require; LuaError on failure (not found, syntax error, runtime error).
    void Require(const std::string& name);

    // A dotted global path ("LuaGame.Start") resolved from the global table
    // the way Lua code reading it would (ordinary lookups, so __index
    // metamethods take part). A miss (or a value of another type) is logged
    // and gives nullopt; an __index that fails raises LuaError.
    std::optional<LuaTableRef> GetTable(const std::string& path) const;
    std::optional<LuaFunctionRef> GetFunction(const std::string& path) const;
    // True when the dotted path holds a value other than nil; nothing is
    // logged (for hooks a game may leave out).
    bool HasValue(const std::string& path) const;

    // Calls the function at the dotted path with the arguments in order and
    // returns all its results; nullopt (and nothing is called) when there is
    // no such function. An error inside it is raised as LuaError with the
    // Lua message and traceback, after the stack has been restored.
    std::optional<std::vector<LuaValue>> CallFunction(const std::string& path, const std::vector<LuaValue>& args = {});

    // Runs the base script (through the reader) and caches the constructors
    // of the value types (Vector2.New, Vector3.New, ...). LuaError when the
    // script fails or lacks one of them.
    void Start(const std::string& baseScript = "luabase.lua");
    bool IsStarted() const { return m_started; }

    // Installs the global wait functions (WaitForSeconds, WaitForFixedUpdate,
    // WaitForEndOfFrame, Yield, StopCoroutine, WrapLuaCoroutine), whose frame
    // routines run on `host`.
    void InstallCoroutineWaits(Component* host);
    CoroutineWaits* coroutineWaits() const { return m_waits.get(); }

    // One full collection cycle / one incremental step.
    void CollectGarbage();
    void GcStep();

    // Closes the state. Handles (refs, callbacks) read as empty afterwards.
    void Close();

    Module Global() const { return Module::Global(m_L); }
    Module ModuleNamed(const char* name) const { return Module::Global(m_L).Sub(name); }

private:
    static int Searcher(lua_State* L);
    // Pushes the value at the dotted path; false (nothing pushed) on a miss.
    // LuaError when a metamethod fails.
    bool PushPath(const std::string& path) const;
    // Protected call of the function below nargs arguments; throws LuaError.
    void ProtectedCall(int nargs, int nresults);

    lua_State* m_L = nullptr;
    std::shared_ptr<StateShared> m_shared;
    std::unique_ptr<detail::StateContext> m_ctx;
    std::unique_ptr<CoroutineWaits> m_waits;
    Reader m_reader;
    MissReason m_missReason;
    ChunkNamer m_chunkNamer;
    std::vector<std::pair<uint64_t, ChunkListener>> m_chunkListeners;
    uint64_t m_nextListener = 1;
    // Tells the listeners about a chunk just compiled from `bytes`.
    void NotifyChunk(lua_State* L, const std::string& path, const std::string& chunkName,
                     const std::string& bytes) const;
    // " (reason)" for a miss at `path`, or "".
    std::string MissSuffix(const std::string& path) const;
    bool m_started = false;
    uint64_t m_stackDescriber = 0;  // ScriptStack id
};

}  // namespace gs::lua
