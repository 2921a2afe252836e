#pragma once
// `gameshell test`: the project's busted specs run inside the game's Lua
// state once the boot has required "Update/LuaGame". Spec files run in name
// order; "LuaGame.Start" is called before the first file that does not ask to
// run before it (a line "-- gameshell-test: before-start" among its first ten
// lines), so those files see the state as the boot left it and the rest see
// the started game. The whole busted run is one coroutine that a component
// resumes once per frame: an `it` block can wait for frames (WaitFrames,
// WaitUntil), drive the pointer and keys through the engine's input, read
// labels and compare the screen with golden pictures. docs/testing.md is the
// user's guide.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devtools/gametest/coverage.h"

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

struct GameTestOptions {
    std::string specDir;      // searched for *_spec.lua, recursively
    std::string projectDir;   // relative golden paths and coverage sources resolve here ("" = as given)
    std::string filter;       // busted --filter: only tests whose full name matches this Lua pattern
    std::string junitFile;    // JUnit XML report, or ""
    std::string coverageFile; // lcov trace of the game's scripts, or ""
    std::string output = "plainTerminal";  // busted output handler: plainTerminal, utfTerminal, TAP, json, ...
    uint32_t seed = 0;        // busted's random seed
    bool verbose = false;
    bool updateGolden = false;  // MatchesGolden writes the golden instead of comparing
    // Where busted and its libraries are (Lua 5.1 module trees).
    std::string lpath = "/usr/share/lua/5.1/?.lua;/usr/share/lua/5.1/?/init.lua;"
                        "/usr/local/share/lua/5.1/?.lua;/usr/local/share/lua/5.1/?/init.lua";
    std::string cpath = "/usr/lib/x86_64-linux-gnu/lua/5.1/?.so;/usr/local/lib/lua/5.1/?.so";
};

// The test files under `dir` (*_spec.lua, recursively), in name order.
std::vector<std::string> FindSpecFiles(const std::string& dir);
// True when one of the file's first ten lines is "-- gameshell-test: before-start".
bool RunsBeforeStart(const std::string& file);

// Screen comparison (MatchesGolden). RGBA8 pixels, rows top to bottom.
struct ImageCompare {
    bool same = false;
    long long differing = 0;   // pixels with a channel off by more than the tolerance
    int largest = 0;           // largest channel difference
    std::vector<uint8_t> diff; // red where pixels differ, the frame dimmed elsewhere
};
ImageCompare CompareImages(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& golden, int width,
                           int height, int tolerance);

class GameTest {
public:
    explicit GameTest(GameTestOptions options);
    ~GameTest();
    GameTest(const GameTest&) = delete;
    GameTest& operator=(const GameTest&) = delete;

    // Holds "LuaGame.Start" back and hooks the Lua state's start; call before
    // the boot scene loads. Fails (false, error()) when there are no specs.
    bool Install();

    bool Finished() const { return m_finished; }
    // 0: every spec passed; 1: a failure or an error (also when the run could
    // not finish).
    int Status() const { return m_status; }
    // Why the run could not run or finish ("" when it did).
    const std::string& error() const { return m_error; }
    long long failures() const { return m_failures; }
    long long errors() const { return m_errors; }

    // One frame of the run (the driver component's update).
    void Frame();
    // Ends the run early (the game ended): status 1 unless it had finished.
    void Abort(const std::string& why);
    // Writes the coverage report, if asked for. False with error() on failure.
    bool WriteReports();

    const GameTestOptions& options() const { return m_options; }

private:
    struct ReadyHook {
        GameTest* self;
        void operator()(lua::LuaState& state) const;
    };
    void OnStateReady(lua::LuaState& state);
    void OnStartHeld();
    void Begin();
    void Finish(int status, const std::string& error);

    GameTestOptions m_options;
    std::vector<std::string> m_files;
    std::vector<std::string> m_beforeStart;
    std::function<void(lua::LuaState&)> m_previousReady;
    lua::LuaState* m_state = nullptr;
    std::unique_ptr<LineCoverage> m_coverage;
    int m_routineRef = -2;  // LUA_NOREF
    bool m_installed = false;
    bool m_held = false;
    bool m_begun = false;
    bool m_finished = false;
    int m_status = 1;
    long long m_failures = 0;
    long long m_errors = 0;
    std::string m_error;
};

}  // namespace gs::devtools
