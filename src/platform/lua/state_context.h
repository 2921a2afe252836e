#pragma once
// Per-state bookkeeping shared by the binding layer (internal).
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/lua/stack.h"
#include "platform/lua/surface_info.h"
#include "platform/lua/userdata.h"

namespace gs::lua {

class LuaState;
class CoroutineWaits;

// What outlives the state: handles (refs, callbacks) keep this and read
// `L == nullptr` once the state is closed.
// Identifies the calling thread cheaply (the address of a thread-local).
inline const void* ThreadMarker() {
    static thread_local char marker;
    return &marker;
}

struct StateShared {
    lua_State* L = nullptr;         // main thread; null once closed
    const void* thread = nullptr;   // ThreadMarker() of the only thread that may touch the state
    int tracebackRef = LUA_NOREF;
    // Calls from C++ into Lua that are running now, nested (a bound
    // function that calls back into Lua, which calls it again, ...). Each
    // level costs C stack, which Lua does not count: past kMaxCallDepth a
    // call is refused with a Lua error "stack overflow" instead.
    int callDepth = 0;
    static constexpr int kMaxCallDepth = 200;
    bool OnThread() const { return ThreadMarker() == thread; }
    bool Usable() const { return L && OnThread(); }
};

namespace detail {

// Counts one nested call from C++ into Lua for its lifetime; `ok` is false
// when the nesting limit is reached (the call must not be made).
class CallDepth {
public:
    explicit CallDepth(StateShared& s) : m_s(s), m_ok(++s.callDepth <= StateShared::kMaxCallDepth) {}
    ~CallDepth() { --m_s.callDepth; }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
    bool ok() const { return m_ok; }

private:
    StateShared& m_s;
    bool m_ok;
};

inline constexpr const char* kStackOverflow = "stack overflow";

struct StateContext {
    std::shared_ptr<StateShared> shared;
    std::unordered_map<std::string, const ClassInfo*> classByName;  // Lua class name -> class
    int valueCtors[static_cast<int>(ValueKind::Count)];
    LuaState* owner = nullptr;
    CoroutineWaits* waits = nullptr;
    SurfaceInfo surface;  // what registration declared (tools only)
    // LuaState::SetCaughtErrorHook (development tools; usually empty).
    std::function<void(lua_State* L, const std::string& message)> caughtError;
    // LuaState::AddCaughtErrorListener: told after the hook (strict runs).
    std::vector<std::pair<uint64_t, std::function<void(lua_State* L, const std::string& message)>>> caughtListeners;
    uint64_t nextCaughtListener = 1;
    bool WantsCaughtErrors() const { return caughtError || !caughtListeners.empty(); }
    // The hook, then every listener; a tool's failure never changes the error.
    void TellCaughtError(lua_State* L, const std::string& message) const;
    // Registration functions of the preload list, by class name (removed
    // once run). Looked at only when an object's class is not registered.
    std::unordered_map<std::string, void (*)(lua_State*)> preload;
    StateContext() {
        for (int& r : valueCtors) r = LUA_NOREF;
    }
};

// The context of the state L belongs to (any of its threads), or nullptr.
StateContext* Context(lua_State* L);
void SetContext(lua_State* L, StateContext* ctx);

// Chunk name of the binder's own Lua closures (skipped in error positions).
const char* BinderChunkName();
// Registry key (light userdata) of the weak identity cache of engine objects.
void* CacheKey();

// Pushes the message handler that turns an error into "message\nstack traceback:...".
void PushTraceback(lua_State* L);
// Splits what the handler produced into message and traceback.
void SplitTraceback(const std::string& full, std::string& message, std::string& traceback);
// Tells the state's caught-error hook, if any, about the error at the top of
// `co`'s stack (a coroutine that ended with an error).
void NotifyCaughtError(lua_State* co, lua_State* main);
// tostring() of the value at idx without raising (for error objects).
std::string SafeToString(lua_State* L, int idx);

// The arguments joined like print's and written to the engine log at the
// level in upvalue 2 (upvalue 1: the function's name). Logger.* and
// Engine.Debug.* are closures over it.
int LogJoinedArguments(lua_State* L);
}  // namespace detail
}  // namespace gs::lua
