/*
 * Owns the OpenAL device, context and clip buffers for the current engine and mixes its sound at
 * the end of each frame. Get makes the system on demand and hooks it into the engine's render and
 * shutdown steps. EndOfFrame places the listener, lets each tracked source sync, frees buffers no
 * longer needed, and then, on a loopback output, renders as many sample frames as the engine clock
 * has moved on. Sources get their AL objects from NewSource and BufferOf. The Audio functions at
 * the end are a thin front over the current system and the chosen output.
 */
#include "platform/audio/audio_system.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

// The system of one engine at a time; Get compares its engine with the current one before handing
// it out.
AudioSystem* g_system = nullptr;
// Read when a system is constructed, so a later change does not alter one that is running.
AudioOutput g_output;

// Engine space (x right, y up, z forward) to OpenAL's (z backward).
void ToAl(Vector3 v, ALfloat out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

// The clip's samples as AL takes them: mono or stereo float. Clips with more
// channels are folded to stereo (even channels left, odd right).
std::vector<float> AlSamples(const AudioClip& clip, ALenum& format) {
    const int ch = clip.GetChannels();
    const std::vector<float>& data = clip.GetData();
    if (ch <= 2) {
        format = ch == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
        return data;
    }
    format = AL_FORMAT_STEREO_FLOAT32;
    const size_t frames = clip.GetSampleFrames();
    std::vector<float> out(frames * 2);
    // Each side is divided by its own number of channels, so the fold is an average and cannot
    // exceed the loudest input. With 5 channels the left takes 0, 2 and 4 and divides by 3, the
    // right takes 1 and 3 and divides by 2.
    const float half = static_cast<float>((ch + 1) / 2), rest = static_cast<float>(ch / 2);
    for (size_t f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        // Samples are interleaved: channel c of frame f sits at f * ch + c.
        for (int c = 0; c < ch; ++c) (c % 2 == 0 ? l : r) += data[f * ch + c];
        out[2 * f] = l / half;
        out[2 * f + 1] = r / rest;
    }
    return out;
}

}  // namespace

// With create false this just looks up, and callers must accept null. Teardown code uses that form
// so that destroying a source never starts a new audio system.
AudioSystem* AudioSystem::Get(bool create) {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    if (g_system && g_system->m_engine == e) return g_system;
    if (!create) return nullptr;
    if (g_system) {
        // A system left by an engine that was not shut down cleanly.
        delete g_system;
        g_system = nullptr;
    }
    auto* sys = new AudioSystem(e);
    g_system = sys;
    // After every frame's logic (render hooks run after the late-frame hooks).
    e->AddRenderHook([sys] { sys->EndOfFrame(); });
    Engine::AddShutdownHook([sys] {
        // Cleared before the delete, so that DropVoices, called from the destructor, finds no
        // system and just empties its lists.
        if (g_system == sys) g_system = nullptr;
        delete sys;
    });
    return sys;
}

AudioSystem::AudioSystem(Engine* engine) : m_engine(engine) {
    // Rendered time counts from here, so a system made late does not first render the engine's
    // earlier run.
    m_startTime = engine->unscaledTime();
    m_frequency = std::clamp(g_output.frequency, 8000, 192000);
    m_kind = g_output.kind;
    // The order matters: a failed device turns the kind into Null, and the next test then opens
    // the loopback for it.
    if (m_kind == AudioOutput::Kind::Device && !OpenDevice()) m_kind = AudioOutput::Kind::Null;
    if (m_kind != AudioOutput::Kind::Device && !OpenLoopback()) {
        Log::Error("Audio: OpenAL Soft's loopback device is not available; the run is silent");
        return;
    }
    if (m_kind == AudioOutput::Kind::WaveFile) OpenWave(g_output.waveFile);
    // Needs a current context. This model gives the clamped minDistance / distance curve that the
    // source settings are written for.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
}

AudioSystem::~AudioSystem() {
    // Sources still alive (their components outlived the scenes) lose their AL side.
    for (AudioSource* s : m_sources)
        if (s) {
            s->DropVoices();
            // A component may outlive the system; with source 0 its later calls do nothing instead
            // of using a dead AL name.
            s->m_source = 0;
            s->m_boundClip = 0;
        }
    if (m_context) {
        ALCcontext* ctx = m_context;
        m_context = nullptr;
        for (auto& [id, b] : m_buffers) alDeleteBuffers(1, &b.buffer);
        for (ALuint b : m_staleBuffers) alDeleteBuffers(1, &b);
        // A context must not be current when it is destroyed, and the device can be closed only
        // after its context is gone.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx);
    }
    if (m_device) alcCloseDevice(m_device);
    if (m_wave) sf_close(m_wave);
}

