/*
 * Runs timed callbacks from one per-frame update. Register puts a handle in a shared static list
 * and makes sure a manager component exists; that component's Update adds frame time to each
 * handle, calls its callbacks and drops finished ones. Callers steer a timer through the handle
 * they got back, whose flags Update reads on its next pass. The shared lists have no lock, so all
 * calls belong on the thread that runs Update.
 */
#include "platform/timer/timer.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

struct Timers {
    std::vector<std::shared_ptr<TimerHandle>> running;
    std::vector<std::shared_ptr<TimerHandle>> added;  // registered during an update
    bool updating = false;
    Handle<TimerManager> manager;
};

Timers& T() {
    static Timers t;
    return t;
}

// Created on first use and kept across scene loads. The timers live in the static lists, not in
// the component, so a replacement manager carries on with them.
void EnsureManager() {
    if (T().manager.Get()) return;
    SceneNode* node = SceneNode::Create("TimerManager");
    DontDestroyOnLoad(node);
    T().manager = Handle<TimerManager>(node->AddComponent<TimerManager>());
}

}  // namespace

// Only marks the handle and frees what its callbacks captured; the list entry goes at the end of
// the next Update.
void TimerHandle::Cancel() {
    m_cancelled = true;
    m_onComplete = nullptr;
    m_onUpdate = nullptr;
}
void TimerHandle::Pause() { m_paused = true; }
void TimerHandle::Resume() { m_paused = false; }
bool TimerHandle::isDone() const { return m_completed || m_cancelled; }
bool TimerHandle::isCancelled() const { return m_cancelled; }
bool TimerHandle::isPaused() const { return m_paused; }
bool TimerHandle::isLooped() const { return m_looped; }
void TimerHandle::SetLooped(bool looped) { m_looped = looped; }
double TimerHandle::duration() const { return m_duration; }
double TimerHandle::GetTimeElapsed() const { return m_elapsed; }
double TimerHandle::GetTimeRemaining() const { return m_duration > m_elapsed ? m_duration - m_elapsed : 0; }
double TimerHandle::GetRatioComplete() const { return m_duration > 0 ? m_elapsed / m_duration : 1.0; }

std::shared_ptr<TimerHandle> Timer::Register(double duration, std::function<void()> onComplete,
                                             std::function<void(float)> onUpdate, bool looped, bool useRealTime) {
    // Zero is accepted: such a timer completes the first time Update steps it.
    if (!std::isfinite(duration) || duration < 0)
        throw std::invalid_argument("duration must be a finite number of seconds, 0 or more");
    auto h = std::make_shared<TimerHandle>();
    h->m_duration = duration;
    h->m_looped = looped;
    h->m_realTime = useRealTime;
    h->m_onComplete = std::move(onComplete);
    h->m_onUpdate = std::move(onUpdate);
    EnsureManager();
    (T().updating ? T().added : T().running).push_back(h);
    return h;
}

void Timer::CancelAll() {
    for (auto& h : T().running) h->Cancel();
    for (auto& h : T().added) h->Cancel();
    T().running.clear();
    T().added.clear();
}

void Timer::PauseAll() {
    for (auto& h : T().running) h->Pause();
    for (auto& h : T().added) h->Pause();
}

void Timer::ResumeAll() {
    for (auto& h : T().running) h->Resume();
    for (auto& h : T().added) h->Resume();
}

size_t Timer::Count() {
    size_t n = 0;
    for (auto& h : T().running) n += !h->isDone();
    for (auto& h : T().added) n += !h->isDone();
    return n;
}

void TimerManager::Update() {
    Timers& t = T();
    if (t.running.empty() && t.added.empty()) return;
    GS_ZONE_NAMED(zone, "Timers");
    zone.Arg("timers", static_cast<int64_t>(t.running.size()));
    t.updating = true;
    // Callbacks may register, cancel or pause timers (this one included);
    // a handle is held for the length of its step.
    const std::vector<std::shared_ptr<TimerHandle>> step = t.running;
    for (const std::shared_ptr<TimerHandle>& h : step) {
        if (h->isDone() || h->m_paused) continue;
        h->m_elapsed += h->m_realTime ? Time::unscaledDeltaTime() : Time::deltaTime();
        if (h->m_onUpdate) {
            // Called through a copy, because the callback may cancel its own timer, which clears
            // m_onUpdate while it would still be running.
            auto onUpdate = h->m_onUpdate;
            onUpdate(static_cast<float>(h->m_elapsed < h->m_duration ? h->m_elapsed : h->m_duration));
        }
        // Tested again since onUpdate may have cancelled the timer, and then onComplete must not
        // run.
        if (h->isDone() || h->m_elapsed < h->m_duration) continue;
        // The overshoot carries into the next round, but missed rounds are not made up: with
        // duration 2 and elapsed 5, onComplete runs once and elapsed becomes 1.
        if (h->m_looped) h->m_elapsed = h->m_duration > 0 ? std::fmod(h->m_elapsed, h->m_duration) : 0;
        else h->m_completed = true;
        if (h->m_onComplete) {
            auto onComplete = h->m_onComplete;
            onComplete();
        }
        if (h->m_completed) {
            h->m_onComplete = nullptr;
            h->m_onUpdate = nullptr;
        }
    }
    t.updating = false;
    // Timers registered by callbacks join only now, so their first step comes in the next Update.
    std::erase_if(t.running, [](const std::shared_ptr<TimerHandle>& h) { return h->isDone(); });
    t.running.insert(t.running.end(), t.added.begin(), t.added.end());
    t.added.clear();
}

}  // namespace gs
