/*
 * Lets Lua coroutines pause on engine frame events: a global such as WaitForSeconds starts a frame
 * routine on the host component and yields the calling coroutine, and that routine resumes it when
 * the event comes. Core, the shared state, maps each waiting coroutine to a registry reference, a
 * serial and its routine. The record must exist before the routine starts and is removed before
 * the coroutine resumes, so the script can wait again at once. Routines and Lua closures hold Core
 * weakly and cannot keep it alive. WrapLuaCoroutine instead calls a plain function frame by frame
 * until it returns false or nil.
 */
#include "platform/lua/coroutine_waits.h"

#include <algorithm>
#include <string>

#include "platform/core/async_operation.h"
#include "platform/core/log.h"
#include "platform/core/scene_node.h"
#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

namespace {

enum class WaitKind { Seconds, FixedUpdate, EndOfFrame, NextFrame, Async };

// A default WaitSpec is a next-frame wait; `seconds` matters only for Seconds and `op` only for
// Async.
struct WaitSpec {
    WaitKind kind = WaitKind::NextFrame;
    double seconds = 0;
    std::shared_ptr<AsyncOperation> op;
};

}  // namespace

struct CoroutineWaits::Core {
    struct Pending {
        int threadRef = LUA_NOREF;
        // Tells successive waits of one coroutine apart, so a late Anchor cannot remove the record
        // of a newer wait.
        uint64_t serial = 0;
        RoutineHandle routine;
    };

    std::shared_ptr<StateShared> state;
    Handle<Component> host;
    std::unordered_map<lua_State*, Pending> pending;
    uint64_t nextSerial = 1;

    void Unref(int ref) const {
        // Once the state is unusable its registry must not be touched, so the reference is simply
        // dropped.
        if (state->Usable() && ref != LUA_NOREF) luaL_unref(state->L, LUA_REGISTRYINDEX, ref);
    }

    // Removes the record of `co` made with `serial`; its thread ref (or LUA_NOREF).
    int Take(lua_State* co, uint64_t serial) {
        auto it = pending.find(co);
        if (it == pending.end() || it->second.serial != serial) return LUA_NOREF;
        int ref = it->second.threadRef;
        pending.erase(it);
        return ref;
    }

    // Takes over `ref`, which keeps `co` from being collected while it runs; it is released only
    // after the error text has been read from its stack.
    void Resume(lua_State* co, int ref) {
        if (!state->Usable()) return;
        lua_State* L = state->L;
        if (lua_status(co) != LUA_YIELD) {  // resumed by someone else meanwhile
            Unref(ref);
            return;
        }
        int rc = lua_resume(co, 0);
        if (rc == LUA_YIELD) {
            // The old record was taken before the resume, so a record found here means a wait
            // function made a new one. A bare coroutine.yield leaves none.
            if (pending.find(co) == pending.end())
                Log::Warning("a Lua coroutine yielded without a wait function; nothing will resume it");
            // Discards the values given to yield, since no one reads them.
            lua_settop(co, 0);
        } else if (rc != 0) {
            detail::NotifyCaughtError(co, L);
            std::string msg = detail::SafeToString(co, -1);
            // A failed coroutine's stack is not unwound, so the traceback can still show where the
            // error arose.
            luaL_traceback(L, co, msg.c_str(), 0);
            std::string tb = detail::SafeToString(L, -1);
            lua_pop(L, 1);
            Log::Error("Lua coroutine error: " + tb);
        }
        Unref(ref);
    }

