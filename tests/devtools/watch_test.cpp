// `gameshell run PROJECT --watch` in real time: a child process runs the
// game while the test saves files the way editors do, and reads its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "test_support.h"

namespace gs::devtools {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Longest wait for one change to show in the log. At 30 frames a second the script prints a value
// every 3 frames, about 0.1 s, and a pixel every 15 frames, about 0.5 s, so the limit has to cover
// the reload and up to one whole capture interval.
constexpr auto kSeen = std::chrono::seconds(4);  // instrumented builds run slower
#else
constexpr auto kSeen = std::chrono::seconds(1);
#endif
constexpr auto kBoot = std::chrono::seconds(20);

// A file that cannot be opened reads as an empty string. WaitFor relies on this, as it may look
// for the log before the child has created it.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Saves the way an editor that rewrites the file does.
void Rewrite(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Saves the way an editor that writes a new file and renames it does.
void RenameSave(const fs::path& p, const std::string& text) {
    // Lies in the same folder, so the rename stays on one file system and swaps the file in one
    // step: a reader gets the old text or the new one, not a part.
    const fs::path temp = p.parent_path() / ("." + p.filename().string() + ".swp");
    Rewrite(temp, text);
    fs::rename(temp, p);
}

std::string SolidPng(int size, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> pixels;
    for (int i = 0; i < size * size; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    std::string out;
    stbi_write_png_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); },
                           &out, size, size, 4, pixels.data(), size * 4);
    return out;
}

// count lives in the module's chunk, so running the file afresh would set it back to 0; a count
// that goes on shows that the reload kept it. The "v1 " literal is what the test edits to tell
// versions apart.
const char* kCounter = R"(local M = {}
local count = 0
function M.Tick() count = count + 1 end
function M.Show() return "v1 " .. count end
return M
)";

// Pixel 64,64 is the middle of the 128x128 window Start asks for, where the test looks for the
// box's colour. Counter.Show is looked up in the module table at each print, so a function
// replaced in that table shows up without running this script again.
const char* kEntry = R"(LuaGame = {}
local Counter = require("Game/GameCounter")
local frames = 0
local canvas
local function capture()
    UIUtils.PrintScreenNextFrame(canvas, function(texture)
        local c = texture:GetPixel(64, 64)
        print(string.format("pixel %.2f %.2f %.2f", c.r, c.g, c.b))
        Engine.Object.Destroy(texture)
    end, Rect.New(0, 0, 0, 0), Vector2.New(0, 0))
end
function LuaGame.Start()
    local canvasNode = Engine.SceneNode.New("Canvas")
    canvasNode:GetOrAddComponent("UiRect")
    canvas = canvasNode:GetOrAddComponent("Canvas")
    local box = Engine.SceneNode.New("Box", canvasNode)
    box:GetOrAddComponent("UiRect").sizeDelta = Vector2.New(64, 64)
    box:GetOrAddComponent("UiImage").sprite = CAssetManager.GetAssetSprite("Textures/Box.png", "")
    UpdateBeat:Add(function()
        Counter.Tick()
        frames = frames + 1
        if frames % 3 == 0 then print("value " .. Counter.Show()) end
        if frames % 15 == 0 then capture() end
    end)
end
function LuaGame.OnReload(modules, assets)
    print("reloaded [" .. table.concat(modules, ",") .. "] [" .. table.concat(assets, ",") .. "]")
    local text = CAssetManager.GetAsset("Extra/Hello.txt")
    if text then print("extra says " .. text.text) end
end
function LuaGame.Destroy() end
)";

