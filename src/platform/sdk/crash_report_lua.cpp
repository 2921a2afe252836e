// Lua registration of the crash-report agent: the SDK's set-up calls, and
// the engine log handed to a Lua function as the agent hands a report's log
// to the game. Lines are delivered on the main thread (lines written on
// other threads wait for the next frame's dispatcher drain), in order per
// thread, and a line written while the callback runs (its own print, its
// error) is not delivered again.
#include "platform/sdk/crash_report_lua.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/dispatcher.h"
#include "platform/core/log.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"
#include "platform/sdk/sdk.h"

namespace gs {

namespace {

struct CrashReportAgent {};

using LogCallback = std::function<void(const std::string& condition, const std::string& stackTrace,
                                       const std::string& type)>;

struct LogHook {
    uint64_t subscription = 0;
    std::weak_ptr<lua::StateShared> state;  // the state the callback calls into
};

LogHook& Hook() {
    static LogHook hook;
    return hook;
}

thread_local bool t_delivering = false;

void Deliver(const std::shared_ptr<LogCallback>& cb, const std::string& message, LogLevel level) {
    if (t_delivering) return;
    t_delivering = true;
    (*cb)(message, "", LogLevelName(level));
    t_delivering = false;
}

void SetDebugMode(bool debug) { Sdk::CrashReport().SetDebugMode(debug); }
void InitWithAppId(const std::string& appId) { Sdk::CrashReport().InitWithAppId(appId); }
void EnableExceptionHandler() { Sdk::CrashReport().EnableExceptionHandler(); }

}  // namespace

void ClearCrashReportLogCallback() {
    LogHook& h = Hook();
    if (h.subscription) Log::Unsubscribe(h.subscription);
    h.subscription = 0;
}

namespace {

// CrashReportAgent.RegisterLogCallback(fn): nil stops the delivery.
void RegisterLogCallback(LogCallback fn) {
    ClearCrashReportLogCallback();
    if (!fn) return;
    auto cb = std::make_shared<LogCallback>(std::move(fn));
    std::weak_ptr<lua::StateShared> weak = Hook().state;
    Hook().subscription = Log::Subscribe([cb, weak](LogLevel level, const std::string& message) {
        if (t_delivering) return;
        std::shared_ptr<lua::StateShared> state = weak.lock();
        if (!state || !state->L) return;  // the state is closed: nothing to call
        if (state->OnThread()) {
            Deliver(cb, message, level);
        } else {
            MainThreadDispatcher::Instance().Post([cb, weak, message, level] {
                std::shared_ptr<lua::StateShared> s = weak.lock();
                if (s && s->Usable()) Deliver(cb, message, level);
            });
        }
    });
}

}  // namespace

void RegisterCrashReportLua(lua::LuaState& state) {
    Hook().state = state.shared();
    lua::Module global = state.Global();
    global.Class<CrashReportAgent>("CrashReportAgent")
        .Static<&SetDebugMode>("SetDebugMode", {"debug"})
        .Static<&InitWithAppId>("InitWithAppId", {"appId"})
        .Static<&EnableExceptionHandler>("EnableExceptionHandler")
        .Static<&RegisterLogCallback>("RegisterLogCallback", {"callback"});
    // The agent's module: the type of the log callback.
    global.Sub("CrashReportAgent")
        .CallbackType<void(const std::string&, const std::string&, const std::string&)>("LogCallbackDelegate");
}

}  // namespace gs
