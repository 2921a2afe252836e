/*
 * Plays one clip per component on an OpenAL source of its own, with extra AL sources, the voices,
 * for one-shots laid over it. Awake gets the main source from AudioSystem and registers the
 * component; the system then calls Sync at the end of each frame, before it renders. Setters store
 * a field and pass it on to AL, so the fields remain the record from which ApplyAll can set
 * everything again. A clip is bound as late as Play, and a position set while nothing plays waits
 * in m_pendingTime. A zero m_source means there is no AL side, and playback calls then do nothing.
 */
#include <algorithm>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/audio/audio_system.h"
#include "platform/core/log.h"

namespace gs {

namespace {

// Source 0 reads as AL_INITIAL, so callers can ask for the state without checking m_source first.
ALint StateOf(ALuint source) {
    ALint state = AL_INITIAL;
    if (source) alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Needed before each clamp, because std::clamp lets NaN through. Infinity also gives the fallback:
// SetVolume(infinity) keeps the present volume instead of going to 1.
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

AudioSource::AudioSource() = default;

AudioSource::~AudioSource() {
    // A source torn down without its destroy hook (its node never woke).
    if (AudioSystem* sys = AudioSystem::Get(false)) {
        // Does nothing if OnDestroy has already run; that also left m_source at 0, so the AL
        // source is not deleted twice.
        sys->Untrack(this);
        if (m_source) {
            DropVoices();
            sys->DeleteSource(m_source);
        }
    }
}

void AudioSource::Awake() {
    AudioSystem* sys = AudioSystem::Get(true);
    if (!sys) return;
    m_source = sys->NewSource();
    sys->Track(this);
    // Scene data fills the fields without going through the setters, so their limits are applied
    // here before AL sees the values.
    volume = std::clamp(Finite(volume, 1.0f), 0.0f, 1.0f);
    pitch = std::clamp(Finite(pitch, 1.0f), 0.0f, 3.0f);
    ApplyAll();
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
    AudioSystem* sys = AudioSystem::Get(false);
    if (!sys) return;
    // The voices go while the system is still at hand, since DropVoices needs it to delete their
    // AL sources.
    DropVoices();
    sys->DeleteSource(m_source);
    m_source = 0;
    m_boundClip = 0;
    sys->Untrack(this);
}

void AudioSource::SetClip(AudioClip* c) {
    // Stop also sets the time to 0, so a start position must be set after the clip, not before.
    // The new clip's buffer is bound by the next Play.
    Stop();
    clip = Handle<AudioClip>(c);
}

void AudioSource::SetLoop(bool value) {
    loop = value;
    // Voices are left out on purpose: a one-shot ends by itself whatever the loop setting is.
    if (m_source) alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void AudioSource::SetVolume(float value) {
    volume = std::clamp(Finite(value, volume), 0.0f, 1.0f);
    ApplyGain();
}

void AudioSource::SetPitch(float value) {
    pitch = std::clamp(Finite(value, pitch), 0.0f, 3.0f);
    if (m_source) alSourcef(m_source, AL_PITCH, pitch);
    for (Voice& v : m_voices) alSourcef(v.source, AL_PITCH, pitch);
}

void AudioSource::SetMute(bool value) {
    mute = value;
    ApplyGain();
}

void AudioSource::SetSpatial(bool value) {
    spatial = value;
    ApplyPlacement();
}

float AudioSource::GetTime() const {
    ALint state = StateOf(m_source);
    // AL's offset counts just while the source plays or is paused; in other states the position is
    // the one kept for the next Play.
    if (state == AL_PLAYING || state == AL_PAUSED) {
        ALfloat t = 0;
        alGetSourcef(m_source, AL_SEC_OFFSET, &t);
        return t;
    }
    return m_pendingTime;
}

// Moves a playing or paused source at once, otherwise stores the position for Play. With a clip of
// 48000 frames at 48000 Hz, SetTime(2) gives 47999 / 48000, just under one second. Without a clip
// there is no upper limit.
void AudioSource::SetTime(float seconds) {
    seconds = std::max(Finite(seconds, 0.0f), 0.0f);
    if (AudioClip* c = clip.Get()) {
        // Inside the clip: the last sample frame at most.
        float last = static_cast<float>(c->GetSampleFrames() > 0 ? c->GetSampleFrames() - 1 : 0) /
                     static_cast<float>(c->GetFrequency());
        seconds = std::min(seconds, last);
    }
    ALint state = StateOf(m_source);
    if (m_source && m_boundClip && (state == AL_PLAYING || state == AL_PAUSED))
        alSourcef(m_source, AL_SEC_OFFSET, seconds);
    else
        m_pendingTime = seconds;
}

bool AudioSource::IsPlaying() const { return StateOf(m_source) == AL_PLAYING; }

// The source must be neither playing nor paused, as AL refuses to change the buffer then, and c
// must not be null. If no buffer can be made, m_boundClip stays 0, which Play takes as nothing to
// play.
void AudioSource::Bind(uint32_t source, AudioClip* c) {
    AudioSystem* sys = AudioSystem::Get(false);
    ALuint buffer = sys ? sys->BufferOf(c) : 0;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    if (source == m_source) {
        m_boundClip = buffer ? c->GetInstanceID() : 0;
        m_boundVersion = c->contentVersion();
    }
}

void AudioSource::Play() {
    AudioClip* c = clip.Get();
    if (!c || !m_source) return;
    if (!isActiveAndEnabled()) {
        Log::Warning("AudioSource.Play: cannot play a disabled audio source");
        return;
    }
    ALint state = StateOf(m_source);
    if (state == AL_PAUSED) {
        UnPause();
        return;
    }
    if (state == AL_PLAYING) {
        // Rewinding first makes the restart begin at 0; m_pendingTime is not used on this path.
        alSourceRewind(m_source);
        alSourcePlay(m_source);
        return;
    }
    // A clip whose content was replaced (hot reload) plays its new samples.
    if (m_boundClip != c->GetInstanceID() || m_boundVersion != c->contentVersion()) Bind(m_source, c);
    if (!m_boundClip) return;
    // AL keeps an offset set on a source that is not playing and applies it when play starts, so
    // this must come before alSourcePlay and after Bind.
    alSourcef(m_source, AL_SEC_OFFSET, m_pendingTime);
    alSourcePlay(m_source);
    // Cleared so that GetTime reads 0 once a clip that does not loop has ended.
    m_pendingTime = 0;
}

void AudioSource::Pause() {
    if (StateOf(m_source) == AL_PLAYING) alSourcePause(m_source);
    for (Voice& v : m_voices)
        if (StateOf(v.source) == AL_PLAYING) alSourcePause(v.source);
}

void AudioSource::UnPause() {
    // alSourcePlay resumes a paused source but restarts a playing one, hence the state check here
    // and for the voices.
    if (StateOf(m_source) == AL_PAUSED) alSourcePlay(m_source);
    for (Voice& v : m_voices)
        if (StateOf(v.source) == AL_PAUSED) alSourcePlay(v.source);
}

void AudioSource::Stop() {
    if (m_source) alSourceStop(m_source);
    m_pendingTime = 0;
    DropVoices();
}

// Each call takes an AL source of its own, so the same clip can overlap itself. The voice is owned
// by this component until Sync finds it ended or DropVoices removes it.
void AudioSource::PlayOneShot(AudioClip* oneShot, float volumeScale) {
    AudioSystem* sys = AudioSystem::Get(false);
    if (!oneShot || !sys || !m_source) return;
    if (!isActiveAndEnabled()) {
        Log::Warning("AudioSource.PlayOneShot: cannot play a disabled audio source");
        return;
    }
    ALuint buffer = sys->BufferOf(oneShot);
    if (!buffer) return;
    ALuint v = sys->NewSource();
    if (!v) {
        Log::Warning("AudioSource.PlayOneShot: no voice left; the sound is dropped");
        return;
    }
    // The scale is kept apart from the volume so that later volume changes can work out the gain
    // again. Volume 0.5 with scale 0.8 gives 0.4; a negative scale becomes 0, and there is no
    // upper limit here.
    Voice voice{v, Handle<AudioClip>(oneShot), std::max(Finite(volumeScale, 1.0f), 0.0f)};
    alSourcei(v, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(v, AL_LOOPING, AL_FALSE);
    ApplyTo(v, voice.scale);
    alSourcePlay(v);
    m_voices.push_back(std::move(voice));
}

void AudioSource::PlayClipAtPoint(AudioClip* c, Vector3 position, float volume) {
    if (!c) return;
    SceneNode* node = SceneNode::Create("One shot audio");
    node->SetPosition(position);
    auto* s = node->AddComponent<AudioSource>();
    // Hands the node over to AudioSystem::EndOfFrame, which destroys it once the source no longer
    // plays, also when Play could not start it.
    s->m_temporary = true;
    s->playOnAwake = false;
    s->spatial = true;
    s->SetClip(c);
    s->SetVolume(volume);
    // spatial was written directly, so the position and distance settings must reach AL before the
    // sound starts.
    s->ApplyAll();
    s->Play();
}

void AudioSource::ApplyTo(uint32_t source, float gainScale) {
    alSourcef(source, AL_GAIN, mute ? 0.0f : std::max(volume * gainScale, 0.0f));
    alSourcef(source, AL_PITCH, pitch);
    if (spatial && node()) {
        ALfloat p[3];
        Vector3 w = node()->position();
        p[0] = w.x;
        p[1] = w.y;
        // The engine's z points forward and AL's backward; the listener is flipped the same way in
        // AudioSystem::PlaceListener, and the two must agree.
        p[2] = -w.z;
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcefv(source, AL_POSITION, p);
        // Kept above 0, since a reference distance of 0 would switch the attenuation off. With
        // minDistance 2 and rolloff 1, a source 8 units away is heard at 2 / (2 + 6) = 0.25.
        alSourcef(source, AL_REFERENCE_DISTANCE, std::max(minDistance, 1e-3f));
        alSourcef(source, AL_MAX_DISTANCE, std::max(maxDistance, minDistance));
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
        const ALfloat zero[3] = {0, 0, 0};
        // A 2D source sits on the listener itself and does not fall off, so moving the camera
        // changes nothing.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcefv(source, AL_POSITION, zero);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

void AudioSource::ApplyAll() {
    if (!m_source) return;
    alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ApplyTo(m_source, 1.0f);
    for (Voice& v : m_voices) ApplyTo(v.source, v.scale);
}

void AudioSource::ApplyGain() {
    const float base = mute ? 0.0f : volume;
    if (m_source) alSourcef(m_source, AL_GAIN, base);
    // Uses the same product as ApplyTo, without touching pitch or placement.
    for (Voice& v : m_voices) alSourcef(v.source, AL_GAIN, base * v.scale);
}

void AudioSource::ApplyPlacement() { ApplyAll(); }

void AudioSource::DropVoices() {
    AudioSystem* sys = AudioSystem::Get(false);
    for (Voice& v : m_voices)
        if (sys) sys->DeleteSource(v.source);
    m_voices.clear();
}

// Runs before the system releases buffers: a destroyed clip's buffer can be deleted only after the
// sources here let go of it.
void AudioSource::Sync() {
    AudioSystem* sys = AudioSystem::Get(false);
    if (!sys || !m_source) return;
    // A destroyed clip stops whatever plays it.
    if (m_boundClip && !clip) {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        m_boundClip = 0;
        m_pendingTime = 0;
    }
    for (size_t i = 0; i < m_voices.size();) {
        Voice& v = m_voices[i];
        // A paused voice is not AL_STOPPED, so it survives until it is resumed or dropped.
        if (!v.clip || StateOf(v.source) == AL_STOPPED) {
            sys->DeleteSource(v.source);
            // The index stays put after an erase, because the next voice has moved into this slot.
            m_voices.erase(m_voices.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Nodes move without telling the source, so spatial sources are placed afresh each frame; 2D
    // ones need no update.
    if (spatial) ApplyAll();
}

}  // namespace gs
