#pragma once
// The engine instance and its frame loop.
//
// One Engine exists at a time (Engine::Current()). Engine::Tick(dt) runs one
// frame, in this order:
//   1. main-thread dispatcher drain (completions from worker threads)
//   2. time advance (frame count, game and unscaled time), early-frame hooks
//      (input)
//   3. pending Start hooks
//   4. fixed steps (accumulator): FixedUpdate hooks, fixed-step hooks
//      (physics), then routines waiting for a fixed step
//   5. pending Start hooks of components added meanwhile, Update hooks
//   6. frame routines (next frame, seconds, async operations, predicates)
//   7. LateUpdate hooks, then late-frame hooks (per-frame drivers)
//   8. canvas hooks (UI layout and mesh rebuilds, every frame), then render
//      hooks (only when something needs pixels)
//   9. routines waiting for the end of the frame
//  10. deferred destroys
// Tests drive it with fixed dt values and are deterministic; the real-time
// clock is injectable.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/frame_routine.h"
#include "platform/core/scene_node.h"

namespace gs {

enum class RuntimePlatform { LinuxPlayer, Android, IPhonePlayer, OSXEditor, WindowsPlayer };
const char* RuntimePlatformName(RuntimePlatform p);  // "LinuxPlayer", "Android", ...

struct EngineConfig {
    std::string persistentDataPath;   // writable per-user data folder
    std::string streamingAssetsPath;  // the package's read-only content folder
    std::string dataPath;             // application data folder (iOS "Raw" lives below it)
    std::string prefsPath;            // file that holds Prefs (outside persistentDataPath)
    std::string resourcesPath;        // the package's built-in resources (empty: streamingAssetsPath/Resources)
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    bool isEditor = false;
    // Seconds since start on the real-time clock; default: a steady clock.
    std::function<double()> realClock;
};

struct RoutineRecord {
    uint64_t id = 0;
    FrameRoutine::Handle coro;
    Handle<Component> host;
    bool stopped = false;
    bool finished = false;
    bool running = false;
};

class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();

    const EngineConfig& config() const { return m_config; }

    // Run one frame of `dt` seconds (unscaled).
    void Tick(double dt);
    bool InFrame() const { return m_inFrame; }

    // Application events, relayed to every active component.
    void SetApplicationPaused(bool paused);
    void SetApplicationFocus(bool focus);
    // Sends OnApplicationQuit to every component once.
    void NotifyQuit();
    // Application.Quit(code): asks the host loop to stop; the process exits
    // with `code` (the last one asked for).
    void RequestQuit(int code = 0) {
        m_quitRequested = true;
        m_quitCode = code;
    }
    bool QuitRequested() const { return m_quitRequested; }
    int QuitCode() const { return m_quitCode; }

    // Scenes.
    Scene* activeScene() const { return m_activeScene.get(); }
    Scene* persistentScene() const { return m_persistentScene.get(); }
    // Replaces the active scene: every root of the old one is destroyed.
    Scene* LoadEmptyScene(const std::string& name);
    // Destroys every node of every scene now (shutdown).
    void DestroyAllScenes();
    // First active and enabled component of type T in the loaded scenes.
    template <class T>
    T* FindObjectOfType() const {
        T* found = nullptr;
        ForEachNode([&](SceneNode* n) {
            if (found || !n->activeInHierarchy()) return;
            for (auto* c : n->GetComponents<T>())
                if (c->enabled()) {
                    found = c;
                    return;
                }
        });
        return found;
    }
    void ForEachNode(const std::function<void(SceneNode*)>& fn) const;

    // Hooks run every frame by systems that are not components (physics at
    // each fixed step, per-frame drivers after late update, rendering).
    using HookId = uint64_t;
    // Runs after the dispatcher drain and the time advance, before Start,
    // the fixed steps and the updates (input processing).
    HookId AddEarlyFrameHook(std::function<void()> fn);
    HookId AddFixedStepHook(std::function<void()> fn);
    HookId AddLateFrameHook(std::function<void()> fn);
    HookId AddRenderHook(std::function<void()> fn);
    // Runs every frame after the late-frame hooks and before the render
    // hooks: whatever must be up to date before drawing (UI layout, meshes).
    HookId AddCanvasHook(std::function<void()> fn);
    void RemoveHook(HookId id);

    // Called once from the destructor, last registered first (I/O services,
    // worker threads).
    static void AddShutdownHook(std::function<void()> fn);

    // Time.
    double time() const { return m_time; }
    double unscaledTime() const { return m_unscaledTime; }
    double deltaTime() const { return m_deltaTime; }
    double unscaledDeltaTime() const { return m_unscaledDeltaTime; }
    // The setters refuse what no clock can run on with std::invalid_argument
    // (the message starts with the property's name): a time scale that is
    // negative or not finite (0 pauses game time), a fixed or maximum time
    // step that is not a finite number above 0.
    double fixedDeltaTime() const { return m_fixedDeltaTime; }
    void SetFixedDeltaTime(double v);
    double fixedTime() const { return m_fixedTime; }
    double timeScale() const { return m_timeScale; }
    void SetTimeScale(double v);
    // The maximum allowed time step: one frame advances game time by at most
    // this much (times timeScale), and its fixed steps cover at most as much
    // game time, never in more than kMaxFixedStepsPerFrame steps. Time the
    // cap leaves over is dropped, so a slow frame is not followed by a
    // storm of catching-up steps.
    double maximumDeltaTime() const { return m_maximumDeltaTime; }
    void SetMaximumDeltaTime(double v);
    static constexpr int kMaxFixedStepsPerFrame = 100;
    long long frameCount() const { return m_frameCount; }
    long long fixedStepCount() const { return m_fixedStepCount; }
    double realtimeSinceStartup() const;
    bool inEndOfFramePhase() const { return m_inEndPhase; }

