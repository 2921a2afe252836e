#pragma once
// Strict runs: every Lua error that the shell catches (in a callback, a
// coroutine run by the wait functions, a Lua-bound component, the frame
// driver) is kept, reported at the end of the run, and makes the exit status
// non-zero. Off unless asked for: nothing is listened to then.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

class StrictRun {
public:
    // Listens on the Lua state as soon as it is ready (LuaManager).
    StrictRun();
    ~StrictRun();
    StrictRun(const StrictRun&) = delete;
    StrictRun& operator=(const StrictRun&) = delete;

    // The errors caught so far, first line of each (with its position).
    const std::vector<std::string>& errors() const { return m_errors; }
    size_t count() const { return m_count; }
    // "strict: N Lua errors were caught during the run:" and the errors, or
    // nothing when there were none.
    void Report(std::ostream& out) const;

    // At most this many messages are kept; the count goes on.
    static constexpr size_t kMaxKept = 100;

private:
    void Attach(lua::LuaState& state);
    std::function<void(lua::LuaState&)> m_previousReady;
    lua::LuaState* m_state = nullptr;
    uint64_t m_listener = 0;
    std::vector<std::string> m_errors;
    size_t m_count = 0;
};

}  // namespace gs::devtools
