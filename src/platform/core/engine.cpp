/*
 * Runs the frame loop and owns what it works on: two scenes, the component lists, the hooks, the
 * suspended routines and the queues for starts and destroys. Tick advances the clock once, then
 * calls each phase in a fixed order, and user code reached from a phase mostly changes state by
 * appending to a list or queue that a later step picks up. Components sit in parallel pointer and
 * run-byte lists, where a removal leaves a null until compaction. Routines are resumed from three
 * points of the frame, each checking the frame or step stamp taken when the routine suspended. The
 * static accessors at the end forward to the current engine, except the screen settings, which are
 * plain globals.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "platform/core/async_operation.h"
#include "platform/core/dispatcher.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

Engine* g_current = nullptr;
// A function-local static is built on first use, so a hook can be registered during static
// initialisation or before an engine exists.
std::vector<std::function<void()>>& ShutdownHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
int g_sleepTimeout = SleepTimeout::SystemSetting;
int g_screenWidth = 1280;
int g_screenHeight = 720;
float g_screenDpi = 96.0f;  // a desktop monitor, until the host says more
Rect g_safeArea;

// Names the point in the frame from which ResumeRoutines is called; WaitSatisfied accepts each
// kind of wait at just one of them.
constexpr int kPhaseFrame = 0;
constexpr int kPhaseFixed = 1;
constexpr int kPhaseEnd = 2;
// Absorbs rounding in summed time. Ten steps of 0.1 add up to 0.9999999999999999, which must still
// satisfy a wait until 1.0.
constexpr double kTimeEpsilon = 1e-9;

// The values are only tags to filter m_hooks by. Their numeric order is not the order in which
// Tick runs the kinds.
enum HookKind { kHookFixed = 0, kHookLate = 1, kHookRender = 2, kHookEarly = 3, kHookCanvas = 4 };

}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
    switch (p) {
        case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::OSXEditor: return "OSXEditor";
        case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "LinuxPlayer";
}

// ------------------------------------------------------------- Object glue

void Object::Destroy(Object* obj) {
    // The pending flag makes a repeated request a no-op, so an object enters the destroy queue at
    // most once through here.
    if (!obj || obj->m_destroyPending) return;
    Engine* e = Engine::Current();
    // Inside a frame the object stays usable until the destroy phase, so loops and callers still
    // holding it can finish. Outside a frame no such phase is coming up, so it is destroyed at
    // once.
    if (e && e->InFrame()) {
        obj->m_destroyPending = true;
        e->QueueDestroy(obj);
        return;
    }
    obj->m_destroyPending = true;
    obj->DestroyNow();
}

// Does not test the pending flag, so an object already queued by Destroy can still be destroyed
// now. Its queue entry is a handle, which ProcessDestroyQueue resolves again before use.
void Object::DestroyImmediate(Object* obj) {
    if (!obj) return;
    // Set before DestroyNow so that a Destroy call on the same object during its teardown returns
    // early.
    obj->m_destroyPending = true;
    obj->DestroyNow();
}

// ------------------------------------------------------------ frame awaits

namespace detail {

// Records when the wait began, so that WaitSatisfied can tell a later frame or step from the
// current one. Without an engine the wait keeps the stamps it had.
void StampWait(RoutineWait& w) {
    Engine* e = Engine::Current();
    if (!e) return;
    w.suspendFrame = e->frameCount();
    w.suspendFixedStep = e->fixedStepCount();
    w.suspendedInEndPhase = e->inEndOfFramePhase();
}

double GameTimeNow() { return Engine::Current() ? Engine::Current()->time() : 0.0; }
double RealTimeNow() { return Engine::Current() ? Engine::Current()->realtimeSinceStartup() : 0.0; }

}  // namespace detail

// A null operation counts as done, so awaiting it continues without suspending.
bool AsyncAwaiter::await_ready() const noexcept { return !op || op->IsDone(); }

void AsyncAwaiter::await_suspend(FrameRoutine::Handle h) {
    RoutineWait w;
    w.kind = WaitKind::Until;
    std::shared_ptr<AsyncOperation> o = op;
    // The predicate holds its own shared reference, which keeps the operation alive for as long as
    // the routine waits on it.
    w.predicate = [o] { return o->IsDone(); };
    h.promise().wait = std::move(w);
    // Must follow the assignment above, which replaces the whole wait and would overwrite the
    // stamps.
    detail::StampWait(h.promise().wait);
    // An operation that completes during this frame's drain is seen in the
    // routine phase of the same frame, as the engine's own awaits are.
    h.promise().wait.suspendFrame -= 1;
}

AsyncAwaiter operator co_await(std::shared_ptr<AsyncOperation> op) { return AsyncAwaiter{std::move(op)}; }

// True for a routine that is merely suspended as well; the record's own running flag is narrower
// and is set only while its code is executing.
bool RoutineHandle::IsRunning() const {
    auto rec = m_rec.lock();
    return rec && !rec->finished && !rec->stopped;
}

void RoutineHandle::Stop() const {
    auto rec = m_rec.lock();
    if (!rec || rec->finished) return;
    rec->stopped = true;
    // A coroutine may be destroyed only while suspended. One that stops itself is just marked
    // here, and Resume destroys it once control comes back.
    if (!rec->running && rec->coro) {
        auto coro = rec->coro;
        // The record is emptied before destroy, because destructors of the routine's locals may
        // call Stop again and must find nothing left to destroy.
        rec->coro = {};
        rec->finished = true;
        coro.destroy();
    }
}

// Ids start at 1, so 0 means the record no longer exists.
uint64_t RoutineHandle::Id() const {
    auto rec = m_rec.lock();
    return rec ? rec->id : 0;
}

// ------------------------------------------------------------------ Engine

Engine::Engine(EngineConfig config) : m_config(std::move(config)) {
    // The static accessors and frame waits reach the engine through one global pointer, so a
    // second live engine cannot be allowed.
    if (g_current) throw std::logic_error("Engine: another engine is running");
    if (!m_config.realClock) {
        auto start = std::chrono::steady_clock::now();
        m_config.realClock = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
    m_startReal = m_config.realClock();
    m_activeScene = std::make_unique<Scene>("Main");
    m_persistentScene = std::make_unique<Scene>("DontDestroyOnLoad");
    g_current = this;
    Log::SetMainThread();
}

// The order matters: component teardown, routine destruction, shutdown hooks and the last drain
// may all call Engine::Current(), so the global pointer is cleared last.
Engine::~Engine() {
    DestroyAllScenes();
    for (auto& rec : m_routines) {
        if (rec->coro && !rec->running) {
            rec->coro.destroy();
            rec->coro = {};
        }
        rec->finished = true;
    }
    m_routines.clear();
    // The hooks are moved out before running, so one that registers another hook does not change
    // the vector being walked.
    auto hooks = std::move(ShutdownHooks());
    ShutdownHooks().clear();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) GuardedCall("shutdown", *it);
    // Completions posted by workers that were just joined belong to this engine.
    MainThreadDispatcher::Instance().Drain();
    g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

void Engine::AddShutdownHook(std::function<void()> fn) { ShutdownHooks().push_back(std::move(fn)); }

double Engine::realtimeSinceStartup() const { return m_config.realClock() - m_startReal; }

template <class F>
void Engine::ForEachLiveComponent(F&& f) {
    // Walks by index and rereads the size, since the callback may add components and reallocate
    // the vector. Components added meanwhile are visited too.
    auto& all = m_lists[kListAll];
    for (size_t i = 0; i < all.size(); ++i) {
        Component* c = all[i];
        if (!c || c->m_destroyed) continue;
        f(c);
    }
}

// Blanks the entry instead of erasing it, so indices held by a running loop and by other
// components stay valid. The run byte is cleared as well because RunHookList tests only that byte
// before using the pointer. Calling it again is harmless, as the slot is then -1.
void Engine::DropFromList(int list, Component* c) {
    int32_t& slot = c->m_slots[list];
    if (slot >= 0 && static_cast<size_t>(slot) < m_lists[list].size() && m_lists[list][slot] == c) {
        m_lists[list][slot] = nullptr;
        m_runs[list][slot] = 0;
        m_listDirty[list] = true;
    }
    slot = -1;
}

// Recomputes the byte from scratch in every hook list the component is still in. It starts at
// kListUpdate because kListAll has no hook of its own, and the slot check skips lists the
// component has left.
void Engine::UpdateRunState(Component* c) {
    const bool live = c->m_started && c->m_enabled && c->m_nodeActive && !c->m_destroyed;
    for (int l = kListUpdate; l < kListCount; ++l) {
        const int32_t slot = c->m_slots[l];
        if (slot >= 0 && static_cast<size_t>(slot) < m_lists[l].size() && m_lists[l][slot] == c)
            m_runs[l][slot] = live && (c->m_hooks & kListHookBit[l]) ? 1 : 0;
    }
}

void Engine::DropHook(Component* c, uint8_t hookBit) {
    for (int l = kListUpdate; l < kListCount; ++l)
        if (kListHookBit[l] == hookBit) DropFromList(l, c);
}

// Calls one per-frame hook on every component whose run byte is set. Hooks
// may add components (appended, not run before their Start), and enable,
// disable or destroy any component: the bytes are kept in step at once, so
// each entry is read when the loop reaches it. A base implementation of the
// hook drops the component from the list.
template <class F>
void Engine::RunHookList(int list, const char* hook, F&& call) {
    const auto& v = m_lists[list];
    const auto& runs = m_runs[list];
    for (size_t i = 0; i < v.size(); ++i) {
        if (!runs[i]) continue;
        Component* c = v[i];
        GuardedHook(c, hook, [&] { call(c); });
    }
}

void Engine::Tick(double dt) {
    if (m_inFrame) throw std::logic_error("Engine.Tick: called from inside a frame");
    // A negative, NaN or infinite step becomes a frame of zero length, which keeps the clocks
    // finite and never moves them backwards.
    if (dt < 0 || !std::isfinite(dt)) dt = 0;
    m_inFrame = true;
    GS_ZONE_NAMED(frameZone, "Frame");
    // The counter goes up only after the drain, so the number of the coming frame is given here.
    // Functions run by the drain still see the previous frame's count and times.
    frameZone.Arg("frame", m_frameCount + 1);
    {
        GS_ZONE("Dispatcher");
        MainThreadDispatcher::Instance().Drain();
    }

    ++m_frameCount;
    m_unscaledDeltaTime = dt;
    m_unscaledTime += dt;
    // Only game time is capped and scaled. With the default maximum of 1/3, a dt of 0.5 and a time
    // scale of 2, deltaTime is 0.667 while unscaledTime grows by the full 0.5.
    double clamped = std::min(dt, m_maximumDeltaTime);
    m_deltaTime = clamped * m_timeScale;
    m_time += m_deltaTime;
    {
        GS_ZONE("Input");
        for (size_t i = 0; i < m_hooks.size(); ++i)
            if (m_hooks[i].kind == kHookEarly) {
                // Called through a copy, because the hook may add or remove hooks, which can move
                // or destroy the stored function while it runs. The other hook loops copy for the
                // same reason.
                auto fn = m_hooks[i].fn;
                GuardedCall("early frame hook", fn);
            }
    }
    if (!m_pendingStarts.empty()) {
        GS_ZONE("Start");
        RunPendingStarts();
    }
    RunFixedSteps();
    // Fixed steps may have created or enabled components, and these get Start before this frame's
    // Update. Components queued from Update onwards wait for the next frame.
    if (!m_pendingStarts.empty()) {
        GS_ZONE("Start");
        RunPendingStarts();
    }
    {
        GS_ZONE("Update");
        RunHookList(kListUpdate, "Update", [](Component* c) { c->Update(); });
    }
    {
        GS_ZONE("Coroutines");
        ResumeRoutines(kPhaseFrame);
    }
    {
        GS_ZONE("LateUpdate");
        RunHookList(kListLate, "LateUpdate", [](Component* c) { c->LateUpdate(); });
        for (size_t i = 0; i < m_hooks.size(); ++i)
            if (m_hooks[i].kind == kHookLate) {
                auto fn = m_hooks[i].fn;
                GuardedCall("late frame hook", fn);
            }
    }
    {
        GS_ZONE("UI layout");
        for (size_t i = 0; i < m_hooks.size(); ++i)
            if (m_hooks[i].kind == kHookCanvas) {
                auto fn = m_hooks[i].fn;
                GuardedCall("canvas hook", fn);
            }
    }
    for (size_t i = 0; i < m_hooks.size(); ++i)
        if (m_hooks[i].kind == kHookRender) {
            auto fn = m_hooks[i].fn;
            GuardedCall("render hook", fn);
        }
    {
        GS_ZONE("End of frame");
        // StampWait reads this flag, so a routine that awaits the end of frame during this phase
        // waits for the next frame's instead of being treated as not yet served.
        m_inEndPhase = true;
        ResumeRoutines(kPhaseEnd);
        m_inEndPhase = false;
    }
    {
        GS_ZONE("Destroy");
        // Runs before compaction so that the entries blanked by these destroys are removed in the
        // same frame. m_inFrame is still true, so a Destroy made during teardown is queued and
        // handled by the same call.
        ProcessDestroyQueue();
        CompactComponents();
    }
    m_inFrame = false;
}

namespace {
// Stream formatting keeps small values readable: -1e-9 appears as -1e-09, where std::to_string
// would give -0.000000.
std::string TimeText(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}
}  // namespace

void Engine::SetTimeScale(double v) {
    // NaN compares false with everything, so it needs the isfinite test. The check comes before
    // the assignment, so a refused value leaves the old scale in force.
    if (!std::isfinite(v) || v < 0)
        throw std::invalid_argument("timeScale: " + TimeText(v) + " is not a time scale (a finite number >= 0 expected; 0 pauses)");
    m_timeScale = v;
}

void Engine::SetFixedDeltaTime(double v) {
    if (!std::isfinite(v) || v <= 0)
        throw std::invalid_argument("fixedDeltaTime: " + TimeText(v) + " is not a time step (a finite number > 0 expected)");
    m_fixedDeltaTime = v;
}

void Engine::SetMaximumDeltaTime(double v) {
    if (!std::isfinite(v) || v <= 0)
        throw std::invalid_argument("maximumDeltaTime: " + TimeText(v) +
                                    " is not a time step (a finite number > 0 expected)");
    m_maximumDeltaTime = v;
}

void Engine::RunFixedSteps() {
    // Adds scaled time, so a time scale of 0 brings no new steps. With a step of 0.02, a frame of
    // 0.05 runs two steps and carries 0.01 over to the next frame.
    m_fixedAccumulator += m_deltaTime;
    // The number of steps needed to cover the maximum delta: 1/3 over 0.02 is 16.67, so 17. The
    // epsilon stops a quotient just above a whole number from costing an extra step.
    const double cover = std::ceil(m_maximumDeltaTime / m_fixedDeltaTime - kTimeEpsilon);
    // Compared as a double first, since a tiny fixed step can give a quotient too large for int.
    // At least one step is allowed whatever the ratio.
    const int maxSteps = cover >= kMaxFixedStepsPerFrame ? kMaxFixedStepsPerFrame : std::max(1, static_cast<int>(cover));
    int steps = 0;
    while (m_fixedAccumulator + kTimeEpsilon >= m_fixedDeltaTime && steps < maxSteps) {
        ++steps;
        GS_ZONE("FixedUpdate");
        // Count and time advance before the hooks, so FixedUpdate sees the step it belongs to, and
        // a routine that starts waiting during this step resumes in the next one.
        ++m_fixedStepCount;
        m_fixedTime += m_fixedDeltaTime;
        m_fixedAccumulator -= m_fixedDeltaTime;
        RunHookList(kListFixed, "FixedUpdate", [](Component* c) { c->FixedUpdate(); });
        for (size_t i = 0; i < m_hooks.size(); ++i)
            if (m_hooks[i].kind == kHookFixed) {
                auto fn = m_hooks[i].fn;
                GuardedCall("fixed step hook", fn);
            }
        ResumeRoutines(kPhaseFixed);
    }
    // Drops a backlog of more than one step once the cap is hit. With defaults, a time scale of 2
    // and dt of 1/3, 17 steps use 0.34 of 0.667 and the remaining 0.327 is discarded. A smaller
    // remainder is carried over.
    if (steps == maxSteps && m_fixedAccumulator > m_fixedDeltaTime) m_fixedAccumulator = 0;
}

void Engine::RunPendingStarts() {
    // Each batch is swapped out before it runs, so Start may queue more components. The outer loop
    // then starts those in the same call.
    while (!m_pendingStarts.empty()) {
        std::vector<Handle<Component>> batch;
        batch.swap(m_pendingStarts);
        for (auto& h : batch) {
            Component* c = h.Get();
            if (!c) continue;
            // Cleared even when the component is skipped below, so one that is disabled now can be
            // queued again later.
            c->m_startQueued = false;
            if (c->m_started || c->m_destroyed || !c->m_enabled || !c->m_awoken || !c->m_node->m_activeInHierarchy)
                continue;
            // Set before Start runs, so QueueStart refuses the component from inside its own
            // Start, and UpdateRunState can already count it as live.
            c->m_started = true;
            UpdateRunState(c);
            GuardedHook(c, "Start", [c] { c->Start(); });
        }
    }
}

void Engine::QueueStart(Component* c) {
    if (c->m_startQueued || c->m_started) return;
    c->m_startQueued = true;
    m_pendingStarts.emplace_back(c);
}

// The slot is the index the component is about to take, so it must be read before the push.
// Pointer and run byte are always appended together, which keeps both vectors aligned.
void Engine::RegisterComponent(Component* c) {
    for (int l = 0; l < kListCount; ++l) {
        c->m_slots[l] = static_cast<int32_t>(m_lists[l].size());
        m_lists[l].push_back(c);
        m_runs[l].push_back(0);
    }
    UpdateRunState(c);
}

void Engine::UnregisterComponent(Component* c) {
    for (int l = 0; l < kListCount; ++l) DropFromList(l, c);
}

// Closes the gaps in place and keeps creation order. For A, null, B the last entry moves from
// index 2 to 1, taking its run byte along, and its slot is rewritten to match; a stale slot would
// make later updates miss it.
void Engine::CompactComponents() {
    for (int l = 0; l < kListCount; ++l) {
        if (!m_listDirty[l]) continue;
        auto& v = m_lists[l];
        auto& runs = m_runs[l];
        size_t out = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i]) continue;
            v[i]->m_slots[l] = static_cast<int32_t>(out);
            runs[out] = runs[i];
            v[out++] = v[i];
        }
        v.resize(out);
        runs.resize(out);
        m_listDirty[l] = false;
    }
}

void Engine::QueueDestroy(Object* obj) {
    // The cause (and frame) of the request is what a stale handle reports.
    const DestroyCause* cause = DestroyCause::Current();
    m_destroyQueue.push_back({Handle<Object>(obj), cause ? cause->how() : std::string(),
                              cause ? cause->frame() : m_frameCount});
}

void Engine::ProcessDestroyQueue() {
    // Repeats until the queue stays empty, because destroying one object may queue others. Entries
    // whose object is already gone resolve to null and are skipped.
    while (!m_destroyQueue.empty()) {
        std::vector<PendingDestroy> batch;
        batch.swap(m_destroyQueue);
        for (auto& d : batch)
            if (Object* o = d.object.Get()) {
                // Restores the cause captured with the request, so the destruction is attributed
                // to the original caller and frame rather than to this phase.
                DestroyCause cause(std::move(d.how), d.frame);
                o->DestroyNow();
            }
    }
}

void Engine::SetApplicationPaused(bool paused) {
    ForEachLiveComponent([paused](Component* c) {
        // The enabled flag is not consulted: a disabled component on an active node is told as
        // well.
        if (c->m_awoken && c->m_node->m_activeInHierarchy)
            GuardedHook(c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
    });
}

void Engine::SetApplicationFocus(bool focus) {
    ForEachLiveComponent([focus](Component* c) {
        if (c->m_awoken && c->m_node->m_activeInHierarchy)
            GuardedHook(c, "OnApplicationFocus", [&] { c->OnApplicationFocus(focus); });
    });
}

void Engine::NotifyQuit() {
    if (m_quitNotified) return;
    // Set before the loop, so a handler that triggers another quit notification does not start a
    // second round.
    m_quitNotified = true;
    ForEachLiveComponent([](Component* c) {
        // Unlike pause and focus, quitting also reaches awoken components on inactive nodes.
        if (c->m_awoken) GuardedHook(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
    });
}

Scene* Engine::LoadEmptyScene(const std::string& name) {
    std::unique_ptr<Scene> old = std::move(m_activeScene);
    // The new scene is in place before the old one is torn down, so teardown code asking for the
    // active scene gets the new one. The persistent scene is not touched.
    m_activeScene = std::make_unique<Scene>(name);
    old.reset();  // destroys every root of the old scene
    CompactComponents();
    return m_activeScene.get();
}

void Engine::DestroyAllScenes() {
    bool was = m_inFrame;
    // With the flag off, Destroy calls made during teardown act at once instead of landing in the
    // queue that is cleared below.
    m_inFrame = false;
    while (m_activeScene && m_activeScene->rootCount() > 0) m_activeScene->GetRoot(m_activeScene->rootCount() - 1)->DestroyNow();
    // The count is read again each time because destroying a root can change the list. The loop
    // depends on DestroyNow taking the root out of its scene.
    while (m_persistentScene && m_persistentScene->rootCount() > 0)
        m_persistentScene->GetRoot(m_persistentScene->rootCount() - 1)->DestroyNow();
    m_destroyQueue.clear();
    m_pendingStarts.clear();
    CompactComponents();
    m_inFrame = was;
}

void Engine::ForEachNode(const std::function<void(SceneNode*)>& fn) const {
    // The active scene comes first, so FindObjectOfType prefers a match there over one in the
    // persistent scene.
    for (Scene* s : {m_activeScene.get(), m_persistentScene.get()}) {
        if (!s) continue;
        for (size_t i = 0; i < s->m_roots.size(); ++i) s->m_roots[i]->Walk(fn);
    }
}

Engine::HookId Engine::AddEarlyFrameHook(std::function<void()> fn) {
    // All kinds share one vector and one id counter, so an id is unique across kinds and hooks of
    // a kind run in the order they were added.
    m_hooks.push_back({m_nextHookId, kHookEarly, std::move(fn)});
    return m_nextHookId++;
}
Engine::HookId Engine::AddFixedStepHook(std::function<void()> fn) {
    m_hooks.push_back({m_nextHookId, kHookFixed, std::move(fn)});
    return m_nextHookId++;
}
Engine::HookId Engine::AddLateFrameHook(std::function<void()> fn) {
    m_hooks.push_back({m_nextHookId, kHookLate, std::move(fn)});
    return m_nextHookId++;
}
Engine::HookId Engine::AddRenderHook(std::function<void()> fn) {
    m_hooks.push_back({m_nextHookId, kHookRender, std::move(fn)});
    return m_nextHookId++;
}
Engine::HookId Engine::AddCanvasHook(std::function<void()> fn) {
    m_hooks.push_back({m_nextHookId, kHookCanvas, std::move(fn)});
    return m_nextHookId++;
}
// An id that is not registered removes nothing.
void Engine::RemoveHook(HookId id) {
    m_hooks.erase(std::remove_if(m_hooks.begin(), m_hooks.end(), [id](const Hook& h) { return h.id == id; }),
                  m_hooks.end());
}

// ---------------------------------------------------------------- routines

RoutineHandle Engine::StartRoutine(Component* host, FrameRoutine routine) {
    auto rec = std::make_shared<RoutineRecord>();
    rec->id = m_nextRoutineId++;
    // Release hands the coroutine over to the record; from here on the engine has to destroy it.
    rec->coro = routine.Release();
    rec->host = Handle<Component>(host);
    if (!rec->coro) {
        rec->finished = true;
        return RoutineHandle(rec);
    }
    // Listed before its first run, so StopRoutinesOf can find it if its own code stops the host's
    // routines. That first run goes up to the first suspension before the caller gets the handle
    // back.
    m_routines.push_back(rec);
    RoutineHandle handle(rec);
    Resume(rec);
    return handle;
}

void Engine::Resume(const std::shared_ptr<RoutineRecord>& rec) {
    if (rec->finished || rec->stopped || !rec->coro) return;
    rec->running = true;
    rec->coro.resume();
    rec->running = false;
    auto coro = rec->coro;
    if (!coro) return;
    // An exception ends only its own routine: it is rethrown here just to read its message for the
    // log, then the routine is marked stopped and cleaned up below.
    if (coro.promise().error) {
        try {
            std::rethrow_exception(coro.promise().error);
        } catch (const std::exception& e) {
            Component* host = rec->host.Get();
            Log::Exception(std::string(host ? host->TypeName() : "FrameRoutine") + " routine: " + e.what());
        } catch (...) {
            Log::Exception("FrameRoutine: unknown exception");
        }
        rec->stopped = true;
    }
    if (coro.done() || rec->stopped) {
        // Emptied before destroy, so code run by the routine's destructors cannot reach the dying
        // coroutine through the record.
        rec->coro = {};
        rec->finished = true;
        coro.destroy();
    }
}

// Frame waits need a later frame than the stamp: suspended in frame 10, a routine resumes in frame
// 11 at the earliest. Game-time waits stand still while the time scale is 0, and real-time waits
// go on.
bool Engine::WaitSatisfied(const RoutineWait& w, int phase) const {
    switch (w.kind) {
        case WaitKind::None:
        case WaitKind::NextFrame: return phase == kPhaseFrame && m_frameCount > w.suspendFrame;
        case WaitKind::GameSeconds:
            return phase == kPhaseFrame && m_frameCount > w.suspendFrame && m_time + kTimeEpsilon >= w.until;
        case WaitKind::RealSeconds:
            return phase == kPhaseFrame && m_frameCount > w.suspendFrame &&
                   realtimeSinceStartup() + kTimeEpsilon >= w.until;
        case WaitKind::Until:
            return phase == kPhaseFrame && m_frameCount > w.suspendFrame && w.predicate && w.predicate();
        case WaitKind::EndOfFrame:
            // A wait begun earlier in frame 10 ends in frame 10's own end phase. One begun inside
            // that phase ends in frame 11.
            return phase == kPhaseEnd && (m_frameCount > w.suspendFrame || !w.suspendedInEndPhase);
        case WaitKind::FixedUpdate: return phase == kPhaseFixed && m_fixedStepCount > w.suspendFixedStep;
    }
    return false;
}

void Engine::ResumeRoutines(int phase) {
    // The count is fixed up front, so routines started by the ones resumed here are not examined
    // until a later pass.
    size_t count = m_routines.size();
    for (size_t i = 0; i < count && i < m_routines.size(); ++i) {
        // Copying the shared pointer keeps the record alive while its code runs, even if
        // m_routines reallocates.
        std::shared_ptr<RoutineRecord> rec = m_routines[i];
        if (rec->finished || rec->stopped || rec->running || !rec->coro) continue;
        // A routine whose host is gone is stopped at any phase, without waiting for its condition.
        if (!rec->host) {
            RoutineHandle(rec).Stop();
            continue;
        }
        if (WaitSatisfied(rec->coro.promise().wait, phase)) Resume(rec);
    }
    m_routines.erase(std::remove_if(m_routines.begin(), m_routines.end(),
                                    [](const std::shared_ptr<RoutineRecord>& r) { return r->finished; }),
                     m_routines.end());
}

void Engine::StopRoutinesOf(const Component* host) {
    // Only stops and never erases, so it can be called while ResumeRoutines is walking the same
    // vector. Finished records are removed at the end of that walk.
    for (size_t i = 0; i < m_routines.size(); ++i) {
        std::shared_ptr<RoutineRecord> rec = m_routines[i];
        if (!rec->finished && rec->host.Get() == host) RoutineHandle(rec).Stop();
    }
}

size_t Engine::RunningRoutineCount() const {
    size_t n = 0;
    for (auto& r : m_routines)
        if (!r->finished && !r->stopped) ++n;
    return n;
}

// -------------------------------------------------------- static accessors

namespace {
// Turns a call made without an engine into an exception instead of a null dereference.
Engine& Cur() {
    Engine* e = Engine::Current();
    if (!e) throw std::logic_error("no engine is running");
    return *e;
}
}  // namespace

double Time::time() { return Cur().time(); }
double Time::deltaTime() { return Cur().deltaTime(); }
double Time::unscaledDeltaTime() { return Cur().unscaledDeltaTime(); }
double Time::unscaledTime() { return Cur().unscaledTime(); }
double Time::fixedDeltaTime() { return Cur().fixedDeltaTime(); }
void Time::SetFixedDeltaTime(double v) { Cur().SetFixedDeltaTime(v); }
double Time::fixedTime() { return Cur().fixedTime(); }
double Time::timeScale() { return Cur().timeScale(); }
void Time::SetTimeScale(double v) { Cur().SetTimeScale(v); }
double Time::maximumDeltaTime() { return Cur().maximumDeltaTime(); }
void Time::SetMaximumDeltaTime(double v) { Cur().SetMaximumDeltaTime(v); }
long long Time::frameCount() { return Cur().frameCount(); }
double Time::realtimeSinceStartup() { return Cur().realtimeSinceStartup(); }

std::string Application::persistentDataPath() { return Cur().config().persistentDataPath; }
std::string Application::streamingAssetsPath() { return Cur().config().streamingAssetsPath; }
std::string Application::dataPath() { return Cur().config().dataPath; }
RuntimePlatform Application::platform() { return Cur().config().platform; }
bool Application::isEditor() { return Cur().config().isEditor; }
void Application::Quit(int exitCode) { Cur().RequestQuit(exitCode); }

int Screen::sleepTimeout() { return g_sleepTimeout; }
void Screen::SetSleepTimeout(int value) { g_sleepTimeout = value; }
int Screen::width() { return g_screenWidth; }
int Screen::height() { return g_screenHeight; }
// Each dimension is checked on its own, so (0, 800) changes only the height.
void Screen::SetResolution(int width, int height) {
    if (width > 0) g_screenWidth = width;
    if (height > 0) g_screenHeight = height;
}
float Screen::dpi() { return g_screenDpi; }
// A value that is not a positive finite number is stored as 0, meaning unknown; the previous
// density is not kept.
void Screen::SetDpi(float dpi) { g_screenDpi = std::isfinite(dpi) && dpi > 0 ? dpi : 0.0f; }
Rect Screen::safeArea() {
    const float w = static_cast<float>(g_screenWidth), h = static_cast<float>(g_screenHeight);
    // Written as a negated test so that a NaN size also falls back to the whole screen.
    if (!(g_safeArea.width > 0 && g_safeArea.height > 0)) return Rect(0, 0, w, h);
    // Within the screen, also after the screen shrank.
    const float x0 = std::clamp(g_safeArea.x, 0.0f, w), y0 = std::clamp(g_safeArea.y, 0.0f, h);
    // Using x0 and y0 as lower bounds keeps the size from going negative. On a 1280 wide screen,
    // an area from 100 to 1400 becomes 100 to 1280, and one lying wholly to the right has width 0.
    const float x1 = std::clamp(g_safeArea.xMax(), x0, w), y1 = std::clamp(g_safeArea.yMax(), y0, h);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
// Stored as given and clamped only when read, so an area cut by a smaller resolution is whole
// again when the screen grows back.
void Screen::SetSafeArea(Rect area) { g_safeArea = area; }

}  // namespace gs
