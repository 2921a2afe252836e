#pragma once
// The runner: boots a bundle folder the way the device does and runs frames.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace gs::runner {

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
