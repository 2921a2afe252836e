/*
 * Owns a Lua state from creation to Close and runs scripts in it. Bytes come from the reader, are
 * compiled under a chunk name, announced to the chunk listeners and then run through
 * ProtectedCall, which turns a failure into a LuaError with message and traceback. Modules that
 * scripts require take the same reader through Searcher, but report failures as Lua errors. The
 * state, its handles and its callbacks share one StateShared record, whose pointer Close clears so
 * that they stop using the state.
 */
#include "platform/lua/lua_state.h"

#include <stdexcept>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/script_stack.h"
#include "platform/lua/coroutine_waits.h"
#include "platform/lua/stack_guard.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

namespace detail {

namespace {
// Must match the text luaL_traceback writes after a message, because SplitTraceback finds the
// border between the two by it.
constexpr const char* kTracebackMarker = "\nstack traceback:";

// The message handler of protected calls. Lua runs it before the stack unwinds, so the failing
// functions and their locals are still there for a tool and for the traceback.
int Traceback(lua_State* L) {
    if (StateContext* ctx = Context(L); ctx && ctx->WantsCaughtErrors()) {
        // A development tool looks at the error where it happened.
        std::string message = SafeToString(L, 1);
        // Looks for a better text for the tool only. luaL_callmeta pushes a result just when the
        // metamethod exists, hence the pop inside the branch.
        if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER && luaL_callmeta(L, 1, "__tostring")) {
            if (lua_type(L, -1) == LUA_TSTRING) message = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        // Whatever the tool leaves on the stack is dropped, so that slot 1 and the code below see
        // the stack unchanged.
        int top = lua_gettop(L);
        ctx->TellCaughtError(L, message);
        lua_settop(L, top);
    }
    if (lua_type(L, 1) != LUA_TSTRING) {
        // Error objects: their __tostring, else a description.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            lua_replace(L, 1);
        } else {
            // A __tostring that returned something other than a string has left its result above
            // slot 1; this clears it.
            lua_settop(L, 1);
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
            lua_replace(L, 1);
        }
    }
    // Level 1 leaves this handler itself out of the traceback.
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// Both arrays are indexed by ValueKind, so their order must follow that enum. Quaternion shares
// the field names of Vector4.
const char* const kValueNames[] = {"Vector2", "Vector3", "Vector4", "Color", "Quaternion", "Rect"};
const char* const* kValueFields[] = {VT::v2, VT::v3, VT::v4, VT::col, VT::v4, VT::rect};
}  // namespace

void StateContext::TellCaughtError(lua_State* L, const std::string& message) const {
    // A tool's failure must not change the error being handled.
    try {
        if (caughtError) caughtError(L, message);
    } catch (...) {
    }
    // A copy: a listener may remove itself.
    auto listeners = caughtListeners;
    // Going through the copy means that a listener removed during this round is still called once
    // more in it.
    for (auto& [id, listener] : listeners) {
        try {
            listener(L, message);
        } catch (...) {
        }
    }
}

// The failed coroutine has its error on top of its own stack, while the context is looked up
// through the main state. The coroutine's stack is restored afterwards, so the caller still finds
// the error there.
void NotifyCaughtError(lua_State* co, lua_State* main) {
    StateContext* ctx = Context(main);
    if (!ctx || !ctx->WantsCaughtErrors()) return;
    std::string message = SafeToString(co, -1);
    int top = lua_gettop(co);
    ctx->TellCaughtError(co, message);
    lua_settop(co, top);
}

// Uses the handler stored once by the constructor, and pushes the C function directly for a state
// without a context.
void PushTraceback(lua_State* L) {
    StateContext* ctx = Context(L);
    if (ctx && ctx->shared->tracebackRef != LUA_NOREF) lua_rawgeti(L, LUA_REGISTRYINDEX, ctx->shared->tracebackRef);
    else lua_pushcfunction(L, Traceback);
}

// Splits at the first marker: "boom\nstack traceback:\n..." gives the message "boom" and a
// traceback that starts at "stack", as pos + 1 skips the newline. Without a marker the whole text
// is the message.
void SplitTraceback(const std::string& full, std::string& message, std::string& traceback) {
    auto pos = full.find(kTracebackMarker);
    if (pos == std::string::npos) {
        message = full;
        traceback.clear();
        return;
    }
    message = full.substr(0, pos);
    traceback = full.substr(pos + 1);
}

// Calls no metamethods, so it cannot start script code while an error is being handled. The
// explicit length keeps zero bytes inside strings.
std::string SafeToString(lua_State* L, int idx) {
    size_t n = 0;
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

// Once Start has stored the constructors, this calls the script's New with the n components; the
// call is unprotected, so an error in New goes on to the enclosing protected call. Before that it
// builds a plain table with named fields and no metatable.
void PushValue(lua_State* L, ValueKind kind, const float* v, int n) {
    StateContext* ctx = Context(L);
    int k = static_cast<int>(kind);
    int ref = ctx ? ctx->valueCtors[k] : LUA_NOREF;
    if (ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        for (int i = 0; i < n; ++i) lua_pushnumber(L, v[i]);
        lua_call(L, n, 1);
        return;
    }
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_pushnumber(L, v[i]);
        lua_setfield(L, -2, kValueFields[k][i]);
    }
}

}  // namespace detail

