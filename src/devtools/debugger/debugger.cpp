/*
 * Runs a Lua debugging session for a client that speaks the Debug Adapter Protocol through
 * DapServer. Poll, ServeUntilConfigured and the loop inside Stop take queued items, and each
 * request passes through Handle, HandleRequest and Dispatch before its answer goes back.
 * UpdateHook arms a line hook when breakpoints, a step or a pause need it; OnLuaHook then decides
 * whether to call Stop, which holds the Lua thread where it is and serves requests until m_resume
 * is set. Caught errors reach the same Stop through OnCaughtError, fed by the state's error hook
 * and by wrappers around traceback, pcall and xpcall. Thread ids and variable references belong to
 * one stop, and Detach takes out of the Lua state what Attach put in.
 */
#include "devtools/debugger/debugger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/core/log.h"
#include "platform/lua/coroutine_waits.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/surface_info.h"
#include "platform/lua/userdata.h"

namespace gs::devtools {

using nlohmann::json;

namespace {

// Thread 2 at level 3 gives 200003; FrameOf divides and takes the remainder to get 2 and 3 back.
// Levels must therefore stay below the scale.
constexpr int kFrameIdScale = 100000;  // frame id = thread id * scale + level
// Limits the text of a single value, so a huge string in a variable does not travel to the client
// whole.
constexpr size_t kMaxValueText = 4096;

// The client sends these identifiers back in setExceptionBreakpoints, so Initialize and
// SetExceptionBreakpoints have to use the same ones.
const char* kFilterShell = "callback";
const char* kFilterAny = "any";

// Lines that have code, from LuaJIT's bytecode line map (every prototype of
// the chunk, nested ones included).
const char* kCodeLinesScript = R"(
local ok, ju = pcall(require, "jit.util")
if not ok then return nil end
local function walk(p, lines)
  local info = ju.funcinfo(p)
  for pc = 1, (info.bytecodes or 1) - 1 do
    local i = ju.funcinfo(p, pc)
    if i.currentline and i.currentline > 0 then lines[#lines + 1] = i.currentline end
  end
  if info.children then
    local k = -1
    while true do
      local c = ju.funck(p, k)
      if c == nil then break end
      if type(c) == "proto" then walk(c, lines) end
      k = k - 1
    end
  end
end
return function(fn) local lines = {} walk(fn, lines) return lines end
)";

// The environment code evaluated in a frame runs in: the frame's locals and
// upvalues (snapshot in `vals`, names in `known`), then the globals.
// Assignments to a local or upvalue are marked in `dirty` and written back
// to the frame afterwards; others go to the globals.
const char* kEnvScript = R"(
return function(G, vals, known, dirty)
  return setmetatable({}, {
    __index = function(_, k) if known[k] then return vals[k] end return G[k] end,
    __newindex = function(_, k, v) if known[k] then vals[k] = v dirty[k] = true else G[k] = v end end,
  })
end
)";

// Folds ASCII letters alone and ignores the locale; the bytes of UTF-8 characters pass through
// unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Clients on Windows send backslashes while script names use forward slashes. Nothing else is
// resolved, so ".." parts stay as they are.
std::string NormalisePath(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Matches when the client's absolute path ends in the script's relative one at a directory
// boundary, ignoring ASCII case. "C:/proj/ui/menu.lua" matches "ui/menu.lua": the tail from index
// 8 is equal and index 7 is a slash. "C:/proj/gui/menu.lua" fails because a "g" stands before the
// tail.
bool PathMatches(const std::string& clientPath, const std::string& file) {
    // An empty name would equal an empty client path, and its empty tail would also fit a path
    // that ends in a slash.
    if (file.empty()) return false;
    const std::string a = Lower(clientPath), b = Lower(file);
    if (a == b) return true;
    return a.size() > b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0 && a[a.size() - b.size() - 1] == '/';
}

// Whole numbers below 1e15 print with all their digits: 123456789012345 stays complete where
// "%.14g" would round it to 14. Infinity fails the size test and NaN fails the floor test, so both
// take the second format.
std::string NumberText(lua_Number n) {
    char buf[64];
    if (std::floor(n) == n && std::fabs(n) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", n);
    else std::snprintf(buf, sizeof buf, "%.14g", n);
    return buf;
}

// Takes a length rather than relying on a terminator, so strings with zero bytes inside are read
// to their end. The limit counts output bytes, with the opening quote and the escapes included,
// and the dots go inside the closing quote.
std::string Quote(const char* s, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n && out.size() < kMaxValueText; ++i) {
        char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    if (out.size() >= kMaxValueText) out += "...";
    out += '"';
    return out;
}

// Calls tostring on the value at idx under protection; "" when it fails.
std::string SafeToString(lua_State* L, int idx) {
    // A relative index would point elsewhere after the pushes below; with 5 values on the stack,
    // -1 becomes 5.
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    int top = lua_gettop(L);
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, idx);
    std::string out;
    // A __tostring may return something that is not a string; that counts as a failure and leaves
    // the result empty.
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        out.assign(s, std::min(n, kMaxValueText));
    }
    // Removes either the text or the error value, so the caller's stack is as it was in both
    // cases.
    lua_settop(L, top);
    return out;
}

// An error raised by a C function such as error() has that function at the top of the stack.
// Skipping to the first level that is not C makes the stop show the script line; when there is
// none, the starting level is returned.
int FirstLuaLevel(lua_State* L, int from) {
    lua_Debug ar;
    for (int level = from; lua_getstack(L, level, &ar); ++level) {
        if (lua_getinfo(L, "S", &ar) && std::strcmp(ar.what, "C") != 0) return level;
    }
    return from;
}

// Whether a hit count satisfies a condition: "N" or ">= N" (from the Nth
// hit on), "> N", "== N" / "= N", "< N", "<= N", "% N" (every Nth).
bool HitConditionMet(const std::string& condition, int hits) {
    // Operator characters are gathered until another one appears, so "% 3" gives op "%" and leaves
    // " 3" for the number, whose leading space stod skips.
    std::string op;
    size_t i = 0;
    while (i < condition.size() && condition[i] == ' ') ++i;
    while (i < condition.size() && std::strchr("<>=%", condition[i])) op += condition[i++];
    double n = 0;
    try {
        // stod throws for text that is no number and for one out of range; both end in the same
        // message, which BreakpointHit shows to the user.
        n = std::stod(condition.substr(i));
    } catch (const std::exception&) {
        throw std::runtime_error("hit condition \"" + condition + "\" is not a number with an optional operator");
    }
    if (op.empty() || op == ">=") return hits >= n;
    if (op == ">") return hits > n;
    if (op == "==" || op == "=") return hits == n;
    if (op == "<") return hits < n;
    if (op == "<=") return hits <= n;
    // With "% 3" hits 3, 6 and 9 satisfy the condition. A zero or negative divisor is never met.
    if (op == "%") return n > 0 && std::fmod(hits, n) == 0;
    // Combinations such as "=>" are collected as one operator and end here.
    throw std::runtime_error("hit condition \"" + condition + "\": unknown operator " + op);
}

// A missing key, or args that is not an object, yields a shared null value, so lookups can be
// chained without checks. The reference otherwise points into args and lives no longer than it
// does.
const json& Arg(const json& args, const char* name) {
    static const json none;
    auto it = args.find(name);
    return it == args.end() ? none : *it;
}

// A value of another type, a string or a fraction for instance, gives the fallback just as a
// missing one does.
int IntArg(const json& args, const char* name, int fallback) {
    const json& v = Arg(args, name);
    return v.is_number_integer() || v.is_number_unsigned() ? v.get<int>() : fallback;
}

// Missing, wrongly typed and empty values all come out as "", so callers cannot tell them apart.
std::string StringArg(const json& args, const char* name) {
    const json& v = Arg(args, name);
    return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

Debugger::Debugger() = default;

// Log forwarding ends first, so messages written during the teardown are not sent to the server.
// Detach has to run as well, since the wrappers and callbacks in the Lua state hold a raw pointer
// to this object.
Debugger::~Debugger() {
    m_outputOn = false;
    if (m_logSub) Log::Unsubscribe(m_logSub);
    Detach();
    m_server.Stop();
}

// Undoes Attach. With a closed state the registry and its references are gone already, so only the
// fields here are reset. The removal helpers work on m_L, which is why it is cleared last; a
// second call finds no state and changes nothing.
void Debugger::Detach() {
    if (m_state && m_state->IsOpen()) {
        if (m_chunkListener) m_state->RemoveChunkListener(m_chunkListener);
        m_state->SetCaughtErrorHook({});
        InstallAnyErrorWrappers(false);
        WrapBaseTracebacks(false);
        WrapLoaders(false);
        ClearRefs();
        // LUA_NOREF marks a helper that did not compile. Setting it again after the release keeps
        // a stale registry slot from being used.
        for (int* ref : {&m_codeLinesRef, &m_envMakerRef}) {
            if (*ref != LUA_NOREF) luaL_unref(m_L, LUA_REGISTRYINDEX, *ref);
            *ref = LUA_NOREF;
        }
        if (LuaHook* hook = LuaHook::Find(m_L); hook && m_hookId) hook->Remove(m_hookId);
    }
    // With m_L null and no hook id, UpdateHook still rebuilds its line table but leaves the Lua
    // side alone, so requests may arrive after this.
    m_hookId = 0;
    m_chunkListener = 0;
    m_state = nullptr;
    m_L = m_runL = nullptr;
}

// Listening comes before the log subscription, so an address that cannot be bound throws with
// nothing left subscribed.
void Debugger::Start(const Options& options) {
    m_options = options;
    m_server.Start(options.host, options.port);
    m_logSub = Log::Subscribe([this](LogLevel level, const std::string& message) {
        // Initialize turns this on and EndSession turns it off, so log lines go out during a
        // session and not before the client has introduced itself.
        if (!m_outputOn) return;
        const bool error = level == LogLevel::Error || level == LogLevel::Exception || level == LogLevel::Assert;
        m_server.Send({{"seq", m_seq++},
                       {"type", "event"},
                       {"event", "output"},
                       {"body", {{"category", error ? "stderr" : "stdout"}, {"output", message + "\n"}}}});
    });
    // The port is asked from the server because options.port may be 0, which lets the system
    // choose one.
    Log::Info("debugger: listening on " + options.host + ":" + std::to_string(m_server.port()) +
              " (Debug Adapter Protocol)");
}

// Adds the stop in progress to the finished ones: pauses of 2 and 3 seconds plus a stop that began
// 1 second ago give 6. Time spent in ServeUntilConfigured is added when that wait ends.
double Debugger::PausedSeconds() const {
    auto total = m_paused;
    if (m_inStop) total += std::chrono::steady_clock::now() - m_pausedSince;
    return std::chrono::duration<double>(total).count();
}

// ------------------------------------------------------------ attaching

void Debugger::Attach(lua::LuaState& state) {
    m_state = &state;
    m_L = state.L();
    m_runL = m_L;
    // Each script returns one function, kept in the registry. Without the first, OnChunk falls
    // back to lines that are not blank; without the second, Run evaluates against the globals
    // alone.
    for (auto [script, ref] : {std::pair{kCodeLinesScript, &m_codeLinesRef}, std::pair{kEnvScript, &m_envMakerRef}}) {
        if (luaL_loadbuffer(m_L, script, std::strlen(script), "=(debugger)") == 0 && lua_pcall(m_L, 0, 1, 0) == 0 &&
            lua_isfunction(m_L, -1)) {
            *ref = luaL_ref(m_L, LUA_REGISTRYINDEX);
        } else {
            // Whatever failed, exactly one value is left to remove: an error message or a result
            // that is not a function.
            lua_pop(m_L, 1);
        }
    }
    // Registering does not yet ask for line events; UpdateHook sets the mask when there is a
    // reason to.
    m_hookId = LuaHook::For(m_L).Add(this);
    m_chunkListener = state.AddChunkListener(
        [this](const lua::LuaState::ChunkLoaded& c) { OnChunk(c.L, c.path, c.chunkName, c.source); });
    // Errors from this hook count as caught by the shell, so either exception filter stops on
    // them.
    state.SetCaughtErrorHook([this](lua_State* L, const std::string& message) { OnCaughtError(L, message, true); });
    WrapBaseTracebacks(true);
    WrapLoaders(true);
    // Blocks here, so a client can place its breakpoints before Attach returns to its caller.
    if (m_options.wait) ServeUntilConfigured();
}

// Serves requests while the game is held at startup. EndSession also sets m_configured, so a
// client that disconnects ends the wait instead of leaving the game hanging.
void Debugger::ServeUntilConfigured() {
    Log::Info("debugger: waiting for a client on " + m_options.host + ":" + std::to_string(m_server.port()) +
              " to send configurationDone");
    m_pausedSince = std::chrono::steady_clock::now();
    m_inStop = false;
    auto since = std::chrono::steady_clock::now();
    bool stop = false;
    while (!m_configured && !stop) {
        // Waits at most 10 ms for an item, so m_idle is still called regularly when the client is
        // silent.
        if (auto item = m_server.Take(0.01)) Handle(*item);
        // A false result from m_idle means the wait should be given up; the stop request follows
        // once the waiting time has been booked.
        if (m_idle && !m_idle()) stop = true;
    }
    m_paused += std::chrono::steady_clock::now() - since;
    if (stop && m_stopRequest) m_stopRequest();
}

// Empties the queue without waiting. While the game runs, requests that need a stopped frame are
// answered with an error by Dispatch.
void Debugger::Poll() {
    while (auto item = m_server.Take(0)) Handle(*item);
}

void Debugger::Exited(int status) {
    // The flag is set by the initialize request, so a client that merely opened the connection is
    // sent neither event.
    if (!m_clientAttached) return;
    Event("exited", {{"exitCode", status}});
    Event("terminated", json::object());
}

// ------------------------------------------------------------ session

void Debugger::Handle(const DapServer::Incoming& item) {
    switch (item.kind) {
        // A connection alone starts no session; that happens when the initialize request arrives.
        case DapServer::Incoming::Kind::Connected:
            Log::Info("debugger: client connected");
            break;
        case DapServer::Incoming::Kind::Disconnected:
            if (m_clientAttached) Log::Info("debugger: client left; the game runs on");
            // Also runs after a client that already sent "disconnect"; clearing the session a
            // second time does no more than repeat the reset.
            EndSession();
            break;
        case DapServer::Incoming::Kind::Message:
            // Other message types are dropped without an answer.
            if (Arg(item.message, "type") == "request") HandleRequest(item.message);
            break;
    }
}

// request_seq repeats the number of the request so the client can pair the two; seq comes from the
// counter shared with events.
void Debugger::Respond(const json& request, bool success, const json& body, const std::string& message) {
    json response = {{"seq", m_seq++},
                     {"type", "response"},
                     {"request_seq", IntArg(request, "seq", 0)},
                     {"command", StringArg(request, "command")},
                     {"success", success}};
    // Dispatch returns null for requests whose answer carries no body, and the field is then left
    // out.
    if (!body.is_null()) response["body"] = body;
    // The text appears both as the short message and in the protocol's structured error, which is
    // the part clients may show.
    if (!success) {
        response["message"] = message;
        response["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}};
    }
    m_server.Send(response);
}

void Debugger::Event(const std::string& event, const json& body) {
    m_server.Send({{"seq", m_seq++}, {"type", "event"}, {"event", event}, {"body", body}});
}

// The order matters: dispatch, response, queued events, then the effects that end a session or a
// run. This way the client has its answer before it sees the consequences.
void Debugger::HandleRequest(const json& request) {
    const std::string command = StringArg(request, "command");
    // A copy, because missing or malformed arguments are replaced by an empty object that Dispatch
    // can search.
    json args = Arg(request, "arguments");
    if (!args.is_object()) args = json::object();
    // A request that threw may have left events behind; they must not follow the next response.
    m_afterResponse.clear();
    bool handled = true;
    json body;
    // Lua run for a request (a value's __tostring, a property) does not stop
    // at breakpoints.
    const bool wasEvaluating = m_evaluating;
    // OnLuaHook and OnCaughtError return at once while this is set, so a __tostring with a
    // breakpoint in it cannot open a stop inside a request.
    m_evaluating = true;
    try {
        body = Dispatch(command, args, handled);
    } catch (const std::exception& e) {
        // The old value is restored on this path too; otherwise breakpoints would stay disabled
        // after a failed request.
        m_evaluating = wasEvaluating;
        Respond(request, false, nullptr, e.what());
        return;
    }
    m_evaluating = wasEvaluating;
    if (!handled) {
        Respond(request, false, nullptr, "unsupported request: " + command);
        return;
    }
    Respond(request, true, body, "");
    // A "continued" event, for example, follows the response to the "continue" that caused it.
    for (const json& e : m_afterResponse) m_server.Send(e);
    m_afterResponse.clear();
    // Tells the client that it may now send its breakpoints and finish with configurationDone.
    if (command == "initialize") Event("initialized", json::object());
    // A plain disconnect leaves the game running; it ends only when the client asks for that
    // explicitly.
    if (command == "terminate" || (command == "disconnect" && Arg(args, "terminateDebuggee") == true)) {
        if (m_stopRequest) m_stopRequest();
    }
    // Comes after the response because it drops the session's state and releases a stop that is in
    // progress.
    if (command == "disconnect") EndSession();
    if (command == "terminate" && m_inStop) m_resume = true;  // the run ends after this frame
}

// Returns the response body, or null for none. Errors are thrown and turned into failed responses
// by HandleRequest; an unknown command clears handled instead.
json Debugger::Dispatch(const std::string& command, const json& args, bool& handled) {
    // Frames and variable references mean something only while Lua is held still, so these
    // requests are refused while the game runs.
    auto needStop = [&] {
        if (!m_inStop) throw std::runtime_error(command + ": the game is running (pause it first)");
    };
    if (command == "initialize") return Initialize(args);
    if (command == "attach" || command == "launch") {
        // SourceJson puts this in front of project paths and adds its own slash, hence the
        // trimming of trailing ones below.
        m_projectRoot = NormalisePath(StringArg(args, "projectRoot"));
        while (!m_projectRoot.empty() && m_projectRoot.back() == '/') m_projectRoot.pop_back();
        return nullptr;
    }
    if (command == "configurationDone") {
        // Ends the loop in ServeUntilConfigured, if the game is being held there.
        m_configured = true;
        return nullptr;
    }
    // Only acknowledged here; HandleRequest acts on both once the response has gone out.
    if (command == "disconnect" || command == "terminate") return nullptr;
    if (command == "setBreakpoints") return SetBreakpoints(args);
    if (command == "setExceptionBreakpoints") return SetExceptionBreakpoints(args);
    // Answers with an empty list, in line with the capability that Initialize reports as false.
    if (command == "setFunctionBreakpoints") return {{"breakpoints", json::array()}};
    if (command == "threads") return Threads();
    // The comma operator runs the check first; when it throws, the handler on the right is not
    // called.
    if (command == "stackTrace") return needStop(), StackTrace(args);
    if (command == "scopes") return needStop(), Scopes(args);
    if (command == "variables") return needStop(), Variables(args);
    if (command == "setVariable") return needStop(), SetVariable(args);
    // Needs no stop: while the game runs, the code is evaluated on the main thread against the
    // globals.
    if (command == "evaluate") return Evaluate(args);
    if (command == "source") return Source(args);
    if (command == "continue") {
        if (m_inStop) Resume(Step::None);
        return {{"allThreadsContinued", true}};
    }
    if (command == "next" || command == "stepIn" || command == "stepOut") {
        needStop();
        Resume(command == "next" ? Step::Over : command == "stepIn" ? Step::In : Step::Out);
        return nullptr;
    }
    if (command == "pause") {
        if (!m_inStop) {
            // Nothing stops at this point. The hook stops at the next Lua line that runs, so a
            // game busy in C++ pauses when it next enters a script.
            m_pauseRequested = true;
            UpdateHook();
        }
        return nullptr;
    }
    handled = false;
    return nullptr;
}

// Begins a session. Clearing m_configured makes a game that is held at startup wait for this
// client's own configurationDone. The capabilities below have to agree with what Dispatch handles,
// since clients offer their commands by them.
json Debugger::Initialize(const json&) {
    m_clientAttached = true;
    m_outputOn = true;
    m_configured = false;
    return {
        {"supportsConfigurationDoneRequest", true},
        {"supportsConditionalBreakpoints", true},
        {"supportsHitConditionalBreakpoints", true},
        {"supportsLogPoints", true},
        {"supportsSetVariable", true},
        {"supportsEvaluateForHovers", true},
        {"supportsTerminateRequest", true},
        {"supportsFunctionBreakpoints", false},
        {"supportsStepBack", false},
        {"supportsRestartRequest", false},
        {"supportsExceptionInfoRequest", false},
        {"supportsDelayedStackTraceLoading", false},
        {"exceptionBreakpointFilters",
         json::array({{{"filter", kFilterShell},
                       {"label", "Error raised in a callback from the shell"},
                       {"description", "A Lua error the shell catches: a component's Update, a net callback, a "
                                       "coroutine, a call from the engine"},
                       {"default", false}},
                      {{"filter", kFilterAny},
                       {"label", "Any error"},
                       {"description", "Also errors the game's own pcall and xpcall catch"},
                       {"default", false}}})},
    };
}

// Removes everything a client set, so the game runs on without stopping. It can run inside the
// loop of Stop, which then sees m_resume and does its own cleanup.
void Debugger::EndSession() {
    m_clientAttached = false;
    m_outputOn = false;
    m_breakpoints.clear();
    m_lineHasBreakpoint.clear();
    m_stopOnShellErrors = m_stopOnAnyError = false;
    // Puts the real pcall and xpcall back, as no one is left to report errors to.
    if (m_state && m_state->IsOpen()) InstallAnyErrorWrappers(false);
    m_pauseRequested = false;
    m_step = Step::None;
    // Whoever waited for the client goes on without one.
    m_configured = true;
    if (m_inStop) m_resume = true;
    // With no breakpoints, step or pause left, this turns the line events off.
    UpdateHook();
}

// ------------------------------------------------------------ chunks

void Debugger::OnChunk(lua_State* L, const std::string& path, const std::string& chunkName,
                       const std::string& source) {
    auto chunk = std::make_unique<Chunk>();
    // The id is the position plus one, and ChunkForSource and Source index m_chunks by it. Chunks
    // must therefore not be removed or reordered. It starts at 1 because a sourceReference of 0
    // means none.
    chunk->id = static_cast<int>(m_chunks.size()) + 1;
    chunk->chunkName = chunkName;
    chunk->modulePath = path;
    // A name that differs from the load path is taken as a file in the project: path "ui.menu"
    // with name "@scripts/ui/menu.lua" gives "scripts/ui/menu.lua". When the two are equal,
    // projectPath stays empty and the client gets the text by reference.
    if (chunkName.size() > 1 && chunkName[0] == '@' && chunkName.compare(1, std::string::npos, path) != 0)
        chunk->projectPath = chunkName.substr(1);
    chunk->source = source;
    bool mapped = false;
    if (m_codeLinesRef != LUA_NOREF) {
        int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_codeLinesRef);
        // The source is compiled a second time just to read its line table; the function is passed
        // to the walker as an argument and is not run.
        if (luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()) == 0 &&
            lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1)) {
            // The walker returns a plain array, so the first entry that is no number ends it.
            for (int i = 1;; ++i) {
                lua_rawgeti(L, -1, i);
                if (!lua_isnumber(L, -1)) break;
                chunk->lines.insert(static_cast<int>(lua_tointeger(L, -1)));
                lua_pop(L, 1);
            }
            mapped = true;
        }
        // Clears the table and the entry that ended the loop, or the error message if a step
        // failed.
        lua_settop(L, top);
    }
    if (!mapped) {  // every line that is not blank
        int line = 1;
        bool text = false;
        for (char c : source) {
            if (c == '\n') {
                if (text) chunk->lines.insert(line);
                ++line;
                text = false;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                text = true;
            }
        }
        if (text) chunk->lines.insert(line);
    }
    // The chunk lives on the heap, so this pointer stays valid when m_chunks grows, and the maps
    // can hold it.
    Chunk* raw = chunk.get();
    m_chunks.push_back(std::move(chunk));
    // A reloaded script takes over its name. The older chunk stays in m_chunks, so references
    // already sent still lead to its text.
    m_chunkByName[chunkName] = raw;
    // Cached entries could still lead to the previous chunk of this name.
    m_chunkByPointer.clear();
    // Breakpoints waiting for this file.
    for (auto& [key, sb] : m_breakpoints) {
        // ChunkForSource prefers newer chunks, so a reload also moves breakpoints over from the
        // previous version of the file.
        if (ChunkForSource(sb.source) != raw) continue;
        Resolve(sb);
        for (const Breakpoint& bp : sb.breakpoints)
            Event("breakpoint", {{"reason", "changed"}, {"breakpoint", BreakpointJson(sb, bp)}});
    }
    UpdateHook();
}

