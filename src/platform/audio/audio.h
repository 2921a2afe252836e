#pragma once
// Audio: sources on scene nodes over OpenAL Soft, clips from bundles.
//
// Output. One audio system per engine, made when the first source is (or by
// Audio::Start()), with the output chosen beforehand by Audio::SetOutput:
//   Null      OpenAL Soft's loopback device renders, on the main thread at
//             the end of every frame, exactly the samples of the frame's
//             (unscaled) time; they are dropped. Deterministic: source time
//             follows the engine's clock, so a stepped run plays the same
//             on any machine. The default.
//   WaveFile  the same, and the samples are written to a WAV file (16-bit
//             PCM, stereo) closed when the engine shuts down.
//   Device    the desktop's default output device in real time: the device's
//             own clock drives the sources. When there is no device the
//             system says so in one log line and runs as Null.
// The samples rendered in frame k are those of the time between frame k-1
// and frame k: a sound started in frame k begins at the start of them, and
// its source's time reads the frame's delta time in frame k+1.
//
// Sources. A source plays its clip (loop, time, volume, pitch), and plays
// one-shot clips over it that share its volume and pitch and are paused and
// stopped with it. A 2D source (spatial false, the default) is heard at full
// volume wherever it is; a spatial source sits at its node's world position
// and is attenuated by its distance to the listener, which is the main
// camera (Camera::main(); the origin when there is none): full volume up to
// minDistance, then minDistance / distance, no further fall beyond
// maxDistance. A clip that is destroyed stops every source playing it.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

struct AudioOutput {
    enum class Kind { Null, WaveFile, Device };
    Kind kind = Kind::Null;
    std::string waveFile;   // for WaveFile
    int frequency = 48000;  // of the loopback outputs
};

class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;
    const char* TypeName() const override { return "AudioSource"; }

    AudioClip* GetClip() const { return clip.Get(); }
    // Changing the clip stops the source.
    void SetClip(AudioClip* c);
    bool GetLoop() const { return loop; }
    void SetLoop(bool value);
    // Clamped to [0, 1].
    float GetVolume() const { return volume; }
    void SetVolume(float value);
    // Clamped to [0, 3]; 2 plays an octave up and twice as fast.
    float GetPitch() const { return pitch; }
    void SetPitch(float value);
    bool GetMute() const { return mute; }
    void SetMute(bool value);
    void SetSpatial(bool value);

    // Playback position in seconds of the clip. Before a play it is where
    // the next Play() starts; it is 0 after Stop() and after a clip that does
    // not loop has ended. Writes are clamped into the clip.
    float GetTime() const;
    void SetTime(float seconds);
    // The source's own clip is playing (not paused, not stopped).
    bool IsPlaying() const;

    // Plays the clip: restarts a playing source from its time 0, resumes a
    // paused one (and its paused one-shots), starts a stopped one at its
    // time. Nothing without a clip.
    void Play();
    void Pause();
    void UnPause();
    // Stops the clip and the one-shots; time goes back to 0.
    void Stop();
    // Plays `oneShot` once over whatever plays, at volume x volumeScale.
    void PlayOneShot(AudioClip* oneShot, float volumeScale = 1.0f);
    // Plays `c` once at a world position through a temporary spatial source
    // on a node "One shot audio", destroyed when the clip has played.
    static void PlayClipAtPoint(AudioClip* c, Vector3 position, float volume = 1.0f);

    // One-shots still playing or paused on this source.
    size_t OneShotCount() const { return m_voices.size(); }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Serialised fields (prefab and scene JSON use these names). Write them
    // directly only before the source is created; afterwards use the setters.
    Handle<AudioClip> clip;    // "clip"
    bool loop = false;         // "loop"
    bool playOnAwake = true;   // "playOnAwake": play when enabled
    float volume = 1.0f;       // "volume"
    float pitch = 1.0f;        // "pitch"
    bool mute = false;         // "mute"
    bool spatial = false;      // "spatial": positioned and attenuated
    float minDistance = 1.0f;  // "minDistance"
    float maxDistance = 500.0f;  // "maxDistance"

private:
    friend class AudioSystem;
    struct Voice {
        uint32_t source = 0;
        Handle<AudioClip> clip;
        float scale = 1.0f;
    };
    void ApplyAll();       // every setting to the AL source and voices
    void ApplyGain();
    void ApplyPlacement();  // 2D or spatial, and the position
    void ApplyTo(uint32_t source, float gainScale);
    void Bind(uint32_t source, AudioClip* c);
    void DropVoices();
    // Per frame, before rendering: positions, destroyed clips, ended voices.
    void Sync();

    uint32_t m_source = 0;  // 0: no AL source (no audio system, or none left)
    uint64_t m_boundClip = 0;  // instance id of the clip bound to m_source
    uint64_t m_boundVersion = 0;  // and the content version of its buffer
    float m_pendingTime = 0;
    std::vector<Voice> m_voices;
    bool m_temporary = false;  // made by PlayClipAtPoint
};

struct Audio {
    // The output of audio systems made from now on (the current one keeps
    // its own).
    static void SetOutput(AudioOutput output);
    static const AudioOutput& output();
    // Makes the current engine's audio system now (so a WAV output covers
    // the whole run). Returns false without an engine.
    static bool Start();
    // The current engine's system: what it actually runs on (Device falls
    // back to Null), and the sample frames rendered so far by a loopback.
    static bool Running();
    static AudioOutput::Kind ActiveKind();
    static long long RenderedFrames();
    static int Frequency();
    // Renders `frames` sample frames now on a loopback output and returns
    // them (stereo interleaved) instead of writing them: for benchmarks and
    // tools. Empty on a device output.
    static std::vector<float> RenderNow(int frames);
};

}  // namespace gs
