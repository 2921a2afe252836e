/*
 * Plays background music and effects through two audio sources that Awake adds to the manager's
 * node and stores in static handles. The static functions fetch a source from its handle on each
 * call and skip the work when it is gone. Fades and glides run as tweens tied to the node, which
 * is how StopMusic and PauseBgm can cancel them. The chosen music volume is stored apart from the
 * source's current volume, so it can be restored after a fade is cut short.
 */
#include "audio/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/render/camera.h"
#include "platform/scene/component_registry.h"
#include "platform/tween/tween.h"

namespace gs {

// The tolerance grows with the larger value: about 0.0001 near 100. Against 0 only the tiny floor
// counts, so a duration of 0.001 is still a real fade, while 0 against 0 passes the strict
// comparison.
bool Approximately(float a, float b) {
    const float tiny = std::numeric_limits<float>::denorm_min() * 8;
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), tiny);
}

void SoundManager::Awake() {
    m_sceneItem = Handle<SceneNode>(node());
    auto* music = node()->AddComponent<AudioSource>();
    music->playOnAwake = false;
    music->SetLoop(true);
    m_bgMusic = Handle<AudioSource>(music);
    auto* effect = node()->AddComponent<AudioSource>();
    effect->playOnAwake = false;
    effect->SetLoop(false);
    m_effectMusic = Handle<AudioSource>(effect);
}

void SoundManager::ResetStaticState() {
    m_bgMusic.Reset();
    m_effectMusic.Reset();
    m_sceneItem.Reset();
    m_nAudioPosition = 0;
    m_fMusicVolum = 1;
}

void SoundManager::PlayMusic(AudioClip* musicClip, bool loop, float fadeDuration, float atTime) {
    AudioSource* music = m_bgMusic.Get();
    if (!music || !musicClip) return;
    if (music->GetClip() == musicClip) {
        if (music->IsPlaying()) {
            music->SetLoop(loop);
            return;
        }
        music->Play();
        // Replaces the caller's atTime before the lambda below copies it. If StopMusic saved 12.5,
        // the same clip resumes at 12.5.
        atTime = m_nAudioPosition;
    }
    // The lambda may run only after the fade, so it holds handles and looks up the source again
    // instead of keeping raw pointers.
    Handle<AudioClip> clip(musicClip);
    auto start = [clip, loop, atTime] {
        AudioSource* m = m_bgMusic.Get();
        if (!m) return;
        m->SetClip(clip.Get());
        m->SetLoop(loop);
        m->SetTime(atTime);
        m->Play();
    };
    if (Approximately(fadeDuration, 0)) {
        start();
    } else {
        const float startVolume = music->GetVolume();
        tween::Float(
            m_sceneItem.Get(), startVolume, 0, fadeDuration, [](float v) { SetMusicVolume(v); },
            [start, startVolume] {
                // The fade ends at volume 0; without this step the new clip would start silent.
                SetMusicVolume(startVolume);
                start();
            });
    }
    // Runs at once, even while a fade is pending. The lambda already has its own copy of the start
    // time, so the saved position is used only once.
    m_nAudioPosition = 0;
}

void SoundManager::StopMusic() {
    // Killed first, or a pending fade would finish later and start its clip after the stop.
    tween::KillTweensOf(m_sceneItem.Get());
    AudioSource* music = m_bgMusic.Get();
    if (!music) return;
    // Read before Stop, so that the position does not depend on what stopping does to it.
    m_nAudioPosition = music->GetTime();
    music->Stop();
    SetBgmVolume(m_fMusicVolum);
}

void SoundManager::PauseBgm() {
    tween::KillTweensOf(m_sceneItem.Get());
    AudioSource* music = m_bgMusic.Get();
    if (!music) return;
    music->Pause();
    // A killed fade can leave the source at any volume on its way, so the stored one is applied
    // again.
    SetBgmVolume(m_fMusicVolum);
}

void SoundManager::ContinuePlayBgm() {
    if (AudioSource* music = m_bgMusic.Get()) music->Play();
}

void SoundManager::PlaySound(AudioClip* soundClip, float volume) {
    if (AudioSource* music = m_bgMusic.Get()) music->PlayOneShot(soundClip, volume);
}

void SoundManager::PlaySoundEffect(AudioClip* audioClip, bool defAudio, float volume) {
    if (!audioClip) return;
    if (!defAudio) {
        Camera* cam = Camera::main();
        // The camera is needed only for its position, so the effect source path below works
        // without one.
        if (!cam) throw std::runtime_error("there is no main camera");
        AudioSource::PlayClipAtPoint(audioClip, cam->node()->position(), volume);
        return;
    }
    if (AudioSource* effect = m_effectMusic.Get()) effect->PlayOneShot(audioClip, volume);
}

void SoundManager::SetAudioPitch(float pitch, float duration, std::function<void()> onComplete) {
    AudioSource* music = m_bgMusic.Get();
    if (!music) return;
    if (Approximately(duration, 0)) {
        music->SetPitch(pitch);
        if (onComplete) onComplete();
        return;
    }
    tween::Float(
        m_sceneItem.Get(), music->GetPitch(), pitch, duration,
        [](float v) {
            if (AudioSource* m = m_bgMusic.Get()) m->SetPitch(v);
        },
        [onComplete] {
            if (onComplete) onComplete();
        });
}

void SoundManager::SetAudioVolume(float fPercent, float duration, std::function<void()> onComplete) {
    AudioSource* music = m_bgMusic.Get();
    if (!music) return;
    // With a stored volume of 0.8, 0.5 gives 0.4 and -1 gives 0. There is no upper limit here.
    const float target = std::max(fPercent, 0.0f) * m_fMusicVolum;
    if (Approximately(duration, 0)) {
        if (onComplete) onComplete();
        SetMusicVolume(target);
        return;
    }
    // Starts from the source's present volume, so a change made during another fade does not jump.
    // The stored volume is not touched, and a later StopMusic or PauseBgm returns to it.
    tween::Float(
        m_sceneItem.Get(), music->GetVolume(), target, duration, [](float v) { SetMusicVolume(v); },
        [onComplete] {
            if (onComplete) onComplete();
        });
}

void SoundManager::SetMusicVolume(float value) {
    if (AudioSource* music = m_bgMusic.Get()) music->SetVolume(value);
}

float SoundManager::BgmVolume() { return m_fMusicVolum; }

void SoundManager::SetBgmVolume(float value) {
    // Stored even when there is no music source, so BgmVolume reads back the value set.
    m_fMusicVolum = value;
    SetMusicVolume(value);
}

float SoundManager::SoundEffectVolume() {
    AudioSource* effect = m_effectMusic.Get();
    return effect ? effect->GetVolume() : 0.0f;
}

void SoundManager::SetSoundEffectVolume(float value) {
    if (AudioSource* effect = m_effectMusic.Get()) effect->SetVolume(value);
}

void RegisterSoundComponents() { scene::ComponentRegistry::Instance().Register<SoundManager>("SoundManager"); }

}  // namespace gs