// A positive reference decides alone, even when it is out of range and gives null; the path is
// tried only without one.
const Debugger::Chunk* Debugger::ChunkForSource(const json& source) const {
    const int ref = IntArg(source, "sourceReference", 0);
    if (ref > 0) return ref <= static_cast<int>(m_chunks.size()) ? m_chunks[ref - 1].get() : nullptr;
    const std::string path = NormalisePath(StringArg(source, "path"));
    if (path.empty()) return nullptr;
    // Newest first, so the latest version of a reloaded file is the one found.
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it) {
        const Chunk& c = **it;
        if (PathMatches(path, c.projectPath)) return &c;
        // Module paths may lack the extension that the client's file has: "ui/menu" is compared as
        // "ui/menu.lua".
        if (c.projectPath.empty() && PathMatches(path, c.modulePath + (c.modulePath.ends_with(".lua") ? "" : ".lua")))
            return &c;
    }
    return nullptr;
}

// Called for each candidate line and each stack frame, so it looks up the address of the name
// first and builds no string when that hits.
const Debugger::Chunk* Debugger::ChunkByName(const char* chunkName) {
    if (auto it = m_chunkByPointer.find(chunkName); it != m_chunkByPointer.end()) {
        // Lua can free a name and reuse its address for another string, so the text is compared
        // before the entry is trusted. On a mismatch the entry is replaced at the end.
        if (it->second->chunkName == chunkName) return it->second;
    }
    const Chunk* found = nullptr;
    if (auto it = m_chunkByName.find(chunkName); it != m_chunkByName.end()) {
        found = it->second;
    } else {
        // A chunk loaded before the debugger attached, or not through the
        // loader (a string): known by its name only.
        auto chunk = std::make_unique<Chunk>();
        // This chunk has no line set, so Resolve leaves breakpoints in it unverified; it exists to
        // name frames and show text.
        chunk->id = static_cast<int>(m_chunks.size()) + 1;
        chunk->chunkName = chunkName;
        if (chunkName[0] == '@') {
            chunk->modulePath = chunkName + 1;
            if (chunk->modulePath.rfind("assets/", 0) == 0) chunk->projectPath = chunk->modulePath;
        }
        if (chunkName[0] != '@' && chunkName[0] != '=') {
            // The whole text serves as the name in this case, so nothing has to be looked up.
            chunk->source = chunkName;  // a string loaded without a name is named by its text
        } else if (auto it = m_stringChunks.find(chunkName); it != m_stringChunks.end()) {
            // LoaderWrapper stored this text when the string was loaded.
            chunk->source = it->second;
        } else if (chunk->projectPath.empty() && chunk->modulePath.size() && m_state && m_state->reader()) {
            try {
                // A reader that throws is ignored; the placeholder text below is then shown
                // instead.
                if (auto text = m_state->reader()(chunk->modulePath)) chunk->source = *text;
            } catch (const std::exception&) {
            }
        }
        if (chunk->source.empty()) chunk->source = "-- the text of " + std::string(chunkName) + " is not available";
        found = chunk.get();
        m_chunkByName[chunkName] = chunk.get();
        m_chunks.push_back(std::move(chunk));
    }
    m_chunkByPointer[chunkName] = found;
    return found;
}

