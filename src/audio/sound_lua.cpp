// Lua registration of the sound manager: static functions and the two
// volume properties on the global class SoundManager.
#include "audio/sound_lua.h"

#include <functional>
#include <optional>

#include "audio/sound_manager.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

// The callback is optional for scripts; when omitted, an empty function is passed, which the
// manager tests before calling.
void SetAudioPitch(float pitch, float duration, std::optional<std::function<void()>> onComplete) {
    SoundManager::SetAudioPitch(pitch, duration, onComplete ? *onComplete : nullptr);
}

// The percent is a factor, not a number up to 100: 0.5 with a BgmVolume of 0.8 gives a music
// volume of 0.4.
void SetAudioVolume(float percent, float duration, std::optional<std::function<void()>> onComplete) {
    SoundManager::SetAudioVolume(percent, duration, onComplete ? *onComplete : nullptr);
}

}  // namespace

// Both volumes are bound as getter and setter pairs, so assigning BgmVolume in a script runs
// SetBgmVolume and changes the music source at once. The name lists follow the order of the C++
// parameters and must be kept in step with them.
void RegisterSoundLua(lua::LuaState& state) {
    state.Global()
        .Class<SoundManager, Component>("SoundManager")
        .Static<&SoundManager::PlayMusic>("PlayMusic", {"musicClip", "loop", "fadeDuration", "atTime"})
        .Static<&SoundManager::StopMusic>("StopMusic")
        .Static<&SoundManager::PauseBgm>("PauseBgm")
        .Static<&SoundManager::ContinuePlayBgm>("ContinuePlayBgm")
        .Static<&SoundManager::PlaySound>("PlaySound", {"soundClip", "volume"})
        .Static<&SoundManager::PlaySoundEffect>("PlaySoundEffect", {"audioClip", "defAudio", "volume"})
        .Static<&SetAudioPitch>("SetAudioPitch", {"pitch", "duration", "onComplete"})
        .Static<&SetAudioVolume>("SetAudioVolume", {"percent", "duration", "onComplete"})
        .StaticProperty<&SoundManager::BgmVolume, &SoundManager::SetBgmVolume>("BgmVolume")
        .StaticProperty<&SoundManager::SoundEffectVolume, &SoundManager::SetSoundEffectVolume>("SoundEffectVolume");
}

}  // namespace gs
