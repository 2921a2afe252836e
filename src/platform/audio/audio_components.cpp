/*
 * Binds the serialised members of AudioSource to their data keys. Values written through these
 * member pointers bypass the setters, so AudioSource::Awake clamps volume and pitch itself before
 * it hands them to OpenAL.
 */
#include "platform/audio/audio_components.h"

#include "platform/audio/audio.h"
#include "platform/scene/component_registry.h"

namespace gs {

void RegisterAudioComponents() {
    scene::ComponentRegistry::Instance()
        .Register<AudioSource>("AudioSource")
        .Field("clip", &AudioSource::clip)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("mute", &AudioSource::mute)
        .Field("spatial", &AudioSource::spatial)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance);
}

}  // namespace gs