// ------------------------------------------------------------ breakpoints

json Debugger::SetBreakpoints(const json& args) {
    const json& source = Arg(args, "source");
    if (!source.is_object()) throw std::runtime_error("setBreakpoints: no source");
    SourceBreakpoints sb;
    sb.source = source;
    const int ref = IntArg(source, "sourceReference", 0);
    // Lowercase keys with forward slashes make two spellings of one path share an entry, so a new
    // request replaces the old list. Reference 3 becomes "ref:3", which keeps it apart from paths.
    sb.key = ref > 0 ? "ref:" + std::to_string(ref) : Lower(NormalisePath(StringArg(source, "path")));
    if (sb.key.empty()) throw std::runtime_error("setBreakpoints: the source has neither a path nor a reference");
    const json& list = Arg(args, "breakpoints");
    if (list.is_array()) {
        for (const json& b : list) {
            Breakpoint bp;
            // Each request carries the full list for its source, and the entries are built anew,
            // so ids change and hit counts do not carry over.
            bp.id = m_nextBreakpointId++;
            bp.requestedLine = bp.line = IntArg(b, "line", 0);
            bp.condition = StringArg(b, "condition");
            bp.hitCondition = StringArg(b, "hitCondition");
            bp.logMessage = StringArg(b, "logMessage");
            sb.breakpoints.push_back(std::move(bp));
        }
    }
    Resolve(sb);
    json out = json::array();
    for (const Breakpoint& bp : sb.breakpoints) {
        out.push_back(BreakpointJson(sb, bp));
        // The response already holds the new line; the event afterwards repeats the move for
        // clients that keep showing the requested one.
        if (bp.verified && bp.line != bp.requestedLine)
            m_afterResponse.push_back({{"seq", m_seq++},
                                       {"type", "event"},
                                       {"event", "breakpoint"},
                                       {"body", {{"reason", "changed"}, {"breakpoint", BreakpointJson(sb, bp)}}}});
    }
    // An empty list is how the client removes the last breakpoint of a file.
    if (sb.breakpoints.empty()) m_breakpoints.erase(sb.key);
    else m_breakpoints[sb.key] = std::move(sb);
    UpdateHook();
    return {{"breakpoints", out}};
}