namespace {

// Joins the arguments with tabs through tostring, as Lua's print does.
void PushJoined(lua_State* L) {
    // The count is taken before anything is pushed. From then on tostring is at n + 1 and the
    // arguments at 1 to n; these absolute indexes are needed because the buffer may keep pieces of
    // its own on the stack.
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1)) luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
}

// Expects the message on top of the stack. It stays there while the traceback is pushed above it,
// which keeps the pointer s valid until the write. The traceback is built only when someone
// subscribes, as it costs time on each log line.
void WriteLog(LogLevel level, lua_State* L) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // The Lua stack of the caller goes with the message to those that show
    // stack traces (the debug console).
    size_t traceLen = 0;
    const char* trace = nullptr;
    if (Log::HasMainThreadSubscribers()) {
        luaL_traceback(L, L, nullptr, 1);
        trace = lua_tolstring(L, -1, &traceLen);
    }
    try {
        Log::Write(level, std::string_view(s, len), trace ? std::string_view(trace, traceLen) : std::string_view());
    } catch (...) {
        // Logging must not turn into a Lua error.
    }
}

int Print(lua_State* L) {
    PushJoined(L);
    WriteLog(LogLevel::Log, L);
    return 0;
}


int IsNullFn(lua_State* L) {
    lua_pushboolean(L, IsNull(L, 1));
    return 1;
}

// Lua calls this for an error outside any protected call and ends the process when it returns, so
// the log entry is the last trace of it.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    Log::Exception(std::string("Lua panic: ") + (msg ? msg : "?"));
    return 0;
}

}  // namespace

// Upvalue 1: the function's name; upvalue 2: the log level.
int detail::LogJoinedArguments(lua_State* L) {
    auto level = static_cast<LogLevel>(lua_tointeger(L, lua_upvalueindex(2)));
    PushJoined(L);
    WriteLog(level, L);
    return 0;
}

namespace {

void InstallLogger(lua_State* L) {
    lua_newtable(L);
    const std::pair<const char*, LogLevel> fns[] = {
        {"Log", LogLevel::Log}, {"LogWarning", LogLevel::Warning}, {"LogError", LogLevel::Error}};
    for (auto& [name, level] : fns) {
        lua_pushfstring(L, "Logger.%s", name);
        lua_pushinteger(L, static_cast<int>(level));
        lua_pushcclosure(L, detail::LogJoinedArguments, 2);
        lua_setfield(L, -2, name);
        Surface(L).functions.push_back({{"Logger"}, name, {}, "fun(...: any)", {}});
    }
    lua_setglobal(L, "Logger");
    detail::NoteModule(L, {"Logger"});
}

}  // namespace

