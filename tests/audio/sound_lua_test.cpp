// SoundManager from Lua: static functions, volumes, callbacks.
#include "audio/sound_lua.h"
#include "audio/sound_manager.h"
#include "audio_support.h"
#include "lua2d_fixture.h"
#include "platform/audio/audio_lua.h"
#include "platform/bundle/bundle_lua.h"

namespace gs {
namespace {

// Runs the SoundManager bindings in a real Lua state. The clip member is initialised before the
// constructor body, so it exists when its pointer is handed to Lua; the fixture keeps ownership.
class SoundLuaTest : public test::Lua2DTest {
protected:
    SoundLuaTest() {
        Audio::SetOutput({});
        SoundManager::ResetStaticState();
        // The bindings are registered before StartLua(), and the global clip is set after it
        // because that needs the running state.
        lua::RegisterBundleLua(*lua);
        RegisterAudioLua(*lua);
        RegisterSoundLua(*lua);
        StartLua();
        lua::PushResult(L, static_cast<AudioClip*>(clip.get()));
        lua_setglobal(L, "clip");
    }
    ~SoundLuaTest() override { SoundManager::ResetStaticState(); }
    std::unique_ptr<AudioClip> clip = test::ToneClip(440, 5.0f, 0.5f, 1, 12000);
};

TEST_F(SoundLuaTest, VolumesAndMusicFromLua) {
    // With no manager in the scene the getters give their defaults, 0 for effects and 1 for music.
    EXPECT_EQ(Num("SoundManager.SoundEffectVolume"), 0);
    EXPECT_EQ(Num("SoundManager.BgmVolume"), 1);
    SceneNode::Create("Sound")->AddComponent<SoundManager>();
    Run(R"(
        SoundManager.BgmVolume = 0.5
        SoundManager.SoundEffectVolume = 0.25
        SoundManager.PlayMusic(clip, true, 0, 1)
        SoundManager.PlaySoundEffect(clip, true, 1)
        done = {}
        SoundManager.SetAudioPitch(2, 0.2, function() done[#done + 1] = 'pitch' end)
        SoundManager.SetAudioVolume(0.5, 0)
    )");
    // SetAudioVolume changed the source, not this setting: 0.5 of a BgmVolume of 0.5 gives the
    // 0.25 checked on the source below.
    EXPECT_EQ(Num("SoundManager.BgmVolume"), 0.5);
    EXPECT_EQ(Num("SoundManager.SoundEffectVolume"), 0.25);
    EXPECT_FLOAT_EQ(SoundManager::musicSource()->GetVolume(), 0.25f);
    // The fourth PlayMusic argument is the start time, and no frame has passed since.
    EXPECT_NEAR(SoundManager::musicSource()->GetTime(), 1.0f, 1e-3f);
    // Two ticks of 0.1 cover the 0.2 s pitch glide, after which its Lua callback has run.
    Tick(0.1);
    Tick(0.1);
    EXPECT_EQ(Str("table.concat(done, ',')"), "pitch");
    Run("SoundManager.PauseBgm(); SoundManager.ContinuePlayBgm(); SoundManager.StopMusic()");
    EXPECT_FALSE(SoundManager::musicSource()->IsPlaying());
    // A nil clip must be accepted without a Lua error.
    Run("SoundManager.PlayMusic(nil, true, 0, 0); SoundManager.PlaySound(clip, 0.5)");
}

TEST_F(SoundLuaTest, MisuseAndAMissingCameraAreErrorsNamingTheFunction) {
    SceneNode::Create("Sound")->AddComponent<SoundManager>();
    // The second argument is false, so the effect needs a main camera, and this scene has none.
    EXPECT_NE(ErrorOf("SoundManager.PlaySoundEffect(clip, false, 1)").find("PlaySoundEffect: there is no main camera"),
              std::string::npos);
    EXPECT_NE(ErrorOf("SoundManager.PlayMusic(clip, 'yes', 0, 0)").find("PlayMusic: bad argument #2"),
              std::string::npos);
    // A number in the callback's place is refused.
    EXPECT_NE(ErrorOf("SoundManager.SetAudioVolume(0.5, 0, 42)").find("SetAudioVolume"), std::string::npos);
}

}  // namespace
}  // namespace gs