void Debugger::Resolve(SourceBreakpoints& sb) {
    sb.chunk = ChunkForSource(sb.source);
    for (Breakpoint& bp : sb.breakpoints) {
        bp.verified = false;
        // Starting from the requested line again keeps a breakpoint from drifting further each
        // time its file is reloaded.
        bp.line = bp.requestedLine;
        if (!sb.chunk || sb.chunk->lines.empty()) continue;
        const auto& lines = sb.chunk->lines;
        auto it = lines.lower_bound(bp.requestedLine);
        if (it == lines.end()) --it;  // past the last line with code: the last one
        bp.line = *it;
        bp.verified = true;
    }
}

// Until the script is loaded, the client's own source object is returned as it was sent, so the
// client can still match it to its file.
json Debugger::BreakpointJson(const SourceBreakpoints& sb, const Breakpoint& bp) const {
    json out = {{"id", bp.id}, {"verified", bp.verified}, {"line", bp.line}};
    if (sb.chunk) out["source"] = SourceJson(sb.chunk, nullptr);
    else out["source"] = sb.source;
    if (!bp.verified) out["message"] = sb.chunk ? "no line with code in this file" : "the script is not loaded yet";
    return out;
}

json Debugger::SetExceptionBreakpoints(const json& args) {
    // The request lists all the filters that are on, so any that it leaves out are switched off.
    m_stopOnShellErrors = m_stopOnAnyError = false;
    const json& filters = Arg(args, "filters");
    json out = json::array();
    if (filters.is_array()) {
        for (const json& f : filters) {
            if (f == kFilterShell) m_stopOnShellErrors = true;
            if (f == kFilterAny) m_stopOnAnyError = true;
            // One entry per filter, in the order received, which is how the client matches them
            // up.
            out.push_back({{"verified", f == kFilterShell || f == kFilterAny}});
        }
    }
    // The global pcall and xpcall stay wrapped only while the "any" filter is on.
    InstallAnyErrorWrappers(m_stopOnAnyError);
    return {{"breakpoints", out}};
}

void Debugger::UpdateHook() {
    m_lineHasBreakpoint.clear();
    bool any = false;
    for (const auto& [key, sb] : m_breakpoints) {
        for (const Breakpoint& bp : sb.breakpoints) {
            if (!bp.verified || bp.line <= 0) continue;
            // Grown on demand, so the highest breakpoint line sets the size; a larger line number
            // is known to have none.
            if (static_cast<size_t>(bp.line) >= m_lineHasBreakpoint.size()) m_lineHasBreakpoint.resize(bp.line + 1);
            m_lineHasBreakpoint[bp.line] = true;
            any = true;
        }
    }
    if (!m_L || !m_hookId) return;
    LuaHook* hook = LuaHook::Find(m_L);
    if (!hook) return;
    const bool needLines = any || m_step != Step::None || m_pauseRequested;
    // A line hook is called for each line executed, so it is switched off when nothing needs it.
    hook->SetMask(m_hookId, needLines ? LUA_MASKLINE : 0);
}

// ------------------------------------------------------------ hook and stops

int Debugger::Depth(lua_State* L) const {
    // There is no call that gives the depth, so levels are probed until one does not exist; the
    // cost grows with the stack.
    lua_Debug ar;
    int depth = 0;
    while (lua_getstack(L, depth, &ar)) ++depth;
    return depth;
}

void Debugger::OnLuaHook(lua_State* L, lua_Debug* ar) {
    // Skips lines run while a stop is being served or by the debugger's own evaluations, as well
    // as when no client is there to resume a stop.
    if (m_inStop || m_evaluating || ar->event != LUA_HOOKLINE || !m_clientAttached) return;
    if (m_pauseRequested) {
        Stop(L, 0, "pause", "");
        return;
    }
    if (m_step != Step::None) {
        bool stop = false;
        // Step-in takes the very next line wherever it is, even in another coroutine.
        if (m_step == Step::In) {
            stop = true;
        } else if (L == m_stepThread) {
            // Level counts tell calls from returns. For a step begun at depth 5, stepping over
            // ignores depth 6 and stops at 5 or below, while stepping out waits for 4 or below.
            const int depth = Depth(L);
            stop = m_step == Step::Over ? depth <= m_stepDepth : depth < m_stepDepth;
        } else if (m_stepThread == nullptr || lua_status(m_stepThread) != 0) {
            stop = true;  // the stepped coroutine has yielded or ended: stop where Lua goes on
        }
        if (stop) {
            Stop(L, 0, "step", "");
            return;
        }
    }
    // A step that did not stop falls through to here, so a breakpoint inside a function being
    // stepped over still works.
    const int line = ar->currentline;
    // The cheap test comes first: most lines leave here without asking Lua for the source name.
    if (line <= 0 || static_cast<size_t>(line) >= m_lineHasBreakpoint.size() || !m_lineHasBreakpoint[line]) return;
    if (!lua_getinfo(L, "S", ar)) return;
    const Chunk* chunk = ChunkByName(ar->source);
    for (auto& [key, sb] : m_breakpoints) {
        if (sb.chunk != chunk) continue;
        for (Breakpoint& bp : sb.breakpoints) {
            // BreakpointHit comes last because it has effects: it counts the hit and may print a
            // log message.
            if (!bp.verified || bp.line != line || !BreakpointHit(L, ar, bp)) continue;
            Stop(L, 0, "breakpoint", "");
            // Must leave at once: requests served during the stop can replace m_breakpoints, and
            // the references held by these loops would then dangle.
            return;
        }
    }
}

// Applies the condition, the hit count and the log message in that order, and returns whether to
// stop. A hit counts only when the condition holds, so "== 3" with a condition means the third
// time it was true.
bool Debugger::BreakpointHit(lua_State* L, lua_Debug*, Breakpoint& bp) {
    m_runL = L;
    auto report = [&](const std::string& what) {
        Event("output", {{"category", "stderr"}, {"output", "breakpoint at line " + std::to_string(bp.line) + ": " + what + "\n"}});
    };
    if (!bp.condition.empty()) {
        int top = lua_gettop(L);
        try {
            // The first of n results sits at -n. Without a result, or with nil or false, the
            // breakpoint does not fire.
            int n = Run(L, L, 0, bp.condition, false);
            bool truthy = n > 0 && lua_toboolean(L, -n);
            lua_settop(L, top);
            if (!truthy) return false;
        } catch (const std::exception& e) {
            lua_settop(L, top);
            report("condition failed: " + std::string(e.what()));  // stops, so the user sees it
        }
    }
    ++bp.hits;
    if (!bp.hitCondition.empty()) {
        try {
            if (!HitConditionMet(bp.hitCondition, bp.hits)) return false;
        } catch (const std::exception& e) {
            // An unreadable hit condition is reported and then treated as met, so the breakpoint
            // stops rather than silently doing nothing.
            report(e.what());
        }
    }
    if (!bp.logMessage.empty()) {
        // A log point: "{expression}" parts are evaluated in the frame.
        std::string out;
        const std::string& m = bp.logMessage;
        // With hp equal to 7, "hp={hp}" prints "hp=7". The first closing brace ends an expression,
        // so an expression cannot contain one itself.
        for (size_t i = 0; i < m.size(); ++i) {
            if (m[i] != '{') {
                out += m[i];
                continue;
            }
            size_t close = m.find('}', i);
            // A brace that is not closed is plain text, and the rest is copied as it stands.
            if (close == std::string::npos) {
                out += m.substr(i);
                break;
            }
            int top = lua_gettop(L);
            try {
                int n = Run(L, L, 0, m.substr(i + 1, close - i - 1), false);
                // Strings go in without quotes, as a log line reads; other values use the text of
                // the variables view. Only the first result is shown.
                out += n > 0 ? (lua_type(L, -n) == LUA_TSTRING ? std::string(lua_tostring(L, -n)) : ValueText(L, -n))
                             : "nil";
            } catch (const std::exception& e) {
                out += std::string("<") + e.what() + ">";
            }
            lua_settop(L, top);
            // Continues at the closing brace, which the loop's increment then passes.
            i = close;
        }
        Event("output", {{"category", "console"}, {"output", out + "\n"}});
        // A log point only prints, so it never stops the game.
        return false;
    }
    return true;
}

// The errors of both kinds end here. The "any" filter covers errors the shell catches too, while
// the "callback" filter needs byShell. runOn names a thread able to execute code when L cannot.
void Debugger::OnCaughtError(lua_State* L, const std::string& message, bool byShell, lua_State* runOn) {
    if (m_inStop || m_evaluating || !m_clientAttached) return;
    if (!(m_stopOnAnyError || (byShell && m_stopOnShellErrors))) return;
    // Makes the raising script function the first frame shown, with C functions and handlers above
    // it left out.
    const int base = FirstLuaLevel(L, 0);
    Stop(L, base, "exception", message, runOn);
}

// Blocks inside the hook or error handler that called it, which keeps the Lua stack intact for the
// client to inspect. It returns when a request, the end of the session or m_idle ends the stop.
void Debugger::Stop(lua_State* L, int baseLevel, const std::string& reason, const std::string& text,
                    lua_State* runOn) {
    // An error or line reached while requests are served must not open a second stop inside the
    // first.
    if (m_inStop) return;
    m_inStop = true;
    m_resume = false;
    m_stopThread = L;
    m_stopBase = baseLevel;
    // A dead coroutine cannot run code; the thread that holds it can.
    m_runL = runOn ? runOn : lua_status(L) == 0 ? L : m_L;
    // Cleared before the loop, so a step chosen by Resume during the loop survives and takes
    // effect after it.
    m_step = Step::None;
    m_pauseRequested = false;
    m_threadIds.clear();
    // Ids are given out afresh for each stop, with the main thread first so that it is always 1.
    m_threadIds.push_back(m_L);
    json body = {{"reason", reason}, {"threadId", ThreadId(L)}, {"allThreadsStopped", true}};
    if (reason == "exception") {
        body["description"] = "Lua error";
        body["text"] = text;
    }
    m_pausedSince = std::chrono::steady_clock::now();
    Event("stopped", body);
    while (!m_resume) {
        if (auto item = m_server.Take(0.01)) {
            // Waiting requests are handled one after another, and m_idle gets its turn once the
            // queue is empty.
            Handle(*item);
            continue;
        }
        if (m_idle && !m_idle()) {
            if (m_stopRequest) m_stopRequest();
            break;
        }
    }
    // Books the time before m_inStop is cleared; from then on PausedSeconds counts it from the
    // total.
    m_paused += std::chrono::steady_clock::now() - m_pausedSince;
    // References sent during this stop end here, and the values they kept alive can be collected.
    ClearRefs();
    m_inStop = false;
    m_resume = false;
    m_stopThread = nullptr;
    m_runL = m_L;
    // The mask has to match the state that the requests left behind, such as a new step or removed
    // breakpoints.
    UpdateHook();
}

