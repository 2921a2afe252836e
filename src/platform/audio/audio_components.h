#pragma once
namespace gs {
// Registers AudioSource ("clip", "loop", "playOnAwake", "volume", "pitch",
// "mute", "spatial", "minDistance", "maxDistance") with the component
// registry, for prefab and scene data. Idempotent.
void RegisterAudioComponents();
}  // namespace gs
