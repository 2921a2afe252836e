// Audio sources on the loopback output: state and time on a stepped clock.
#include <gtest/gtest.h>

#include "audio_support.h"
#include "platform/audio/audio.h"
#include "platform/render/camera.h"
#include "test_support.h"

namespace gs {
namespace {

// Plays generated tones through AudioSource while the tests advance the engine clock by hand, a
// quarter second per tick. The fixture starts the engine and makes one node with a silent source.
// Each test sets a clip, calls Play, steps some frames and compares the source's time and state
// with plain arithmetic. Nothing waits for real time, so expected positions follow from the number
// of ticks.
constexpr double kFrame = 0.25;
// Length of one sample at 48 kHz, about 0.00002 s, used as the tolerance for positions.
constexpr float kSample = 1.0f / 48000;

class AudioSourceTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The output is chosen before the engine starts. Clearing playOnAwake leaves the start of
    // playback to each test's own Play call.
    AudioSourceTest() {
        Audio::SetOutput({});
        Start(RuntimePlatform::LinuxPlayer);
        node = SceneNode::Create("Speaker");
        source = node->AddComponent<AudioSource>();
        source->playOnAwake = false;
    }
    // Steps n ticks, so Frames(4) moves the clock by one second.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Tick(kFrame);
    }
    // Two seconds long, the length behind the end, loop and clamp numbers below. The fixture owns
    // it, and sources only refer to it.
    std::unique_ptr<AudioClip> tone = test::ToneClip(440, 2.0f);
    SceneNode* node = nullptr;
    AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, TimeFollowsTheEngineClockAndAClipThatDoesNotLoopEnds) {
    ASSERT_TRUE(Audio::Running());
    EXPECT_EQ(Audio::ActiveKind(), AudioOutput::Kind::Null);
    source->SetClip(tone.get());
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    Frames(1);
    EXPECT_NEAR(source->GetTime(), 0.25f, kSample);
    Frames(3);
    EXPECT_NEAR(source->GetTime(), 1.0f, kSample);
    // Four ticks of 0.25 s at 48000 frames per second.
    EXPECT_EQ(Audio::RenderedFrames(), 48000);
    Frames(5);  // 2.25 s: past the end
    EXPECT_FALSE(source->IsPlaying());
    // Running out rewinds as well, so the looping play below starts at 0 and 2.5 s wraps to 0.5 s.
    EXPECT_EQ(source->GetTime(), 0.0f);

    source->SetLoop(true);
    source->Play();
    Frames(10);  // 2.5 s of a 2 s loop
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_NEAR(source->GetTime(), 0.5f, kSample);
}

TEST_F(AudioSourceTest, PauseKeepsThePositionPlayResumesStopRewinds) {
    source->SetClip(tone.get());
    source->SetTime(0.5f);  // where the next play starts
    EXPECT_FLOAT_EQ(source->GetTime(), 0.5f);
    source->Play();
    Frames(2);
    EXPECT_NEAR(source->GetTime(), 1.0f, kSample);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    Frames(2);
    EXPECT_NEAR(source->GetTime(), 1.0f, kSample);
    source->Play();  // resumes
    Frames(1);
    EXPECT_NEAR(source->GetTime(), 1.25f, kSample);
    source->SetTime(0.25f);  // seeks while playing
    Frames(1);
    EXPECT_NEAR(source->GetTime(), 0.5f, kSample);
    source->Stop();
    EXPECT_EQ(source->GetTime(), 0.0f);
    // The tolerance of two samples accepts a clamp to the last sample as well as to the exact end.
    source->SetTime(99);  // clamped into the clip
    EXPECT_NEAR(source->GetTime(), 2.0f, 2 * kSample);
    source->Play();
    // Setting the same clip again counts as a change too.
    source->SetClip(tone.get());  // a clip change stops the source
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, PitchChangesHowFastTimeRuns) {
    struct Case {
        float pitch;
        // Half a second times the pitch in effect: 0.5 * 2 = 1.0, 0.5 * 0.5 = 0.25, and 0.5 * 3 =
        // 1.5 for the clamped case.
        float after;  // time after 0.5 s
    };
    for (Case c : {Case{2.0f, 1.0f}, Case{0.5f, 0.25f}, Case{5.0f, 1.5f}}) {
        SCOPED_TRACE(c.pitch);
        source->SetClip(tone.get());
        source->SetPitch(c.pitch);  // 5 is clamped to 3
        source->Play();
        Frames(2);
        EXPECT_NEAR(source->GetTime(), c.after, 4 * kSample);
        source->Stop();
    }
}

