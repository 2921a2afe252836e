// Lua registration of the audio source (Engine module).
#include "platform/audio/audio_lua.h"

#include <optional>

#include "platform/audio/audio.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

// Lua may leave out the scale, which then counts as 1: the one-shot plays at the source's own
// volume.
void PlayOneShot(AudioSource& s, AudioClip* clip, std::optional<float> scale) {
    s.PlayOneShot(clip, scale.value_or(1.0f));
}

// Leaving out the volume plays at 1. The script gets no source back, since the temporary one is
// managed by the audio system.
void PlayClipAtPoint(AudioClip* clip, Vector3 position, std::optional<float> volume) {
    AudioSource::PlayClipAtPoint(clip, position, volume.value_or(1.0f));
}

}  // namespace

// Settings that OpenAL must hear about are bound through their setters. Thus spatial is read from
// the field but written through SetSpatial, which places the AL source again. playOnAwake can be a
// plain field because it is just read when the source is enabled.
void RegisterAudioLua(lua::LuaState& state) {
    lua::Module engine = state.ModuleNamed("Engine");
    engine.Class<AudioSource, Component>("AudioSource")
        .Method<&AudioSource::Play>("Play")
        .Method<&AudioSource::Pause>("Pause")
        .Method<&AudioSource::UnPause>("UnPause")
        .Method<&AudioSource::Stop>("Stop")
        .Method<&PlayOneShot>("PlayOneShot", {"clip", "scale"})
        .Static<&PlayClipAtPoint>("PlayClipAtPoint", {"clip", "position", "volume"})
        .Property<&AudioSource::GetClip, &AudioSource::SetClip>("clip")
        .Property<&AudioSource::GetLoop, &AudioSource::SetLoop>("loop")
        .Property<&AudioSource::GetVolume, &AudioSource::SetVolume>("volume")
        .Property<&AudioSource::GetPitch, &AudioSource::SetPitch>("pitch")
        .Property<&AudioSource::GetMute, &AudioSource::SetMute>("mute")
        .Property<&AudioSource::spatial, &AudioSource::SetSpatial>("spatial")
        .Property<&AudioSource::GetTime, &AudioSource::SetTime>("time")
        .Property<&AudioSource::IsPlaying>("isPlaying")
        .Field<&AudioSource::playOnAwake>("playOnAwake");
}

}  // namespace gs