void Debugger::Resume(Step step) {
    m_step = step;
    m_stepThread = m_stopThread;
    // Counts from the frame shown as the top. An error stop with 7 levels and a base of 2 gives 5,
    // the depth the hook will measure when that function runs its next line.
    m_stepDepth = m_stopThread ? Depth(m_stopThread) - m_stopBase : 0;
    // The loop in Stop checks this only after HandleRequest has returned, so the response goes out
    // before Lua goes on.
    m_resume = true;
    m_afterResponse.push_back({{"seq", m_seq++},
                               {"type", "event"},
                               {"event", "continued"},
                               {"body", {{"threadId", ThreadId(m_stopThread ? m_stopThread : m_L)}, {"allThreadsContinued", true}}}});
    UpdateHook();
}

// ------------------------------------------------------------ threads and frames

int Debugger::ThreadId(lua_State* thread) {
    // Keeps the main thread at id 1 even when threads are asked for before the first stop.
    if (m_threadIds.empty()) m_threadIds.push_back(m_L);
    for (size_t i = 0; i < m_threadIds.size(); ++i)
        if (m_threadIds[i] == thread) return static_cast<int>(i) + 1;
    m_threadIds.push_back(thread);
    return static_cast<int>(m_threadIds.size());
}

// The reverse of ThreadId: null for an id not given out since the list was last reset.
lua_State* Debugger::ThreadById(int id) const {
    if (id < 1 || id > static_cast<int>(m_threadIds.size())) return nullptr;
    return m_threadIds[id - 1];
}

// Lists the main thread, the stopped coroutine and those the shell has waiting. Calling ThreadId
// here registers each one, so a later stackTrace can find it by id.
json Debugger::Threads() {
    json out = json::array({{{"id", ThreadId(m_L)}, {"name", "main"}}});
    std::vector<lua_State*> threads;
    if (m_stopThread && m_stopThread != m_L) threads.push_back(m_stopThread);
    // The stopped coroutine may be among the pending ones, hence the search for duplicates.
    if (m_state && m_state->coroutineWaits())
        for (lua_State* co : m_state->coroutineWaits()->PendingThreads())
            if (std::find(threads.begin(), threads.end(), co) == threads.end()) threads.push_back(co);
    for (lua_State* co : threads) {
        // Named after its function: the bottom frame of its stack.
        std::string name = "coroutine";
        lua_Debug ar;
        int depth = Depth(co);
        if (depth > 0 && lua_getstack(co, depth - 1, &ar) && lua_getinfo(co, "S", &ar)) {
            const Chunk* chunk = ChunkByName(ar.source);
            std::string file = chunk->projectPath.empty() ? chunk->chunkName : chunk->projectPath;
            // Gives names like "coroutine spawn.lua:12". Without a slash find_last_of returns
            // npos, and adding 1 wraps to 0, which keeps the whole name.
            name += " " + file.substr(file.find_last_of('/') + 1) + ":" + std::to_string(ar.linedefined);
        }
        out.push_back({{"id", ThreadId(co)}, {"name", name}});
    }
    return {{"threads", out}};
}

// A project file gets a path the client can open itself. Anything else gets a reference, and the
// client fetches the text with a source request.
json Debugger::SourceJson(const Chunk* chunk, const char*) const {
    if (!chunk->projectPath.empty()) {
        std::string name = chunk->projectPath.substr(chunk->projectPath.find_last_of('/') + 1);
        return {{"name", name},
                {"path", m_projectRoot.empty() ? chunk->projectPath : m_projectRoot + "/" + chunk->projectPath}};
    }
    return {{"name", chunk->chunkName}, {"sourceReference", chunk->id}};
}

// Callers pass -1 for a missing id; it divides to thread 0, which does not exist, so the result is
// false.
bool Debugger::FrameOf(int frameId, lua_State*& thread, int& level) const {
    thread = ThreadById(frameId / kFrameIdScale);
    level = frameId % kFrameIdScale;
    lua_Debug ar;
    return thread && lua_getstack(thread, level, &ar);
}

json Debugger::StackTrace(const json& args) {
    const int threadId = IntArg(args, "threadId", 1);
    lua_State* thread = ThreadById(threadId);
    if (!thread) throw std::runtime_error("stackTrace: no thread " + std::to_string(threadId));
    // Only the stopped thread has levels to hide; the others are shown from their top.
    const int base = thread == m_stopThread ? m_stopBase : 0;
    const int start = std::max(0, IntArg(args, "startFrame", 0));
    const int levels = IntArg(args, "levels", 0);
    json frames = json::array();
    int total = 0;
    lua_Debug ar;
    // Goes on to the end of the stack after the requested page is full, because totalFrames needs
    // the full count. With startFrame 20 and levels 20, frames 20 to 39 are sent.
    for (int level = base; lua_getstack(thread, level, &ar); ++level, ++total) {
        if (total < start || (levels > 0 && total >= start + levels)) continue;
        lua_getinfo(thread, "Snl", &ar);
        // The id holds the real Lua level, not the position in this list, so FrameOf needs no
        // base. Lua reports line -1 for C functions, which becomes 0.
        json frame = {{"id", threadId * kFrameIdScale + level}, {"line", std::max(ar.currentline, 0)}, {"column", 1}};
        std::string name;
        if (ar.name) name = ar.name;
        else if (std::strcmp(ar.what, "main") == 0) name = "main chunk";
        else name = "function";
        if (std::strcmp(ar.what, "C") == 0) {
            frame["name"] = "[C] " + name;
            frame["presentationHint"] = "subtle";
        } else {
            const Chunk* chunk = ChunkByName(ar.source);
            // Lua takes names from the calling code and often has none; the file and the line of
            // the definition stand in, as in "function <menu.lua:40>".
            if (!ar.name && std::strcmp(ar.what, "main") != 0) {
                std::string file = chunk->projectPath.empty() ? chunk->chunkName : chunk->projectPath;
                name = "function <" + file.substr(file.find_last_of('/') + 1) + ":" + std::to_string(ar.linedefined) + ">";
            }
            frame["name"] = name;
            frame["source"] = SourceJson(chunk, ar.source);
        }
        frames.push_back(frame);
    }
    return {{"stackFrames", frames}, {"totalFrames", total}};
}

json Debugger::Scopes(const json& args) {
    lua_State* thread;
    int level;
    if (!FrameOf(IntArg(args, "frameId", -1), thread, level)) throw std::runtime_error("scopes: no such frame");
    // Nothing is read yet: each reference just records the thread and level, and Variables does
    // the work when a scope is opened. Globals are marked expensive so clients leave them closed
    // at first.
    return {{"scopes",
             json::array({{{"name", "Locals"}, {"presentationHint", "locals"}, {"variablesReference", MakeRef({VarKind::Locals, thread, level})}, {"expensive", false}},
                          {{"name", "Upvalues"}, {"variablesReference", MakeRef({VarKind::Upvalues, thread, level})}, {"expensive", false}},
                          {{"name", "Globals"}, {"variablesReference", MakeRef({VarKind::Globals, thread, level})}, {"expensive", true}}})}};
}

// ------------------------------------------------------------ values

int Debugger::MakeRef(VarRef ref) {
    // References are positions plus one, because 0 tells the client that a value has no children.
    m_refs.push_back(ref);
    return static_cast<int>(m_refs.size());
}

// Numbering starts again at 1 afterwards, so an old reference must not be used past this point.
// Registry slots are released only while the state is open.
void Debugger::ClearRefs() {
    if (m_L && m_state && m_state->IsOpen())
        for (const VarRef& r : m_refs)
            if (r.valueRef != LUA_NOREF) luaL_unref(m_L, LUA_REGISTRYINDEX, r.valueRef);
    m_refs.clear();
}

// Returns 0 for values that cannot be opened. For a table or bound object, the registry slot keeps
// it alive until ClearRefs, even if the game drops it meanwhile.
int Debugger::RefValue(lua_State* L, int idx) {
    const int t = lua_type(L, idx);
    bool children = t == LUA_TTABLE;
    if (t == LUA_TUSERDATA && lua::ToBox(L, idx)) children = true;
    if (!children) return 0;
    // luaL_ref pops what it stores, so it is given a copy and the caller's value stays.
    lua_pushvalue(L, idx);
    VarRef ref;
    ref.kind = VarKind::Value;
    ref.valueRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return MakeRef(ref);
}

