#pragma once
// The boot component: keeps the device awake, resets local data once per
// package version, asks the bundle manager for the catalogue and the
// relation data, starts the crash-report and analytics SDKs, and once the
// relation data is in starts Lua ("Update/LuaGame", "LuaGame.Start").
// Afterwards it relays pause, focus and its own destruction to Lua.
//
// Relays that arrive before the Lua state exists (a pause right after
// start-up, or the component destroyed before the relation data was read)
// are dropped with a log line: there is no Lua game to tell yet, and a
// state created early would start without the relation data.
#include <functional>
#include <string>

#include "platform/core/scene_node.h"

namespace gs {

class CGameMain : public Component {
public:
    const char* TypeName() const override { return "CGameMain"; }

    bool Init = false;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focus) override;
    void OnDestroy() override;

    // Version check and catalogue request (start steps 1 to 3).
    void OnInitialize();
    // Lua start (steps 7 to 9); the bundle manager's completion callback.
    void OnInitLuaManager();

    // The device's required OpenGL ES version in base 16 ("30002"), or "0".
    static std::string GetOpenGL();

    // True once the Lua state exists and "LuaGame.Start" has been called.
    bool LuaStarted() const { return m_luaStarted; }
    // Why the boot failed (empty while it has not): the error that ended the
    // start sequence or the Lua start. For the runner's exit status.
    static const std::string& BootFailure() { return s_bootFailure; }
    static void ClearBootFailure() { s_bootFailure.clear(); }

    // Test runs hold "LuaGame.Start" back: with a holder set, step 9 calls it
    // instead (once "Update/LuaGame" has been required), and the holder calls
    // StartGame() when the game is to start. Empty: step 9 starts the game.
    static inline std::function<void()> startHolder;
    // "LuaGame.Start"; an error is a boot failure (BootFailure). False then.
    static bool StartGame();

private:
    bool m_luaStarted = false;
    static inline std::string s_bootFailure;
};

// Integer-to-text in a base, as the device runtime formats it (lower-case
// digits, a leading "-" for negative values, no prefix).
std::string IntToStringBase(long long value, int base);

void RegisterBootComponents();

}  // namespace gs
