// The Haptics module: vibration through the device bridge's vibrator
// service, from Lua.
#include <memory>
#include <string>
#include <vector>

#include "lua_fixture.h"
#include "platform/core/log.h"
#include "platform/sdk/sdk.h"

namespace gs {
namespace {

// Puts a desktop device bridge behind the Sdk and records log lines with their levels. The bridge
// logs each vibrator call, so the tests can tell what reached the device and what was stopped
// before it.
class HapticsLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        auto bridge = std::make_unique<DesktopDeviceBridge>();
        // The raw pointer is taken before the move hands ownership to Sdk; it is good until
        // Sdk::Reset in TearDown.
        device = bridge.get();
        Sdk::SetDeviceBridge(std::move(bridge));
        m_sub = Log::Subscribe([this](LogLevel level, const std::string& m) { logs.push_back({level, m}); });
        SetUpWithModules({});
        Manager();
    }
    void TearDown() override {
        // The subscriber captures this and writes to logs, so it must be gone before the fixture
        // is.
        Log::Unsubscribe(m_sub);
        Sdk::Reset();
        LuaFixture::TearDown();
    }
    bool Logged(LogLevel level, const std::string& text) const {
        for (auto& [l, m] : logs)
            if (l == level && m.find(text) != std::string::npos) return true;
        return false;
    }
    DesktopDeviceBridge* device = nullptr;
    // Hides the list of plain strings in LuaFixture, since these tests need the level too.
    std::vector<std::pair<LogLevel, std::string>> logs;

private:
    uint64_t m_sub = 0;
};

// Without an argument the duration is 50, as the first log line shows.
TEST_F(HapticsLuaTest, VibratesForTheAskedTimeAndStops) {
    EXPECT_EQ(Eval("Haptics.HasVibrator()"), "true");
    EXPECT_EQ(Eval("Haptics.Vibrate()"), "true");
    EXPECT_TRUE(Logged(LogLevel::Log, "DeviceBridge: vibrator.vibrate(50)"));
    EXPECT_EQ(Eval("Haptics.Vibrate(300)"), "true");
    EXPECT_TRUE(Logged(LogLevel::Log, "DeviceBridge: vibrator.vibrate(300)"));
    EXPECT_EQ(Eval("Haptics.Cancel()"), "true");
    EXPECT_TRUE(Logged(LogLevel::Log, "DeviceBridge: vibrator.cancel()"));
}

TEST_F(HapticsLuaTest, ADeviceWithoutVibratorOrAFailingCallGivesFalse) {
    device->SetHasVibrator(false);
    EXPECT_EQ(Eval("Haptics.HasVibrator()"), "false");
    EXPECT_EQ(Eval("Haptics.Vibrate(100)"), "false");
    // Without a vibrator the call returns false before it gets to the bridge.
    EXPECT_FALSE(Logged(LogLevel::Log, "vibrator.vibrate"));
    device->SetHasVibrator(true);
    // The failure stays set, so the Cancel at the end fails as well.
    device->SetFailure("java.lang.SecurityException: Requires VIBRATE permission");
    EXPECT_EQ(Eval("Haptics.Vibrate(100)"), "false");
    EXPECT_TRUE(Logged(LogLevel::Error, "Haptics: java.lang.SecurityException: Requires VIBRATE permission"));
    EXPECT_EQ(Eval("Haptics.Cancel()"), "false");
}

// 0 and 10001 lie just outside the two ends of the range, and none of the values may reach the
// bridge.
TEST_F(HapticsLuaTest, AnOutOfRangeDurationIsAnErrorNamingTheFunction) {
    for (const char* bad : {"0", "-5", "10001"}) {
        try {
            Run(std::string("Haptics.Vibrate(") + bad + ")");
            ADD_FAILURE() << bad << " was accepted";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(std::string(e.what()).find("Haptics.Vibrate: milliseconds must be 1 to 10000"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_FALSE(Logged(LogLevel::Log, "vibrator.vibrate"));
}

}  // namespace
}  // namespace gs
