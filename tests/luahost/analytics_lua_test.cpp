// The analytics classes from Lua: each call reaches the installed backend
// as one event with its arguments; bad arguments are errors naming the
// function and send nothing.
#include <memory>
#include <string>
#include <vector>

#include "lua_fixture.h"
#include "platform/sdk/sdk.h"

namespace gs {
namespace {

// Backend that flattens each event into one text line. It writes through a pointer to the
// fixture's vector, since the backend itself is handed over to Sdk and the test needs the lines
// afterwards.
struct RecordingAnalytics : IAnalytics {
    std::vector<std::string>* lines;
    explicit RecordingAnalytics(std::vector<std::string>* l) : lines(l) {}
    // Ignored, so that starting to track adds no line to the expected list.
    void StartTracking(const std::string&, const std::string&) override {}
    void Record(const AnalyticsEvent& e) override {
        std::string line = e.call;
        // Arguments are appended in the order the event holds them, giving for example
        // "Profile.SetLevel level=12".
        for (auto& [k, v] : e.args) line += " " + k + "=" + v;
        lines->push_back(line);
    }
};

class AnalyticsLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        // Installed before any test script runs, so the first analytics call already reaches the
        // recorder.
        Sdk::SetAnalytics(std::make_unique<RecordingAnalytics>(&lines));
        SetUpWithModules({});
        Manager();
    }
    void TearDown() override {
        // `lines` is destroyed with the fixture, after TearDown, so the recorder's pointer is
        // still valid while Sdk is being reset.
        Sdk::Reset();
        LuaFixture::TearDown();
    }
    std::vector<std::string> lines;
};

TEST_F(AnalyticsLuaTest, EachCallIsOneEventWithItsArguments) {
    Run(R"(
        AnalyticsProfile.SetProfile("u-7", AnalyticsProfile.ProfileType.Registered, "Ann")
        AnalyticsProfile.SetGender(AnalyticsProfile.Gender.Female)
        AnalyticsProfile.SetLevel(12)
        AnalyticsVirtualCurrency.OnChargeRequest("o-1", "gems_small", 0.99, "USD", 100, "store")
        AnalyticsVirtualCurrency.OnChargeSuccess("o-1")
        AnalyticsVirtualCurrency.OnReward(5, "daily")
        AnalyticsItem.OnPurchase("sword", 1, 250)
        AnalyticsItem.OnUse("potion", 2)
        AnalyticsMission.OnBegin("m1")
        AnalyticsMission.OnFailed("m1", "timeout")
        AnalyticsMission.OnCompleted("m2")
        GameAnalytics.OnEvent("tutorial_done")
        GameAnalytics.OnEvent("shop", "opened")
        AnalyticsProfile.SignOut()
    )");
    // Enum values arrive as numbers: Registered is 1 and Female is 2. The one-argument OnEvent
    // sends no label at all, rather than an empty one.
    const std::vector<std::string> expected = {
        "Profile.SetProfile accountId=u-7 type=1 name=Ann",
        "Profile.SetGender gender=2",
        "Profile.SetLevel level=12",
        "VirtualCurrency.OnChargeRequest orderId=o-1 iapId=gems_small amount=0.99 currencyType=USD virtualAmount=100 "
        "paymentType=store",
        "VirtualCurrency.OnChargeSuccess orderId=o-1",
        "VirtualCurrency.OnReward virtualAmount=5 reason=daily",
        "Item.OnPurchase item=sword number=1 price=250",
        "Item.OnUse item=potion number=2",
        "Mission.OnBegin missionId=m1",
        "Mission.OnFailed missionId=m1 cause=timeout",
        "Mission.OnCompleted missionId=m2",
        "OnEvent eventId=tutorial_done",
        "OnEvent eventId=shop label=opened",
        "Profile.SignOut",
    };
    // Comparing whole vectors also checks the order and the count, so a call that sent two events
    // would fail.
    EXPECT_EQ(lines, expected);
}

TEST_F(AnalyticsLuaTest, BadArgumentsAreErrorsAndSendNothing) {
    // Each message is matched as a substring, so a row may give just its beginning. In Lua 0/0 is
    // NaN, for which every ordering comparison is false; a plain "less than zero" test would let
    // it through.
    const std::pair<const char*, const char*> cases[] = {
        {"AnalyticsProfile.SetProfile('u', 9)", "AnalyticsProfile.SetProfile: type must be an AnalyticsProfile.ProfileType"},
        {"AnalyticsProfile.SetGender(-1)", "AnalyticsProfile.SetGender: gender must be"},
        {"AnalyticsItem.OnUse('potion', 0)", "AnalyticsItem.OnUse: number must be 1 or more"},
        {"AnalyticsVirtualCurrency.OnReward(0/0, 'x')", "AnalyticsVirtualCurrency.OnReward: virtualAmount must be"},
        {"AnalyticsMission.OnBegin('')", "AnalyticsMission.OnBegin: missionId must not be empty"},
        {"GameAnalytics.OnEvent(nil)", "GameAnalytics.OnEvent: bad argument #1 (string expected, got nil)"},
    };
    for (auto& [code, message] : cases) {
        try {
            Run(code);
            // ADD_FAILURE does not leave the test, so the remaining rows still run after one is
            // wrongly accepted.
            ADD_FAILURE() << code << " was accepted";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // Checked once for all rows, since nothing clears `lines` in between: an event sent before its
    // call raised the error would still show here.
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace gs
