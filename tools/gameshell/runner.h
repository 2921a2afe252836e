#pragma once
// The runner: boots a bundle folder the way the device does and runs frames.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace gs::runner {

// The options of `gameshell test` (outside Options: a nested class with
// member initialisers is not yet constructible inside its enclosing class,
// which std::optional<Test> there needs on clang).
struct TestOptions {
    std::string specDir;   // default: PROJECT/spec (or CONTENT/spec)
    std::string filter;    // --filter PATTERN
    std::string junitFile; // --junit FILE
    std::string coverageFile;  // --coverage FILE (lcov)
    std::string output = "plainTerminal";  // --output HANDLER
    std::optional<uint32_t> seed;          // --seed N
    bool updateGolden = false;             // --update-golden
    bool verbose = false;                  // --verbose
};

struct Options {
    std::string content;       // bundle folder (the package's streaming assets)
    std::string dataDir;       // persistent data folder
    std::string prefsFile;
    std::string settingsFile;  // JSON object of ProjectSetting fields
    std::optional<long long> frames;
    std::optional<double> seconds;
    double fps = 60.0;
    std::optional<double> step;  // virtual clock, as fast as possible
    std::string audioOut;        // WAV file for the run's sound
    int width = 1280;            // screen size in pixels (canvases cover it)
    int height = 720;
    // --screenshot FRAME:FILE.png, in the order given: after frame FRAME
    // (1 = the first) the finished frame is written to FILE as a PNG.
    struct Screenshot {
        long long frame = 0;
        std::string file;
    };
    std::vector<Screenshot> screenshots;
    bool devView = false;
    bool play = false;  // "play": in a desktop window, in real time  // --dev-view: development lines drawn on top
    bool help = false;
    // --debug [HOST:]PORT: the Debug Adapter Protocol server listens there
    // (loopback unless a host is given; port 0 picks a free one, which the
    // log names). --debug-wait holds the boot before LuaGame.Start until a
    // client has sent configurationDone.
    struct DebugEndpoint {
        std::string host = "127.0.0.1";
        int port = 0;
    };
    std::optional<DebugEndpoint> debug;
    bool debugWait = false;
    // Profiling (docs/profiling.md): --profile FILE (Chrome trace),
    // --profile-interval MS (Lua sampling, default 1), --profile-folded FILE
    // (folded stacks), --memory-report FILE, --stats.
    std::string profile;
    std::string profileFolded;
    int profileInterval = 1;
    std::string memoryReport;
    bool stats = false;
    // Benchmarks: told after every frame its number (1 = the first) and the
    // seconds Engine::Tick took.
    std::function<void(long long frame, double seconds)> onFrameTimed;
    // --strict (always on under `test`): Lua errors caught in callbacks,
    // coroutines and components are reported at the end and make the exit
    // status non-zero.
    bool strict = false;
    // `gameshell test CONTENT|PROJECT`: busted specs inside the engine
    // (docs/testing.md).
    using Test = TestOptions;
    std::optional<Test> test;
    // --record FILE: keep what the game receives from outside in FILE;
    // --replay FILE: run headless on it, without the network
    // (docs/replay-format.md).
    std::string recordFile;
    std::string replayFile;
    // --watch: CONTENT is a source project (bundles.json and assets/); it is
    // packed into a cache folder, run, and reloaded on every save.
    bool watch = false;
};

// Parses "run CONTENT [options]". Returns an error text, or empty on success.
std::string ParseArguments(int argc, char** argv, Options& out);
// Fills dataDir and prefsFile from the desktop's per-user folders when unset.
void ApplyDefaults(Options& options);
std::string Usage();

// Runs the game. Log lines go to `out`, failures to `err`. Returns the exit
// status: 0 after a normal end, 1 for a bad command line or settings file,
// 2 when booting fails.
int Run(const Options& options, std::ostream& out, std::ostream& err);

// Asks a running Run() to stop after the current frame (signal handlers).
void RequestStop();

// One log message as a line: "[Level] text", newlines written as "\n".
std::string FormatLogLine(const char* level, const std::string& message);

}  // namespace gs::runner
