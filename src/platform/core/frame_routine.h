#pragma once
// Frame routines: C++20 coroutines resumed by the engine once per frame on the
// main thread. A routine is started on a host component
// (Component::StartRoutine); its first step runs at once, inside that call.
// Stopping the host (destroying it or deactivating its node) or the handle
// stops the routine.
//
//   gs::FrameRoutine Blink(Component* self) {
//       for (;;) {
//           co_await gs::WaitForSeconds{0.5};
//           ...
//       }
//   }
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace gs {

class AsyncOperation;

enum class WaitKind { None, NextFrame, GameSeconds, RealSeconds, EndOfFrame, FixedUpdate, Until };

struct RoutineWait {
    WaitKind kind = WaitKind::None;
    double until = 0.0;                  // GameSeconds / RealSeconds deadline
    std::function<bool()> predicate;     // Until
    long long suspendFrame = 0;          // frame count when the routine suspended
    long long suspendFixedStep = 0;      // fixed-step count when it suspended
    bool suspendedInEndPhase = false;
};

class FrameRoutine {
public:
    struct promise_type {
        RoutineWait wait;
        std::exception_ptr error;
        FrameRoutine get_return_object() { return FrameRoutine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    FrameRoutine() = default;
    explicit FrameRoutine(Handle h) : m_handle(h) {}
    FrameRoutine(FrameRoutine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
    FrameRoutine& operator=(FrameRoutine&& o) noexcept {
        if (this != &o) {
            if (m_handle) m_handle.destroy();
            m_handle = std::exchange(o.m_handle, {});
        }
        return *this;
    }
    FrameRoutine(const FrameRoutine&) = delete;
    ~FrameRoutine() {
        if (m_handle) m_handle.destroy();
    }

    Handle Release() { return std::exchange(m_handle, {}); }
    explicit operator bool() const { return static_cast<bool>(m_handle); }

private:
    Handle m_handle;
};

namespace detail {
inline RoutineWait MakeWait(WaitKind kind) {
    RoutineWait w;
    w.kind = kind;
    return w;
}
// Fills in the suspension bookkeeping (frame and fixed-step counters, phase).
void StampWait(RoutineWait& w);
double GameTimeNow();
double RealTimeNow();

struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(FrameRoutine::Handle h) {
        h.promise().wait = std::move(wait);
        StampWait(h.promise().wait);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resume in the next frame, after the updates.
struct NextFrame {
    detail::WaitAwaiter operator co_await() const { return {detail::MakeWait(WaitKind::NextFrame)}; }
};

// Resume in the first frame at which game time (scaled) has advanced by
// `seconds`; at least one frame passes.
struct WaitForSeconds {
    double seconds;
    detail::WaitAwaiter operator co_await() const {
        RoutineWait w;
        w.kind = WaitKind::GameSeconds;
        w.until = detail::GameTimeNow() + seconds;
        return {std::move(w)};
    }
};

// As WaitForSeconds, on the unscaled real-time clock.
struct WaitForSecondsRealtime {
    double seconds;
    detail::WaitAwaiter operator co_await() const {
        RoutineWait w;
        w.kind = WaitKind::RealSeconds;
        w.until = detail::RealTimeNow() + seconds;
        return {std::move(w)};
    }
};

// Resume at the end of the current frame (after late updates and rendering).
struct WaitForEndOfFrame {
    detail::WaitAwaiter operator co_await() const { return {detail::MakeWait(WaitKind::EndOfFrame)}; }
};

// Resume after the next fixed step.
struct WaitForFixedUpdate {
    detail::WaitAwaiter operator co_await() const { return {detail::MakeWait(WaitKind::FixedUpdate)}; }
};

// Resume in the first later frame at which the predicate holds.
struct WaitUntil {
    std::function<bool()> predicate;
    detail::WaitAwaiter operator co_await() const {
        RoutineWait w;
        w.kind = WaitKind::Until;
        w.predicate = predicate;
        return {std::move(w)};
    }
};

// co_await an asynchronous operation: resumes in the frame in which it is
// done (at once if it already is).
struct AsyncAwaiter {
    std::shared_ptr<AsyncOperation> op;
    bool await_ready() const noexcept;
    void await_suspend(FrameRoutine::Handle h);
    void await_resume() const noexcept {}
};
AsyncAwaiter operator co_await(std::shared_ptr<AsyncOperation> op);
template <class Op>
    requires std::is_base_of_v<AsyncOperation, Op>
AsyncAwaiter operator co_await(std::shared_ptr<Op> op) {
    return AsyncAwaiter{std::static_pointer_cast<AsyncOperation>(std::move(op))};
}

struct RoutineRecord;

// Refers to a started routine. Copyable; empty when the start failed.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineRecord> rec) : m_rec(std::move(rec)) {}
    bool IsValid() const { return !m_rec.expired(); }
    // True until the routine has finished or been stopped.
    bool IsRunning() const;
    void Stop() const;
    uint64_t Id() const;
    bool operator==(const RoutineHandle& o) const { return Id() == o.Id(); }

    // co_await handle: wait for another routine to finish.
    detail::WaitAwaiter operator co_await() const {
        RoutineWait w;
        w.kind = WaitKind::Until;
        RoutineHandle self = *this;
        w.predicate = [self] { return !self.IsRunning(); };
        return {std::move(w)};
    }

private:
    std::weak_ptr<RoutineRecord> m_rec;
};

}  // namespace gs
