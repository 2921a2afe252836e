// MiscUtils' delayed calls: frame routines (coroutines), kept apart from the
// text and file functions.
#include <stdexcept>

#include "platform/core/scene_node.h"
#include "util/misc_utils.h"
#include "util/small_helpers.h"

namespace gs {

// ---------------------------------------------------------------- delayed calls

namespace {

// The parameters are taken by value so that the routine's own frame owns the callable after the
// starting function has returned. A zero, negative or NaN delay fails the test and skips both
// waits.
FrameRoutine DelayedCall(std::function<void()> ua, float delayTime, bool realTime) {
    if (delayTime > 0) {
        // The shared pointer is a temporary of the co_await expression, so it keeps the wait alive
        // until the routine resumes.
        if (realTime) co_await *WaitForUtils::WaitForSecondsRealtime(delayTime);
        else co_await *WaitForUtils::WaitForSecond(delayTime);
    }
    if (ua) ua();
}

RoutineHandle StartDelayed(const char* fn, Component* host, std::function<void()> ua, float delayTime, bool realTime) {
    if (!host) throw std::invalid_argument(std::string(fn) + ": the host component is null");
    return host->StartRoutine(DelayedCall(std::move(ua), delayTime, realTime));
}

}  // namespace

RoutineHandle MiscUtils::InvokeForRealTime(Component* host, std::function<void()> ua, float delayTime) {
    return StartDelayed("InvokeForRealTime", host, std::move(ua), delayTime, true);
}

// Waits through the cached game-time wait, where InvokeForRealTime gets a new real-time one.
RoutineHandle MiscUtils::InvokeForUnrealTime(Component* host, std::function<void()> ua, float delayTime) {
    return StartDelayed("InvokeForUnrealTime", host, std::move(ua), delayTime, false);
}

}  // namespace gs
