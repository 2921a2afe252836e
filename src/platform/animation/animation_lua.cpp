// Lua registration of the animation component and the event record
// (Engine module).
#include "platform/animation/animation_lua.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/animation/animation.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

// A missing Lua name selects the overload without arguments; a given one is passed on as it is,
// even when it is an empty string.
bool Play(Animation& a, std::optional<std::string> name) { return name ? a.Play(*name) : a.Play(); }

// Follows the same rule as Play: nil asks the overload without arguments, a string asks about that
// one name.
bool IsPlaying(const Animation& a, std::optional<std::string> name) {
    return name ? a.IsPlaying(*name) : a.IsPlaying();
}

// Resolves the event's handle at each read, so a script sees the handle's present state and not a
// pointer saved earlier.
Object* EventObject(const AnimationEvent& e) { return e.objectReferenceParameter.Get(); }

// The legacy animation component, registered on first use.
void RegisterAnimationClass(lua_State* L) {
    // Writes to time go through SetTime, while speed, clip and playAutomatically are bound as
    // plain fields and run no setter.
    lua::Module::Global(L)
        .Sub("Engine")
        .Class<Animation, Component>("Animation")
        .Method<&Play>("Play", {"name"})
        .Method<&Animation::Stop>("Stop")
        .Method<&IsPlaying>("IsPlaying", {"name"})
        .Property<&Animation::time, &Animation::SetTime>("time")
        .Field<&Animation::speed>("speed")
        .Field<&Animation::clip>("clip")
        .Field<&Animation::playAutomatically>("playAutomatically");
}

}  // namespace

void RegisterAnimationLua(lua::LuaState& state) {
    lua::Module engine = state.ModuleNamed("Engine");

    engine.Class<AnimationEvent>("AnimationEvent")
        .ReadOnlyField<&AnimationEvent::functionName>("functionName")
        .ReadOnlyField<&AnimationEvent::time>("time")
        .ReadOnlyField<&AnimationEvent::floatParameter>("floatParameter")
        .ReadOnlyField<&AnimationEvent::intParameter>("intParameter")
        .ReadOnlyField<&AnimationEvent::stringParameter>("stringParameter")
        .Property<&EventObject>("objectReferenceParameter");

    // AnimationEvent is registered at once, but Animation waits in RegisterAnimationClass until
    // its name is first used.
    engine.Preload("Animation", &RegisterAnimationClass);
}

// The copy is made here, not at push time, so the caller's event may end before the pusher runs.
lua::Pusher AnimationEventPusher(const AnimationEvent& event) {
    return lua::MakePusher(std::make_shared<AnimationEvent>(event));
}

}  // namespace gs