bool AudioSystem::OpenDevice() {
    m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        Log::Info("Audio: no output device; running silently");
        return false;
    }
    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context || !alcMakeContextCurrent(m_context)) {
        Log::Info("Audio: the output device cannot be used; running silently");
        // Undoes each step taken so far, since the loopback is tried next and uses the same two
        // members.
        if (m_context) alcDestroyContext(m_context);
        m_context = nullptr;
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    return true;
}

// The loopback functions are an extension, so they are looked up at run time, and both must be
// found before a device is opened. On failure no context or device is left in the members.
bool AudioSystem::OpenLoopback() {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    m_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !m_render) return false;
    m_device = open(nullptr);
    if (!m_device) return false;
    // Stereo float must match the buffers given to m_render, which hold two floats per frame. The
    // list is pairs of key and value ended by 0.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,            m_frequency,
                            ALC_HRTF_SOFT,            ALC_FALSE,
                            ALC_MONO_SOURCES,         255,
                            ALC_STEREO_SOURCES,       255,
                            0};
    m_context = alcCreateContext(m_device, attrs);
    if (!m_context || !alcMakeContextCurrent(m_context)) {
        if (m_context) alcDestroyContext(m_context);
        m_context = nullptr;
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    return true;
}

void AudioSystem::OpenWave(const std::string& path) {
    SF_INFO info{};
    info.samplerate = m_frequency;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    m_wave = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!m_wave) {
        Log::Error("Audio: cannot write " + path + ": " + sf_strerror(nullptr));
        // Without the file the run goes on as Null: the loopback still renders and the samples are
        // dropped.
        m_kind = AudioOutput::Kind::Null;
        return;
    }
    // Mixed samples can exceed 1.0; clipping holds them at the 16-bit limits, where the conversion
    // could otherwise wrap round.
    sf_command(m_wave, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    Log::Info("Audio: writing the sound to " + path);
}

ALuint AudioSystem::NewSource() {
    if (!ok()) return 0;
    // Clears any earlier error, so the check below speaks of this call alone. A result of 0 means
    // that no source could be had.
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR) return 0;
    return s;
}

void AudioSystem::DeleteSource(ALuint source) {
    if (!ok() || !source) return;
    // AL refuses to change the buffer of a playing source, so it is stopped before the buffer is
    // taken off.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
}

// Returns the clip's AL buffer, uploading it at first use and again when its content version has
// changed. Sources with the same clip share one buffer, which this system owns. Gives 0 for a null
// clip or when AL rejects the data.
ALuint AudioSystem::BufferOf(AudioClip* clip) {
    if (!ok() || !clip) return 0;
    auto it = m_buffers.find(clip->GetInstanceID());
    if (it != m_buffers.end() && it->second.clip.Get() == clip) {
        if (it->second.version == clip->contentVersion()) return it->second.buffer;
        m_staleBuffers.push_back(it->second.buffer);  // sources may still play it
        m_buffers.erase(it);
    }
    ALenum format = 0;
    std::vector<float> samples = AlSamples(*clip, format);
    alGetError();
    ALuint b = 0;
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) return 0;
    alBufferData(b, format, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(float)), clip->GetFrequency());
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &b);
        Log::Error("Audio: cannot use the clip " + clip->GetName());
        return 0;
    }
    // The handle does not just serve the lookup above: ReleaseDeadBuffers reads it to learn that
    // the clip is gone.
    m_buffers[clip->GetInstanceID()] = {Handle<AudioClip>(clip), b, clip->contentVersion()};
    return b;
}

void AudioSystem::Track(AudioSource* s) {
    m_sources.push_back(s);
    ++m_liveSources;
}

// The slot is emptied instead of erased, so the index loop in EndOfFrame does not shift if a
// source leaves. A second call for the same source finds nothing and returns.
void AudioSystem::Untrack(AudioSource* s) {
    auto it = std::find(m_sources.begin(), m_sources.end(), s);
    if (it == m_sources.end()) return;
    *it = nullptr;  // compacted after the frame's sync
    --m_liveSources;
}

void AudioSystem::PlaceListener() {
    // Without a main camera these directions stand; ToAl turns forward (0, 0, 1) into (0, 0, -1),
    // which is AL's own default.
    Vector3 pos, forward(0, 0, 1), up(0, 1, 0);
    if (Camera* cam = Camera::main()) {
        pos = cam->node()->position();
        Quaternion r = cam->node()->rotation();
        forward = r.Rotate(forward);
        up = r.Rotate(up);
    }
    ALfloat p[3], o[6];
    ToAl(pos, p);
    ToAl(forward, o);
    // AL wants six floats, the forward vector first and the up vector after it.
    ToAl(up, o + 3);
    alListenerfv(AL_POSITION, p);
    alListenerfv(AL_ORIENTATION, o);
}

