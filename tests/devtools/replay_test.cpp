// Record and replay: the session file's format, and a recorded session of
// the demo (with the demo server and a download from nginx) replayed twice
// without them, to the same log and the same pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>

#include "devtools/replay/session.h"
#include "devtools/replay/session_file.h"
#include "platform/input/input.h"
#include "gamepack/gamepack.h"
#include "gameshell/runner.h"
#include "http_servers.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;
using devtools::RecordType;
using devtools::SessionRecord;

// Checks recording and replay at three depths. Records are first written to bytes and read back,
// intact and damaged; then a recorder and a replayer drive a small engine for four frames with
// input from the host and from a script; last, the whole demo is recorded with its servers and
// replayed after they are stopped. In the engine tests, BeginFrame comes before the tick of its
// frame, and Finish before the session file is read. The demo tests compare logs and screenshots,
// or expect a reported divergence.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "" when the two logs are the same, else their first differing lines.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        bool ea = !std::getline(sa, la), eb = !std::getline(sb, lb);
        if (ea && eb) return "";
        if (ea != eb || la != lb)
            return "line " + std::to_string(n) + ":\n  replay: " + (ea ? "(end)" : la) + "\n  record: " + (eb ? "(end)" : lb);
    }
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(SessionFile, RecordsComeBackAsWritten) {
    std::vector<SessionRecord> in(6);
    // The record types use different fields. Those not set here keep their defaults, and the
    // comparison below expects the defaults back as well.
    in[0].type = RecordType::Start, in[0].frame = 1, in[0].a = 1280, in[0].b = 720, in[0].seed = 0xdeadbeef;
    in[1].type = RecordType::Step, in[1].frame = 1, in[1].a = 16667;
    // Fractions such as 12.5, 700.25 and 0.3125 are exact in binary floating point, so they can be
    // compared without a tolerance.
    in[2].type = RecordType::Pointer, in[2].frame = 3, in[2].a = 0, in[2].x = 12.5, in[2].y = 700.25, in[2].s = 0;
    in[3].type = RecordType::Event, in[3].frame = 3, in[3].a = 1, in[3].b = 2, in[3].c = 0, in[3].s = -2,
    in[3].bytes = {1, 2, 3, 0, 255};
    in[4].type = RecordType::DownloadRead, in[4].frame = 900, in[4].a = 1, in[4].b = 0, in[4].c = 77, in[4].x = 0.3125;
    in[5].type = RecordType::End, in[5].frame = 900, in[5].a = 900;
    // The reference stays valid because nothing is added to the vector after this.
    SessionRecord& text = in.emplace_back();
    text.type = RecordType::Text, text.frame = 900, text.a = 1, text.b = 2, text.text1 = "\xe3\x81\xab\xe3\x81\xbb";
    devtools::SessionWriter w;
    for (const auto& r : in) w.Add(r);
    std::vector<SessionRecord> out = devtools::ReadSession(w.bytes());
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].type, in[i].type);
        EXPECT_EQ(out[i].frame, in[i].frame);
        EXPECT_EQ(out[i].a, in[i].a);
        EXPECT_EQ(out[i].b, in[i].b);
        EXPECT_EQ(out[i].c, in[i].c);
        EXPECT_EQ(out[i].s, in[i].s);
        EXPECT_EQ(out[i].x, in[i].x);
        EXPECT_EQ(out[i].y, in[i].y);
        EXPECT_EQ(out[i].seed, in[i].seed);
        EXPECT_EQ(out[i].bytes, in[i].bytes);
        EXPECT_EQ(out[i].text1, in[i].text1);
    }
    // A frame at 60 per second costs five bytes: type, frame step, 16667 us.
    devtools::SessionWriter steps;
    SessionRecord step;
    step.type = RecordType::Step;
    step.a = 16667;
    for (uint64_t f = 1; f <= 36000; ++f) {
        step.frame = f;
        steps.Add(step);
    }
    // 36000 frames are ten minutes at 60 per second and may take 180000 bytes; the extra 5 are the
    // file header, the same five bytes that the damaged files below start with.
    EXPECT_LE(steps.bytes().size(), 36000u * 5 + 5);
}

