// Real sound: runs written to a WAV file and measured.
#include <gtest/gtest.h>

#include "audio_support.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "test_support.h"

namespace gs {
namespace {

// Plays sources into a WAV file, reads the file back and measures loudness and pitch in time
// windows. The fixture selects the output before it starts the engine, Frames advances the run in
// steps of 1/60 s, and Finish must come before any measuring because it ends the run. The last two
// tests replace the fixture's engine with one whose output cannot be opened or may be absent, and
// check that playback time still advances.
constexpr double kFrame = 1.0 / 60;

class AudioOutputTest : public ::testing::Test, public test::EngineFixture {
protected:
    AudioOutputTest() {
        wavePath = (dir.path() / "run.wav").string();
        AudioOutput out;
        out.kind = AudioOutput::Kind::WaveFile;
        out.waveFile = wavePath;
        Audio::SetOutput(out);
        Start(RuntimePlatform::LinuxPlayer);
        Audio::Start();
    }
    // The output setting is static, so it is put back to the default here; otherwise the next test
    // in the process would inherit the WAV path.
    ~AudioOutputTest() override { Audio::SetOutput({}); }
    AudioSource* NewSource(const char* name) {
        auto* s = SceneNode::Create(name)->AddComponent<AudioSource>();
        s->playOnAwake = false;
        return s;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Tick(kFrame);
    }
    // Ends the run (the engine closes the file) and reads it back.
    test::Wave Finish() {
        engine.reset();
        return test::ReadWave(wavePath);
    }
    std::string wavePath;
};

TEST_F(AudioOutputTest, TheClipIsInTheFileWhereItWasPlayed) {
    auto tone = test::ToneClip(440, 0.5f, 0.5f);
    AudioSource* s = NewSource("Speaker");
    s->SetClip(tone.get());
    Frames(30);  // 0.5 s of silence
    s->Play();   // heard from 0.5 s (the start of this frame's samples) to 1.0 s
    Frames(90);
    test::Wave w = Finish();
    // Fatal, because ReadWave returns rate and channels of 0 when the file cannot be opened, and
    // then no later figure means anything.
    ASSERT_EQ(w.rate, 48000);
    ASSERT_EQ(w.channels, 2);
    // 30 + 90 frames of 1/60 s are 2 s, or 96000 sample frames, silence included.
    EXPECT_EQ(w.frames(), 48000u * 2);  // exactly the run's time
    // The windows stay 0.01 to 0.02 s clear of the points where the tone starts and ends, so a
    // small shift at an edge does not matter.
    EXPECT_LT(w.Rms(0.0, 0.49), 1e-4);
    // A mono tone of amplitude 0.5 (RMS 0.354) panned to the centre of two
    // channels: about 0.21 in each with the mixer's panning.
    EXPECT_GT(w.Rms(0.52, 0.98), 0.18);
    EXPECT_LT(w.Rms(0.52, 0.98), 0.36);
    EXPECT_LT(w.Rms(1.02, 2.0), 1e-4);
}

TEST_F(AudioOutputTest, APitchOfTwoHalvesTheTonesPeriod) {
    auto tone = test::ToneClip(441, 2.0f, 0.5f);
    AudioSource* s = NewSource("Speaker");
    s->SetClip(tone.get());
    s->Play();
    Frames(30);
    s->SetPitch(2);
    Frames(30);
    test::Wave w = Finish();
    // A sine changes sign twice a period, so 441 Hz gives 882 crossings a second. Over 0.4 s that
    // is about 353, and one crossing more or less moves the rate by 2.5, well within the tolerance
    // of 10.
    const double before = w.CrossingsPerSecond(0.05, 0.45), after = w.CrossingsPerSecond(0.55, 0.95);
    EXPECT_NEAR(before, 2 * 441, 10);
    EXPECT_NEAR(after, 2 * 882, 10);
}

TEST_F(AudioOutputTest, VolumeScalesAndDistanceToTheMainCameraAttenuates) {
    SceneNode* cam = SceneNode::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    cam->SetPosition({0, 0, -10});
    // 3 s outlasts the 2 s that are played, so the clip never ends inside a window.
    auto tone = test::ToneClip(300, 3.0f, 0.5f);
    AudioSource* s = NewSource("Speaker");
    s->SetClip(tone.get());
    s->Play();
    Frames(30);  // 0 .. 0.5: full volume
    s->SetVolume(0.5f);
    Frames(30);  // 0.5 .. 1.0: half
    s->SetVolume(1);
    s->SetSpatial(true);  // at the origin, 10 from the camera: 1/10
    Frames(30);
    s->node()->SetPosition({0, 0, -9.5f});  // inside minDistance: full volume
    Frames(30);
    test::Wave w = Finish();
    // The later windows are divided by this one, so the checks do not depend on the mixer's
    // panning level.
    const double full = w.Rms(0.05, 0.45);
    EXPECT_GT(full, 0.18);
    EXPECT_NEAR(w.Rms(0.55, 0.95) / full, 0.5, 0.02);
    EXPECT_NEAR(w.Rms(1.05, 1.45) / full, 0.1, 0.01);
    EXPECT_NEAR(w.Rms(1.55, 1.95) / full, 1.0, 0.03);
}

TEST_F(AudioOutputTest, AnUnwritableFileIsLoggedAndTheRunGoesOnSilently) {
    // The fixture has already started an engine on the writable file; it has to go before another
    // can start with the new output.
    engine.reset();
    AudioOutput out;
    out.kind = AudioOutput::Kind::WaveFile;
    // The directory "missing" is not created, so the file cannot be opened for writing.
    out.waveFile = (dir.path() / "missing" / "run.wav").string();
    Audio::SetOutput(out);
    std::vector<std::string> lines;
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) { lines.push_back(m); });
    Start(RuntimePlatform::LinuxPlayer);
    auto tone = test::ToneClip(440, 1.0f);
    AudioSource* s = NewSource("Speaker");
    s->SetClip(tone.get());
    s->Play();
    Frames(6);
    Log::Unsubscribe(sub);
    EXPECT_EQ(Audio::ActiveKind(), AudioOutput::Kind::Null);
    EXPECT_NEAR(s->GetTime(), 0.1f, 1e-4f);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Audio: cannot write " + out.waveFile, 0), 0u) << lines[0];
}

TEST_F(AudioOutputTest, WithoutADeviceTheDeviceOutputSaysSoOnceAndRunsSilently) {
    engine.reset();
    AudioOutput out;
    out.kind = AudioOutput::Kind::Device;
    Audio::SetOutput(out);
    std::vector<std::string> lines;
    // Keeps only lines that begin with "Audio:", so other log output cannot upset the count below.
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) {
        if (m.rfind("Audio:", 0) == 0) lines.push_back(m);
    });
    Start(RuntimePlatform::LinuxPlayer);
    auto tone = test::ToneClip(440, 1.0f);
    AudioSource* a = NewSource("A");
    AudioSource* b = NewSource("B");
    a->SetClip(tone.get());
    b->SetClip(tone.get());
    a->Play();
    b->Play();
    Frames(3);
    // The callback refers to the local lines, and GTEST_SKIP returns from the test, so the
    // subscription must end before either happens.
    Log::Unsubscribe(sub);
    if (Audio::ActiveKind() == AudioOutput::Kind::Device) GTEST_SKIP() << "this machine has an output device";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Audio: no output device; running silently");
    EXPECT_NEAR(a->GetTime(), 0.05f, 1e-4f);  // on the engine's clock, as the null output runs
}

}  // namespace
}  // namespace gs
