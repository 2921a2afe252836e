// MediationAdManager from Lua: slots set and read back, a reward reaching
// Lua on the main thread, misuse.
#include <thread>

#include "ads/ads_lua.h"
#include "ads/mediation_ad_manager.h"
#include "boot/boot_lua.h"
#include "fake_ad_sdk.h"
#include "lua2d_fixture.h"

namespace gs {
namespace {

using M = MediationAdManager;

// Sets up a Lua state with the boot and ad bindings on top of a fake SDK. The member initialiser
// has created the SDK before the constructor body installs it.
class AdsLuaTest : public test::Lua2DTest {
protected:
    AdsLuaTest() {
        M::ResetStaticState();
        AdMediationSdk::Set(sdk);
        RegisterBootLua(*lua);
        RegisterAdsLua(*lua);
        StartLua();
    }
    ~AdsLuaTest() override {
        // The slots may hold Lua functions, so they are emptied here, while the Lua state of the
        // base class still exists.
        M::ResetStaticState();
        AdMediationSdk::Set(nullptr);
    }
    std::shared_ptr<test::FakeAdSdk> sdk = std::make_shared<test::FakeAdSdk>();
};

TEST_F(AdsLuaTest, ARewardReachesLuaOnTheMainThreadAndSlotsReadBack) {
    // Shows two ways to fill a slot: a plain function gets just the event's arguments, while a
    // callback built from a function and a table gets that table first, as self. The names are
    // globals so that later chunks can read them.
    Run(R"(
        ads = MediationAdManager.instance
        got = {}
        onReward = function(id, details) got[#got + 1] = 'reward ' .. id .. ' ' .. details end
        ads:SetReward(onReward)
        ads:SetRewardVideoAdClose(MediationAdManager.RewardVideoAdCloseCallback(function(self, id, earned, d)
            got[#got + 1] = self.tag .. ' ' .. id .. ' ' .. tostring(earned)
        end, {tag = 'close'}))
        ads:LoadRewardVideo('rv', '')
        ads:ShowRewardVideo('rv', '')
    )");
    // Reading the slot gives back the very function that was set, not a wrapper, so scripts can
    // compare it.
    EXPECT_TRUE(Bool("MediationAdManager.mReward == onReward"));
    EXPECT_TRUE(Bool("MediationAdManager.mBannerAdLoad == nil"));
    EXPECT_EQ(Str("ads.androidMediationAppID"), "a0123456789abc");
    EXPECT_EQ(Str("ads.IosMediationAppKey"), "");
    ASSERT_NE(sdk->rewarded, nullptr);
    test::FakeAdSdk::FromSdkThread([&] {
        sdk->rewarded->OnReward("rv", {{"amount", "5"}});
        sdk->rewarded->OnRewardedVideoClose("rv", true, {});
    });
    // The events have been raised, but no frame has run yet, so Lua has seen nothing.
    EXPECT_EQ(Num("#got"), 0);
    Tick(0.02);
    EXPECT_EQ(Str("table.concat(got, '; ')"), "reward rv {\"amount\":\"5\"}; close rv true");
    Run("ads:SetReward(nil)");
    EXPECT_TRUE(Bool("MediationAdManager.mReward == nil"));
    EXPECT_EQ(Str("ads:CheckRewardAdStatus('rv')"), "{\"r\":\"rv\"}");
    // A nil position selects the rectangle form, and the final true gives px where false gives dp.
    Run("ads:ShowBannerVideo('b', 'top'); ads:ShowBannerVideo('b', nil, 0, 0, 320, 50, true)");
    EXPECT_EQ(sdk->calls.back(), "ShowBanner b rect 0,0,320,50 px");
    EXPECT_TRUE(Bool("MonoSingleton_MediationAdManager.instance == ads"));
}

TEST_F(AdsLuaTest, MisuseNamesTheFunction) {
    Run("ads = MediationAdManager.instance");
    // The colon call passes ads as argument 1, so the bad value is reported as argument 2.
    EXPECT_NE(ErrorOf("ads:SetReward(42)").find("SetReward: bad argument #2 (function expected"), std::string::npos);
    EXPECT_NE(ErrorOf("ads:LoadRewardVideo()").find("LoadRewardVideo"), std::string::npos);
    EXPECT_NE(ErrorOf("ads.androidMediationAppKey = 'x'").find("read-only"), std::string::npos);
}

}  // namespace
}  // namespace gs
