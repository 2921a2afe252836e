/*
 * Runs a bundle folder as a game from the command line: reads the options, sets up the services
 * around the engine, drives the frame loop and turns the outcome into an exit status.
 * ParseArguments fills an Options and ApplyDefaults adds the data and prefs paths keyed by
 * ProjectKey; Run expects both to have been done. Run works on its own copy of the options, loads
 * a boot scene built in memory and ticks the engine until a stop condition holds. Logging, the Lua
 * state hook, the GPU window and the audio output are process-wide, so Run sets them up and undoes
 * them in a fixed order.
 */
#include "runner.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <random>
#include <thread>
#include <unistd.h>

#include "assets/asset_manager.h"
#include "boot/game_main.h"
#include "boot/project_setting.h"
#include "debug/debuger_gui.h"
#include "devtools/debugger/debugger.h"
#include "devtools/profiler/profile_session.h"
#include "devtools/gametest/gametest.h"
#include "devtools/gametest/strict.h"
#include "devtools/replay/session.h"
#include "gamepack/gamepack.h"
#include "devtools/hotreload/hot_reload.h"
#include "luahost/lua_manager.h"
#include "luahost/luahost.h"
#include "net/io_service.h"
#include "platform/audio/audio.h"
#include "platform/sdk/ad_sdk.h"
#include "platform/bundle/bundle.h"
#include "platform/core/async_operation.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/render/dev_lines.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"
#include "platform/render/sdl_window.h"
#include "platform/scene/scene_data.h"
#include "util/log_utils.h"

namespace gs::runner {

namespace {

// Set by RequestStop and polled at the top of each frame and while the debugger holds the game;
// atomic because the request may come from outside the thread that runs the loop.
std::atomic<bool> g_stop{false};

// The seed of the engine's random numbers in runs that take screenshots.
constexpr uint32_t kScreenshotSeed = 20240601;

// Frames a test run may take when --frames does not say.
constexpr long long kMaxTestFrames = 216000;

// Deepest nesting accepted in a settings file.
constexpr int kMaxSettingsDepth = 64;

// Accepts the text only when all of it is one finite number: "12abc" stops after 2 of 5 characters
// and is refused, as are "inf" and "nan". stod throws on empty text and on overflow, which also
// comes back as false. On false, `out` may still have been changed.
bool ParseNumber(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// Falls back to the current folder when HOME is unset or empty, so the paths built from it become
// relative.
std::string Home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : ".";
}

std::string XdgDir(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // Only an absolute path is taken from the variable; unset, empty or relative values lead to
    // the fallback below the home folder.
    if (v && *v == '/') return v;
    return Home() + "/" + fallback;
}

// Writes the screenshots asked for after `frame`. False when one fails.
bool WriteScreenshots(const Options& options, long long frame, std::ostream& err) {
    bool ok = true;
    try {
        int w = 0, h = 0;
        // The frame is read back once and shared by all the screenshots that ask for it. This has
        // to happen after the tick that drew the frame and before EndFrame hands it over.
        std::vector<uint8_t> pixels = FrameRenderer::Get().ReadFrameTopDown(w, h);
        // The screen is opaque, whatever alpha the cameras cleared to.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        for (const auto& shot : options.screenshots) {
            if (shot.frame != frame) continue;
            std::string error;
            if (!WritePng(shot.file, pixels, w, h, error)) {
                // One failed file does not stop the others: the loop goes on and the failure is
                // carried in the return value.
                err << "gameshell: screenshot of frame " << frame << ": " << error << "\n";
                ok = false;
            }
        }
    } catch (const std::exception& e) {
        err << "gameshell: screenshot of frame " << frame << ": " << e.what() << "\n";
        ok = false;
    }
    return ok;
}

// `gameshell test PROJECT`: the project packed into a temporary bundle
// folder for the run, removed afterwards.
struct PackedProject {
    // Run fills this in before packing starts, so a build that fails halfway is cleaned up as
    // well. While it is empty the destructor removes nothing; an error in removing is ignored, as
    // a destructor must not throw.
    std::filesystem::path dir;
    ~PackedProject() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// Tells a source project from a packed bundle folder by its bundles.json alone. An error in
// looking, such as a missing folder, counts as no.
bool IsProject(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / "bundles.json", ec);
}

}  // namespace

