#include "devtools/gametest/strict.h"

#include <ostream>

#include "luahost/lua_manager.h"
#include "platform/core/log.h"
#include "platform/lua/lua_state.h"

namespace gs::devtools {

namespace {
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
}  // namespace

StrictRun::StrictRun() {
    m_logSub = Log::Subscribe([this](LogLevel level, const std::string& message) {
        if (level < LogLevel::Error || message.find("stack traceback:") == std::string::npos) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_logged.size() < kMaxKept) m_logged.push_back(message);
    });
    m_previousReady = LuaManager::onStateReady;
    LuaManager::onStateReady = ReadyHook{this};
    // A state that is already up.
    if (LuaManager::IsInit() && LuaManager::instance->lua && LuaManager::instance->lua->IsOpen())
        Attach(*LuaManager::instance->lua);
}

StrictRun::~StrictRun() {
    Log::Unsubscribe(m_logSub);
    // Put the hook back only while it is still ours: a tool that replaced
    // it since then owns it now.
    if (const ReadyHook* hook = LuaManager::onStateReady.target<ReadyHook>(); hook && hook->self == this)
        LuaManager::onStateReady = m_previousReady;
    // The state may be gone already (closed at the end of the run).
    if (m_listener && LuaManager::IsInit() && LuaManager::instance->lua.get() == m_state && m_state->IsOpen())
        m_state->RemoveCaughtErrorListener(m_listener);
}

void StrictRun::ReadyHook::operator()(lua::LuaState& state) const {
    if (self->m_previousReady) self->m_previousReady(state);
    self->Attach(state);
}

void StrictRun::Attach(lua::LuaState& state) {
    if (m_state == &state) return;
    m_state = &state;
    m_listener = state.AddCaughtErrorListener([this](lua_State*, const std::string& message) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_caught.size() < kMaxKept) m_caught.push_back(FirstLine(message));
    });
}

std::vector<std::string> StrictRun::errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> all;
    for (const auto& m : m_logged) all.push_back(FirstLine(m));
    // A caught error that was also logged is the same error.
    std::vector<bool> used(m_logged.size(), false);
    for (const auto& c : m_caught) {
        bool seen = false;
        for (size_t i = 0; i < m_logged.size() && !seen; ++i)
            if (!used[i] && m_logged[i].find(c) != std::string::npos) seen = used[i] = true;
        if (!seen) all.push_back(c);
    }
    return all;
}

void StrictRun::Report(std::ostream& out) const {
    std::vector<std::string> all = errors();
    if (all.empty()) return;
    out << "strict: " << all.size() << (all.size() == 1 ? " Lua error" : " Lua errors") << " during the run:\n";
    // The same error every frame is one line with its count.
    for (size_t i = 0; i < all.size();) {
        size_t j = i + 1;
        while (j < all.size() && all[j] == all[i]) ++j;
        out << "  " << all[i];
        if (j - i > 1) out << " (" << (j - i) << " times)";
        out << "\n";
        i = j;
    }
}

}  // namespace gs::devtools