LuaState::LuaState() {
    m_L = luaL_newstate();
    if (!m_L) throw std::bad_alloc();
    lua_atpanic(m_L, Panic);
    m_shared = std::make_shared<StateShared>();
    m_shared->L = m_L;
    m_shared->thread = ThreadMarker();
    // The context is attached before the libraries open and before anything is registered, so
    // later lookups with Context(L) find it.
    m_ctx = std::make_unique<detail::StateContext>();
    m_ctx->shared = m_shared;
    m_ctx->owner = this;
    detail::SetContext(m_L, m_ctx.get());

    luaL_openlibs(m_L);
    GS_LUA_STACK_CHECK(m_L, 0);

    lua_pushcfunction(m_L, detail::Traceback);
    m_shared->tracebackRef = luaL_ref(m_L, LUA_REGISTRYINDEX);

    // Weak-valued identity cache of engine objects (instance id -> userdata).
    lua_pushlightuserdata(m_L, detail::CacheKey());
    // The first table is the cache, the second its metatable. With weak values a userdata that
    // nothing else uses can be collected, and its entry then disappears.
    lua_newtable(m_L);
    lua_newtable(m_L);
    lua_pushliteral(m_L, "v");
    lua_setfield(m_L, -2, "__mode");
    lua_setmetatable(m_L, -2);
    lua_rawset(m_L, LUA_REGISTRYINDEX);

    // Module loader: keep the preload searcher, route everything else to
    // the reader.
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "loaders");
    if (lua_istable(m_L, -1)) {
        // Slot 1 is the preload searcher and stays. Slot 2 becomes Searcher, with this object's
        // address as its upvalue, so the LuaState must stay where it is. The loop clears from the
        // end down, slots 4 and 3 of the usual four, so the list never has a gap.
        lua_pushlightuserdata(m_L, this);
        lua_pushcclosure(m_L, Searcher, 1);
        lua_rawseti(m_L, -2, 2);
        for (int i = static_cast<int>(lua_objlen(m_L, -1)); i > 2; --i) {
            lua_pushnil(m_L);
            lua_rawseti(m_L, -2, i);
        }
    }
    lua_pop(m_L, 2);

    lua_pushcfunction(m_L, Print);
    lua_setglobal(m_L, "print");
    lua_pushliteral(m_L, "IsNull");
    lua_pushcclosure(m_L, IsNullFn, 1);
    lua_setglobal(m_L, "IsNull");
    Surface(m_L).functions.push_back({{}, "IsNull", {}, "fun(value: any): boolean", {}});
    InstallLogger(m_L);

    detail::RegisterClass(m_L, &kClass<CallbackObject>, "LuaCallback", nullptr, nullptr);

    // Native code called from a script can say where the script was.
    m_stackDescriber = ScriptStack::Install([shared = std::weak_ptr<StateShared>(m_shared)]() -> std::string {
        auto st = shared.lock();
        if (!st || !st->Usable()) return {};
        lua_State* L = st->L;
        lua_Debug ar;
        if (!lua_checkstack(L, 2) || !lua_getstack(L, 0, &ar)) return {};  // no script is running
        luaL_traceback(L, L, nullptr, 0);
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        std::string out = text ? std::string(text, n) : std::string();
        lua_pop(L, 1);
        return out;
    });
}

LuaState::~LuaState() { Close(); }

void LuaState::SetReader(Reader reader) { m_reader = std::move(reader); }

std::string LuaState::ChunkNameFor(const std::string& path) const {
    if (m_chunkNamer) {
        std::string name = m_chunkNamer(path);
        if (!name.empty()) return name;
    }
    // The leading "@" tells Lua that the chunk name is a file name, so "@ui/main" appears as
    // ui/main in messages.
    return "@" + path;
}

uint64_t LuaState::AddChunkListener(ChunkListener listener) {
    uint64_t id = m_nextListener++;
    m_chunkListeners.emplace_back(id, std::move(listener));
    return id;
}

void LuaState::RemoveChunkListener(uint64_t id) {
    std::erase_if(m_chunkListeners, [id](const auto& entry) { return entry.first == id; });
}

void LuaState::NotifyChunk(lua_State* L, const std::string& path, const std::string& chunkName,
                           const std::string& bytes) const {
    if (m_chunkListeners.empty()) return;
    auto listeners = m_chunkListeners;  // a listener may add or remove listeners
    for (const auto& [id, listener] : listeners) listener(ChunkLoaded{L, path, chunkName, bytes});
}

uint64_t LuaState::AddCaughtErrorListener(CaughtErrorHook listener) {
    // The listeners live in the context, which Close destroys, so on a closed state nothing is
    // stored and 0 is returned.
    if (!m_ctx) return 0;
    uint64_t id = m_ctx->nextCaughtListener++;
    m_ctx->caughtListeners.emplace_back(id, std::move(listener));
    return id;
}