TEST(SessionFile, DamagedFilesAreErrors) {
    devtools::SessionWriter w;
    SessionRecord r;
    r.type = RecordType::Event;
    r.frame = 1;
    // The payload is longer than the 10 bytes cut off in one of the cases, so that cut falls
    // inside it.
    r.bytes.assign(100, 7);
    w.Add(r);
    const std::vector<uint8_t> good = w.bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The first three cases fail on the header. The others, apart from the cut file, are written
    // by hand as a good header followed by one faulty record.
    std::vector<Case> cases = {
        {"empty", {}},
        {"foreign", {'P', 'N', 'G', 0x1a, 1}},
        {"a later version", {'G', 'S', 'R', 0x1a, 2}},
        {"cut inside a record", std::vector<uint8_t>(good.begin(), good.end() - 10)},
        {"an unknown record", {'G', 'S', 'R', 0x1a, 1, 99, 0}},
        {"a length past the end", {'G', 'S', 'R', 0x1a, 1, 7, 0, 0, 2, 0, 0, 0xff, 0xff, 0xff, 0x7f}},
        {"text input that is not UTF-8", {'G', 'S', 'R', 0x1a, 1, 17, 1, 0, 0, 2, 0xc3, 0x28}},
        {"text input of an unknown kind", {'G', 'S', 'R', 0x1a, 1, 17, 1, 7, 0, 1, 'a'}},
        {"a number that never ends", {'G', 'S', 'R', 0x1a, 1, 2, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The type matters: a length error or a failed allocation coming out of the reader would
        // not pass here.
        EXPECT_THROW(devtools::ReadSession(c.bytes), devtools::SessionFormatError);
    }
    // The uncut bytes do read, so the cut case fails because of the cut and not because of the
    // record.
    EXPECT_EQ(devtools::ReadSession(good).size(), 1u);
}

// Host input (what arrives between frames) is recorded with its frame and
// fed again before that frame; what scripts inject during a frame is not
// recorded, since the scripts inject it again on replay.
class ScriptedPress : public Component {
public:
    const char* TypeName() const override { return "ScriptedPress"; }
    void Update() override {
        // Injected once, during the update of frame 2, in both the recording and the replay. If it
        // were recorded too, the replay would get it twice.
        if (Time::frameCount() == 2) Input::InjectKeyDown(97);
    }
};

TEST(SessionInput, HostInputIsRecordedWithItsFrameAndFedAgain) {
    test::TempDir dir;
    const std::string file = (dir.path() / "input.gsr").string();
    struct Seen {
        bool pressed = false;
        float x = 0, y = 0;
        bool keyDown = false;
    };
    // The same four frames serve both passes. What differs is before(f), which runs ahead of the
    // tick and either records and injects the host's input or lets the replayer feed it.
    auto runFrames = [](test::EngineFixture& fx, const std::function<void(uint64_t)>& before, std::vector<Seen>& seen) {
        SceneNode::Create("Script")->AddComponent<ScriptedPress>();
        for (uint64_t f = 1; f <= 4; ++f) {
            before(f);
            fx.Tick(0.02);
            Vector3 p = Input::mousePosition();
            seen.push_back({Input::GetMouseButtonDown(0), p.x, p.y, Input::GetKeyDown(97)});
        }
    };
    std::vector<Seen> recorded, replayed;
    {
        // The block ends the life of this engine and its recorder before the replay sets up its
        // own.
        test::EngineFixture fx;
        devtools::SessionRecorder recorder(file, 640, 480, 7);
        runFrames(fx, [&](uint64_t f) {
            recorder.BeginFrame(f);
            if (f == 3) Input::InjectPointerDown(Vector2{100.5f, 200.25f});  // the host's press before frame 3
            // Microseconds: 20000 is the 0.02 seconds that Tick is given, and the replayer returns
            // the same step as 0.02 for each frame.
            recorder.Step(20000, 640, 480);
        }, recorded);
        std::string error;
        ASSERT_TRUE(recorder.Finish(4, error)) << error;
    }
    size_t pointers = 0, keys = 0;
    for (const SessionRecord& r : devtools::ReadSessionFile(file)) {
        if (r.type == RecordType::Pointer) {
            ++pointers;
            EXPECT_EQ(r.frame, 3u);
            EXPECT_FLOAT_EQ(static_cast<float>(r.x), 100.5f);
        }
        if (r.type == RecordType::Key) ++keys;
    }
    EXPECT_EQ(pointers, 1u);
    EXPECT_EQ(keys, 0u);  // the script's key is the script's
    {
        test::EngineFixture fx;
        devtools::SessionReplayer replayer(file);
        EXPECT_EQ(replayer.width(), 640);
        EXPECT_EQ(replayer.seed(), 7u);
        runFrames(fx, [&](uint64_t f) { EXPECT_EQ(replayer.BeginFrame(f), std::optional<double>(0.02)); }, replayed);
        // The recording ends with frame 4, so a fifth frame has no step.
        EXPECT_EQ(replayer.BeginFrame(5), std::nullopt);
        EXPECT_EQ(replayer.Divergence(true), "");
    }
    ASSERT_EQ(recorded.size(), replayed.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i].pressed, replayed[i].pressed);
        EXPECT_EQ(recorded[i].x, replayed[i].x);
        EXPECT_EQ(recorded[i].y, replayed[i].y);
        EXPECT_EQ(recorded[i].keyDown, replayed[i].keyDown);
    }
    // Index 2 is frame 3. These fixed expectations are needed because two passes that both saw no
    // input would also be equal.
    EXPECT_TRUE(recorded[2].pressed);
    EXPECT_TRUE(recorded[2].keyDown);  // the script's key, pressed on frame 2, is seen on frame 3
}

