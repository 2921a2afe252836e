/*
 * Gives a test its own engine and running Lua state, plus helpers that pass Lua source in and read
 * results back through globals. Run executes a chunk; Str, Num, Bool and ErrorOf build on it,
 * leave their value in a global and pop it after reading, so the Lua stack stays level between
 * calls. Log messages collect in logs, where Logged and CountLogged search them. A derived fixture
 * must call this SetUp before it touches lua, and TearDown closes Lua before the engine.
 */
#pragma once
// A real engine (temporary folders, manual clock), a real Lua state with the
// Engine module and the base script read from the source tree, and an
// in-memory script folder behind the replaceable reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/lua/coroutine_waits.h"
#include "platform/lua/engine_lua.h"
#include "platform/lua/frame_driver.h"
#include "platform/lua/lua_state.h"

namespace gs::lua::test {

struct HostComponent : Component {
    const char* TypeName() const override { return "HostComponent"; }
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id separates test processes running side by side and the counter separates
        // tests within one process, so they do not share data or preferences.
        m_dir = std::filesystem::temp_directory_path() /
                ("gs_lua_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(m_dir / "data");
        std::filesystem::create_directories(m_dir / "assets");
        EngineConfig cfg;
        cfg.persistentDataPath = (m_dir / "data").string();
        cfg.streamingAssetsPath = (m_dir / "assets").string();
        cfg.prefsPath = (m_dir / "prefs.json").string();
        cfg.realClock = [this] { return m_realTime; };
        engine = std::make_unique<Engine>(cfg);
        Prefs::Open(cfg.prefsPath);
        m_logSub = Log::Subscribe([this](LogLevel level, const std::string& msg) { logs.push_back({level, msg}); });

        lua = std::make_unique<LuaState>();
        lua->SetReader([this](const std::string& path) -> std::optional<std::string> {
            // Counts the request before the lookup, so a path that is not found is counted as
            // well.
            ++reads[path];
            if (path == "luabase.lua") return ReadFile(GS_LUABASE_PATH);
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        });
        RegisterEngineModule(*lua);
        lua->Start();
        // Cached for direct stack access in tests; it is not valid once the state has been closed.
        L = lua->L();

        hostNode = SceneNode::Create("GameMain");
        host = hostNode->AddComponent<HostComponent>();
        lua->InstallCoroutineWaits(host);
    }

    void TearDown() override {
        // A test may have closed the state itself, and then there is no stack left to check.
        if (lua && lua->IsOpen()) {
            EXPECT_EQ(lua_gettop(lua->L()), 0) << "values left on the Lua stack";
        }
        lua.reset();
        // The subscription captures this, so it must end before the fixture goes away. It outlives
        // the Lua state, so messages logged while Lua closes are still recorded.
        Log::Unsubscribe(m_logSub);
        engine.reset();
        Prefs::Close();
        // With an error code, a failed clean-up does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Adds the frame driver on a node of its own.
    LuaFrameDriver* AddDriver() {
        SceneNode* n = SceneNode::Create("LuaManger");
        auto* d = n->AddComponent<LuaFrameDriver>();
        d->Bind(*lua);
        return d;
    }

    void Run(const std::string& code) { lua->DoString(code, "=test"); }

    // Evaluates a Lua expression.
    std::string Str(const std::string& expr) {
        Run("__r = tostring(" + expr + ")");
        lua_getglobal(L, "__r");
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }
    double Num(const std::string& expr) {
        Run("__r = (" + expr + ")");
        lua_getglobal(L, "__r");
        // Strict on purpose of type: a numeric string such as '5' fails here, although
        // lua_tonumber would convert it.
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << expr;
        double d = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return d;
    }
    bool Bool(const std::string& expr) {
        Run("__r = (" + expr + ")");
        lua_getglobal(L, "__r");
        EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN) << expr;
        bool b = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return b;
    }
    // The error raised by a chunk ("" when it runs without one).
    std::string ErrorOf(const std::string& code) {
        // The line break keeps a trailing Lua comment in the code from swallowing the closing end.
        // A syntax error is not caught by this pcall, because the whole chunk then fails to
        // compile.
        Run("local ok, e = pcall(function() " + code + "\nend); __e = ok and '' or tostring(e)");
        lua_getglobal(L, "__e");
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }

    bool Logged(LogLevel level, const std::string& part) const {
        for (auto& l : logs)
            if (l.first == level && l.second.find(part) != std::string::npos) return true;
        return false;
    }
    size_t CountLogged(LogLevel level, const std::string& part) const {
        size_t n = 0;
        for (auto& l : logs)
            if (l.first == level && l.second.find(part) != std::string::npos) ++n;
        return n;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<LuaState> lua;
    lua_State* L = nullptr;
    SceneNode* hostNode = nullptr;
    HostComponent* host = nullptr;
    std::map<std::string, std::string> files;
    std::map<std::string, int> reads;
    std::vector<std::pair<LogLevel, std::string>> logs;
    double m_realTime = 0;

private:
    std::filesystem::path m_dir;
    uint64_t m_logSub = 0;
};

}  // namespace gs::lua::test
