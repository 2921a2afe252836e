// SoundManager on a stepped clock: music switches and fades, saved
// positions, pause, effects, pitch and volume tweens.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "audio/sound_manager.h"
#include "audio_support.h"
#include "platform/render/camera.h"
#include "platform/tween/tween.h"
#include "test_support.h"

namespace gs {
namespace {

// Every frame is a fixed 0.1 s, so the expected positions and volumes can be worked out by
// counting frames.
constexpr double kFrame = 0.1;
constexpr float kTimeTolerance = 1e-3f;

// Each test gets a new engine and clean SoundManager statics. The clips belong to the fixture, and
// the tests hand out raw pointers to them.
class SoundManagerTest : public ::testing::Test, public test::EngineFixture {
protected:
    SoundManagerTest() {
        // The output and the manager's sources are static, so both are reset before the engine
        // starts; otherwise a test would inherit what an earlier one left.
        Audio::SetOutput({});
        SoundManager::ResetStaticState();
        Start(RuntimePlatform::LinuxPlayer);
    }
    ~SoundManagerTest() override { SoundManager::ResetStaticState(); }
    SoundManager* Create() { return SceneNode::Create("Sound")->AddComponent<SoundManager>(); }
    AudioSource* music() const { return SoundManager::musicSource(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Tick(kFrame);
    }
    // Low-rate tones keep the clips small; 12 kHz is a quarter of the mixing
    // rate, so the mixer's fixed-point resampling step is exact and source
    // time stays on the engine's clock to the sample.
    std::unique_ptr<AudioClip> menu = test::ToneClip(220, 20.0f, 0.5f, 1, 12000);
    std::unique_ptr<AudioClip> battle = test::ToneClip(330, 20.0f, 0.5f, 1, 12000);
    std::unique_ptr<AudioClip> click = test::ToneClip(880, 0.2f, 0.5f, 1, 12000);
};

// Without a manager each call returns quietly. Callbacks are dropped even at duration 0, and the
// volume setter stores nothing: 0.3 is set, yet 0 is read back.
TEST_F(SoundManagerTest, BeforeAManagerExistsNothingHappensAndTheVolumesReadTheirDefaults) {
    EXPECT_EQ(SoundManager::SoundEffectVolume(), 0.0f);
    EXPECT_EQ(SoundManager::BgmVolume(), 1.0f);
    bool called = false;
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    SoundManager::StopMusic();
    SoundManager::PauseBgm();
    SoundManager::ContinuePlayBgm();
    SoundManager::PlaySound(click.get(), 1);
    SoundManager::PlaySoundEffect(click.get(), true, 1);
    SoundManager::SetAudioPitch(2, 0, [&] { called = true; });
    SoundManager::SetAudioVolume(0.5f, 0, [&] { called = true; });
    SoundManager::SetSoundEffectVolume(0.3f);
    EXPECT_EQ(SoundManager::SoundEffectVolume(), 0.0f);
    EXPECT_FALSE(called);
}

TEST_F(SoundManagerTest, CreationAddsALoopingMusicSourceAndAnEffectSource) {
    // Adding the component creates both sources on its own node at once, without waiting for a
    // frame.
    SoundManager* m = Create();
    ASSERT_NE(music(), nullptr);
    ASSERT_NE(SoundManager::effectSource(), nullptr);
    EXPECT_EQ(SoundManager::sceneItem(), m->node());
    EXPECT_EQ(m->node()->GetComponents<AudioSource>().size(), 2u);
    EXPECT_TRUE(music()->GetLoop());
    EXPECT_FALSE(music()->playOnAwake);
    EXPECT_FALSE(SoundManager::effectSource()->GetLoop());
    EXPECT_FALSE(SoundManager::effectSource()->playOnAwake);
    EXPECT_EQ(SoundManager::SoundEffectVolume(), 1.0f);

    // A second manager takes over; the first one's sources stay where they are.
    AudioSource* first = music();
    // The static accessors move to the newest manager's node, while the first node still has its
    // two sources.
    SoundManager* second = Create();
    EXPECT_NE(music(), first);
    EXPECT_EQ(SoundManager::sceneItem(), second->node());
    EXPECT_EQ(m->node()->GetComponents<AudioSource>().size(), 2u);
}

TEST_F(SoundManagerTest, TheClipAlreadyPlayingOnlyTakesTheLoopFlag) {
    Create();
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    Frames(10);
    // The request asks for a fade of 1 s and a start at 5 s, and both are ignored because this
    // clip is already playing. Ten frames plus one give 1.1 s below.
    SoundManager::PlayMusic(menu.get(), false, 1.0f, 5.0f);
    EXPECT_FALSE(music()->GetLoop());
    EXPECT_EQ(tween::ActiveCount(), 0u);  // no fade either
    Frames(1);
    EXPECT_NEAR(music()->GetTime(), 1.1f, kTimeTolerance);  // no restart
    EXPECT_TRUE(music()->IsPlaying());
}

TEST_F(SoundManagerTest, StopMusicSavesThePositionThatTheSameClipResumesAt) {
    Create();
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    // 125 frames of 0.1 s reach 12.5 s, short of the 20 s clip length, so looping does not disturb
    // the position.
    Frames(125);
    SoundManager::StopMusic();
    EXPECT_NEAR(SoundManager::savedPosition(), 12.5f, kTimeTolerance);
    EXPECT_FALSE(music()->IsPlaying());
    SoundManager::PlayMusic(menu.get(), true, 0, 0);  // the saved position wins over atTime
    EXPECT_NEAR(music()->GetTime(), 12.5f, kTimeTolerance);
    // The saved position is used once and then cleared.
    EXPECT_EQ(SoundManager::savedPosition(), 0.0f);
    Frames(5);
    EXPECT_NEAR(music()->GetTime(), 13.0f, kTimeTolerance);

    SoundManager::StopMusic();
    // The stop above saved about 13 s for the menu clip. That position must not be applied to a
    // different clip, which starts at 3 s as asked.
    SoundManager::PlayMusic(battle.get(), true, 0, 3.0f);  // another clip starts at its atTime
    EXPECT_EQ(music()->GetClip(), battle.get());
    EXPECT_NEAR(music()->GetTime(), 3.0f, kTimeTolerance);
}

// The fade runs on the old clip, and the switch happens only when it ends. With 1 s at 0.1 s a
// frame, frames one to nine still play the old clip and frame ten makes the change.
TEST_F(SoundManagerTest, AFadeLowersTheVolumeLinearlyThenTheNewClipStartsAtTheOldVolume) {
    Create();
    SoundManager::SetBgmVolume(0.8f);
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    Frames(3);
    SoundManager::PlayMusic(battle.get(), true, 1.0f, 2.0f);
    // A switch by fade does not count as a stop, so no position is saved.
    EXPECT_EQ(SoundManager::savedPosition(), 0.0f);
    std::vector<float> volumes;
    for (int i = 0; i < 9; ++i) {
        Frames(1);
        volumes.push_back(music()->GetVolume());
        EXPECT_EQ(music()->GetClip(), menu.get());
    }
    // Frame 1 should read 0.8 * 0.9 = 0.72 and frame 9 should read 0.8 * 0.1 = 0.08.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(volumes[i], 0.8f * (1 - 0.1f * (i + 1)), 1e-4f) << "frame " << i + 1;
    Frames(1);  // the fade completes: the switch, heard from the start of this frame's samples
    EXPECT_EQ(music()->GetClip(), battle.get());
    EXPECT_FLOAT_EQ(music()->GetVolume(), 0.8f);
    EXPECT_TRUE(music()->IsPlaying());
    // The new clip starts at 2.0 and already plays through the frame that made the switch, hence
    // 2.1.
    EXPECT_NEAR(music()->GetTime(), 2.0f + kFrame, kTimeTolerance);
}

TEST_F(SoundManagerTest, StopMusicDuringAFadeCancelsItAndTheSwitch) {
    Create();
    SoundManager::SetBgmVolume(0.8f);
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    SoundManager::PlayMusic(battle.get(), true, 1.0f, 0);
    Frames(5);
    // Halfway through the fade, half of 0.8 is left.
    EXPECT_NEAR(music()->GetVolume(), 0.4f, 1e-4f);
    SoundManager::StopMusic();
    // Stopping restores the full music volume; otherwise the next clip would start at the faded
    // level.
    EXPECT_FLOAT_EQ(music()->GetVolume(), 0.8f);
    // Twenty frames are twice the length of the fade, so a switch that had survived the stop would
    // show up here.
    Frames(20);
    EXPECT_EQ(music()->GetClip(), menu.get());
    EXPECT_FALSE(music()->IsPlaying());
}

TEST_F(SoundManagerTest, PauseHoldsThePositionAndContinueResumes) {
    Create();
    SoundManager::SetBgmVolume(0.6f);
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    Frames(10);
    // Starts a glide from 0.6 towards 0.3, which is a fifth of the way when the pause arrives.
    SoundManager::SetAudioVolume(0.5f, 1.0f, nullptr);
    Frames(2);
    SoundManager::PauseBgm();
    EXPECT_FLOAT_EQ(music()->GetVolume(), 0.6f);  // the volume tween is undone
    EXPECT_EQ(tween::ActiveCount(), 0u);
    Frames(10);
    // Ten frames before the tween and two during it make 1.2 s; the ten paused frames add nothing.
    EXPECT_NEAR(music()->GetTime(), 1.2f, kTimeTolerance);
    EXPECT_EQ(SoundManager::savedPosition(), 0.0f);  // pausing saves nothing
    SoundManager::ContinuePlayBgm();
    Frames(3);
    // Playback goes on from 1.2 s, and three frames bring it to 1.5 s.
    EXPECT_NEAR(music()->GetTime(), 1.5f, kTimeTolerance);
    EXPECT_TRUE(music()->IsPlaying());
}

TEST_F(SoundManagerTest, SetAudioVolumeIsAShareOfBgmVolume) {
    Create();
    SoundManager::SetBgmVolume(0.6f);
    struct Case {
        float percent;
        float expected;
    };
    // The share is multiplied by 0.6. A negative share ends at 0 rather than below it, and a share
    // above 1 is not cut back to BgmVolume: 1.5 gives 0.9.
    for (Case c : {Case{0.5f, 0.3f}, Case{-1.0f, 0.0f}, Case{1.5f, 0.9f}}) {
        SCOPED_TRACE(c.percent);
        float volumeInCallback = -1;
        // With duration 0 everything happens inside the call, so the local captured by reference
        // is filled in before the next line reads it.
        SoundManager::SetAudioVolume(c.percent, 0, [&] { volumeInCallback = music()->GetVolume(); });
        EXPECT_FLOAT_EQ(volumeInCallback, 0.6f);  // the callback runs before the change
        EXPECT_NEAR(music()->GetVolume(), c.expected, 1e-6f);
        EXPECT_FLOAT_EQ(SoundManager::BgmVolume(), 0.6f);
        // Puts the source back at 0.6, which the next case expects to see in its callback.
        SoundManager::SetBgmVolume(0.6f);
    }
}

// The two glides run side by side on one source with different lengths, and each reports its own
// end.
TEST_F(SoundManagerTest, PitchAndVolumeTweensCompleteWithTheirCallbacksUnlessStopped) {
    Create();
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    std::vector<std::string> done;
    SoundManager::SetAudioPitch(2.0f, 0.5f, [&] { done.push_back("pitch"); });
    SoundManager::SetAudioVolume(0.25f, 1.0f, [&] { done.push_back("volume"); });
    Frames(2);
    // After 0.2 s of 0.5 s the pitch is 1 + 0.4 * 1 = 1.4, and after 0.2 s of 1 s the volume is 1
    // - 0.2 * 0.75 = 0.85.
    EXPECT_NEAR(music()->GetPitch(), 1.4f, 1e-4f);
    EXPECT_NEAR(music()->GetVolume(), 0.85f, 1e-4f);
    Frames(3);
    EXPECT_FLOAT_EQ(music()->GetPitch(), 2.0f);
    EXPECT_EQ(done, std::vector<std::string>{"pitch"});
    Frames(5);
    EXPECT_FLOAT_EQ(music()->GetVolume(), 0.25f);
    EXPECT_EQ(done, (std::vector<std::string>{"pitch", "volume"}));

    // Duration 0 sets the pitch and runs the callback without needing a frame.
    SoundManager::SetAudioPitch(1.0f, 0, [&] { done.push_back("pitch now"); });
    EXPECT_FLOAT_EQ(music()->GetPitch(), 1.0f);
    SoundManager::SetAudioPitch(0.5f, 1.0f, [&] { done.push_back("cancelled"); });
    Frames(2);
    SoundManager::StopMusic();
    Frames(20);
    EXPECT_EQ(done.back(), "pitch now");
    // Two tenths of the way from 1.0 to 0.5 is 0.9. Unlike the volume, the pitch is not put back
    // by StopMusic, and the cancelled callback never runs.
    EXPECT_NEAR(music()->GetPitch(), 0.9f, 1e-4f);  // where the glide was stopped
}

TEST_F(SoundManagerTest, EffectsUseTheEffectSourceOrATemporarySourceAtTheMainCamera) {
    Create();
    SoundManager::SetSoundEffectVolume(0.4f);
    EXPECT_FLOAT_EQ(SoundManager::SoundEffectVolume(), 0.4f);
    // The second argument chooses the place: true plays a one-shot on the effect source, false
    // uses a temporary node at the main camera.
    SoundManager::PlaySoundEffect(click.get(), true, 0.5f);
    EXPECT_EQ(SoundManager::effectSource()->OneShotCount(), 1u);
    SoundManager::PlaySoundEffect(nullptr, true, 1);
    SoundManager::PlaySoundEffect(nullptr, false, 1);  // absent clip: nothing, even without a camera
    EXPECT_EQ(SoundManager::effectSource()->OneShotCount(), 1u);

    // A real clip with no camera in the scene throws, whereas the null clip above returned before
    // the camera mattered.
    EXPECT_THROW(SoundManager::PlaySoundEffect(click.get(), false, 1), std::runtime_error);
    SceneNode* cam = SceneNode::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    cam->SetPosition({2, 3, -10});
    SoundManager::PlaySoundEffect(click.get(), false, 0.7f);
    SceneNode* temp = SceneNode::Find("One shot audio");
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->position(), Vector3(2, 3, -10));
    // The temporary source takes 0.7 as given. The effect volume of 0.4 is not multiplied in,
    // which would have made it 0.28.
    EXPECT_FLOAT_EQ(temp->GetComponent<AudioSource>()->GetVolume(), 0.7f);

