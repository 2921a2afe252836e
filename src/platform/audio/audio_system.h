#pragma once
// The per-engine audio system behind AudioSource (internal to platform/audio).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"

typedef struct sf_private_tag SNDFILE;

namespace gs {

class AudioSystem {
public:
    // The current engine's system; made on first use when `create`.
    static AudioSystem* Get(bool create);
    ~AudioSystem();

    bool ok() const { return m_context != nullptr; }
    AudioOutput::Kind kind() const { return m_kind; }
    int frequency() const { return m_frequency; }
    long long renderedFrames() const { return m_rendered; }

    // AL sources; 0 when none can be made.
    ALuint NewSource();
    void DeleteSource(ALuint source);
    // The AL buffer holding a clip's samples (made on first use); 0 on failure.
    ALuint BufferOf(AudioClip* clip);

    void Track(AudioSource* s);
    void Untrack(AudioSource* s);

    // Renders frames on a loopback output into `out` (stereo interleaved).
    void RenderInto(int frames, std::vector<float>& out);

private:
    explicit AudioSystem(Engine* engine);
    bool OpenLoopback();
    bool OpenDevice();
    void OpenWave(const std::string& path);
    void EndOfFrame();
    void PlaceListener();
    void ReleaseDeadBuffers();

    Engine* m_engine;
    AudioOutput::Kind m_kind = AudioOutput::Kind::Null;
    int m_frequency = 48000;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
    SNDFILE* m_wave = nullptr;
    long long m_rendered = 0;  // sample frames rendered by the frame loop
    double m_startTime = 0;     // the engine's unscaled time when the system was made
    std::vector<float> m_scratch;
    struct CachedBuffer {
        Handle<AudioClip> clip;
        ALuint buffer = 0;
        uint64_t version = 0;  // the clip's content version the buffer holds
    };
    std::unordered_map<uint64_t, CachedBuffer> m_buffers;  // by clip instance id
    // Buffers of clips whose content was replaced, deleted once no source
    // plays them any more.
    std::vector<ALuint> m_staleBuffers;
    std::vector<AudioSource*> m_sources;
    size_t m_liveSources = 0;
};

}  // namespace gs
