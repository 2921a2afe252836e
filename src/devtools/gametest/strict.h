#pragma once
// Strict runs: every Lua error of the run counts. Two roads lead here: errors
// the shell catches itself (a callback, a coroutine run by the wait
// functions, a Lua-bound component, the frame driver: the state's
// caught-error listener), and errors the scripts' own handlers catch and log
// with their Lua traceback (the base script's event tables and
// coroutine.start report that way). They are reported at the end of the run
// and make the exit status non-zero. An error that takes both roads counts
// once. Off unless asked for: nothing is listened to then.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

class StrictRun {
public:
    // Listens to the engine log now and on the Lua state once it is ready.
    StrictRun();
    ~StrictRun();
    StrictRun(const StrictRun&) = delete;
    StrictRun& operator=(const StrictRun&) = delete;

    // The Lua errors of the run, the first line of each.
    std::vector<std::string> errors() const;
    size_t count() const { return errors().size(); }
    // "strict: N Lua errors during the run:" and the errors, or nothing.
    void Report(std::ostream& out) const;

    // At most this many of each road are kept.
    static constexpr size_t kMaxKept = 1000;

private:
    // The state-ready hook it installs (told apart from others by type).
    struct ReadyHook {
        StrictRun* self;
        void operator()(lua::LuaState& state) const;
    };
    void Attach(lua::LuaState& state);
    std::function<void(lua::LuaState&)> m_previousReady;
    lua::LuaState* m_state = nullptr;
    uint64_t m_listener = 0;
    uint64_t m_logSub = 0;
    mutable std::mutex m_mutex;           // the log may be written on any thread
    std::vector<std::string> m_caught;    // first lines, caught by the shell
    std::vector<std::string> m_logged;    // whole messages logged with a Lua traceback
};

}  // namespace gs::devtools