// Typed text and input-method compositions from the host are recorded and
// fed again like keys; text a script injects during a frame is the script's.
class ScriptedText : public Component {
public:
    const char* TypeName() const override { return "ScriptedText"; }
    void Update() override {
        if (Time::frameCount() == 2) Input::InjectText("scripted");
    }
};

TEST(SessionInput, HostTextAndCompositionsAreRecordedAndFedAgain) {
    test::TempDir dir;
    const std::string file = (dir.path() / "text.gsr").string();
    using Seen = std::vector<std::string>;  // "frame kind cursor text" for each text input the game got
    auto runFrames = [](test::EngineFixture& fx, const std::function<void(uint64_t)>& before, Seen& seen) {
        SceneNode::Create("Script")->AddComponent<ScriptedText>();
        Input::SetKeySink([&seen](const KeyInput& k) {
            if (k.kind == KeyInput::Kind::Key) return;
            seen.push_back(std::to_string(Time::frameCount()) + (k.kind == KeyInput::Kind::Text ? " text " : " ime ") +
                           std::to_string(k.cursor) + " " + k.text);
        });
        for (uint64_t f = 1; f <= 4; ++f) {
            before(f);
            fx.Tick(0.02);
        }
        // The sink holds a reference to seen, so it is taken away before this helper returns.
        Input::SetKeySink(nullptr);
    };
    Seen recorded, replayed;
    {
        test::EngineFixture fx;
        devtools::SessionRecorder recorder(file, 640, 480, 7);
        runFrames(fx, [&](uint64_t f) {
            recorder.BeginFrame(f);
            if (f == 2) {
                Input::InjectComposition("\xe3\x81\xab", 1);  // an input method composing
                Input::InjectComposition("", 0);
                Input::InjectText("h\xc3\xa9llo");
            }
            recorder.Step(20000, 640, 480);
        }, recorded);
        std::string error;
        ASSERT_TRUE(recorder.Finish(4, error)) << error;
    }
    size_t texts = 0;
    for (const SessionRecord& r : devtools::ReadSessionFile(file))
        if (r.type == RecordType::Text) {
            ++texts;
            EXPECT_EQ(r.frame, 2u);
        }
    // The two compositions, one of them empty, and the typed text.
    EXPECT_EQ(texts, 3u);  // not the script's own text
    {
        test::EngineFixture fx;
        devtools::SessionReplayer replayer(file);
        // The returned step is not used, as the ticks here have a fixed length of 0.02 seconds.
        runFrames(fx, [&](uint64_t f) { replayer.BeginFrame(f); }, replayed);
        EXPECT_EQ(replayer.Divergence(true), "");
    }
    // Host input given before frame 2 arrives in frame 2, in the order injected. The script's text
    // is injected while frame 2 updates and arrives in frame 3. Both passes are held to this list,
    // not just to each other.
    const Seen expected = {"2 ime 1 \xe3\x81\xab", "2 ime 0 ", "2 text 0 h\xc3\xa9llo", "3 text 0 scripted"};
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(replayed, expected);
}