std::string Usage() {
    return R"(usage: gameshell run CONTENT [options]
       gameshell play CONTENT [options]
       gameshell test CONTENT|PROJECT [--spec DIR] [--filter PATTERN]
                      [--junit FILE] [--seed N] [--coverage FILE] [options]

Boots the bundle folder CONTENT (as written by `gamepack build`) the way the
device does: the boot scene's bundle manager reads the catalogue
"StreamingAssets" and "AssetRelateData.txt", the Lua state starts, the
module "Update/LuaGame" is required and "LuaGame.Start" is called. Frames
then run until the run ends; at the end the boot scene is destroyed (so
"LuaGame.Destroy" runs), Prefs are saved and the status is 0.

Every engine log message is written to standard output as one line,
"[Level] text" (Log, Warning, Error, Exception, Assert), with newlines
inside a message written as "\n".

options:
  --data-dir DIR     persistent data folder (default: $XDG_DATA_HOME or
                     ~/.local/share, then gameshell/KEY, where KEY is the
                     settings' "productName", else the name of CONTENT and
                     a hash of its real path, e.g. content-1a2b3c4d)
  --prefs FILE       Prefs file, kept outside the data folder (default:
                     $XDG_CONFIG_HOME or ~/.config, then
                     gameshell/KEY/prefs.json)
  --settings FILE    JSON object of ProjectSetting fields for this build,
                     e.g. {"packageVersion": 2, "unpackMode": "Release"};
                     its object "MediationAdManager" holds the ad manager's
                     fields (credentials such as androidMediationAppKey)
  --frames N         stop after N frames
  --seconds S        stop after S seconds of (unscaled) game time
  --fps N            real-time frame rate (default 60)
  --step SECONDS     run on a virtual clock: every frame advances by
                     SECONDS, as fast as the machine allows
  --size WxH         screen size in pixels (default 1280x720); screen-space
                     canvases cover it and pointer input uses it
  --screenshot FRAME:FILE.png
                     after frame FRAME (1 is the first) write the drawn
                     frame to FILE as a PNG of the screen's size; may be
                     given several times. The frames are drawn headless
                     (OpenGL ES on Mesa's software driver) and, unless
                     --step is given, on a virtual clock of 1/fps seconds
                     per frame, with the engine's random numbers from a
                     fixed seed, so the same content gives the same pixels
  --dev-view         draw the development lines (camera views and the
                     like) on top of the frames
  --debug [HOST:]PORT
                     serve the Debug Adapter Protocol on PORT (loopback
                     unless HOST is given; 0 picks a free port, named in
                     the log) so an editor can set breakpoints and step
                     through the game's Lua; see docs/debugging.md. Chunks
                     are named after the project's files
  --debug-wait       with --debug: hold the boot before LuaGame.Start until
                     a client has sent configurationDone
  --profile FILE     write a trace of the run to FILE in the Chrome trace
                     event format (open it in Perfetto or chrome://tracing):
                     a span per frame and per engine phase on every thread,
                     and the samples of the Lua sampling profiler with
                     their Lua stacks; see docs/profiling.md
  --profile-interval MS
                     Lua sampling interval in milliseconds of CPU time
                     (default 1)
  --profile-folded FILE
                     write the Lua samples as folded stacks ("a;b;c N"),
                     the input of flame graph tools and speedscope
  --memory-report FILE
                     write a memory report to FILE at the end of the run:
                     snapshots at the start, of every
                     Engine.Debug.MemorySnapshot and at exit, their diffs,
                     and the engine objects, bundles and assets still held
                     from Lua after LuaGame.Destroy with the Lua line that
                     made each (summed up in one log line)
  --stats            draw the stats line (frame rate, frame time by phase,
                     draw calls, triangles, Lua memory and GC time, net
                     bytes) over the game
  --watch            CONTENT is a source project (what `gamepack build`
                     takes): it is packed into a cache folder under
                     $XDG_CACHE_HOME/gameshell/ and run, and every save in
                     its assets/ or bundles.json is packed again and
                     reloaded into the running game (changed bundles, assets
                     in use updated in place, Lua modules patched with their
                     state kept, then LuaGame.OnReload); see
                     docs/hot-reload.md. Chunks are named after the
                     project's files
  --audio-out FILE   write the run's sound to FILE (WAV, 16-bit stereo,
                     48 kHz): each frame's samples are rendered at the end
                     of the frame, so the file holds exactly the run's time

Sound: on the virtual clock the run is silent (sources still play, on the
engine's clock); in real time it goes to the default output device, or,
when there is none, the run is silent and says so in one log line.
  --record FILE      keep what the game receives from outside (input,
                     screen size, time steps, random seed, game-server and
                     download bytes) in FILE, a session recording
  --replay FILE      run headless on a recording, without the network: the
                     same log and the same pixels at the same frames; a
                     game that sends something else than it did is reported
                     with the frame (status 1). See docs/replay-format.md
  --strict           report every Lua error caught in a callback, a
                     coroutine or a component at the end of the run, and
                     end with status 1 when there was one
  -h, --help         this text

`gameshell test` boots the game the same way (PROJECT, a folder with
bundles.json, is packed first), runs the test files spec/**/*_spec.lua with
busted inside the game's Lua state on the virtual clock, and ends when they
are done: status 0 when all pass, 1 when one fails or errors (or a Lua error
was caught elsewhere: test runs are strict), 2 when the boot fails. See
docs/testing.md.
  --spec DIR         where the test files are (default: PROJECT/spec)
  --filter PATTERN   only the tests whose full name matches the Lua pattern
  --junit FILE       also write a JUnit XML report to FILE
  --seed N           busted's random seed and the engine's
  --coverage FILE    line coverage of the game's scripts in lcov format
  --output HANDLER   busted output handler (default plainTerminal; TAP,
                     utfTerminal, json, gtest)
  --update-golden    MatchesGolden writes the goldens instead of comparing
  --verbose          busted's verbose output

`gameshell play` runs the same way in a resizable desktop window (OpenGL ES
3.0 through SDL2), in real time: the left mouse button is the pointer that
the input and the UI take, resizing the window resizes the screen, and
closing the window ends the run.

The run also ends when a script calls Application.Quit(), and on SIGINT or
SIGTERM. Exit status: 0 after a normal end, 1 for a bad command line or
settings file or a screenshot that could not be written, 2 when booting
fails (no catalogue, an error raised while starting Lua or by
"LuaGame.Start"); the reason goes to standard error.
)";
}

// Returns an empty string on success and otherwise the message for the user; `out` may then be
// partly filled. One pass over the words fills in the options, and combinations that exclude each
// other are checked after it, so the order of options does not matter.
std::string ParseArguments(int argc, char** argv, Options& out) {
    int i = 1;
    if (i < argc && (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help")) {
        out.help = true;
        return {};
    }
    // The command word comes first and decides which options exist: setting out.test here is what
    // makes the test-only branches below match.
    if (i >= argc) return "missing command (try: gameshell run CONTENT)";
    if (std::string(argv[i]) == "play")
        out.play = true;
    else if (std::string(argv[i]) == "test")
        out.test.emplace();
    else if (std::string(argv[i]) != "run")
        return std::string("unknown command: ") + argv[i];
    ++i;
    // Moves `i` on to the value, so the loop does not see that word as an option. The value is
    // taken as it is, even when it starts with "-"; at the end of the line `i` stays put and the
    // message is returned.
    auto value = [&](const std::string& flag, std::string& target) -> std::string {
        if (i + 1 >= argc) return flag + " needs a value";
        target = argv[++i];
        return {};
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        std::string v, err;
        double d = 0;
        if (a == "-h" || a == "--help") {
            out.help = true;
        } else if (a == "--data-dir") {
            err = value(a, out.dataDir);
        } else if (a == "--prefs") {
            err = value(a, out.prefsFile);
        } else if (a == "--settings") {
            err = value(a, out.settingsFile);
        } else if (a == "--frames") {
            err = value(a, v);
            // Comparing with the truncated number refuses fractions: 2.5 becomes 2 and differs,
            // while "1e3" passes as 1000. Zero is allowed and ends the run before its first frame.
            if (err.empty() && (!ParseNumber(v, d) || d < 0 || d != static_cast<long long>(d)))
                err = "--frames needs a whole number >= 0";
            out.frames = static_cast<long long>(d);
        } else if (a == "--seconds") {
            err = value(a, v);
            if (err.empty() && (!ParseNumber(v, d) || d < 0)) err = "--seconds needs a number >= 0";
            out.seconds = d;
        } else if (a == "--fps") {
            err = value(a, v);
            if (err.empty() && (!ParseNumber(v, d) || d <= 0 || d > 1000)) err = "--fps needs a number in (0, 1000]";
            out.fps = d;
        } else if (a == "--step") {
            err = value(a, v);
            if (err.empty() && (!ParseNumber(v, d) || d <= 0 || d > 10)) err = "--step needs seconds in (0, 10]";
            out.step = d;
        } else if (a == "--size") {
            err = value(a, v);
            // For "1280x720" x is 4, giving "1280" and "720". When the value is missing, err is
            // already set and the condition stops there, so w and h stay 0 and the error is
            // returned at the end of the pass.
            size_t x = v.find('x');
            double w = 0, h = 0;
            if (err.empty() && (x == std::string::npos || !ParseNumber(v.substr(0, x), w) ||
                                !ParseNumber(v.substr(x + 1), h) || w < 1 || h < 1 || w > 16384 || h > 16384 ||
                                w != static_cast<int>(w) || h != static_cast<int>(h)))
                err = "--size needs WIDTHxHEIGHT in whole pixels, 1 to 16384 each";
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
        } else if (a == "--screenshot") {
            err = value(a, v);
            // Splits at the first colon, so the file name may contain more of them: "3:a:b.png" is
            // frame 3 and file "a:b.png". A colon with nothing after it is refused.
            size_t colon = v.find(':');
            double f = 0;
            if (err.empty() && (colon == std::string::npos || !ParseNumber(v.substr(0, colon), f) || f < 1 ||
                                f != static_cast<long long>(f) || colon + 1 >= v.size()))
                err = "--screenshot needs FRAME:FILE.png with a whole frame number >= 1";
            if (err.empty()) out.screenshots.push_back({static_cast<long long>(f), v.substr(colon + 1)});
        } else if (a == "--dev-view") {
            out.devView = true;
        } else if (a == "--debug") {
            err = value(a, v);
            Options::DebugEndpoint endpoint;
            // Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:4711"
            // gives host "[::1]", stripped of its brackets below, and port "4711". Without a colon
            // the whole value is the port and the host keeps its default; ":4711" leaves an empty
            // host and is refused.
            size_t colon = v.rfind(':');
            std::string port = colon == std::string::npos ? v : v.substr(colon + 1);
            if (colon != std::string::npos) endpoint.host = v.substr(0, colon);
            if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
                endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);  // [::1]:4711
            if (err.empty() && (!ParseNumber(port, d) || d < 0 || d > 65535 || d != static_cast<int>(d) ||
                                endpoint.host.empty()))
                err = "--debug needs [HOST:]PORT with a port from 0 to 65535";
            endpoint.port = static_cast<int>(d);
            out.debug = endpoint;
        } else if (a == "--debug-wait") {
            out.debugWait = true;
        } else if (a == "--profile") {
            err = value(a, out.profile);
            if (err.empty() && out.profile.empty()) err = "--profile needs a file name";
        } else if (a == "--profile-folded") {
            err = value(a, out.profileFolded);
            if (err.empty() && out.profileFolded.empty()) err = "--profile-folded needs a file name";
        } else if (a == "--profile-interval") {
            err = value(a, v);
            if (err.empty() && (!ParseNumber(v, d) || d < 1 || d > 1000 || d != static_cast<int>(d)))
                err = "--profile-interval needs whole milliseconds from 1 to 1000";
            out.profileInterval = static_cast<int>(d);
        } else if (a == "--memory-report") {
            err = value(a, out.memoryReport);
            if (err.empty() && out.memoryReport.empty()) err = "--memory-report needs a file name";
        } else if (a == "--stats") {
            out.stats = true;
        } else if (a == "--strict") {
            out.strict = true;
        } else if (a == "--record") {
            err = value(a, out.recordFile);
            if (err.empty() && out.recordFile.empty()) err = "--record needs a file name";
        } else if (a == "--replay") {
            err = value(a, out.replayFile);
            if (err.empty() && out.replayFile.empty()) err = "--replay needs a file name";
        } else if (out.test && a == "--spec") {
            // This branch and those after it that ask for out.test match only for the test
            // command. With run or play the same words fall through to the unknown option error.
            err = value(a, out.test->specDir);
        } else if (out.test && a == "--filter") {
            err = value(a, out.test->filter);
        } else if (out.test && a == "--junit") {
            err = value(a, out.test->junitFile);
        } else if (out.test && a == "--coverage") {
            err = value(a, out.test->coverageFile);
        } else if (out.test && a == "--output") {
            err = value(a, out.test->output);
        } else if (out.test && a == "--seed") {
            err = value(a, v);
            if (err.empty() && (!ParseNumber(v, d) || d < 0 || d > 4294967295.0 || d != static_cast<long long>(d)))
                err = "--seed needs a whole number from 0 to 4294967295";
            out.test->seed = static_cast<uint32_t>(d);
        } else if (out.test && a == "--update-golden") {
            out.test->updateGolden = true;
        } else if (out.test && a == "--verbose") {
            out.test->verbose = true;
        } else if (a == "--watch") {
            out.watch = true;
        } else if (a == "--audio-out") {
            err = value(a, out.audioOut);
            if (err.empty() && out.audioOut.empty()) err = "--audio-out needs a file name";
        } else if (!a.empty() && a[0] == '-') {
            err = "unknown option: " + a;
        } else if (out.content.empty()) {
            // The first word that is neither an option nor the value of one is the content folder;
            // a second one is an error.
            out.content = a;
        } else {
            err = "unexpected argument: " + a;
        }
        // Stops at the first bad word, so a value that was stored although its check failed is
        // never used.
        if (!err.empty()) return err;
    }
    // Asking for help lifts the need for a content folder, so "gameshell run --help" parses.
    if (!out.help && out.content.empty()) return "missing CONTENT folder";
    if (out.debugWait && !out.debug) return "--debug-wait needs --debug [HOST:]PORT";
    // The test looks at the value, not at whether the option was typed, so an explicit interval of
    // 1 passes without a profile file.
    if (out.profileInterval != 1 && out.profile.empty() && out.profileFolded.empty())
        return "--profile-interval needs --profile FILE or --profile-folded FILE";
    if (!out.recordFile.empty() && !out.replayFile.empty()) return "--record and --replay exclude each other";
    if (!out.replayFile.empty() && out.play) return "--replay runs headless: use gameshell run";
    if ((!out.recordFile.empty() || !out.replayFile.empty()) && out.test) return "gameshell test takes neither --record nor --replay";
    return {};
}

// Gives the folder name under which this game's data and prefs are kept. It has to come out the
// same on each run, or the game would start with empty data, so it depends only on the settings
// file and the content path.
std::string ProjectKey(const Options& o) {
    namespace fs = std::filesystem;
    // The product name of the settings file, when it gives one.
    if (!o.settingsFile.empty()) {
        std::ifstream in(o.settingsFile, std::ios::binary);
        // Parsing without exceptions turns a missing or damaged file into a discarded value, which
        // is not an object, so the key then comes from the folder. Run reads the file again and
        // reports what is wrong with it.
        nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
        if (settings.is_object()) {
            auto it = settings.find("productName");
            if (it != settings.end() && it->is_string() && !it->get<std::string>().empty()) {
                std::string key = it->get<std::string>();
                for (char& c : key)
                    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
                // The replacement above turns "My Game/2" into "My_Game_2", a single path
                // component. The names "." and ".." consist of allowed characters but would point
                // at the gameshell folder or its parent, so they are passed over for the folder's
                // key.
                if (key != "." && key != "..") return key;
            }
        }
    }
    // Else the folder's name and a hash of its real path: two folders of
    // the same name never share a data folder.
    std::error_code ec;
    // Resolving links makes one folder reached by two paths give one key. The weak form also copes
    // with a path whose last parts do not exist; when it fails, the absolute path has to do.
    fs::path real = fs::weakly_canonical(fs::absolute(o.content), ec);
    if (ec) real = fs::absolute(o.content);
    real = real.lexically_normal();
    if (!real.has_filename() && real.has_parent_path()) real = real.parent_path();  // "a/b/" is "a/b"
    std::string name = real.filename().string();
    // Only a path with no last component, such as the root folder, comes here with an empty name.
    if (name.empty()) name = "game";
    uint64_t hash = 1469598103934665603ull;  // FNV-1a, stable across runs and builds
    for (unsigned char c : real.string()) hash = (hash ^ c) * 1099511628211ull;
    char hex[9];
    // Folds the upper half of the 64 bits into the lower and prints the low 32 bits. Zero padding
    // makes it eight digits whatever the value, which with the terminator fills the nine
    // characters of `hex`.
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
    return name + "-" + hex;
}

// Fills in only what the command line left empty. Needs the content folder as the user gave it, so
// it has to come before Run, which replaces the folder in its own copy when a test project is
// packed.
void ApplyDefaults(Options& o) {
    const std::string key = ProjectKey(o);
    if (o.dataDir.empty()) o.dataDir = XdgDir("XDG_DATA_HOME", ".local/share") + "/gameshell/" + key;
    if (o.prefsFile.empty()) o.prefsFile = XdgDir("XDG_CONFIG_HOME", ".config") + "/gameshell/" + key + "/prefs.json";
}

// Keeps one message on one line for programs that read the output: an Error of two lines "a" and
// "b" becomes "[Error] a\nb" with a literal backslash and n. Backslashes already in the message
// pass through unchanged.
std::string FormatLogLine(const char* level, const std::string& message) {
    std::string line = "[";
    line += level;
    line += "] ";
    for (char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

// Only sets the flag; the loop in Run notices it before its next tick and then goes through the
// normal shutdown. Run clears the flag when it starts, so a request made before that is lost.
void RequestStop() { g_stop = true; }

// Returns the exit status and does not throw for the failures it expects; their reasons go to
// `err`. Many locals here are referred to by callbacks or by objects declared later, so their
// order of declaration is also the order of teardown, reversed, and should not be changed lightly.
int Run(const Options& given, std::ostream& out, std::ostream& err) {
    g_stop = false;
    // The caller's options stay as they were; content, step, frames, strict and the screen size
    // may all be changed in this copy.
    Options options = given;
    namespace fs = std::filesystem;
    // gameshell test: a project is packed first; specs run on the virtual
    // clock, from a fixed seed, with chunks named after the project's files.
    PackedProject packed;
    // Declared in the order they hook the boot, so they unhook in reverse.
    std::unique_ptr<devtools::StrictRun> strict;
    std::unique_ptr<devtools::GameTest> test;
    if (options.test) {
        devtools::GameTestOptions to;
        std::error_code ec;
        const fs::path given = fs::absolute(options.content).lexically_normal();
        to.projectDir = given.string();
        if (IsProject(options.content)) {
            // The process id and the clock count together keep parallel runs, and repeated runs in
            // one process, from sharing a folder.
            packed.dir = fs::temp_directory_path(ec) /
                         ("gameshell-test-" + std::to_string(::getpid()) + "-" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
            try {
                // Without options this is a whole, silent build: no cache and no progress lines,
                // so only a failure is reported.
                gamepack::Build(given, packed.dir);
            } catch (const std::exception& e) {
                err << "gameshell: packing " << options.content << ": " << e.what() << "\n";
                return 2;
            }
            // From here on the run boots the packed copy, while `given` still names the source
            // project, where the specs are looked for by default.
            options.content = packed.dir.string();
        }
        to.specDir = options.test->specDir.empty() ? (given / "spec").string() : options.test->specDir;
        to.filter = options.test->filter;
        to.junitFile = options.test->junitFile;
        to.coverageFile = options.test->coverageFile;
        to.output = options.test->output;
        to.seed = options.test->seed.value_or(kScreenshotSeed);
        to.updateGolden = options.test->updateGolden;
        to.verbose = options.test->verbose;
        test = std::make_unique<devtools::GameTest>(std::move(to));
        // An explicit --step wins over --fps. At 60 frames a second the step is 1/60, about 0.0167
        // seconds of game time per frame. The frame limit set below counts frames, so at --fps 30
        // it allows 7200 seconds of game time.
        if (!options.step) options.step = 1.0 / options.fps;
        // A spec that never ends does not hold CI for ever: an hour of game
        // time at 60 frames a second, unless --frames says otherwise.
        if (!options.frames) options.frames = kMaxTestFrames;
        // Tests are strict without being asked: a Lua error caught outside the specs still makes
        // an otherwise passing run end with 1.
        options.strict = true;
    }
    // Screenshots are of frames on the virtual clock: the same pixels on
    // every run.
    if (!options.screenshots.empty() && !options.step) options.step = 1.0 / options.fps;
    std::error_code ec;
    std::string content = fs::absolute(options.content).lexically_normal().string();
    if (!fs::is_directory(content, ec)) {
        err << "gameshell: " << options.content << " is not a folder\n";
        return 2;
    }
    // --watch: the project is packed first; the run boots the packed copy.
    std::unique_ptr<devtools::HotReload> watch;
    // The constructor is inside the try so that a failure in setting up the watched project ends
    // the run with a message. After it, `content` is the packed folder and the source path is no
    // longer used in this function.
    if (options.watch) {
        try {
            watch = std::make_unique<devtools::HotReload>(content, devtools::HotReload::CacheFolderFor(content));
        } catch (const std::exception& e) {
            err << "gameshell: --watch: " << e.what() << "\n";
            return 2;
        }
        content = watch->content().string();
    }
    nlohmann::json settings = nlohmann::json::object();
    if (!options.settingsFile.empty()) {
        // Opening a folder as a stream can succeed on POSIX systems and fail only on reading,
        // which would then look like a damaged JSON file; so it is told apart first.
        if (fs::is_directory(options.settingsFile, ec)) {
            err << "gameshell: settings file " << options.settingsFile << " is a folder\n";
            return 1;
        }
        std::ifstream in(options.settingsFile, std::ios::binary);
        if (!in) {
            err << "gameshell: cannot read settings file " << options.settingsFile << "\n";
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        try {
            // Settings are flat fields; deep nesting is a damaged or hostile
            // file, and copying it would exhaust the stack.
            settings = nlohmann::json::parse(text.str(), [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                // The parser calls this while it is still reading, so the limit takes effect
                // before a deep value is complete. The exception passes out of the parser into the
                // catch below, which adds the file name.
                if (depth > kMaxSettingsDepth)
                    throw std::length_error("nested deeper than " + std::to_string(kMaxSettingsDepth) + " levels");
                return true;
            });
        } catch (const std::exception& e) {
            err << "gameshell: " << options.settingsFile << ": " << e.what() << "\n";
            return 1;
        }
        if (!settings.is_object()) {
            err << "gameshell: " << options.settingsFile << ": a JSON object of ProjectSetting fields expected\n";
            return 1;
        }
    }
    // The product name keys the default folders (ApplyDefaults); it is not
    // a field of the build settings.
    settings.erase("productName");
    // The desktop ad SDK's script of outcomes rides along in the settings.
    DesktopAdScript adScript;
    // Settings with a reader of their own are taken out one by one from here on. Whatever is left
    // in `settings` at the end is passed to the ProjectSetting component as its fields, so a key
    // that is read here has to be erased as well.
    if (auto it = settings.find("desktopAdSdk"); it != settings.end()) {
        try {
            adScript = DesktopAdScript::FromJson(*it);
        } catch (const std::exception& e) {
            err << "gameshell: " << options.settingsFile << ": " << e.what() << "\n";
            return 1;
        }
        settings.erase(it);
    }
    // Called with or without a script in the settings, so a second run in the same process does
    // not go on with the outcomes of the first.
    AdMediationSdk::Reset(adScript);
    // The development switch of the Lua loader (chunks named after the
    // project's files); --debug turns it on as well.
    LuaConst::openLuaDebugger = options.debug.has_value() || options.test.has_value() || options.watch ||
                                !options.profile.empty() || !options.profileFolded.empty() || !options.memoryReport.empty();
    if (auto it = settings.find("openLuaDebugger"); it != settings.end()) {
        if (!it->is_boolean()) {
            err << "gameshell: " << options.settingsFile << ": openLuaDebugger: true or false expected\n";
            return 1;
        }
        // The setting can only turn the switch on: with --debug and "openLuaDebugger": false it
        // stays on, since the debugger needs chunks named after files.
        LuaConst::openLuaDebugger = LuaConst::openLuaDebugger || it->get<bool>();
        settings.erase(it);
    }
    // Fields of the ad manager (its credentials) for this build: a node of
    // the boot scene carries them, so MediationAdManager.instance finds it.
    nlohmann::json adManagerFields;
    if (auto it = settings.find("MediationAdManager"); it != settings.end()) {
        if (!it->is_object()) {
            err << "gameshell: " << options.settingsFile << ": MediationAdManager: a JSON object of fields expected\n";
            return 1;
        }
        adManagerFields = *it;
        settings.erase(it);
    }

    // A folder that is there already is no error. Run takes dataDir as it stands, so ApplyDefaults
    // must have filled it in.
    fs::create_directories(options.dataDir, ec);
    if (ec) {
        err << "gameshell: cannot create data folder " << options.dataDir << ": " << ec.message() << "\n";
        return 1;
    }

    std::mutex outMutex;
    // Messages can come from several threads, so the lock keeps lines whole, and the flush gets
    // each line out even if the process dies soon after. The callback refers to `outMutex` and
    // `out`, which is why each return below unsubscribes first; a new return has to do the same.
    uint64_t logSub = Log::Subscribe([&](LogLevel level, const std::string& message) {
        std::lock_guard<std::mutex> lock(outMutex);
        out << FormatLogLine(LogLevelName(level), message) << "\n";
        out.flush();
    });

    // --debug: the Debug Adapter Protocol server. Without it nothing of the
    // debugger exists: no port, no hook.
    std::unique_ptr<devtools::Debugger> debugger;
    if (options.debug) {
        debugger = std::make_unique<devtools::Debugger>();
        try {
            debugger->Start({options.debug->host, options.debug->port, options.debugWait});
        } catch (const std::exception& e) {
            Log::Unsubscribe(logSub);
            err << "gameshell: " << e.what() << "\n";
            return 1;
        }
        // A stop asked for through the debugger takes the same path as a signal or a closed
        // window, so the game still gets its normal shutdown.
        debugger->SetStopRequest([] { RequestStop(); });
        // The Lua state does not exist yet, so attaching waits for this hook. It holds a plain
        // pointer to the debugger and must be cleared before the debugger goes.
        LuaManager::onStateReady = [d = debugger.get()](lua::LuaState& state) { d->Attach(state); };
    }
    // Declared after the debugger and therefore destroyed before it, on early returns too, so the
    // process-wide hook is not left pointing at a dead object.
    struct ForgetStateHook {
        ~ForgetStateHook() { LuaManager::onStateReady = nullptr; }
    } forgetStateHook;

    // The engine reads this through a reference in its clock callback, so it has to outlive the
    // engine. The loop adds each frame's step to it just before the tick.
    double virtualNow = 0.0;
    EngineConfig cfg;
    cfg.persistentDataPath = fs::absolute(options.dataDir).lexically_normal().string();
    cfg.streamingAssetsPath = content;
    cfg.dataPath = fs::path(content).parent_path().string();
    cfg.prefsPath = options.prefsFile;
    // Record and replay: the clock is the sum of the frames' steps in both.
    std::unique_ptr<devtools::SessionRecorder> recorder;
    std::unique_ptr<devtools::SessionReplayer> replayer;
    if (!options.replayFile.empty()) {
        try {
            replayer = std::make_unique<devtools::SessionReplayer>(options.replayFile);
        } catch (const std::exception& e) {
            Log::Unsubscribe(logSub);
            err << "gameshell: --replay " << options.replayFile << ": " << e.what() << "\n";
            return 1;
        }
        // The recording's screen size replaces --size; with another size the pointer positions and
        // the layout would not match what was recorded.
        options.width = replayer->width();
        options.height = replayer->height();
    }
    // A recording made in real time uses the summed clock too: its steps are measured and rounded,
    // and adding up the same rounded steps on replay gives the same times.
    if (options.step || replayer || !options.recordFile.empty()) {
        cfg.realClock = [&virtualNow] { return virtualNow; };
    } else if (debugger) {
        // Time spent paused in the debugger does not pass for the game.
        const auto started = std::chrono::steady_clock::now();
        // With 12 seconds gone since the start and 5 of them spent paused, the game sees 7.
        cfg.realClock = [started, d = debugger.get()] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() -
                   d->PausedSeconds();
        };
    }

    Screen::SetResolution(options.width, options.height);
    // Runs that take screenshots repeat themselves: the engine's random
    // numbers start from a fixed seed.
    if (!options.screenshots.empty()) Random::InitState(kScreenshotSeed);
    // The last InitState wins, so these lines go from the general to the particular: the seed for
    // screenshots, then that of the test run, then the one stored in the recording being replayed.
    if (test) Random::InitState(test->options().seed);
    if (replayer) Random::InitState(replayer->seed());
    if (!options.recordFile.empty()) {
        // A plain recording draws a new seed, so the recorded game is as random as usual; the seed
        // is handed to the recorder along with the screen size so that the replay can start from
        // the same numbers.
        const uint32_t seed = options.screenshots.empty() ? std::random_device()() : kScreenshotSeed;
        Random::InitState(seed);
        recorder = std::make_unique<devtools::SessionRecorder>(options.recordFile, options.width, options.height, seed);
    }
    DevLines::SetVisible(options.devView);

    // A file asked for with --audio-out wins over the clock. Without one the device is used only
    // when no step is set; tests and screenshot runs have had a step filled in above and so keep
    // the default made here.
    AudioOutput audio;
    if (!options.audioOut.empty()) {
        audio.kind = AudioOutput::Kind::WaveFile;
        audio.waveFile = fs::absolute(options.audioOut).lexically_normal().string();
    } else if (!options.step) {
        audio.kind = AudioOutput::Kind::Device;
    }
    Audio::SetOutput(audio);

    // gameshell play: a desktop window; its context draws every frame.
    std::unique_ptr<SdlWindow> window;
    if (options.play) {
        try {
            window = std::make_unique<SdlWindow>("gameshell - " + fs::path(content).filename().string(),
                                                 options.width, options.height);
        } catch (const std::exception& e) {
            Log::Unsubscribe(logSub);
            err << "gameshell: " << e.what() << "\n";
            return 1;
        }
        // The device keeps a plain pointer, so the window has to stay until the device has been
        // shut down and told to forget it, which is done at the end of this function.
        GpuDevice::UseWindow(window.get());
    }
    if (debugger) {
        // While paused the window keeps answering the desktop; closing it ends the run.
        // It also shows the last frame again (kept by the device), so an
        // uncovered or redrawn window is not left blank.
        SdlWindow* w = window.get();
        // Returns false when a stop was requested or the window was closed. `lastShown` lives in
        // the callback between calls and limits the redrawing to once in 50 milliseconds, at most
        // 20 times a second. Without a window only the stop flag is looked at.
        debugger->SetIdle([w, lastShown = std::chrono::steady_clock::time_point()]() mutable {
            if (g_stop || (w && !w->PumpEvents())) return false;
            const auto now = std::chrono::steady_clock::now();
            if (w && now - lastShown > std::chrono::milliseconds(50)) {
                if (GpuDevice* device = GpuDevice::Existing()) device->PresentLastFrame();
                lastShown = now;
            }
            return true;
        });
    }

    // The watched run patches modules into the state once it exists.
    const auto previousStateReady = LuaManager::onStateReady;
    // Puts back the hook as it was before the watch was added. It is destroyed before
    // ForgetStateHook, which then clears the hook altogether.
    struct RestoreStateReady {
        std::function<void(lua::LuaState&)> previous;
        ~RestoreStateReady() { LuaManager::onStateReady = previous; }
    } restoreStateReady{previousStateReady};
    if (watch)
        LuaManager::onStateReady = [&watch, previousStateReady](lua::LuaState& state) {
            // Setting the hook replaces the one before it, so the earlier one is called by hand;
            // the debugger is thus attached before the hot reload.
            if (previousStateReady) previousStateReady(state);
            watch->Attach(state);
        };

    int status = 0;
    // Comes before the test run's Install because both hook the boot and have to unhook in the
    // opposite order. That order comes from their declarations at the top of this function.
    if (options.strict) strict = std::make_unique<devtools::StrictRun>();
    if (test && !test->Install()) {
        Log::Unsubscribe(logSub);
        err << "gameshell test: " << test->error() << "\n";
        return 1;
    }
    {
        // The boot scene below names its components by type, so the types have to be registered
        // before it is loaded.
        RegisterBootComponents();
        RegisterAssetComponents();
        RegisterLuaHostComponents();
        RegisterDebugComponents();
        // The failure is static and would survive from an earlier run in this process; the loop
        // would then stop after its first frame with status 2.
        CGameMain::ClearBootFailure();
        Prefs::Open(options.prefsFile);
        // The engine lives in this inner block so that it is gone before Prefs are closed and
        // before the GPU device and the window are taken down.
        Engine engine(cfg);
        // Profiling and the memory report, when asked for (off: nothing).
        std::unique_ptr<devtools::ProfileSession> profiling;
        {
            devtools::ProfileOptions po{options.profile, options.profileFolded, options.profileInterval,
                                        options.memoryReport, options.stats};
            if (po.Any()) profiling = std::make_unique<devtools::ProfileSession>(po);
            // Done in each run, even when nothing is profiled; the matching uninstall follows the
            // loop and comes before the Lua state closes.
            devtools::ProfileSession::InstallConsoleAndLua(cfg.persistentDataPath + "/MemorySnapshots", options.stats);
        }
        // Looks the state up anew on each call, because it opens some time after the boot scene is
        // loaded and may never open when booting fails. The caller gets null in those cases.
        auto luaState = []() -> lua_State* {
            if (!LuaManager::IsInit() || !LuaManager::instance->GetLuaState()) return nullptr;
            return LuaManager::instance->GetLuaState()->IsOpen() ? LuaManager::instance->GetLuaState()->L() : nullptr;
        };
        // Errors of the run are also kept in <data>/LogError/<ms>.log.
        LogUtils::CaptureEngineLog();
        Engine::AddShutdownHook([] {
            CAssetManager::ResetStaticState();
            Bundle::Shutdown();
            NetIoService::Shutdown();
            AdMediationSdk::Set(nullptr);  // the desktop SDK's thread ends with the run
        });
        // A file covers the whole run, sounds or not.
        if (audio.kind == AudioOutput::Kind::WaveFile) Audio::Start();

        // The extra level of braces around the node and around the components matters: the JSON
        // library makes an object of a list of string-keyed pairs and an array of a list of
        // objects. Without it the scene would have a single object where a list is meant.
        nlohmann::json boot = {
            {"nodes",
             {{{"name", "GameMain"},
               {"components",
                {{{"type", "CAssetManager"}},
                 {{"type", "CGameMain"}},
                 {{"type", "ProjectSetting"}, {"fields", settings}},
                 // The debug console: drawn only while showLog is set.
                 {{"type", "DebugerGUI"}}}}}}}};
        // The node is added only when the settings have such fields; `adManagerFields` is null
        // until they are found. An empty object in the settings is not null and still makes the
        // node.
        if (!adManagerFields.is_null()) {
            boot["nodes"].push_back(
                {{"name", "MediationAdManager"},
                 {"components", {{{"type", "MediationAdManager"}, {"fields", adManagerFields}}}}});
        }
        scene::LoadOptions lo;
        lo.sourceName = options.settingsFile.empty() ? "boot scene" : options.settingsFile;
        try {
            scene::LoadScene(boot, "Boot", lo);
        } catch (const std::exception& e) {
            Log::Unsubscribe(logSub);
            err << "gameshell: " << e.what() << "\n";
            return 1;
        }

        if (window) FrameRenderer::Get().SetContinuous(true);
        using Clock = std::chrono::steady_clock;
        const auto frameTime = std::chrono::duration<double>(1.0 / options.fps);
        auto last = Clock::now();
        auto next = last;
        long long frames = 0;
        bool quitHeld = false;
        // `frames` counts finished ticks, so the frame in hand is frames + 1 until the increment
        // after the tick. All checks for the end come before time advances, apart from the boot
        // failure, which can only be seen after a tick. With --frames 2 the loop ticks at 0 and 1
        // and leaves at 2.
        for (;;) {
            // Opens the frame before the window's events are pumped below, so input they deliver
            // arrives with this frame already open.
            if (recorder) recorder->BeginFrame(static_cast<uint64_t>(frames + 1));
            if (g_stop) break;
            if (test && test->Finished()) break;
            // Without a test run a quit ends the loop here, and its code becomes the exit status
            // after the loop. A test run ignores it, and `quitHeld` keeps the message to one line
            // instead of one per frame.
            if (engine.QuitRequested() && !test) break;
            if (engine.QuitRequested() && !quitHeld) {
                // Under test the specs decide when the run ends.
                quitHeld = true;
                Log::Info("gameshell test: Application.Quit(" + std::to_string(engine.QuitCode()) +
                          ") held until the specs have run");
            }
            if (window && !window->PumpEvents()) break;
            if (options.frames && frames >= *options.frames) break;
            // The small allowance makes up for rounding in summed steps. Ten steps of 0.1 add up
            // to 0.9999999999999999, so without it --seconds 1 would run an eleventh frame.
            if (options.seconds && engine.unscaledTime() + 1e-9 >= *options.seconds) break;
            double dt;
            if (replayer) {
                // The step comes from the recording, so --fps and --step have no say in a replay,
                // and frames run as fast as they can be computed.
                std::optional<double> step = replayer->BeginFrame(static_cast<uint64_t>(frames + 1));
                if (!step) break;  // the end of the recording
                AsyncOperation::WaitForWorkers(5.0);
                dt = *step;
                virtualNow += dt;
            } else if (options.step) {
                // On the virtual clock, work handed to worker threads (file
                // reads, bundle opens) finishes within the frame it began in.
                AsyncOperation::WaitForWorkers(5.0);
                dt = *options.step;
                // A step of 1/60 is 16666.67 microseconds and becomes 16667, that is 0.016667
                // seconds. A step below half a microsecond would round to zero, so at least one is
                // kept and time always moves on.
                if (recorder) dt = std::max(1.0, std::round(dt * 1e6)) / 1e6;  // as the recording keeps it
                virtualNow += dt;
            } else {
                // `next` is a fixed timetable, not a pause after each frame, so a slightly late
                // frame is made up for by a shorter wait and the average rate holds.
                next += std::chrono::duration_cast<Clock::duration>(frameTime);
                auto now = Clock::now();
                // When the run is more than four frame times behind the timetable, about 67
                // milliseconds at 60 frames a second, the timetable restarts from now; otherwise a
                // long stall would be followed by a burst of frames without any wait.
                if (next > now) std::this_thread::sleep_until(next);
                else if (now - next > std::chrono::duration_cast<Clock::duration>(frameTime * 4)) next = now;
                // Read again after the sleep, so dt is the time really passed since the previous
                // frame and not the ideal frame time.
                now = Clock::now();
                dt = std::chrono::duration<double>(now - last).count();
                last = now;
                if (recorder) {
                    // Whole microseconds, the same on replay; work of worker
                    // threads is done within its frame, as it is on replay.
                    dt = std::max(1.0, std::round(dt * 1e6)) / 1e6;
                    AsyncOperation::WaitForWorkers(5.0);
                    virtualNow += dt;
                }
            }
            // dt is a whole number of microseconds by now, so rounding here gets back the exact
            // count, such as 16667. The screen size is read after the window's events, so a resize
            // belongs to the frame that first sees it.
            if (recorder) recorder->Step(static_cast<uint64_t>(std::llround(dt * 1e6)), Screen::width(), Screen::height());
            bool shoot = false;
            for (const auto& shot : options.screenshots) shoot = shoot || shot.frame == frames + 1;
            // The frame has to be asked for before the tick that draws it; the pixels are read
            // after that tick.
            if (shoot) FrameRenderer::Get().RequestFrame();
            // Reloading happens between two ticks, so assets and modules do not change under a
            // frame that is being computed.
            if (watch) watch->Poll();
            // Taken before the debugger is polled, so a pause inside Poll is left out of the
            // game's time just like one inside the tick.
            const double pausedBefore = debugger ? debugger->PausedSeconds() : 0.0;
            if (debugger) debugger->Poll();
            const auto tickStart = Clock::now();
            engine.Tick(dt);
            if (debugger && !options.step) {
                // A pause inside the frame is left out of the next frame's time.
                const auto paused = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(debugger->PausedSeconds() - pausedBefore));
                // Both times move by the length of the pause: after 5 seconds at a breakpoint,
                // `last` is 5 seconds later, so the next dt is an ordinary one, and `next` does
                // not count as overdue.
                last += paused;
                next += paused;
            }
            ++frames;
            if (options.onFrameTimed)
                options.onFrameTimed(frames, std::chrono::duration<double>(Clock::now() - tickStart).count());
            if (profiling) profiling->AfterFrame(luaState());
            // A failed screenshot marks the run as failed but does not end it, so later
            // screenshots still get their chance.
            if (shoot && !WriteScreenshots(options, frames, err)) status = 1;
            // The device exists only once something needed it, and a frame is ended only if it was
            // drawn. This comes after the screenshots, which read the frame while it is still
            // current.
            if (GpuDevice* device = GpuDevice::Existing(); device && FrameRenderer::Get().DrawnThisFrame()) {
                device->SetKeepLastFrame(debugger != nullptr && window != nullptr);  // shown again while paused
                device->EndFrame();
            }
            if (!CGameMain::BootFailure().empty()) {
                // Set without looking at the earlier value, so a boot failure outranks a failed
                // screenshot.
                status = 2;
                break;
            }
        }
        // A screenshot of a frame the run never reached is a failure, not a
        // file that silently does not appear.
        for (const auto& shot : options.screenshots) {
            // With --frames 10, a screenshot of frame 12 is still open here and is reported; one
            // of frame 10 was dealt with in the loop.
            if (shot.frame <= frames) continue;
            err << "gameshell: screenshot of frame " << shot.frame << " not written to " << shot.file
                << ": the run ended after " << frames << (frames == 1 ? " frame" : " frames") << "\n";
            // From here to the end a failure changes the status only while it is still 0, so the
            // first one decides and a boot failure is not overwritten.
            if (status == 0) status = 1;
        }
        if (test) {
            // Ends the test run (and its coverage) while the state is up.
            test->Abort(status == 2 ? "the boot failed before the specs finished"
                        : g_stop    ? "the run was stopped before the specs finished"
                                    : "the run ended after " + std::to_string(frames) + " frames, before the specs finished");
            // After a boot failure no reports are written. Otherwise a report that cannot be
            // written counts as a failure of its own, and the result of the specs is taken only
            // when nothing failed before.
            if (status != 2 && !test->WriteReports() && status == 0) status = 1;
            if (status == 0) status = test->Status();
        }
        if (recorder) {
            std::string error;
            if (!recorder->Finish(static_cast<uint64_t>(frames), error)) {
                err << "gameshell: --record: " << error << "\n";
                if (status == 0) status = 1;
            }
        }
        if (replayer) {
            std::string divergence = replayer->Divergence(true);
            if (!divergence.empty()) {
                err << "gameshell: the replay diverged at " << divergence << "\n";
                if (status == 0) status = 1;
            }
        }
        // Application.Quit(code) ends the process with that code.
        if (!test && status == 0 && engine.QuitRequested()) status = engine.QuitCode();
        engine.NotifyQuit();
        // The scenes go while the Lua state is still open, because LuaGame.Destroy has to run in
        // it.
        engine.DestroyAllScenes();  // CGameMain's destruction calls LuaGame.Destroy
        // Comes after the scenes are destroyed, so the memory report shows what Lua still holds
        // then, and before the Lua host shuts down, since it needs the open state.
        if (profiling && !profiling->Finish(luaState(), err) && status == 0) status = 1;
        profiling.reset();
        devtools::ProfileSession::UninstallConsoleAndLua();
        if (debugger) {
            // The client hears the end; the debugger leaves the state before it closes.
            debugger->Exited(status);
            // Has to come before LuaHostShutdown: the debugger must let go of the state while it
            // still exists.
            debugger->Detach();
        }
        // Saved after LuaGame.Destroy has run, so values the game sets on its way out are kept.
        Prefs::Save();
        watch.reset();  // before the state closes: it listens to it
        LuaHostShutdown();
        LogUtils::StopCapture();
        LogUtils::Reset();
    }
    Prefs::Close();
    // The device goes first, as it draws into the window; then the pointer to the window is
    // dropped, and only then is the window itself destroyed.
    GpuDevice::Shutdown();
    GpuDevice::UseWindow(nullptr);
    window.reset();
    // Puts the process-wide output back to its default, so a later run does not inherit this one's
    // file or device.
    Audio::SetOutput({});
    // Left until the engine and the devices are gone, so messages from their shutdown still reach
    // the output.
    Log::Unsubscribe(logSub);
    if (status == 2) err << "gameshell: boot failed: " << CGameMain::BootFailure() << "\n";
    if (test && !test->error().empty()) err << "gameshell test: " << test->error() << "\n";
    if (strict) {
        // Errors caught after the end (LuaGame.Destroy) count as well.
        strict->Report(err);
        // Errors caught during shutdown are included, so a game that ran well can still end with
        // status 1 here.
        if (strict->count() > 0 && status == 0) status = 1;
    }
    return status;
}

}  // namespace gs::runner