    // Sounds on the music source pause and stop with the music.
    SoundManager::PlayMusic(menu.get(), true, 0, 0);
    SoundManager::PlaySound(click.get(), 1);
    EXPECT_EQ(music()->OneShotCount(), 1u);
    SoundManager::StopMusic();
    EXPECT_EQ(music()->OneShotCount(), 0u);
}

TEST(ApproximatelyTest, ZeroIsOnlyApproximatelyZero) {
    EXPECT_TRUE(Approximately(0.0f, 0.0f));
    // The sum rounds to the next float above 1, so a plain == would fail for this pair.
    EXPECT_TRUE(Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(Approximately(0.0f, 1e-6f));
    EXPECT_FALSE(Approximately(1.0f, 1.001f));
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// The effect volume in the written samples: it scales effects on the effect
// source, not those played at the camera.
TEST(SoundManagerSamplesTest, SoundEffectVolumeAppliesToTheEffectSourceOnly) {
    // The fixture is a local here because the wave output has to be chosen before the engine
    // starts.
    test::EngineFixture f;
    const std::string wav = (f.dir.path() / "effects.wav").string();
    AudioOutput out;
    out.kind = AudioOutput::Kind::WaveFile;
    out.waveFile = wav;
    Audio::SetOutput(out);
    SoundManager::ResetStaticState();
    f.Start(RuntimePlatform::LinuxPlayer);
    SceneNode* cam = SceneNode::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    SceneNode::Create("Sound")->AddComponent<SoundManager>();
    auto blip = test::ToneClip(600, 0.4f, 0.5f, 1, 12000);
    SoundManager::SetSoundEffectVolume(0.5f);
    SoundManager::PlaySoundEffect(blip.get(), true, 1);  // 0.0 .. 0.4 s at 0.5
    // Five ticks put the second blip at 0.5 s, which leaves 0.1 s of silence after the first one
    // ends.
    for (int i = 0; i < 5; ++i) f.Tick(0.1);
    SoundManager::PlaySoundEffect(blip.get(), false, 1);  // 0.5 .. 0.9 s at 1
    for (int i = 0; i < 5; ++i) f.Tick(0.1);
    // The engine is destroyed before the file is read, so nothing is still writing to it. The
    // fixture itself stays alive because the file lies in its folder.
    f.engine.reset();
    Audio::SetOutput({});
    SoundManager::ResetStaticState();
    test::Wave w = test::ReadWave(wav);
    // Each window keeps 0.05 s away from both ends of its blip, so small timing shifts do not
    // affect the level.
    const double onEffectSource = w.Rms(0.05, 0.35), atCamera = w.Rms(0.55, 0.85);
    EXPECT_GT(onEffectSource, 0.05);
    // Full level over half level gives 2. The check before it makes silence fail by itself instead
    // of through a meaningless ratio.
    EXPECT_NEAR(atCamera / onEffectSource, 2.0, 0.1);
    // The gap must be silent; otherwise the two measurements could be hearing the same sound.
    EXPECT_LT(w.Rms(0.42, 0.48), 1e-3);
}

}  // namespace
}  // namespace gs