    // fn() for WrapLuaCoroutine; true to continue.
    bool Step(lua_State* L, int fnRef) {
        if (!state->Usable()) return false;
        int base = lua_gettop(L);
        // The traceback handler sits at base + 1, the index given to lua_pcall; an error leaves
        // `more` false, which ends the loop in WrapBody.
        lua_rawgeti(L, LUA_REGISTRYINDEX, state->tracebackRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
        bool more = false;
        if (lua_pcall(L, 0, 1, base + 1) != 0) {
            Log::Error("Lua coroutine error: " + detail::SafeToString(L, -1));
        } else {
            more = lua_toboolean(L, -1) != 0;
        }
        lua_settop(L, base);
        return more;
    }
};

namespace {

using Core = CoroutineWaits::Core;

// Lives in the frame routine: releases the waiting coroutine when the
// routine is stopped or destroyed before it resumed it.
struct Anchor {
    std::weak_ptr<Core> core;
    lua_State* co;
    uint64_t serial;
    bool done = false;
    ~Anchor() {
        if (done) return;
        if (auto c = core.lock()) c->Unref(c->Take(co, serial));
    }
    void ResumeNow() {
        // Set before resuming, so the destructor leaves the records alone whatever the coroutine
        // does next.
        done = true;
        auto c = core.lock();
        if (!c) return;
        int ref = c->Take(co, serial);
        if (ref != LUA_NOREF) c->Resume(co, ref);
    }
};

// Parameters are taken by value because they must live in the routine's frame across the co_await.
// If the routine is destroyed while suspended, the Anchor's destructor releases the record instead
// of ResumeNow.
FrameRoutine WaitBody(std::weak_ptr<Core> core, lua_State* co, uint64_t serial, WaitSpec spec) {
    Anchor anchor{std::move(core), co, serial};
    switch (spec.kind) {
        case WaitKind::Seconds: co_await WaitForSeconds{spec.seconds}; break;
        case WaitKind::FixedUpdate: co_await WaitForFixedUpdate{}; break;
        case WaitKind::EndOfFrame: co_await WaitForEndOfFrame{}; break;
        case WaitKind::NextFrame: co_await NextFrame{}; break;
        case WaitKind::Async: co_await spec.op; break;
    }
    anchor.ResumeNow();
}

struct RefHolder {
    std::weak_ptr<Core> core;
    int ref;
    ~RefHolder() {
        if (auto c = core.lock()) c->Unref(ref);
    }
};

FrameRoutine WrapBody(std::weak_ptr<Core> core, lua_State* first, int fnRef) {
    RefHolder holder{core, fnRef};
    lua_State* L = first;
    for (;;) {
        bool more = false;
        // The lock lasts for this statement only, so a suspended routine does not keep Core alive.
        // If Core is gone, `more` stays false and the loop ends.
        if (auto c = core.lock()) more = c->Step(L, fnRef);
        if (!more) co_return;
        // `first` may be a coroutine that is collected between frames, so later steps run on the
        // shared state's own L.
        if (auto c = core.lock()) L = c->state->L;
        co_await NextFrame{};
    }
}

// Starts the routine for the running coroutine; an error text or nullptr.
const char* Suspend(lua_State* L, Core* core, std::shared_ptr<Core> self, WaitSpec spec) {
    Component* host = core->host.Get();
    if (!host) return "the coroutine host component is destroyed";
    // Possible when other code resumed the coroutine during its wait; a second record would
    // overwrite the first and lose its reference.
    if (core->pending.count(L)) return "the coroutine is already waiting";
    // While it waits, the registry reference keeps the coroutine alive even if the script holds no
    // other.
    lua_pushthread(L);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    uint64_t serial = core->nextSerial++;
    core->pending[L] = Core::Pending{ref, serial, {}};
    RoutineHandle h = host->StartRoutine(WaitBody(self, L, serial, std::move(spec)));
    if (!h.IsRunning()) {
        // If an Anchor already released the record, Take returns LUA_NOREF and Unref ignores it,
        // so nothing is released twice.
        core->Unref(core->Take(L, serial));
        return "the coroutine host component is inactive";
    }
    // Looked up again because the record may have changed while StartRoutine ran.
    auto it = core->pending.find(L);
    if (it != core->pending.end()) it->second.routine = h;
    return nullptr;
}

std::shared_ptr<Core> SharedCore(lua_State* L);

int Wait(lua_State* L, WaitSpec spec) {
    const char* err = nullptr;
    {
        // The inner scope releases the shared pointers before the error or yield below, which may
        // leave the function without running C++ destructors. `err` stays valid because it points
        // to a string literal.
        std::shared_ptr<Core> core = SharedCore(L);
        err = core ? Suspend(L, core.get(), core, std::move(spec)) : "the coroutine waits are not installed";
        // Needed when there is no core: `spec` was then not moved from and still holds the
        // operation.
        spec.op.reset();
    }
    if (err) detail::FunctionError(L, err);
    return lua_yield(L, 0);
}

void RequireCoroutine(lua_State* L) {
    // lua_pushthread returns 1 for the main thread, which cannot yield.
    if (lua_pushthread(L)) {
        lua_pop(L, 1);
        detail::FunctionError(L, "must be called from inside a coroutine (see coroutine.start)");
    }
    lua_pop(L, 1);
}

// The core is owned by CoroutineWaits; a weak_ptr to it sits in a userdata
// upvalue so the C functions can hand it to routines.
struct CoreRef {
    std::weak_ptr<Core> core;
};
std::shared_ptr<Core> SharedCore(lua_State* L) {
    // Upvalue 1 is the function name, upvalue 2 the CoreRef; the lock gives null once
    // CoroutineWaits is gone.
    auto* r = static_cast<CoreRef*>(lua_touserdata(L, lua_upvalueindex(2)));
    return r ? r->core.lock() : nullptr;
}

int WaitForSecondsFn(lua_State* L) {
    RequireCoroutine(L);
    if (lua_type(L, 1) != LUA_TNUMBER) detail::ArgError(L, 1, "number");
    double s = lua_tonumber(L, 1);
    // Written as a negated test so that NaN becomes 0 too: -2 and NaN both give 0, while 0.5 is
    // kept.
    if (!(s > 0)) s = 0;
    return Wait(L, WaitSpec{WaitKind::Seconds, s, nullptr});
}

int WaitForFixedUpdateFn(lua_State* L) {
    RequireCoroutine(L);
    return Wait(L, WaitSpec{WaitKind::FixedUpdate, 0, nullptr});
}

int WaitForEndOfFrameFn(lua_State* L) {
    RequireCoroutine(L);
    return Wait(L, WaitSpec{WaitKind::EndOfFrame, 0, nullptr});
}

int YieldFn(lua_State* L) {
    RequireCoroutine(L);
    // A number is accepted but its value is ignored: Yield(5) waits one frame, not five.
    if (lua_isnoneornil(L, 1) || lua_type(L, 1) == LUA_TNUMBER) return Wait(L, WaitSpec{});
    Box* b = ToBox(L, 1);
    if (!b || !b->cls->IsA(&kClass<AsyncOperation>)) detail::ArgError(L, 1, "AsyncOperation or nil");
    if (!b->Alive()) detail::DestroyedError(L, 1, false, b->cls->name.c_str());
    AsyncOperation* op = BoxTarget<AsyncOperation>(b);
    if (op->IsDone()) return Wait(L, WaitSpec{});
    // This pointer shares ownership with the box's owner but points at `op`, so the operation can
    // outlive its Lua userdata.
    return Wait(L, WaitSpec{WaitKind::Async, 0, std::shared_ptr<AsyncOperation>(b->owner, op)});
}

int StopCoroutineFn(lua_State* L) {
    if (lua_isnoneornil(L, 1)) return 0;
    if (RoutineHandle* h = ToObject<RoutineHandle>(L, 1)) {
        h->Stop();
        return 0;
    }
    if (lua_type(L, 1) != LUA_TTHREAD) detail::ArgError(L, 1, "coroutine");
    lua_State* co = lua_tothread(L, 1);
    // Copied out of the map because stopping the routine erases the record. For a coroutine that
    // is not waiting, the handle stays empty.
    RoutineHandle routine;
    if (auto core = SharedCore(L)) {
        auto it = core->pending.find(co);
        if (it != core->pending.end()) routine = it->second.routine;
    }
    routine.Stop();  // destroys the routine; its anchor releases the coroutine
    return 0;
}

int WrapLuaCoroutineFn(lua_State* L) {
    if (lua_type(L, 1) != LUA_TFUNCTION) detail::ArgError(L, 1, "function");
    const char* err = nullptr;
    {
        std::shared_ptr<Core> core = SharedCore(L);
        Component* host = core ? core->host.Get() : nullptr;
        if (!host) {
            err = "the coroutine host component is destroyed";
        } else {
            // luaL_ref pops its value, so a copy is pushed and the argument stays in place.
            lua_pushvalue(L, 1);
            int ref = luaL_ref(L, LUA_REGISTRYINDEX);
            RoutineHandle h = host->StartRoutine(WrapBody(core, L, ref));
            if (!h.IsValid()) {
                core->Unref(ref);
                err = "the coroutine host component is inactive";
            } else {
                PushOwned(L, std::make_shared<RoutineHandle>(h));
            }
        }
    }
    if (err) detail::FunctionError(L, err);
    return 1;
}

int CoreRefGc(lua_State* L) {
    // Lua frees only the memory block; the CoreRef built by placement new needs its destructor
    // called by hand.
    static_cast<CoreRef*>(lua_touserdata(L, 1))->~CoreRef();
    return 0;
}

bool RoutineRunning(const RoutineHandle& h) { return h.IsRunning(); }
void RoutineStop(RoutineHandle& h) { h.Stop(); }

}  // namespace

CoroutineWaits::CoroutineWaits(LuaState& state, Component* host) : m_core(std::make_shared<Core>()) {
    m_core->state = state.shared();
    m_core->host = Handle<Component>(host);
    lua_State* L = state.L();
    GS_LUA_STACK_CHECK(L, 0);

    // A class's registry entry is keyed by its ClassInfo address; finding a table there avoids
    // registering RoutineHandle twice in one state.
    lua_pushlightuserdata(L, &kClass<RoutineHandle>);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!registered)
        state.ModuleNamed("Engine")
            .Class<RoutineHandle>("RoutineHandle")
            .Property<&RoutineRunning>("running")
            .Method<&RoutineStop>("Stop");

