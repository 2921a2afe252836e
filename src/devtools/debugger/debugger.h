#pragma once
// The Debug Adapter Protocol server of development runs (gameshell
// --debug [HOST:]PORT): an editor attaches over TCP, sets breakpoints in
// the game's Lua and steps through it while the game runs.
//
// Requests are read on the server's I/O thread and handled on the main
// thread: once per frame while the game runs (Poll), and continuously while
// it is paused. A pause stops the frame loop where it is (inside a line
// hook or at a caught error): no frame runs, the engine's clocks do not
// move (the runner leaves paused time out of frame times), the idle
// callback keeps the window answering, and the game goes on exactly where
// it stopped.
//
// The Lua debug hook is installed (through the shared owner,
// devtools/hooks) only while a breakpoint, a step or a pause needs it.
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "devtools/debugger/dap_transport.h"
#include "devtools/hooks/lua_hook.h"

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

class Debugger final : public LuaHook::Client {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;
        bool wait = false;  // hold the boot until configurationDone
    };
    Debugger();
    ~Debugger() override;
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Listens (throws std::runtime_error when it cannot). Logs the address.
    void Start(const Options& options);
    int port() const { return m_server.port(); }

    // Attaches to the game's Lua state (its main thread) once it exists;
    // with Options::wait, serves the client until it has sent
    // configurationDone before returning.
    void Attach(lua::LuaState& state);
    // Leaves the state (before it closes): hook, listeners and wrappers go.
    // The server keeps listening until the debugger is destroyed.
    void Detach();
    // Handles what arrived; called once per frame by the runner.
    void Poll();
    // Told to the client when the run ends ("exited", "terminated").
    void Exited(int status);

    // Called while paused or waiting, every few milliseconds: the runner
    // keeps the window answering. Returning false ends the pause (the
    // window was closed) and asks the run to stop.
    void SetIdle(std::function<bool()> idle) { m_idle = std::move(idle); }
    // Called when a client asks to end the game (terminate, or disconnect
    // with terminateDebuggee).
    void SetStopRequest(std::function<void()> stop) { m_stopRequest = std::move(stop); }
    // Seconds spent paused so far (the runner takes them out of its clock).
    double PausedSeconds() const;

    void OnLuaHook(lua_State* L, lua_Debug* ar) override;

    // What the debugger knows of a loaded chunk.
    struct Chunk {
        int id = 0;               // also its sourceReference
        std::string chunkName;    // "@assets/encodelua/lua/Game/X.lua"
        std::string modulePath;   // "Game/X"
        std::string projectPath;  // "assets/encodelua/lua/Game/X.lua", or "" (no file)
        std::string source;
        std::set<int> lines;      // lines that have code
    };