TEST_F(AudioSourceTest, OneShotsPlayOverTheClipAndStopWithTheSource) {
    // Longer than one tick and shorter than two, so the one-shots are still sounding when the
    // pause comes.
    auto blip = test::ToneClip(880, 0.3f);
    source->SetClip(tone.get());
    source->Play();
    source->PlayOneShot(blip.get(), 0.5f);
    source->PlayOneShot(blip.get());
    // A null clip adds nothing, which is why the count stays at 2.
    source->PlayOneShot(nullptr);
    EXPECT_EQ(source->OneShotCount(), 2u);
    Frames(1);
    source->Pause();
    // One second would be more than enough to finish 0.3 s clips if the pause did not hold them.
    Frames(4);  // paused one-shots wait
    EXPECT_EQ(source->OneShotCount(), 2u);
    source->UnPause();
    Frames(1);  // 0.5 s of play: both ended
    Frames(1);
    EXPECT_EQ(source->OneShotCount(), 0u);
    // The main tone has played only 0.75 s of its 2 s, so the end of the one-shots must not have
    // stopped it.
    EXPECT_TRUE(source->IsPlaying());
    source->PlayOneShot(blip.get());
    source->Stop();
    EXPECT_EQ(source->OneShotCount(), 0u);
}

TEST_F(AudioSourceTest, ADestroyedClipStopsItsSourcesAndAMissingClipPlaysNothing) {
    source->Play();  // no clip
    EXPECT_FALSE(source->IsPlaying());
    source->SetClip(tone.get());
    source->Play();
    source->PlayOneShot(tone.get());
    Frames(1);
    // Destroys the clip while both the source and a one-shot are using it. The next tick must cope
    // with the loss.
    tone.reset();
    Frames(1);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->GetClip(), nullptr);
    EXPECT_EQ(source->OneShotCount(), 0u);
}

TEST_F(AudioSourceTest, DeactivatingTheNodeStopsAndPlayOnAwakePlaysWhenEnabled) {
    SceneNode* n = SceneNode::Create("Jukebox");
    // The node stays inactive while the source is set up, so activation finds the clip in place.
    // playOnAwake is left at its default here, unlike in the fixture.
    n->SetActive(false);
    auto* s = n->AddComponent<AudioSource>();
    s->clip = Handle<AudioClip>(tone.get());
    s->loop = true;
    n->SetActive(true);  // wakes and plays
    EXPECT_TRUE(s->IsPlaying());
    Frames(1);
    n->SetActive(false);
    EXPECT_FALSE(s->IsPlaying());
    s->Play();  // refused while disabled
    EXPECT_FALSE(s->IsPlaying());
}

TEST_F(AudioSourceTest, PlayClipAtPointUsesATemporaryNodeThatGoesWhenTheClipHasPlayed) {
    // At 0.4 s the clip is still playing after one tick (0.25 s) and over after three (0.75 s).
    auto blip = test::ToneClip(660, 0.4f);
    AudioSource::PlayClipAtPoint(blip.get(), {3, 0, 0}, 0.8f);
    SceneNode* temp = SceneNode::Find("One shot audio");
    ASSERT_NE(temp, nullptr);
    // The handle can be asked whether the node is gone, while temp would dangle after its removal.
    Handle<SceneNode> h(temp);
    EXPECT_EQ(temp->position(), Vector3(3, 0, 0));
    EXPECT_TRUE(temp->GetComponent<AudioSource>()->IsPlaying());
    Frames(1);
    EXPECT_TRUE(h);
    Frames(2);
    EXPECT_FALSE(h);
    AudioSource::PlayClipAtPoint(nullptr, {}, 1);
    EXPECT_EQ(SceneNode::Find("One shot audio"), nullptr);
}

TEST_F(AudioSourceTest, AClipWhoseContentWasReplacedPlaysTheNewSamples) {
    source->SetClip(tone.get());
    source->Play();
    Frames(1);
    source->Stop();
    // Hot reload hands the same clip object a shorter sound.
    tone->ReplaceContent(*test::ToneClip(440, 0.5f));
    source->Play();
    Frames(3);  // 0.75 s: past the end of the new half second
    // The old two-second content would still be playing at 0.75 s, so stopping shows that the new
    // length is used.
    EXPECT_FALSE(source->IsPlaying());
}

}  // namespace
}  // namespace gs
