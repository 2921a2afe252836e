#include "devtools/gametest/strict.h"

#include <ostream>

#include "luahost/lua_manager.h"
#include "platform/lua/lua_state.h"

namespace gs::devtools {

StrictRun::StrictRun() {
    m_previousReady = LuaManager::onStateReady;
    LuaManager::onStateReady = [this](lua::LuaState& state) {
        if (m_previousReady) m_previousReady(state);
        Attach(state);
    };
    // A state that is already up (a tool started after the boot).
    if (LuaManager::IsInit() && LuaManager::instance->lua && LuaManager::instance->lua->IsOpen())
        Attach(*LuaManager::instance->lua);
}

StrictRun::~StrictRun() {
    LuaManager::onStateReady = m_previousReady;
    // The state may be gone already (closed at the end of the run).
    if (m_listener && LuaManager::IsInit() && LuaManager::instance->lua.get() == m_state && m_state->IsOpen())
        m_state->RemoveCaughtErrorListener(m_listener);
}

void StrictRun::Attach(lua::LuaState& state) {
    if (m_state == &state) return;
    m_state = &state;
    m_listener = state.AddCaughtErrorListener([this](lua_State*, const std::string& message) {
        ++m_count;
        if (m_errors.size() < kMaxKept) m_errors.push_back(message.substr(0, message.find('\n')));
    });
}

void StrictRun::Report(std::ostream& out) const {
    if (m_count == 0) return;
    out << "strict: " << m_count << (m_count == 1 ? " Lua error was" : " Lua errors were")
        << " caught during the run:\n";
    for (const auto& e : m_errors) out << "  " << e << "\n";
    if (m_count > m_errors.size()) out << "  ... and " << (m_count - m_errors.size()) << " more\n";
}

}  // namespace gs::devtools