private:
    struct Breakpoint {
        int id = 0;
        int requestedLine = 0;
        int line = 0;
        bool verified = false;
        std::string condition, hitCondition, logMessage;
        int hits = 0;
    };
    struct SourceBreakpoints {
        nlohmann::json source;  // as the client gave it
        std::string key;        // normalised path, or "ref:N"
        const Chunk* chunk = nullptr;
        std::vector<Breakpoint> breakpoints;
    };
    enum class Step { None, Over, In, Out };
    enum class VarKind { Locals, Upvalues, Globals, Value };
    struct VarRef {
        VarKind kind = VarKind::Value;
        lua_State* thread = nullptr;
        int level = 0;
        int valueRef = LUA_NOREF;  // the value, held in the registry
    };

    // Session.
    void Handle(const DapServer::Incoming& item);
    void HandleRequest(const nlohmann::json& request);
    nlohmann::json Dispatch(const std::string& command, const nlohmann::json& args, bool& handled);
    void Respond(const nlohmann::json& request, bool success, const nlohmann::json& body, const std::string& message);
    void Event(const std::string& event, const nlohmann::json& body);
    void EndSession();  // client gone or disconnected: breakpoints off, game runs on

    // Requests.
    nlohmann::json Initialize(const nlohmann::json& args);
    nlohmann::json SetBreakpoints(const nlohmann::json& args);
    nlohmann::json SetExceptionBreakpoints(const nlohmann::json& args);
    nlohmann::json Threads();
    nlohmann::json StackTrace(const nlohmann::json& args);
    nlohmann::json Scopes(const nlohmann::json& args);
    nlohmann::json Variables(const nlohmann::json& args);
    nlohmann::json SetVariable(const nlohmann::json& args);
    nlohmann::json Evaluate(const nlohmann::json& args);
    nlohmann::json Source(const nlohmann::json& args);
    void Resume(Step step);

    // Chunks and breakpoints.
    void OnChunk(lua_State* L, const std::string& path, const std::string& chunkName, const std::string& source);
    const Chunk* ChunkForSource(const nlohmann::json& source) const;
    const Chunk* ChunkByName(const char* chunkName);
    void Resolve(SourceBreakpoints& sb);
    nlohmann::json BreakpointJson(const SourceBreakpoints& sb, const Breakpoint& bp) const;
    nlohmann::json SourceJson(const Chunk* chunk, const char* chunkName) const;
    void UpdateHook();

    // Stopping.
    // `runOn`: the thread that code runs on while stopped (null: L when it
    // is running, else the main thread).
    void Stop(lua_State* L, int baseLevel, const std::string& reason, const std::string& text,
              lua_State* runOn = nullptr);
    void OnCaughtError(lua_State* L, const std::string& message, bool byShell, lua_State* runOn = nullptr);
    // The base script's message handler (debug.traceback, kept in its
    // upvalues) is the shell's too: its event dispatch and coroutine start
    // catch errors with it. While attached it is wrapped so such errors stop.
    void WrapBaseTracebacks(bool on);
    static int TracebackWrapper(lua_State* L);
    // loadstring and load keep the text of chunks made from strings, so the
    // editor can show them (source references).
    void WrapLoaders(bool on);
    static int LoaderWrapper(lua_State* L);
    std::map<std::string, std::string> m_stringChunks;  // chunk name -> text (the latest few)
    std::vector<std::pair<std::string, int>> m_originalLoaders;  // global name -> original (registry ref)
    bool BreakpointHit(lua_State* L, lua_Debug* ar, Breakpoint& bp);
    int Depth(lua_State* L) const;
    void ServeUntilConfigured();

    // Threads, frames and values while stopped.
    int ThreadId(lua_State* thread);
    lua_State* ThreadById(int id) const;
    bool FrameOf(int frameId, lua_State*& thread, int& level) const;
    int MakeRef(VarRef ref);
    int RefValue(lua_State* L, int idx);  // a variables reference for the value at idx, or 0
    nlohmann::json Describe(lua_State* L, int idx, const std::string& name, bool withChildren);
    std::string ValueText(lua_State* L, int idx);
    void ClearRefs();
    // Runs `code` against frame (thread, level) or the globals (thread
    // null): an expression, or with `allowStatements` a statement (an
    // assignment in the console). Leaves the results on L's stack; returns
    // their count, or throws std::runtime_error with the Lua message.
    int Run(lua_State* L, lua_State* thread, int level, const std::string& code, bool allowStatements);
    void InstallAnyErrorWrappers(bool on);

    static int PcallWrapper(lua_State* L);
    static int XpcallWrapper(lua_State* L);
    static int AnyErrorHandler(lua_State* L);

    std::atomic<int> m_seq{1};
    std::atomic<bool> m_outputOn{false};  // a client is attached: the log goes to it
    std::vector<nlohmann::json> m_afterResponse;  // events that follow the response being made
    lua_State* m_runL = nullptr;  // the thread that code runs on while stopped
    bool m_evaluating = false;
    int m_codeLinesRef = LUA_NOREF;  // function(chunk) -> lines with code (LuaJIT's jit.util)
    int m_envMakerRef = LUA_NOREF;   // function(G, vals, known, dirty) -> environment
    DapServer m_server;
    Options m_options;
    lua::LuaState* m_state = nullptr;
    lua_State* m_L = nullptr;
    LuaHook::Id m_hookId = 0;
    uint64_t m_chunkListener = 0;
    uint64_t m_logSub = 0;

    bool m_clientAttached = false;   // initialize seen
    bool m_configured = false;       // configurationDone seen
    bool m_stopOnShellErrors = false;
    bool m_stopOnAnyError = false;
    std::string m_projectRoot;       // attach/launch "projectRoot": source paths are made absolute under it

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::unordered_map<std::string, Chunk*> m_chunkByName;
    std::unordered_map<const char*, const Chunk*> m_chunkByPointer;  // interned source names
    std::map<std::string, SourceBreakpoints> m_breakpoints;          // by key
    std::vector<bool> m_lineHasBreakpoint;                            // by line number
    int m_nextBreakpointId = 1;

    // Running state.
    Step m_step = Step::None;
    lua_State* m_stepThread = nullptr;
    int m_stepDepth = 0;
    bool m_pauseRequested = false;
    bool m_inStop = false;
    bool m_resume = false;
    lua_State* m_stopThread = nullptr;
    int m_stopBase = 0;

    std::vector<lua_State*> m_threadIds;  // id - 1 -> thread, for this stop
    std::vector<VarRef> m_refs;           // reference - 1 -> what it shows
    int m_refTable = LUA_NOREF;           // registry table that keeps referenced values alive

    std::function<bool()> m_idle;
    std::function<void()> m_stopRequest;
    std::chrono::steady_clock::duration m_paused{};
    std::chrono::steady_clock::time_point m_pausedSince{};
    int m_originalPcall = LUA_NOREF, m_originalXpcall = LUA_NOREF;
    int m_originalTraceback = LUA_NOREF, m_tracebackWrapper = LUA_NOREF;
    std::vector<std::pair<int, int>> m_wrappedUpvalues;  // (function ref, upvalue index)
};

}  // namespace gs::devtools
