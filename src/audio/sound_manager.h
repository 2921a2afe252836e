#pragma once
// The game's background music and sound effects.
//
// One SoundManager component sits on a scene node; when it is created it
// adds two audio sources to that node, the music source (looping, not
// playing on creation) and the effect source (not looping, not playing on
// creation). From then on everything is static and called by the scripts.
// Volumes live in memory only. Fades and pitch glides are float tweens on
// the manager's node, so StopMusic and PauseBgm, which kill every tween of
// that node, also end glides and volume tweens (without their completion
// callbacks).
//
// Before a manager has been created the operations that need a source do
// nothing; BgmVolume reads 1 and SoundEffectVolume 0. A second manager
// replaces the static sources and node with its own.
//
// Main thread only.
#include <functional>

#include "platform/audio/audio.h"
#include "platform/core/scene_node.h"

namespace gs {

class SoundManager : public Component {
public:
    const char* TypeName() const override { return "SoundManager"; }

    // Creation: records the node and adds the two sources.
    void Awake() override;

    // Plays `musicClip` on the music source. The clip already playing only
    // takes the loop flag; the same clip stopped or paused starts at the
    // position StopMusic saved (not at `atTime`). With a fade the current
    // sound fades out over `fadeDuration` seconds first and the new clip
    // then starts at the volume the fade started from.
    static void PlayMusic(AudioClip* musicClip, bool loop, float fadeDuration, float atTime);
    // Saves the music position, stops it and restores BgmVolume; cancels
    // every tween of the manager's node (a pending fade and its switch too).
    static void StopMusic();
    // Pauses the music (the source keeps its position), restores BgmVolume,
    // cancels every tween of the manager's node.
    static void PauseBgm();
    static void ContinuePlayBgm();
    // Once on the music source, scaled by `volume` (faded and paused with it).
    static void PlaySound(AudioClip* soundClip, float volume);
    // `defAudio` true: once on the effect source, scaled by `volume` (so
    // SoundEffectVolume applies). False: once at the main camera's position
    // at `volume`; throws std::runtime_error when there is no main camera.
    static void PlaySoundEffect(AudioClip* audioClip, bool defAudio, float volume);
    // The music pitch to `pitch`, at once (duration 0) or over `duration`
    // seconds; then `onComplete` (if given).
    static void SetAudioPitch(float pitch, float duration, std::function<void()> onComplete);
    // The music volume to max(fPercent, 0) x BgmVolume, at once or over
    // `duration` seconds; BgmVolume itself stays.
    static void SetAudioVolume(float fPercent, float duration, std::function<void()> onComplete);

    static float BgmVolume();
    static void SetBgmVolume(float value);
    static float SoundEffectVolume();
    static void SetSoundEffectVolume(float value);

    // The static state, for tests and tools.
    static AudioSource* musicSource() { return m_bgMusic.Get(); }
    static AudioSource* effectSource() { return m_effectMusic.Get(); }
    static SceneNode* sceneItem() { return m_sceneItem.Get(); }
    static float savedPosition() { return m_nAudioPosition; }
    // Back to the state before any manager was created.
    static void ResetStaticState();

private:
    static void SetMusicVolume(float value);

    static inline Handle<AudioSource> m_bgMusic;
    static inline float m_nAudioPosition = 0;
    static inline Handle<AudioSource> m_effectMusic;
    static inline float m_fMusicVolum = 1;
    static inline Handle<SceneNode> m_sceneItem;
};

// The engine's approximate float equality (relative 1e-6, or a few ulps of
// the smallest float near zero).
bool Approximately(float a, float b);

// Registers SoundManager with the component registry. Idempotent.
void RegisterSoundComponents();

}  // namespace gs