void AudioSystem::ReleaseDeadBuffers() {
    // A buffer still bound to a source cannot be deleted yet (AL refuses).
    std::erase_if(m_staleBuffers, [](ALuint b) {
        alGetError();
        alDeleteBuffers(1, &b);
        // A buffer that AL would not delete stays in the list and is tried again next frame.
        return alGetError() == AL_NO_ERROR;
    });
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        if (it->second.clip) {
            ++it;
            continue;
        }
        // Every source bound to it was unbound by its Sync.
        alDeleteBuffers(1, &it->second.buffer);
        it = m_buffers.erase(it);
    }
}

// The steps depend on their order: syncing unbinds destroyed clips before their buffers are
// released, and positions are set before the samples that use them are rendered.
void AudioSystem::EndOfFrame() {
    if (!ok()) return;
    GS_ZONE("Audio mix");
    PlaceListener();
    // Handles instead of pointers, so a source that is gone by the end of the frame reads as null.
    std::vector<Handle<AudioSource>> temporaries;
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (AudioSource* s = m_sources[i]) {
            s->Sync();
            if (s->m_temporary) temporaries.emplace_back(s);
        }
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), nullptr), m_sources.end());
    ReleaseDeadBuffers();

    if (m_kind != AudioOutput::Kind::Device) {
        const double t = m_engine->unscaledTime() - m_startTime;
        // Rounds the total time, not each frame's share, so errors do not add up. At 48000 Hz and
        // 144 frames a second the targets are 333, 667 and 1000, which renders 333, 334 and 333.
        const long long target = std::llround(t * m_frequency);
        if (target > m_rendered) {
            const long long frames = target - m_rendered;
            // Long frames (a stall, a huge step) render in bounded runs.
            for (long long done = 0; done < frames;) {
                // Keeps the scratch buffer small: a step of 3 seconds at 48000 Hz is 144000
                // frames, rendered as 65536, 65536 and 12928.
                const int run = static_cast<int>(std::min<long long>(frames - done, 1 << 16));
                m_scratch.resize(static_cast<size_t>(run) * 2);
                m_render(m_device, m_scratch.data(), run);
                if (m_wave) sf_writef_float(m_wave, m_scratch.data(), run);
                done += run;
            }
            m_rendered = target;
        }
    }
    // Temporary one-shot sources go once their clip has played.
    for (auto& h : temporaries)
        if (AudioSource* s = h.Get())
            if (!s->IsPlaying() && !s->node()->IsDestroyPending()) Object::Destroy(s->node());
}

// Moves the sources on by the given frames but does not add them to m_rendered, so the next
// EndOfFrame still renders its full share. out comes back empty when nothing can be rendered.
void AudioSystem::RenderInto(int frames, std::vector<float>& out) {
    out.clear();
    if (!ok() || m_kind == AudioOutput::Kind::Device || frames <= 0) return;
    out.resize(static_cast<size_t>(frames) * 2);
    m_render(m_device, out.data(), frames);
}

// ------------------------------------------------------------------ Audio

void Audio::SetOutput(AudioOutput output) { g_output = std::move(output); }
const AudioOutput& Audio::output() { return g_output; }
bool Audio::Start() { return AudioSystem::Get(true) != nullptr; }
bool Audio::Running() {
    AudioSystem* s = AudioSystem::Get(false);
    return s && s->ok();
}
// Before a system exists this gives the configured kind, not one known to work; Frequency likewise
// gives the unclamped setting.
AudioOutput::Kind Audio::ActiveKind() {
    AudioSystem* s = AudioSystem::Get(false);
    return s ? s->kind() : g_output.kind;
}
long long Audio::RenderedFrames() {
    AudioSystem* s = AudioSystem::Get(false);
    return s ? s->renderedFrames() : 0;
}
int Audio::Frequency() {
    AudioSystem* s = AudioSystem::Get(false);
    return s ? s->frequency() : g_output.frequency;
}
// Does not make a system, so without one the result is empty; call Start first.
std::vector<float> Audio::RenderNow(int frames) {
    std::vector<float> out;
    if (AudioSystem* s = AudioSystem::Get(false)) s->RenderInto(frames, out);
    return out;
}

}  // namespace gs