void LuaState::RemoveCaughtErrorListener(uint64_t id) {
    if (!m_ctx) return;
    auto& v = m_ctx->caughtListeners;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == id) {
            v.erase(it);
            return;
        }
}

void LuaState::SetCaughtErrorHook(CaughtErrorHook hook) {
    if (m_ctx) m_ctx->caughtError = std::move(hook);
}

// A reason such as "not downloaded" becomes " (not downloaded)", ready to append. A callback that
// throws supplies its exception text as the reason, so the miss is still the error reported.
std::string LuaState::MissSuffix(const std::string& path) const {
    if (!m_missReason) return {};
    std::string reason;
    try {
        reason = m_missReason(path);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    return reason.empty() ? std::string() : " (" + reason + ")";
}

// Follows the protocol of package.loaders: a function on top is the loader that require will call,
// a string is a note that require adds to its "not found" message. All C++ strings live inside the
// lambda, so they are destroyed before lua_error or RaisePendingError jumps out.
int LuaState::Searcher(lua_State* L) {
    size_t n = 0;
    const char* name = luaL_checklstring(L, 1, &n);
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    // 0 loaded, 1 not found, 2 error message pushed.
    int status = [&]() -> int {
        try {
            std::string path(name, n);
            // Module names use dots and the reader uses slashes: "ui.main" is read as "ui/main".
            for (char& c : path)
                if (c == '.') c = '/';
            std::optional<std::string> bytes;
            if (self->m_reader) bytes = self->m_reader(path);
            if (!bytes) {
                std::string message = "\n\tno file '" + path + "' in bundles" + self->MissSuffix(path);
                lua_pushlstring(L, message.data(), message.size());
                return 1;
            }
            std::string chunk = self->ChunkNameFor(path);
            if (luaL_loadbuffer(L, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
                lua_pushfstring(L, "error loading module '%s' from bundle script '%s':\n\t%s", name, path.c_str(),
                                lua_tostring(L, -1));
                return 2;
            }
            self->NotifyChunk(L, path, chunk, *bytes);
            return 0;
        } catch (const std::exception& e) {
            detail::SetPendingError(e.what());
            return 3;
        }
    }();
    // A script that was found but does not compile ends the search with its own error. Statuses 0
    // and 1 both return the single value on top.
    if (status == 2) return lua_error(L);
    if (status == 3) detail::RaisePendingError(L);
    return 1;
}

// Expects the function and its nargs arguments on top of the stack. With a function at 1 and one
// argument at 2, fnIdx is 1; the handler is inserted there and the others move up to 2 and 3. On
// success the handler is taken out from under the results; on failure everything from fnIdx up is
// dropped before the throw.
void LuaState::ProtectedCall(int nargs, int nresults) {
    int fnIdx = lua_gettop(m_L) - nargs;
    // Counts nested calls from C++ into Lua; when the limit is reached the function is not run at
    // all.
    detail::CallDepth depth(*m_shared);
    if (!depth.ok()) {
        lua_settop(m_L, fnIdx - 1);
        throw LuaError(detail::kStackOverflow, "");
    }
    detail::PushTraceback(m_L);
    lua_insert(m_L, fnIdx);
    int rc = lua_pcall(m_L, nargs, nresults, fnIdx);
    if (rc != 0) {
        std::string full = detail::SafeToString(m_L, -1);
        lua_settop(m_L, fnIdx - 1);
        std::string msg, tb;
        detail::SplitTraceback(full, msg, tb);
        throw LuaError(msg, tb);
    }
    lua_remove(m_L, fnIdx);
}

void LuaState::DoFile(const std::string& path) {
    if (!m_L) throw LuaError("DoFile: the Lua state is closed", "");
    GS_LUA_STACK_CHECK(m_L, 0);
    std::optional<std::string> bytes;
    if (m_reader) bytes = m_reader(path);
    if (!bytes) throw LuaError("cannot open " + path + ": no file '" + path + "' in bundles" + MissSuffix(path), "");
    std::string chunk = ChunkNameFor(path);
    if (luaL_loadbuffer(m_L, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
        std::string msg = detail::SafeToString(m_L, -1);
        lua_pop(m_L, 1);
        throw LuaError(msg, "");
    }
    // Listeners hear of the chunk after it has compiled and before its first line runs.
    NotifyChunk(m_L, path, chunk, *bytes);
    ProtectedCall(0, 0);
}

// Only compiles: on success the chunk's function is left on the stack for the caller to run, which
// is why there is no check for a balanced stack here.
void LuaState::LoadScript(const std::string& path, const std::string& bytes) {
    if (!m_L) throw LuaError("LoadScript: the Lua state is closed", "");
    std::string chunk = ChunkNameFor(path);
    if (luaL_loadbuffer(m_L, bytes.data(), bytes.size(), chunk.c_str()) != 0) {
        std::string msg = detail::SafeToString(m_L, -1);
        lua_pop(m_L, 1);
        throw LuaError(msg, "");
    }
    NotifyChunk(m_L, path, chunk, bytes);
}

void LuaState::DoString(const std::string& code, const std::string& chunkName) {
    if (!m_L) throw LuaError("DoString: the Lua state is closed", "");
    GS_LUA_STACK_CHECK(m_L, 0);
    if (luaL_loadbuffer(m_L, code.data(), code.size(), chunkName.c_str()) != 0) {
        std::string msg = detail::SafeToString(m_L, -1);
        lua_pop(m_L, 1);
        throw LuaError(msg, "");
    }
    ProtectedCall(0, 0);
}

// Goes through the global require, so a module that is already loaded is not run again and a new
// one is found by Searcher.
void LuaState::Require(const std::string& name) {
    if (!m_L) throw LuaError("Require: the Lua state is closed", "");
    GS_LUA_STACK_CHECK(m_L, 0);
    lua_getglobal(m_L, "require");
    lua_pushlstring(m_L, name.data(), name.size());
    ProtectedCall(1, 0);
}

namespace {

// Walks a dotted path from the globals the way Lua code reading it would:
// each part is an ordinary index, so __index metamethods take part.
// Argument 1: the path. Returns the value, or nothing when a part before the
// last is not indexable (not a table, no metatable with __index).
int WalkPath(lua_State* L) {
    size_t n = 0;
    const char* p = lua_tolstring(L, 1, &n);
    std::string_view path(p, n);
    // The walk keeps one value on top. For "a.b" it first reads "a" from the globals, with start 0
    // and dot 1, then "b" from that result, with start 2 and no further dot. The view into the
    // path stays valid because the string remains at index 1.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        bool indexable = lua_istable(L, -1);
        if (!indexable && luaL_getmetafield(L, -1, "__index")) {
            lua_pop(L, 1);
            indexable = true;
        }
        if (!indexable) return 0;
        lua_pushlstring(L, part.data(), part.size());
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (dot == std::string_view::npos) return 1;
        start = dot + 1;
    }
}

}  // namespace

// True leaves the value on top of the stack; false leaves the stack as it was. A stored false
// counts as found, only nil is a miss.
bool LuaState::PushPath(const std::string& path) const {
    if (!m_L || path.empty()) return false;
    int top = lua_gettop(m_L);
    detail::PushTraceback(m_L);
    lua_pushcfunction(m_L, WalkPath);
    lua_pushlstring(m_L, path.data(), path.size());
    if (lua_pcall(m_L, 1, LUA_MULTRET, top + 1) != 0) {
        // An __index that fails is an error of the lookup, not a miss.
        std::string full = detail::SafeToString(m_L, -1);
        lua_settop(m_L, top);
        std::string msg, tb;
        detail::SplitTraceback(full, msg, tb);
        throw LuaError(path + ": " + msg, tb);
    }
    // A stack of top + 1 holds just the handler, meaning WalkPath returned nothing.
    if (lua_gettop(m_L) == top + 1 || lua_isnil(m_L, -1)) {
        lua_settop(m_L, top);
        return false;
    }
    lua_remove(m_L, top + 1);  // the message handler
    return true;
}

bool LuaState::HasValue(const std::string& path) const {
    if (!m_L) return false;
    GS_LUA_STACK_CHECK(m_L, 0);
    if (!PushPath(path)) return false;
    lua_pop(m_L, 1);
    return true;
}

// A missing value or one of the wrong type is logged and gives nullopt, while an error raised by
// an __index metamethod comes out as a LuaError. The reference is made before the pop, while the
// value is still on the stack.
std::optional<LuaTableRef> LuaState::GetTable(const std::string& path) const {
    if (!m_L) return std::nullopt;
    GS_LUA_STACK_CHECK(m_L, 0);
    if (!PushPath(path)) {
        Log::Error("Lua table " + path + " does not exist");
        return std::nullopt;
    }
    if (!lua_istable(m_L, -1)) {
        Log::Error("Lua value " + path + " is a " + luaL_typename(m_L, -1) + ", not a table");
        lua_pop(m_L, 1);
        return std::nullopt;
    }
    LuaTableRef ref(m_L, -1);
    lua_pop(m_L, 1);
    return ref;
}

std::optional<LuaFunctionRef> LuaState::GetFunction(const std::string& path) const {
    if (!m_L) return std::nullopt;
    GS_LUA_STACK_CHECK(m_L, 0);
    if (!PushPath(path)) {
        Log::Error("Lua function " + path + " does not exist");
        return std::nullopt;
    }
    if (!lua_isfunction(m_L, -1)) {
        Log::Error("Lua value " + path + " is a " + luaL_typename(m_L, -1) + ", not a function");
        lua_pop(m_L, 1);
        return std::nullopt;
    }
    LuaFunctionRef ref(m_L, -1);
    lua_pop(m_L, 1);
    return ref;
}

// nullopt means there was no such function, an empty vector that it ran and returned nothing; a
// failing function throws LuaError.
std::optional<std::vector<LuaValue>> LuaState::CallFunction(const std::string& path,
                                                            const std::vector<LuaValue>& args) {
    std::optional<LuaFunctionRef> fn = GetFunction(path);
    if (!fn) return std::nullopt;
    return fn->Call(args);
}

// The base script has to run first, since it defines the value types whose New functions are
// stored here for PushValue.
void LuaState::Start(const std::string& baseScript) {
    DoFile(baseScript);
    GS_LUA_STACK_CHECK(m_L, 0);
    for (int k = 0; k < static_cast<int>(detail::ValueKind::Count); ++k) {
        const char* type = detail::kValueNames[k];
        lua_getglobal(m_L, type);
        // Replaces the type's table with its New field, so one value is on the stack in either
        // case and a single pop is enough on failure.
        if (lua_istable(m_L, -1)) {
            lua_getfield(m_L, -1, "New");
            lua_remove(m_L, -2);
        }
        if (!lua_isfunction(m_L, -1)) {
            lua_pop(m_L, 1);
            throw LuaError(baseScript + " does not define " + type + ".New", "");
        }
        // On a second Start the reference from the first is released, so it does not stay in the
        // registry.
        if (m_ctx->valueCtors[k] != LUA_NOREF) luaL_unref(m_L, LUA_REGISTRYINDEX, m_ctx->valueCtors[k]);
        m_ctx->valueCtors[k] = luaL_ref(m_L, LUA_REGISTRYINDEX);
    }
    m_started = true;
}

void LuaState::InstallCoroutineWaits(Component* host) {
    if (!m_L) throw std::logic_error("InstallCoroutineWaits: the Lua state is closed");
    // The old waits are destroyed before the new ones are built; assignment alone would construct
    // the new object while the old one still exists.
    m_waits.reset();
    m_waits = std::make_unique<CoroutineWaits>(*this, host);
    m_ctx->waits = m_waits.get();
}

void LuaState::CollectGarbage() {
    if (m_L) lua_gc(m_L, LUA_GCCOLLECT, 0);
}

void LuaState::GcStep() {
    if (m_L) lua_gc(m_L, LUA_GCSTEP, 0);
}

// The order matters. Both pointers to the state are cleared before lua_close, so code run by
// finalizers finds the state closed, and the context goes last because such code may still look it
// up. A second call returns at once.
void LuaState::Close() {
    if (!m_L) return;
    ScriptStack::Remove(m_stackDescriber);
    m_waits.reset();  // stops the wait routines while the state can still release refs
    lua_State* L = m_L;
    m_L = nullptr;
    m_shared->L = nullptr;  // handles and callbacks stop touching the state
    lua_close(L);
    m_ctx.reset();
}

}  // namespace gs::lua