// The demo with its server and an update download, as the demo command runs
// it, recorded once and replayed twice with neither running.
class DemoReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "project";
        fs::copy(fs::path(GS_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
        fs::create_directories(project / "assets/proto");
        fs::copy_file(GS_DEMO_PB, project / "assets/proto/demo.pb");
        // The update package that the game downloads, served slowly enough
        // that the game stops part-way and resumes.
        fs::path www = dir.path() / "www";
        fs::create_directories(www / "slow");
        // This first build exists to make the download. It is packed before the download settings
        // are written, since they need the size and the MD5 of the finished package.
        gamepack::Build(project, dir.path() / "update-content");
        fs::create_directories(dir.path() / "empty");
        gamepack::Update(dir.path() / "empty", dir.path() / "update-content", www / "slow/update-2.pkg");
        const std::string package = Read(www / "slow/update-2.pkg");
        unsigned char md5[EVP_MAX_MD_SIZE];
        unsigned int md5Size = 0;
        ASSERT_EQ(EVP_Digest(package.data(), package.size(), md5, &md5Size, EVP_md5(), nullptr), 1);
        char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
        // Two hex digits for each byte, 32 for the 16 bytes of MD5. The size 3 leaves room for the
        // closing zero, which the next round overwrites.
        for (unsigned int i = 0; i < md5Size; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
        ASSERT_TRUE(nginx.Start(dir.path() / "nginx", www, nullptr, "1m")) << nginx.error();
        // Can be written only now: the address needs the started web server, and the size and hash
        // need the package.
        Write(project / "assets/encodelua/lua/game/downloadconfig.lua",
              "return { url = \"" + nginx.Url("/slow/update-2.pkg") + "\", name = \"update-2.pkg\", size = " +
                  std::to_string(package.size()) + ", md5 = \"" + hex + "\" }\n");
        const uint16_t port = nettest::FreePort();
        server = std::make_unique<nettest::ChildProcess>(
            std::vector<std::string>{GS_DEMOSERVER_PATH, "--port", std::to_string(port), "--max-seconds", "60"},
            (dir.path() / "server.log").string());
        ASSERT_TRUE(nettest::WaitListening(port));
        Write(project / "assets/encodelua/lua/game/serverconfig.lua",
              "return { host = \"127.0.0.1\", port = " + std::to_string(port) + " }\n");
        content = dir.path() / "content";
        // Packed last, so that the content holds both configuration files written above.
        gamepack::Build(project, content);
    }
    // A run on the same folders each time (the log names the data folder).
    int Run(runner::Options o, std::string& log) {
        // A package or preferences left by an earlier run would change what the game does and
        // logs, so each run starts without them.
        fs::remove_all(dir.path() / "data");
        fs::remove_all(dir.path() / "prefs.json");
        o.content = content.string();
        o.dataDir = (dir.path() / "data").string();
        o.prefsFile = (dir.path() / "prefs.json").string();
        o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
        std::ostringstream out;
        err.str("");
        int status = runner::Run(o, out, err);
        log = out.str();
        return status;
    }
    runner::Options Shots(const std::string& prefix) {
        runner::Options o;
        for (long long f : {120, 300, 400})
            o.screenshots.push_back({f, (dir.path() / (prefix + std::to_string(f) + ".png")).string()});
        return o;
    }

    // Declared first and so destroyed last, after the processes that use files in this folder.
    test::TempDir dir;
    fs::path project, content;
    nettest::NginxServer nginx;
    std::unique_ptr<nettest::ChildProcess> server;
    std::ostringstream err;
};

TEST_F(DemoReplayTest, ReplaysToTheSameLogAndPixelsWithoutTheNetwork) {
    const fs::path session = dir.path() / "demo.gsr";
    runner::Options record = Shots("record-");
    record.step = 1.0 / 60;
    record.seconds = 12;
    record.recordFile = session.string();
    std::string recorded;
    ASSERT_EQ(Run(record, recorded), 0) << err.str();
    // What the replay has to reproduce did happen.
    ASSERT_NE(recorded.find("[demo] net: echo came back: ping 42"), std::string::npos) << recorded;
    ASSERT_NE(recorded.find("[demo] download: interrupting at"), std::string::npos) << recorded;
    ASSERT_NE(recorded.find("matches"), std::string::npos) << recorded;
    EXPECT_LT(fs::file_size(session), 4u << 20);
    // What the server sent is in it: only its owner may read it.
    EXPECT_EQ(fs::status(session).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    server.reset();
    nginx.Stop();
    // The second round shows that a replay leaves nothing behind that changes the next one.
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        runner::Options replay = Shots("replay" + std::to_string(i) + "-");
        // Neither a step nor a length is set here; the session provides them.
        replay.replayFile = session.string();
        std::string replayed;
        EXPECT_EQ(Run(replay, replayed), 0) << err.str();
        EXPECT_EQ(FirstDifference(replayed, recorded), "");
        for (long long f : {120, 300, 400}) {
            const std::string a = Read(dir.path() / ("record-" + std::to_string(f) + ".png"));
            const std::string b = Read(dir.path() / ("replay" + std::to_string(i) + "-" + std::to_string(f) + ".png"));
            // Read gives "" for a missing file, so two missing screenshots would otherwise count
            // as equal.
            EXPECT_FALSE(a.empty());
            // Compared inside EXPECT_TRUE so that a failure names the frame and does not print the
            // image bytes.
            EXPECT_TRUE(a == b) << "frame " << f;
        }
    }
}

// A game that sends something else than it did while recording is told at
// which frame.
TEST_F(DemoReplayTest, DivergenceIsReportedWithItsFrame) {
    const fs::path session = dir.path() / "demo.gsr";
    runner::Options record;
    record.step = 1.0 / 60;
    record.frames = 200;
    record.recordFile = session.string();
    std::string log;
    ASSERT_EQ(Run(record, log), 0) << err.str();
    server.reset();
    nginx.Stop();

    // The same game, but its echo says something else.
    const fs::path netScript = project / "assets/encodelua/lua/game/demonet.lua";
    std::string script = Read(netScript);
    // The first "42" in the script is changed, and the check below fails the test if the script no
    // longer has one.
    const size_t at = script.find("42");
    ASSERT_NE(at, std::string::npos);
    script.replace(at, 2, "43");
    Write(netScript, script);
    // The runner reads the packed content, so the edited script has no effect until it is packed
    // again.
    fs::remove_all(content);
    gamepack::Build(project, content);
    runner::Options replay;
    replay.replayFile = session.string();
    EXPECT_EQ(Run(replay, log), 1);
    // Run empties err first, so these messages come from the replay and not from the recording.
    EXPECT_NE(err.str().find("the replay diverged at frame "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("the recording sent message"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace gs
