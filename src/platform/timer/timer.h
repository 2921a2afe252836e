#pragma once
// Timers: a callback after a duration of game time (scaled by the time
// scale) or of real time, once or looped, with an optional per-frame
// callback of the elapsed time. The timers advance in the update of a
// manager component made on first use on a node that survives scene
// changes ("TimerManager"); callbacks run there, on the main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/scene_node.h"

namespace gs {

class TimerHandle {
public:
    // Stops the timer: no more callbacks. Harmless when done.
    void Cancel();
    void Pause();
    void Resume();
    bool isDone() const;       // completed (not looped) or cancelled
    bool isCancelled() const;
    bool isPaused() const;
    bool isLooped() const;
    void SetLooped(bool looped);
    double duration() const;
    double GetTimeElapsed() const;    // in the current round
    double GetTimeRemaining() const;  // in the current round
    double GetRatioComplete() const;  // elapsed / duration, 0 to 1

private:
    friend class Timer;
    friend class TimerManager;
    double m_duration = 0;
    double m_elapsed = 0;
    bool m_looped = false;
    bool m_realTime = false;
    bool m_paused = false;
    bool m_cancelled = false;
    bool m_completed = false;
    std::function<void()> m_onComplete;
    std::function<void(float)> m_onUpdate;
};

class Timer {
public:
    // A new running timer. `duration` is in seconds, 0 or more (a finite
    // number, else std::invalid_argument); 0 completes at the next update.
    static std::shared_ptr<TimerHandle> Register(double duration, std::function<void()> onComplete,
                                                 std::function<void(float)> onUpdate = nullptr, bool looped = false,
                                                 bool useRealTime = false);
    static void CancelAll();
    static void PauseAll();
    static void ResumeAll();
    // Running timers (not done).
    static size_t Count();
};

// Advances the timers once per frame.
class TimerManager : public Component {
public:
    const char* TypeName() const override { return "TimerManager"; }
    void Update() override;
};

}  // namespace gs