    // Routines (used by Component).
    RoutineHandle StartRoutine(Component* host, FrameRoutine routine);
    void StopRoutinesOf(const Component* host);
    size_t RunningRoutineCount() const;

    // Object lifetime (used by Object::Destroy).
    void QueueDestroy(Object* obj);

    // Lifecycle bookkeeping (used by SceneNode / Component).
    void RegisterComponent(Component* c);
    void UnregisterComponent(Component* c);
    void QueueStart(Component* c);
    // Called whenever something that decides whether the component's
    // per-frame hooks run changes: started, enabled, its node's activity,
    // destroyed.
    void UpdateRunState(Component* c);
    // A base per-frame hook ran: the component leaves that hook's list.
    void DropHook(Component* c, uint8_t hookBit);

private:
    void RunPendingStarts();
    void RunFixedSteps();
    void ResumeRoutines(int phase);
    bool WaitSatisfied(const RoutineWait& w, int phase) const;
    void Resume(const std::shared_ptr<RoutineRecord>& rec);
    void ProcessDestroyQueue();
    void CompactComponents();
    template <class F>
    void ForEachLiveComponent(F&& f);
    void DropFromList(int list, Component* c);

    EngineConfig m_config;
    std::unique_ptr<Scene> m_activeScene;
    std::unique_ptr<Scene> m_persistentScene;

    // Components in creation order: every one (kListAll) and those whose
    // per-frame hooks are still live. nullptr marks a removed entry.
    enum { kListAll = 0, kListUpdate = 1, kListLate = 2, kListFixed = 3, kListCount = 4 };
    std::vector<Component*> m_lists[kListCount];
    // Beside each hook list, one byte per entry: 1 when the hook runs this
    // frame (hook overridden, started, enabled, node active, not destroyed).
    // The frame loop reads only these bytes to skip a component, so it does
    // not touch components that do not run, nor the part of a running
    // component that holds its flags.
    std::vector<uint8_t> m_runs[kListCount];
    static constexpr uint8_t kListHookBit[kListCount] = {0, Component::kHookUpdate, Component::kHookLateUpdate,
                                                         Component::kHookFixedUpdate};
    bool m_listDirty[kListCount] = {};
    template <class F>
    void RunHookList(int list, const char* hook, F&& call);
    std::vector<Handle<Component>> m_pendingStarts;
    struct PendingDestroy {
        Handle<Object> object;
        std::string how;  // DestroyCause of the request
        long long frame;
    };
    std::vector<PendingDestroy> m_destroyQueue;

    std::vector<std::shared_ptr<RoutineRecord>> m_routines;
    uint64_t m_nextRoutineId = 1;

    struct Hook {
        HookId id;
        int kind;
        std::function<void()> fn;
    };
    std::vector<Hook> m_hooks;
    HookId m_nextHookId = 1;

    bool m_inFrame = false;
    bool m_inEndPhase = false;
    bool m_quitRequested = false;
    int m_quitCode = 0;
    bool m_quitNotified = false;
    double m_time = 0, m_unscaledTime = 0, m_deltaTime = 0, m_unscaledDeltaTime = 0;
    double m_fixedDeltaTime = 0.02, m_fixedTime = 0, m_fixedAccumulator = 0;
    double m_timeScale = 1.0, m_maximumDeltaTime = 1.0 / 3.0;
    long long m_frameCount = 0, m_fixedStepCount = 0;
    double m_startReal = 0;
};

// Static views of the current engine's clock, as scripts know them.
struct Time {
    static double time();
    static double deltaTime();
    static double unscaledDeltaTime();
    static double unscaledTime();
    static double fixedDeltaTime();
    static void SetFixedDeltaTime(double v);
    static double fixedTime();
    static double timeScale();
    static void SetTimeScale(double v);
    static double maximumDeltaTime();
    static void SetMaximumDeltaTime(double v);
    static long long frameCount();
    static double realtimeSinceStartup();
};

struct Application {
    static std::string persistentDataPath();
    static std::string streamingAssetsPath();
    static std::string dataPath();
    static RuntimePlatform platform();
    static bool isEditor();
    static void Quit(int exitCode = 0);
};

// Screen settings.
struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};
struct Screen {
    static int sleepTimeout();
    static void SetSleepTimeout(int value);
    static int width();
    static int height();
    static void SetResolution(int width, int height);
    // Dots per inch of the display; 0 when unknown (the desktop window sets
    // its display's, a headless run the value it is given).
    static float dpi();
    static void SetDpi(float dpi);
    // The part of the screen clear of notches, rounded corners and system
    // bars, in pixels from the lower-left corner, within the screen. The
    // whole screen until one is set; an empty rect goes back to that.
    static Rect safeArea();
    static void SetSafeArea(Rect area);
};

}  // namespace gs
