// gameshell run --audio-out: the run's sound in a WAV file, measured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio_support.h"
#include "gamepack/gamepack.h"
#include "gameshell/runner.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// The parent folders come first because an ofstream does not create them; binary mode keeps the
// text byte for byte.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A 16-bit mono WAV of a 0.5 s tone.
void WriteTone(const fs::path& p) {
    fs::create_directories(p.parent_path());
    auto clip = test::ToneClip(440, 0.5f, 0.5f, 1, 24000);
    SF_INFO info{};
    info.samplerate = 24000;
    info.channels = 1;
    // The clip holds float samples; libsndfile converts them to 16-bit integers as it writes.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.string().c_str(), SFM_WRITE, &info);
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_NE(f, nullptr);
    // The count is in frames, one sample per channel, not in single samples.
    sf_writef_float(f, clip->GetData().data(), static_cast<sf_count_t>(clip->GetSampleFrames()));
    sf_close(f);
}

// Reads a file below the source folder. One that cannot be opened gives an empty string, not an
// error.
std::string Source(const std::string& relative) {
    std::ifstream in(std::string(GS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RunnerAudioTest, AudioOutWritesTheRunsSoundAndRejectsAMissingName) {
    test::TempDir dir;
    fs::path project = dir.path() / "project";
    WriteText(project / "assets/encodelua/luabase/luabase.lua", Source("demo/assets/encodelua/luabase/luabase.lua"));
    // The wait runs in a coroutine, so Start returns at once and the frames go on while the half
    // second passes.
    WriteText(project / "assets/encodelua/lua/update/luagame.lua", R"(
LuaGame = {}
function LuaGame.Start()
    Engine.SceneNode.New("Sound"):GetOrAddComponent("SoundManager")
    -- Half a second in, the tone plays once.
    coroutine.start(function()
        coroutine.wait(0.5)
        SoundManager.PlayMusic(CAssetManager.GetAsset("Audio/Tone.wav", "AudioClip"), false, 0, 0)
    end)
end
)");
    // The file name is lower case, while the script asks for "Audio/Tone.wav"; the tone is heard
    // only if the lookup ignores case.
    WriteTone(project / "assets/audio/tone.wav");
    WriteText(project / "bundles.json", R"({"bundles": [
        {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
        {"name": "lua/game", "assets": ["encodelua/lua/**"]},
        {"name": "audio", "assets": ["audio/**"]}]})");
    fs::path content = dir.path() / "content";
    gamepack::Build(project, content);

    runner::Options o;
    o.content = content.string();
    o.dataDir = (dir.path() / "data").string();
    o.prefsFile = (dir.path() / "prefs.json").string();
    // Fixed steps make the length exact: 2 s in steps of 0.02 s is 100 frames of 960 samples each,
    // the 96000 sample frames checked below.
    o.step = 0.02;
    o.seconds = 2;
    o.audioOut = (dir.path() / "run.wav").string();
    std::stringstream out, err;
    ASSERT_EQ(runner::Run(o, out, err), 0) << err.str() << out.str();
    EXPECT_NE(out.str().find("[Log] Audio: writing the sound to " + o.audioOut), std::string::npos) << out.str();

    test::Wave w = test::ReadWave(o.audioOut);
    EXPECT_EQ(w.frames(), 2u * 48000);
    // The coroutine's wait ends on the first frame at or past 0.5 s; that
    // frame's samples start one frame (20 ms) earlier.
    EXPECT_LT(w.Rms(0.0, 0.45), 1e-4);
    // The tone lasts from about 0.5 s to 1.0 s. The measured spans keep 50 ms away from both ends,
    // so the exact start frame does not matter.
    EXPECT_GT(w.Rms(0.55, 0.95), 0.15);
    EXPECT_LT(w.Rms(1.05, 2.0), 1e-4);

    // The option is the last argument here, so there is no value to take.
    std::vector<const char*> args = {"gameshell", "run", "c", "--audio-out"};
    runner::Options parsed;
    EXPECT_NE(runner::ParseArguments(4, const_cast<char**>(args.data()), parsed).find("--audio-out needs a value"),
              std::string::npos);
    args = {"gameshell", "run", "c", "--audio-out", "x.wav"};
    // A fresh Options, so nothing left by the failed parse can make this one pass.
    runner::Options accepted;
    EXPECT_EQ(runner::ParseArguments(5, const_cast<char**>(args.data()), accepted), "");
    EXPECT_EQ(accepted.audioOut, "x.wav");
}

}  // namespace
}  // namespace gs