const char* kBundles = R"({"bundles": [
  {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
  {"name": "lua/game", "assets": ["encodelua/lua/**"]},
  {"name": "textures/ui", "assets": ["textures/**"]}]}
)";

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "project";
        Rewrite(project / "assets/encodelua/luabase/luabase.lua",
                Slurp(std::string(GS_SOURCE_DIR) + "/demo/assets/encodelua/luabase/luabase.lua"));
        Rewrite(project / "assets/encodelua/lua/update/luagame.lua", kEntry);
        Rewrite(project / "assets/encodelua/lua/game/gamecounter.lua", kCounter);
        Rewrite(project / "assets/textures/box.png", SolidPng(64, 255, 0, 0));
        Rewrite(project / "bundles.json", kBundles);
        log = dir.path() / "log.txt";
    }
    // child is -1 before a successful fork and after a test has reaped it; kill with -1 would
    // signal every process the user may signal, so the check must stay. A run ended by SIGTERM has
    // to exit with 0.
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGTERM);
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << Slurp(log);
        }
    }
    void Start() {
        child = fork();
        if (child == 0) {
            const std::string home = (dir.path() / "home").string();
            // Keeps the XDG folders of the child inside the temporary folder, away from the files
            // of the user who runs the tests.
            setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            FILE* out = std::fopen(log.c_str(), "w");
            if (!out) _exit(97);
            // Both descriptors share one open file and so one write position; output and errors
            // land in one log without overwriting each other.
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
            execl(GS_GAMESHELL, GS_GAMESHELL, "run", project.c_str(), "--watch", "--fps", "30", "--seconds", "120",
                  "--size", "128x128", static_cast<char*>(nullptr));
            // Reached only if execl failed. _exit leaves out the exit handlers and unflushed
            // buffers the child copied from the test process; 97 and 98 tell a log that would not
            // open from a program that would not start.
            _exit(98);
        }
        ASSERT_GT(child, 0);
    }
    // Waits until the log has `needle` after byte `from`; returns where it
    // ends, or npos after `limit`.
    size_t WaitFor(const std::string& needle, size_t from, Clock::duration limit) {
        // The deadline is checked after a search, so the log is read at least once. Callers pass
        // the returned position as the next from, which makes each wait see just what was logged
        // after the one before.
        const auto end = Clock::now() + limit;
        for (;;) {
            const std::string text = Slurp(log);
            if (from <= text.size())
                if (size_t at = text.find(needle, from); at != std::string::npos) return at + needle.size();
            if (Clock::now() >= end) return std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The number after the last "value vN " before `upTo`.
    long LastCount(const std::string& version, size_t upTo) {
        // Gives -1 when no such line exists, which is less than a count the script can print. atol
        // stops at the line end: "value v2 42" gives 42.
        const std::string text = Slurp(log).substr(0, upTo);
        const std::string key = "value " + version + " ";
        const size_t at = text.rfind(key);
        return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
    }

    test::TempDir dir;
    fs::path project, log;
    pid_t child = -1;
};

TEST_F(WatchTest, SavesReloadCodeKeepStateSurviveErrorsAndBringNewPixelsAndBundles) {
    Start();
    size_t at = WaitFor("pixel 1.00 0.00 0.00", 0, kBoot);
    ASSERT_NE(at, std::string::npos) << Slurp(log);
    at = WaitFor("value v1 ", at, kSeen);
    ASSERT_NE(at, std::string::npos);
    const long before = LastCount("v1", at);

    // An edited function: the new value, the counter going on.
    std::string edited = kCounter;
    edited.replace(edited.find("\"v1 \""), 5, "\"v2 \"");
    Rewrite(project / "assets/encodelua/lua/game/gamecounter.lua", edited);
    at = WaitFor("value v2 ", at, kSeen);
    ASSERT_NE(at, std::string::npos) << Slurp(log);
    EXPECT_GE(LastCount("v2", at + 12), before);
    EXPECT_NE(Slurp(log).find("[Log] Reload: Game/GameCounter (Lua) in "), std::string::npos);

    // A syntax error: logged with file and line; the old code runs on.
    RenameSave(project / "assets/encodelua/lua/game/gamecounter.lua", "local M = {}\nfunction M.Show( return 1 end\nreturn M\n");
    at = WaitFor("gamecounter.lua:2:", at, kSeen);
    ASSERT_NE(at, std::string::npos) << Slurp(log);
    EXPECT_NE(Slurp(log).rfind("[Error] Reload failed: "), std::string::npos);
    at = WaitFor("value v2 ", at, kSeen);
    ASSERT_NE(at, std::string::npos);

    // Fixed: the module reloads, state still kept.
    const long fixedFrom = LastCount("v2", at + 12);
    edited.replace(edited.find("\"v2 \""), 5, "\"v3 \"");
    RenameSave(project / "assets/encodelua/lua/game/gamecounter.lua", edited);
    at = WaitFor("value v3 ", at, kSeen);
    ASSERT_NE(at, std::string::npos) << Slurp(log);
    // at ends just before the digits; 12 more characters bring the number in. A count started
    // again from 0 would fall below fixedFrom, as at least 15 frames were counted before the first
    // pixel line.
    EXPECT_GE(LastCount("v3", at + 12), fixedFrom);

    // A new picture: the texture on screen is replaced in place.
    Rewrite(project / "assets/textures/box.png", SolidPng(64, 0, 0, 255));
    at = WaitFor("Reload: textures/ui (1 texture, 1 sprite) in ", at, kSeen);
    ASSERT_NE(at, std::string::npos) << Slurp(log);
    at = WaitFor("pixel 0.00 0.00 1.00", at, kSeen);
    ASSERT_NE(at, std::string::npos) << Slurp(log);

    // A bundle added to bundles.json.
    Rewrite(project / "assets/extra/hello.txt", "hello");
    std::string bundles = kBundles;
    // The last closing bracket ends the list of bundles, so the new entry becomes the fourth. Its
    // file was saved first and is there when the list names it.
    bundles.insert(bundles.rfind(']'), R"(, {"name": "extra", "assets": ["extra/*"]})");
    RenameSave(project / "bundles.json", bundles);
    at = WaitFor("extra says hello", at, kSeen);
    ASSERT_NE(at, std::string::npos) << Slurp(log);
    EXPECT_NE(Slurp(log).find("reloaded [] [extra/hello.txt]"), std::string::npos);
}

TEST_F(WatchTest, AFolderThatIsNotAProjectStopsTheRunAndSaysWhy) {
    fs::remove(project / "bundles.json");
    Start();
    int status = 0;
    waitpid(child, &status, 0);
    // The process is already reaped, so TearDown must not signal or wait for its number again. The
    // log is complete too, so the checks below read it without WaitFor.
    child = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(Slurp(log).find("gameshell: --watch: "), std::string::npos) << Slurp(log);
    EXPECT_NE(Slurp(log).find("bundles.json: missing"), std::string::npos) << Slurp(log);
}

}  // namespace
}  // namespace gs::devtools