std::string Debugger::ValueText(lua_State* L, int idx) {
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    switch (lua_type(L, idx)) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
        case LUA_TNUMBER: return NumberText(lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return Quote(s, n);
        }
        case LUA_TTABLE: {
            // Only a table with a metatable can have its own text, so others skip the call. The
            // comma expression pops the metatable before tostring runs.
            std::string text = lua_getmetatable(L, idx) ? (lua_pop(L, 1), SafeToString(L, idx)) : "table";
            // Lua's default text is just an address; the length is more useful, so a list of three
            // shows as "table [3]".
            if (text.rfind("table: ", 0) == 0 || text == "table") {
                char buf[48];
                std::snprintf(buf, sizeof buf, "table [%d]", static_cast<int>(lua_objlen(L, idx)));
                text = buf;
            }
            return text;
        }
        case LUA_TFUNCTION: {
            lua_Debug ar;
            // The ">" form of lua_getinfo consumes the function, so it gets a copy.
            lua_pushvalue(L, idx);
            if (lua_getinfo(L, ">S", &ar) && std::strcmp(ar.what, "C") != 0) {
                std::string src = ar.short_src;
                return "function <" + src.substr(src.find_last_of('/') + 1) + ":" + std::to_string(ar.linedefined) + ">";
            }
            return "function [C]";
        }
        case LUA_TUSERDATA:
            if (lua::Box* box = lua::ToBox(L, idx)) {
                const std::string cls = box->cls ? box->cls->name : "userdata";
                // Checked before tostring, so a destroyed engine object is not asked for its text.
                if (!box->Alive()) return cls + " (destroyed)";
                std::string text = SafeToString(L, idx);
                return text.empty() ? cls : text;
            }
            return SafeToString(L, idx);
        default: return SafeToString(L, idx);
    }
}

// Builds the entry the client shows for one value. withChildren stores a registry reference that
// stays until ClearRefs, so it is meant for use during a stop.
json Debugger::Describe(lua_State* L, int idx, const std::string& name, bool withChildren) {
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    json v = {{"name", name}, {"value", ValueText(L, idx)}, {"type", luaL_typename(L, idx)}, {"variablesReference", 0}};
    if (lua::Box* box = lua::ToBox(L, idx); box && box->cls) v["type"] = box->cls->name;
    if (withChildren) v["variablesReference"] = RefValue(L, idx);
    if (lua_type(L, idx) == LUA_TTABLE) {
        int indexed = static_cast<int>(lua_objlen(L, idx));
        int named = 0;
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            // Drops the value and keeps the key, which lua_next needs for the next step.
            lua_pop(L, 1);
            // Whole keys from 1 to the length count as indexed, the rest as named: {10, 20, x=1}
            // has 2 and 1. Variables splits a table by the same rule, and the client's paging
            // relies on the two agreeing.
            const bool isIndex = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) >= 1 &&
                                 lua_tonumber(L, -1) <= indexed && std::floor(lua_tonumber(L, -1)) == lua_tonumber(L, -1);
            if (!isIndex) ++named;
        }
        if (lua_getmetatable(L, idx)) {
            lua_pop(L, 1);
            // Variables lists the metatable as one extra named child, so it is counted here.
            ++named;
        }
        v["indexedVariables"] = indexed;
        v["namedVariables"] = named;
    }
    return v;
}

