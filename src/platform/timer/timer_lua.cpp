// Lua registration of the timers: Timer.Register(duration, onComplete
// [, onUpdate [, isLooped [, useRealTime]]]) and the handle it returns.
#include "platform/timer/timer_lua.h"

#include <optional>

#include "platform/lua/lua_state.h"
#include "platform/timer/timer.h"

namespace gs {

namespace {

// An empty tag that gives the Lua class a C++ type; everything registered on it is static, so no
// instance is needed.
struct TimerClass {};

// The optional parameters let Lua leave out the trailing arguments. A missing onUpdate becomes an
// empty function, which the update loop tests before calling; missing flags become false, giving a
// one-shot timer on scaled time.
std::shared_ptr<TimerHandle> Register(double duration, std::function<void()> onComplete,
                                      std::optional<std::function<void(float)>> onUpdate, std::optional<bool> looped,
                                      std::optional<bool> useRealTime) {
    return Timer::Register(duration, std::move(onComplete), onUpdate ? *onUpdate : nullptr, looped.value_or(false),
                           useRealTime.value_or(false));
}
// Narrows the size_t count to int for the Lua property.
int Count() { return static_cast<int>(Timer::Count()); }

}  // namespace

void RegisterTimerLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    global.Class<TimerClass>("Timer")
        .Static<&Register>("Register", {"duration", "onComplete", "onUpdate", "isLooped", "useRealTime"})
        .Static<&Timer::CancelAll>("CancelAll")
        .Static<&Timer::PauseAll>("PauseAll")
        .Static<&Timer::ResumeAll>("ResumeAll")
        .StaticProperty<&Count>("Count");
    // The module has the same name as the class above, so scripts find the nested types under
    // Timer, as in Timer.TimerHandle.
    lua::Module nested = global.Sub("Timer");
    // Of these properties isLooped alone has a setter; the others are read-only.
    nested.Class<TimerHandle>("TimerHandle")
        .Method<&TimerHandle::Cancel>("Cancel")
        .Method<&TimerHandle::Pause>("Pause")
        .Method<&TimerHandle::Resume>("Resume")
        .Method<&TimerHandle::GetTimeElapsed>("GetTimeElapsed")
        .Method<&TimerHandle::GetTimeRemaining>("GetTimeRemaining")
        .Method<&TimerHandle::GetRatioComplete>("GetRatioComplete")
        .Property<&TimerHandle::isDone>("isDone")
        .Property<&TimerHandle::isCancelled>("isCancelled")
        .Property<&TimerHandle::isPaused>("isPaused")
        .Property<&TimerHandle::isLooped, &TimerHandle::SetLooped>("isLooped")
        .Property<&TimerHandle::duration>("duration");
    // Signatures must match what Timer::Register takes: no argument for completion, elapsed
    // seconds for updates.
    nested.CallbackType<void()>("OnComplete").CallbackType<void(float)>("OnUpdate");
}

}  // namespace gs
