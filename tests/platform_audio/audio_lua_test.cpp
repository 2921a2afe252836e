// Engine.AudioSource as scripts see it.
#include "audio_support.h"
#include "lua2d_fixture.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_lua.h"
#include "platform/bundle/bundle_lua.h"

namespace gs {
namespace {

// Drives an AudioSource from Lua snippets and reads the outcome back through the Lua state. The
// constructor registers the bundle and audio bindings before StartLua, then leaves two globals,
// tone and src, which the snippets in the tests rely on. Tick moves playback forward between
// snippets, so a position can be worked out by hand.
class AudioLuaTest : public test::Lua2DTest {
protected:
    AudioLuaTest() {
        Audio::SetOutput({});
        lua::RegisterBundleLua(*lua);
        RegisterAudioLua(*lua);
        StartLua();
        auto* s = SceneNode::Create("Speaker")->AddComponent<AudioSource>();
        s->playOnAwake = false;
        lua::PushResult(L, static_cast<AudioClip*>(tone.get()));
        lua_setglobal(L, "tone");
        Run("src = Engine.SceneNode.Find('Speaker'):GetComponent('AudioSource')");
    }
    // Initialised before the constructor body runs, which already hands tone.get() to Lua.
    std::unique_ptr<AudioClip> tone = test::ToneClip(440, 1.0f);
};

TEST_F(AudioLuaTest, PropertiesAndPlayback) {
    Run(R"(
        src.clip = tone
        src.loop = true
        src.volume = 2
        src.pitch = 1.5
        src.time = 0.25
        src:Play()
    )");
    EXPECT_TRUE(Bool("src.isPlaying and src.loop and src.clip == tone"));
    // The script asked for 2, so volume is limited to 1.
    EXPECT_EQ(Num("src.volume"), 1);
    EXPECT_EQ(Num("src.pitch"), 1.5);
    Tick(0.2);
    // 0.25 at the start plus 0.2 s at pitch 1.5, which covers 0.3 s of the clip.
    EXPECT_NEAR(Num("src.time"), 0.55, 1e-4);
    Run("src:Pause()");
    EXPECT_FALSE(Bool("src.isPlaying"));
    Run("src:UnPause(); src:PlayOneShot(tone, 0.5); src:Stop()");
    EXPECT_EQ(Num("src.time"), 0);
    Run("Engine.AudioSource.PlayClipAtPoint(tone, Vector3.New(1, 2, 3))");
    EXPECT_TRUE(Bool("Engine.SceneNode.Find('One shot audio') ~= nil"));
}

TEST_F(AudioLuaTest, MisuseNamesTheFunction) {
    // The colon call passes src as argument 1, so the string is argument 2.
    EXPECT_NE(ErrorOf("src:PlayOneShot('loud')").find("PlayOneShot: bad argument #2"), std::string::npos);
    EXPECT_NE(ErrorOf("src.volume = 'max'").find("volume"), std::string::npos);
    EXPECT_NE(ErrorOf("src.isPlaying = true").find("read-only"), std::string::npos);
}

}  // namespace
}  // namespace gs