json Debugger::Variables(const json& args) {
    const int refId = IntArg(args, "variablesReference", 0);
    if (refId < 1 || refId > static_cast<int>(m_refs.size())) throw std::runtime_error("variables: unknown reference");
    // A copy is needed: Describe adds to m_refs, and growth could move the entry a reference
    // points at.
    const VarRef ref = m_refs[refId - 1];
    const std::string filter = StringArg(args, "filter");
    const int start = std::max(0, IntArg(args, "start", 0));
    const int count = std::max(0, IntArg(args, "count", 0));
    // The stopped coroutine may be dead, so values are moved to a thread that can still run code.
    lua_State* L = m_runL;
    const int top = lua_gettop(L);
    json out = json::array();
    auto page = [&](std::vector<json> items) {
        // A count of 0 means everything; start 100 with count 50 gives items 100 to 149.
        for (int i = start; i < static_cast<int>(items.size()) && (count == 0 || i < start + count); ++i)
            out.push_back(std::move(items[i]));
    };
    lua_Debug ar;
    if (ref.kind == VarKind::Locals || ref.kind == VarKind::Upvalues) {
        if (!lua_getstack(ref.thread, ref.level, &ar)) throw std::runtime_error("variables: the frame is gone");
        std::vector<json> items;
        if (ref.kind == VarKind::Locals) {
            for (int i = 1;; ++i) {
                const char* name = lua_getlocal(ref.thread, &ar, i);
                if (!name) break;
                // Lua pushes the value on the thread that owns the frame, while Describe works on
                // L.
                if (ref.thread != L) lua_xmove(ref.thread, L, 1);
                // Lua's internal slots have names in parentheses, such as "(for index)", and are
                // left out.
                if (name[0] != '(') items.push_back(Describe(L, -1, name, true));
                lua_pop(L, 1);
            }
        } else {
            lua_getinfo(ref.thread, "f", &ar);
            if (ref.thread != L) lua_xmove(ref.thread, L, 1);
            const int fn = lua_gettop(L);
            for (int i = 1;; ++i) {
                const char* name = lua_getupvalue(L, fn, i);
                if (!name) break;
                // C functions have upvalues with empty names.
                items.push_back(Describe(L, -1, *name ? name : "?", true));
                lua_pop(L, 1);
            }
        }
        page(std::move(items));
        lua_settop(L, top);
        return {{"variables", out}};
    }
    if (ref.kind == VarKind::Globals) lua_pushvalue(L, LUA_GLOBALSINDEX);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, ref.valueRef);
    const int obj = lua_gettop(L);
    if (lua_type(L, obj) == LUA_TUSERDATA) {
        // A bound engine object: the properties its class registers.
        lua::Box* box = lua::ToBox(L, obj);
        std::vector<json> items;
        if (!box || !box->Alive()) {
            items.push_back({{"name", "[destroyed]"},
                             {"value", "this " + std::string(box && box->cls ? box->cls->name : "object") +
                                           " was destroyed"},
                             {"variablesReference", 0}});
        } else {
            std::set<std::string> seen;
            try {
                const lua::SurfaceInfo& surface = lua::Surface(L);
                for (const lua::ClassInfo* c = box->cls; c; c = c->parent) {
                    const lua::ClassRecord* record = surface.Find(c);
                    if (!record) continue;
                    for (const lua::MemberInfo& m : record->members) {
                        // The walk goes from the object's class up to its parents, so the first
                        // getter of a name is the derived one and the parents' are skipped.
                        if (m.role != lua::MemberRole::Getter || !seen.insert(m.name).second) continue;
                        // The property is read inside a protected call; a getter that raises an
                        // error shows that text in place of a value and the others are still
                        // listed.
                        lua_pushcfunction(L, [](lua_State* S) -> int {
                            lua_gettable(S, 1);
                            return 1;
                        });
                        lua_pushvalue(L, obj);
                        lua_pushstring(L, m.name.c_str());
                        if (lua_pcall(L, 2, 1, 0) == 0) items.push_back(Describe(L, -1, m.name, true));
                        else items.push_back({{"name", m.name}, {"value", "<" + SafeToString(L, -1) + ">"}, {"variablesReference", 0}});
                        lua_pop(L, 1);
                    }
                }
            } catch (const std::exception&) {
            }
            std::sort(items.begin(), items.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; });
        }
        page(std::move(items));
        lua_settop(L, top);
        return {{"variables", out}};
    }
    if (lua_type(L, obj) != LUA_TTABLE) {
        lua_settop(L, top);
        return {{"variables", out}};
    }
    // Treating the globals as having no indexed part puts number keys among the named ones, as no
    // key can lie between 1 and 0.
    const int n = ref.kind == VarKind::Globals ? 0 : static_cast<int>(lua_objlen(L, obj));
    std::vector<json> indexed, named;
    std::vector<std::pair<std::string, json>> namedSorted;
    if (filter != "named") {
        // For the "indexed" filter only the requested window is read. With 1000 elements, start
        // 200 and count 100 give the names "[201]" to "[300]".
        const int first = filter == "indexed" ? start : 0;
        const int last = filter == "indexed" && count > 0 ? std::min(n, start + count) : n;
        for (int i = first; i < last; ++i) {
            lua_rawgeti(L, obj, i + 1);
            indexed.push_back(Describe(L, -1, "[" + std::to_string(i + 1) + "]", true));
            lua_pop(L, 1);
        }
    }
    if (filter != "indexed") {
        lua_pushnil(L);
        while (lua_next(L, obj)) {
            const int kt = lua_type(L, -2);
            if (kt == LUA_TNUMBER) {
                lua_Number k = lua_tonumber(L, -2);
                // These keys belong to the indexed part; listing them here would show them twice.
                if (k >= 1 && k <= n && std::floor(k) == k) {
                    lua_pop(L, 1);
                    continue;
                }
            }
            // lua_tostring is used on string keys alone: it would convert a number key in place,
            // and lua_next would then lose its position.
            std::string name = kt == LUA_TSTRING ? std::string(lua_tostring(L, -2)) : "[" + ValueText(L, -2) + "]";
            namedSorted.emplace_back(name, Describe(L, -1, name, true));
            lua_pop(L, 1);
        }
        // Lua's traversal has no fixed order, so sorting keeps the list and its pages the same
        // between requests. The metatable is added after this and so stays last.
        std::sort(namedSorted.begin(), namedSorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [name, v] : namedSorted) named.push_back(std::move(v));
        if (lua_getmetatable(L, obj)) {
            named.push_back(Describe(L, -1, "[metatable]", true));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    if (filter == "indexed") {
        for (json& v : indexed) out.push_back(std::move(v));
        return {{"variables", out}};
    }
    if (filter == "named") {
        page(std::move(named));
        return {{"variables", out}};
    }
    // Without a filter the named entries come first and the indexed ones follow, and the page is
    // cut from the joined list.
    std::vector<json> all = std::move(named);
    for (json& v : indexed) all.push_back(std::move(v));
    page(std::move(all));
    return {{"variables", out}};
}

// Code in a frame: see the header.
int Debugger::Run(lua_State* L, lua_State* thread, int level, const std::string& code, bool allowStatements) {
    const int top = lua_gettop(L);
    // Tried as an expression first, so "a + 1" yields its value. An assignment such as "x = 5"
    // does not compile that way and is loaded as it stands when statements are allowed.
    std::string expr = "return " + code;
    if (luaL_loadbuffer(L, expr.data(), expr.size(), "=(debugger)") != 0) {
        lua_pop(L, 1);
        if (!allowStatements || luaL_loadbuffer(L, code.data(), code.size(), "=(debugger)") != 0) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot compile";
            lua_settop(L, top);
            throw std::runtime_error(message);
        }
    }
    const int chunk = lua_gettop(L);
    lua_Debug ar;
    // Without a frame or the environment helper the chunk keeps its default environment, the
    // globals.
    const bool inFrame = thread && m_envMakerRef != LUA_NOREF && lua_getstack(thread, level, &ar);
    int vals = 0, known = 0, dirty = 0, fn = 0;
    if (inFrame) {
        lua_newtable(L);
        vals = lua_gettop(L);
        lua_newtable(L);
        known = lua_gettop(L);
        lua_newtable(L);
        dirty = lua_gettop(L);
        // Upvalues first, then locals: an inner name hides an outer one.
        lua_getinfo(thread, "f", &ar);
        if (thread != L) lua_xmove(thread, L, 1);
        fn = lua_gettop(L);
        for (int i = 1;; ++i) {
            const char* name = lua_getupvalue(L, fn, i);
            if (!name) break;
            if (*name) {
                lua_setfield(L, vals, name);
                // The sign tells the kind: upvalue 2 is stored as -2 and local 3 as 3, and the
                // write-back below chooses by it. The entry also marks names whose value is nil,
                // so a nil local hides a global of the same name.
                lua_pushinteger(L, -i);
                lua_setfield(L, known, name);
            } else {
                lua_pop(L, 1);
            }
        }
        // Later locals overwrite earlier ones of the same name, which makes the innermost
        // declaration win, as it does in the script.
        for (int i = 1;; ++i) {
            const char* name = lua_getlocal(thread, &ar, i);
            if (!name) break;
            if (thread != L) lua_xmove(thread, L, 1);
            if (name[0] != '(') {
                lua_setfield(L, vals, name);
                lua_pushinteger(L, i);
                lua_setfield(L, known, name);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_envMakerRef);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_pushvalue(L, vals);
        lua_pushvalue(L, known);
        lua_pushvalue(L, dirty);
        if (lua_pcall(L, 4, 1, 0) != 0) {
            std::string message = SafeToString(L, -1);
            lua_settop(L, top);
            throw std::runtime_error(message);
        }
        lua_setfenv(L, chunk);
    }
    // A copy is called, so results begin at base while the chunk and the tables below it stay for
    // the write-back.
    lua_pushvalue(L, chunk);
    const int base = lua_gettop(L);
    // Saved and restored rather than cleared, because a request being handled has set it already.
    const bool wasEvaluating = m_evaluating;
    m_evaluating = true;
    const int rc = lua_pcall(L, 0, LUA_MULTRET, 0);
    m_evaluating = wasEvaluating;
    if (rc != 0) {
        std::string message = SafeToString(L, -1);
        lua_settop(L, top);
        throw std::runtime_error(message);
    }
    // A base of 9 with the top at 10 afterwards means two results.
    const int results = lua_gettop(L) - base + 1;
    if (inFrame && lua_getstack(thread, level, &ar)) {
        // Write assigned locals and upvalues back into the frame.
        lua_pushnil(L);
        // Only names that were assigned are written back, so the frame's other variables are not
        // touched.
        while (lua_next(L, dirty)) {
            lua_pop(L, 1);
            const char* name = lua_tostring(L, -1);
            lua_getfield(L, known, name);
            const int index = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            lua_getfield(L, vals, name);
            // lua_setlocal takes its value from the stack of the thread that owns the frame, so
            // the value goes there first. An upvalue is set through the function, which is on L.
            if (index > 0) {
                if (thread != L) lua_xmove(L, thread, 1);
                if (!lua_setlocal(thread, &ar, index)) lua_pop(thread, 1);
            } else if (!lua_setupvalue(L, fn, -index)) {
                lua_pop(L, 1);
            }
        }
    }
    // Keep only the results, on top of what was there.
    for (int i = 0; i < results; ++i) {
        // The results lie above their targets, so copying upwards from the first never overwrites
        // one that is still to be read.
        lua_pushvalue(L, base + i);
        lua_replace(L, top + 1 + i);
    }
    lua_settop(L, top + results);
    return results;
}

// Runs in the chosen frame during a stop and against the globals otherwise. Several results are
// joined in the text, "1, 2" for example, but only the first can be opened.
json Debugger::Evaluate(const json& args) {
    const std::string expression = StringArg(args, "expression");
    const std::string context = StringArg(args, "context");
    lua_State* thread = nullptr;
    int level = 0;
    if (Arg(args, "frameId").is_number() && m_inStop) {
        if (!FrameOf(IntArg(args, "frameId", -1), thread, level)) throw std::runtime_error("evaluate: no such frame");
    }
    lua_State* L = m_inStop ? m_runL : m_L;
    const int top = lua_gettop(L);
    // Statements are accepted from the console or when no context is named; hovers and watches
    // must be expressions.
    int n = Run(L, thread, level, expression, context == "repl" || context.empty());
    json out;
    if (n == 0) {
        out = {{"result", "ok"}, {"variablesReference", 0}};
    } else {
        // Children are offered only in a stop, because the references behind them are released
        // when a stop ends.
        json first = Describe(L, top + 1, expression, m_inStop);
        std::string text = first["value"];
        for (int i = 2; i <= n; ++i) text += ", " + ValueText(L, top + i);
        out = {{"result", text}, {"type", first["type"]}, {"variablesReference", first["variablesReference"]}};
        if (first.contains("indexedVariables")) out["indexedVariables"] = first["indexedVariables"];
        if (first.contains("namedVariables")) out["namedVariables"] = first["namedVariables"];
    }
    lua_settop(L, top);
    return out;
}

json Debugger::SetVariable(const json& args) {
    const int refId = IntArg(args, "variablesReference", 0);
    if (refId < 1 || refId > static_cast<int>(m_refs.size())) throw std::runtime_error("setVariable: unknown reference");
    const VarRef ref = m_refs[refId - 1];
    const std::string name = StringArg(args, "name");
    const std::string value = StringArg(args, "value");
    lua_State* L = m_runL;
    const int top = lua_gettop(L);
    // The new value is an expression evaluated where the variable lives.
    const bool frame = ref.kind == VarKind::Locals || ref.kind == VarKind::Upvalues;
    // Locals and upvalues evaluate the text in their own frame, so "x + 1" can use its neighbours;
    // a global or a table field sees the globals.
    int n = Run(L, frame ? ref.thread : nullptr, ref.level, value, false);
    if (n == 0) lua_pushnil(L);
    // Pads or cuts to exactly one value, which stays at index v for all the branches below.
    lua_settop(L, top + 1);
    const int v = top + 1;
    bool done = false;
    lua_Debug ar;
    if (ref.kind == VarKind::Locals && lua_getstack(ref.thread, ref.level, &ar)) {
        // The search goes on to the last match, the innermost variable of that name, which is also
        // the one Run reads.
        int found = 0;
        for (int i = 1;; ++i) {
            const char* local = lua_getlocal(ref.thread, &ar, i);
            if (!local) break;
            lua_pop(ref.thread, 1);
            if (name == local) found = i;
        }
        if (found) {
            lua_pushvalue(L, v);
            if (ref.thread != L) lua_xmove(L, ref.thread, 1);
            done = lua_setlocal(ref.thread, &ar, found) != nullptr;
        }
    } else if (ref.kind == VarKind::Upvalues && lua_getstack(ref.thread, ref.level, &ar)) {
        lua_getinfo(ref.thread, "f", &ar);
        if (ref.thread != L) lua_xmove(ref.thread, L, 1);
        const int fn = lua_gettop(L);
        for (int i = 1;; ++i) {
            const char* up = lua_getupvalue(L, fn, i);
            if (!up) break;
            lua_pop(L, 1);
            if (name == up) {
                lua_pushvalue(L, v);
                done = lua_setupvalue(L, fn, i) != nullptr;
                break;
            }
        }
    } else if (ref.kind == VarKind::Globals) {
        lua_pushvalue(L, v);
        // Goes through a metatable on the globals if there is one, unlike the raw write used for
        // tables below.
        lua_setfield(L, LUA_GLOBALSINDEX, name.c_str());
        done = true;
    } else if (ref.kind == VarKind::Value) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref.valueRef);
        const int obj = lua_gettop(L);
        if (lua_istable(L, obj)) {
            // "[3]" is the index 3; other names are string keys.
            if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
                char* end = nullptr;
                const std::string inner = name.substr(1, name.size() - 2);
                double k = std::strtod(inner.c_str(), &end);
                // The whole inner text has to be a number to count as an index; otherwise the
                // name, brackets included, is used as a string key.
                if (end && *end == '\0') lua_pushnumber(L, k);
                else lua_pushstring(L, name.c_str());
            } else {
                lua_pushstring(L, name.c_str());
            }
            lua_pushvalue(L, v);
            // A raw write changes the table itself and does not run its __newindex.
            lua_rawset(L, obj);
            done = true;
        } else if (lua::ToBox(L, obj)) {
            // Assigning to a bound object may raise an error, so it happens in a protected call
            // and the error becomes the response.
            lua_pushcfunction(L, [](lua_State* S) -> int {
                lua_settable(S, 1);
                return 0;
            });
            lua_pushvalue(L, obj);
            lua_pushstring(L, name.c_str());
            lua_pushvalue(L, v);
            if (lua_pcall(L, 3, 0, 0) != 0) {
                std::string message = SafeToString(L, -1);
                lua_settop(L, top);
                throw std::runtime_error(message);
            }
            done = true;
        }
    }
    if (!done) {
        lua_settop(L, top);
        throw std::runtime_error("setVariable: " + name + " cannot be set here");
    }
    // Describes the value that was assigned, which is not read back from its place.
    json out = Describe(L, v, name, true);
    lua_settop(L, top);
    return {{"value", out["value"]}, {"type", out["type"]}, {"variablesReference", out["variablesReference"]}};
}

// The reference may come directly or inside the source object; it is the chunk id that SourceJson
// sent.
json Debugger::Source(const json& args) {
    int ref = IntArg(args, "sourceReference", 0);
    if (ref <= 0) ref = IntArg(Arg(args, "source"), "sourceReference", 0);
    if (ref <= 0 || ref > static_cast<int>(m_chunks.size())) throw std::runtime_error("source: unknown reference");
    return {{"content", m_chunks[ref - 1]->source}, {"mimeType", "text/x-lua"}};
}