    struct Wait {
        const char* name;
        lua_CFunction fn;
        const char* type;
    };
    const Wait fns[] = {
        {"WaitForSeconds", WaitForSecondsFn, "fun(seconds: number)"},
        {"WaitForFixedUpdate", WaitForFixedUpdateFn, "fun()"},
        {"WaitForEndOfFrame", WaitForEndOfFrameFn, "fun()"},
        {"Yield", YieldFn, "fun(operation?: Engine.AsyncOperation)"},
        {"StopCoroutine", StopCoroutineFn, "fun(co: thread|Engine.RoutineHandle|nil)"},
        {"WrapLuaCoroutine", WrapLuaCoroutineFn, "fun(fn: function): Engine.RoutineHandle"}};
    auto& functions = Surface(L).functions;
    for (const Wait& wait : fns) {
        const char* name = wait.name;
        lua_CFunction fn = wait.fn;
        // Records each global once in the surface list, even if another CoroutineWaits is created
        // on the same state; the globals themselves are replaced.
        if (std::none_of(functions.begin(), functions.end(),
                         [&](const FunctionRecord& f) { return f.module.empty() && f.name == name; }))
            functions.push_back({{}, name, {}, wait.type, {}});
        // The name must be the first upvalue, where the argument error helpers expect it.
        lua_pushstring(L, name);
        void* mem = lua_newuserdata(L, sizeof(CoreRef));
        new (mem) CoreRef{m_core};
        lua_newtable(L);
        lua_pushcfunction(L, CoreRefGc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_pushcclosure(L, fn, 2);
        lua_setglobal(L, name);
    }
}

CoroutineWaits::~CoroutineWaits() {
    // Stop every pending wait: the anchors release the coroutines.
    std::vector<RoutineHandle> routines;
    // Handles are copied first, since each Stop can erase from the map being walked.
    for (auto& [co, p] : m_core->pending) routines.push_back(p.routine);
    for (auto& r : routines) r.Stop();
    // Releases records that no Anchor removed.
    for (auto& [co, p] : m_core->pending) m_core->Unref(p.threadRef);
    m_core->pending.clear();
}

size_t CoroutineWaits::PendingCount() const { return m_core->pending.size(); }

// The order is unspecified, and the pointers are not owned: a thread may be collected once its
// wait ends.
std::vector<lua_State*> CoroutineWaits::PendingThreads() const {
    std::vector<lua_State*> threads;
    threads.reserve(m_core->pending.size());
    for (const auto& entry : m_core->pending) threads.push_back(entry.first);
    return threads;
}

Component* CoroutineWaits::host() const { return m_core->host.Get(); }

}  // namespace gs::lua