// ------------------------------------------------------------ the base script's handler

int Debugger::TracebackWrapper(lua_State* L) {
    // Reports the error to the debugger and then calls the original traceback with the same
    // arguments, so scripts get their usual text. Upvalue 1 is the debugger and upvalue 2 the
    // original function.
    auto* self = static_cast<Debugger*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    if (self) {
        try {
            if (lua_type(L, 1) == LUA_TTHREAD) {
                // traceback(co, err) after a coroutine ended with an error: its stack is still there.
                lua_State* co = lua_tothread(L, 1);
                std::string message = n >= 2 ? SafeToString(L, 2) : std::string();
                // The ended coroutine is what the client inspects, while L runs any code for it.
                if (co != L) self->OnCaughtError(co, message, true, L);
            } else {
                // As a message handler this runs before the stack unwinds, so the frames that led
                // to the error can still be shown.
                self->OnCaughtError(L, n >= 1 ? SafeToString(L, 1) : std::string(), true, L);
            }
        } catch (...) {
        }
        // Leaves exactly the caller's arguments for the original function.
        lua_settop(L, n);
    }
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    if (n == 1 && lua_type(L, 2) == LUA_TSTRING) {
        lua_pushinteger(L, 2);  // as a message handler: the trace starts below this wrapper
        lua_call(L, 2, 1);
    } else {
        lua_call(L, n, 1);
    }
    return 1;
}

// Functions that captured debug.traceback in an upvalue would not notice a change to the debug
// table, so the upvalues themselves are replaced. Each change is recorded as a function and an
// index, which the off branch uses to put the original back.
void Debugger::WrapBaseTracebacks(bool on) {
    if (!m_L) return;
    lua_State* L = m_L;
    const int top = lua_gettop(L);
    if (!on) {
        for (auto [fnRef, index] : m_wrappedUpvalues) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_originalTraceback);
            if (!lua_setupvalue(L, -2, index)) lua_pop(L, 1);
            lua_pop(L, 1);
            luaL_unref(L, LUA_REGISTRYINDEX, fnRef);
        }
        m_wrappedUpvalues.clear();
        for (int* ref : {&m_originalTraceback, &m_tracebackWrapper}) {
            if (*ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
            *ref = LUA_NOREF;
        }
        return;
    }
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "traceback");
    const int original = lua_gettop(L);
    if (!lua_isfunction(L, original)) {
        lua_settop(L, top);
        return;
    }
    lua_pushvalue(L, original);
    m_originalTraceback = luaL_ref(L, LUA_REGISTRYINDEX);
    // The order of the two upvalues is the one TracebackWrapper reads.
    lua_pushlightuserdata(L, this);
    lua_pushvalue(L, original);
    lua_pushcclosure(L, TracebackWrapper, 2);
    const int wrapper = lua_gettop(L);
    lua_pushvalue(L, wrapper);
    m_tracebackWrapper = luaL_ref(L, LUA_REGISTRYINDEX);
    // Functions reachable from the globals, their tables and those tables'
    // metatables (the event tables' Dispatch, coroutine.start, ...).
    auto patch = [&](int fn) {
        for (int i = 1;; ++i) {
            const char* name = lua_getupvalue(L, fn, i);
            if (!name) break;
            // Closures can share an upvalue. Once one of them is patched, the others see the
            // wrapper here and are not recorded again.
            const bool same = lua_rawequal(L, -1, original);
            lua_pop(L, 1);
            if (!same) continue;
            lua_pushvalue(L, wrapper);
            lua_setupvalue(L, fn, i);
            lua_pushvalue(L, fn);
            // The registry reference keeps the function alive until its upvalue has been restored.
            m_wrappedUpvalues.emplace_back(luaL_ref(L, LUA_REGISTRYINDEX), i);
        }
    };
    auto scanTable = [&](int t) {
        lua_pushnil(L);
        while (lua_next(L, t)) {
            // C functions are passed over; only functions written in Lua are patched.
            if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) patch(lua_gettop(L));
            lua_pop(L, 1);
        }
    };
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        const int v = lua_gettop(L);
        if (lua_isfunction(L, v) && !lua_iscfunction(L, v)) {
            patch(v);
        } else if (lua_istable(L, v)) {
            scanTable(v);
            if (lua_getmetatable(L, v)) {
                scanTable(lua_gettop(L));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

// ------------------------------------------------------------ loaders

int Debugger::LoaderWrapper(lua_State* L) {
    // Keeps the text of strings loaded under a "=" or "@" name, since such a name does not contain
    // it, and ChunkByName looks it up later. A load that reads from a function is passed on
    // without being recorded.
    auto* self = static_cast<Debugger*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (self && lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING) {
        const char* name = lua_tostring(L, 2);
        if (name[0] == '=' || name[0] == '@') {
            // Bounds the memory for games that load many strings. A full map gives up its first
            // entry, but a name already present just gets its new text.
            constexpr size_t kKept = 256;
            if (self->m_stringChunks.size() >= kKept && !self->m_stringChunks.count(name))
                self->m_stringChunks.erase(self->m_stringChunks.begin());
            size_t n = 0;
            const char* text = lua_tolstring(L, 1, &n);
            self->m_stringChunks[name] = std::string(text, n);
        }
    }
    // All arguments and all results pass through, so the script sees the same behaviour as from
    // the original.
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

void Debugger::WrapLoaders(bool on) {
    if (!m_L) return;
    if (!on) {
        for (auto& [name, ref] : m_originalLoaders) {
            // The saved original goes back under its global name before its reference is released.
            lua_rawgeti(m_L, LUA_REGISTRYINDEX, ref);
            lua_setglobal(m_L, name.c_str());
            luaL_unref(m_L, LUA_REGISTRYINDEX, ref);
        }
        m_originalLoaders.clear();
        return;
    }
    for (const char* name : {"loadstring", "load"}) {
        lua_getglobal(m_L, name);
        if (!lua_isfunction(m_L, -1)) {
            lua_pop(m_L, 1);
            continue;
        }
        lua_pushvalue(m_L, -1);
        m_originalLoaders.emplace_back(name, luaL_ref(m_L, LUA_REGISTRYINDEX));
        lua_pushlightuserdata(m_L, this);
        // Moves the pointer under the original function, so the closure gets the debugger as
        // upvalue 1 and the original as upvalue 2.
        lua_insert(m_L, -2);
        lua_pushcclosure(m_L, LoaderWrapper, 2);
        lua_setglobal(m_L, name);
    }
}

// ------------------------------------------------------------ "any error"

int Debugger::AnyErrorHandler(lua_State* L) {
    // Runs as a message handler at the point of the error, while the failing frames still exist.
    // Upvalue 2 is the script's own xpcall handler, or nil when pcall is used.
    auto* self = static_cast<Debugger*>(lua_touserdata(L, lua_upvalueindex(1)));
    // xpcall with the base script's (wrapped) handler: that one reports.
    if (lua_tocfunction(L, lua_upvalueindex(2)) == TracebackWrapper) self = nullptr;
    if (self) {
        std::string message = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : SafeToString(L, 1);
        const int top = lua_gettop(L);
        try {
            self->OnCaughtError(L, message, false);
        } catch (...) {
        }
        // Brings back the error value as the top, which is what the script receives when there is
        // no handler of its own.
        lua_settop(L, top);
    }
    if (lua_isfunction(L, lua_upvalueindex(2))) {  // xpcall's own handler
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
    }
    return 1;
}

// Stands in for pcall by a protected call with AnyErrorHandler below the function. For pcall(f, a,
// b) the stack becomes handler, f, a, b, and 4 - 2 gives the two arguments.
int Debugger::PcallWrapper(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnil(L);
    lua_pushcclosure(L, AnyErrorHandler, 2);
    lua_insert(L, 1);
    const int rc = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 1);
    lua_pushboolean(L, rc == 0);
    // The handler's slot becomes the status, so the stack reads true and the results, or false and
    // the error, as pcall returns them.
    lua_replace(L, 1);
    return lua_gettop(L);
}

// Works like PcallWrapper but wraps the script's handler, so the debugger sees the error first and
// the handler still makes the result.
int Debugger::XpcallWrapper(lua_State* L) {
    luaL_checkany(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, AnyErrorHandler, 2);
    lua_replace(L, 2);  // (f, handler, args...)
    // Swaps the first two slots: the copies of the function and the handler are popped in reverse,
    // the handler into slot 1 and the function into slot 2.
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_replace(L, 1);
    lua_replace(L, 2);  // (handler, f, args...)
    const int rc = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 1);
    lua_pushboolean(L, rc == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// The saved reference doubles as the sign that the wrappers are in. Installing twice would save a
// wrapper as the original and lose the real function.
void Debugger::InstallAnyErrorWrappers(bool on) {
    if (!m_L) return;
    const bool installed = m_originalPcall != LUA_NOREF;
    if (on == installed) return;
    if (on) {
        // Only the globals change; a script that copied pcall into a local earlier goes on calling
        // the original, and its errors are not seen here.
        lua_getglobal(m_L, "pcall");
        m_originalPcall = luaL_ref(m_L, LUA_REGISTRYINDEX);
        lua_getglobal(m_L, "xpcall");
        m_originalXpcall = luaL_ref(m_L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(m_L, this);
        lua_pushcclosure(m_L, PcallWrapper, 1);
        lua_setglobal(m_L, "pcall");
        lua_pushlightuserdata(m_L, this);
        lua_pushcclosure(m_L, XpcallWrapper, 1);
        lua_setglobal(m_L, "xpcall");
    } else {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_originalPcall);
        lua_setglobal(m_L, "pcall");
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_originalXpcall);
        lua_setglobal(m_L, "xpcall");
        luaL_unref(m_L, LUA_REGISTRYINDEX, m_originalPcall);
        luaL_unref(m_L, LUA_REGISTRYINDEX, m_originalXpcall);
        // Marks the wrappers as removed, so a later call can install them again.
        m_originalPcall = m_originalXpcall = LUA_NOREF;
    }
}

}  // namespace gs::devtools
