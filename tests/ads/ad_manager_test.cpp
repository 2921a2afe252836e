// MediationAdManager with a fake SDK that raises listener calls from its own
// thread: delivery on the main thread, in order, texts, initialisation and
// the operations' SDK calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ads/mediation_ad_manager.h"
#include "boot/project_setting.h"
#include "fake_ad_sdk.h"
#include "platform/core/log.h"
#include "test_support.h"

namespace gs {
namespace {

using M = MediationAdManager;

// Combines an engine, a fake SDK and a capture of the log. The manager's callback slots and the
// installed SDK are static and would outlive a test, so they are reset both before and after each
// one.
class AdManagerTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The SDK is installed before a test can boot a manager, because the manager's Start already
    // makes SDK calls. The log handler takes a lock since messages may come from the SDK's thread.
    AdManagerTest() {
        M::ResetStaticState();
        sdk = std::make_shared<test::FakeAdSdk>();
        AdMediationSdk::Set(sdk);
        logSub = Log::Subscribe([this](LogLevel, const std::string& m) {
            std::lock_guard<std::mutex> lock(logMutex);
            logs.push_back(m);
        });
    }
    // The log handler captures this, so it is removed first. The engine goes before the static
    // state and the SDK, so that whatever it tears down still finds both in place.
    ~AdManagerTest() override {
        Log::Unsubscribe(logSub);
        engine.reset();
        M::ResetStaticState();
        AdMediationSdk::Set(nullptr);
    }
    // A boot node with the build's settings and the manager; its Start
    // (the SDK initialisation) runs on the next frame.
    M* Boot(UnpackMode mode = UnpackMode::Tap, bool showLog = true) {
        // The settings are filled in before the Tick, since the manager's Start turns them into
        // the channel and log switch it sends to the SDK.
        SceneNode* n = SceneNode::Create("GameMain");
        auto* settings = n->AddComponent<ProjectSetting>();
        settings->unpackMode = mode;
        settings->showLog = showLog;
        M* m = n->AddComponent<M>();
        Tick(0.02);
        return m;
    }
    // Records a slot's call with a check that it runs on the main thread.
    template <class... A>
    std::function<void(A...)> Recorder(const std::string& name) {
        // Joins the name and the arguments with bars; the comma fold runs left to right, so
        // argument order is kept. Recorder<S1, bool, S1>("rvClose") called with "rv", false and
        // "{}" records "rvClose|rv|false|{}".
        return [this, name](A... args) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread) << name;
            std::string line = name;
            ((line += "|" + Text(args)), ...);
            got.push_back(line);
        };
    }
    // Recorders are declared with std::string parameters for these overloads: a const char* would
    // convert to bool and be recorded as "true".
    static std::string Text(const std::string& s) { return s; }
    static std::string Text(bool b) { return b ? "true" : "false"; }
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // logging.
    std::vector<std::string> Logs() {
        std::lock_guard<std::mutex> lock(logMutex);
        return logs;
    }

    std::shared_ptr<test::FakeAdSdk> sdk;
    // Taken while the fixture is constructed, which happens on the thread that runs the test body.
    std::thread::id mainThread = std::this_thread::get_id();
    // Has no lock: recorders are expected to run on the main thread, the one that also reads it.
    std::vector<std::string> got;
    // Guards logs, which the log handler may append to from another thread.
    std::mutex logMutex;
    std::vector<std::string> logs;
    uint64_t logSub = 0;
};

// Fills 25 slots, raises 25 matching events from the SDK thread in the same order, and compares
// the recorded lines with the expected ones.
TEST_F(AdManagerTest, EveryListenerCallArrivesOnceInOrderOnTheMainThreadAtTheNextFrame) {
    M* m = Boot();
    // The loads come first because they register the three listeners; the lambda below
    // dereferences these pointers.
    m->LoadInterstitalAd("int", "");
    m->LoadBannerVideo("ban", 320, 50, false);
    m->LoadRewardVideo("rv", "");
    // A single key keeps the expected JSON text j independent of key order. The error's code and
    // message turn up again in the failure texts.
    const AdCallbackInfo info = {{"network_name", "desktop"}};
    const std::string j = "{\"network_name\":\"desktop\"}";
    const AdError err{"7", "no fill"};
    using S1 = const std::string&;

    // Slots with one string get either the placement or the error text, not both: an interstitial
    // load failure passes on the error without the placement, a show failure the placement without
    // the error.
    M::mInterstitalAdLoadSuccess.Set(Recorder<S1>("intLoad"));
    M::mInterstitalAdLoadFail.Set(Recorder<S1>("intLoadFail"));
    M::mInterstitialAdShow.Set(Recorder<S1, S1>("intShow"));
    M::mInterstitialAdShowFail.Set(Recorder<S1>("intShowFail"));
    M::mInterstitalAdClose.Set(Recorder<S1, S1>("intClose"));
    M::mInterstitalAdClick.Set(Recorder<S1, S1>("intClick"));
    M::mInterstitalAdPlayStart.Set(Recorder<S1, S1>("intStart"));
    M::mInterstitalAdPlayEnd.Set(Recorder<S1, S1>("intEnd"));
    M::mInterstitalAdPlayFail.Set(Recorder<S1, S1>("intFail"));
    M::mBannerAdLoad.Set(Recorder<S1>("banLoad"));
    M::mBannerAdLoadFail.Set(Recorder<S1, S1>("banLoadFail"));
    M::mBannerAdImpress.Set(Recorder<S1, S1>("banImpress"));
    M::mBannerAdClick.Set(Recorder<S1, S1>("banClick"));
    M::mBannerAdAutoRefresh.Set(Recorder<S1, S1>("banRefresh"));
    M::mBannerAdAutoRefreshFail.Set(Recorder<S1, S1>("banRefreshFail"));
    M::mBannerAdCloseButtonTapped.Set(Recorder<S1, S1>("banCloseTapped"));
    M::mBannerAdClose.Set(Recorder<S1>("banClose"));
    M::mRewardVideoAdLoadSuccess.Set(Recorder<S1>("rvLoad"));
    M::mRewardVideoAdLoadFail.Set(Recorder<S1>("rvLoadFail"));
    M::mRewardVideoAdPlayStart.Set(Recorder<S1, S1>("rvStart"));
    M::mRewardVideoAdPlayEnd.Set(Recorder<S1, S1>("rvEnd"));
    M::mRewardVideoAdPlayFail.Set(Recorder<S1, S1>("rvFail"));
    M::mRewardVideoAdClose.Set(Recorder<S1, bool, S1>("rvClose"));
    M::mRewardVideoAdClick.Set(Recorder<S1, S1>("rvClick"));
    M::mReward.Set(Recorder<S1, S1>("reward"));

    // The lambda captures locals by reference and the check after it expects the events to have
    // been raised, so the helper has to finish the lambda before it returns.
    test::FakeAdSdk::FromSdkThread([&] {
        auto& i = *sdk->interstitial;
        i.OnInterstitialLoaded("int");
        i.OnInterstitialLoadFail("int", err);
        i.OnInterstitialShow("int", info);
        i.OnInterstitialShowFail("int", err);
        i.OnInterstitialClose("int", info);
        i.OnInterstitialClick("int", info);
        i.OnInterstitialVideoStart("int", info);
        i.OnInterstitialVideoEnd("int", info);
        i.OnInterstitialVideoFail("int", err);
        auto& b = *sdk->banner;
        b.OnBannerLoaded("ban");
        b.OnBannerLoadFail("ban", err);
        b.OnBannerImpression("ban", info);
        b.OnBannerClick("ban", info);
        b.OnBannerAutoRefreshed("ban", info);
        b.OnBannerAutoRefreshFail("ban", err);
        b.OnBannerCloseButtonTapped("ban", info);
        b.OnBannerClose("ban");
        auto& r = *sdk->rewarded;
        r.OnRewardedVideoLoaded("rv");
        r.OnRewardedVideoLoadFail("rv", err);
        r.OnRewardedVideoPlayStart("rv", info);
        r.OnRewardedVideoPlayEnd("rv", info);
        r.OnRewardedVideoPlayFail("rv", err);
        // The flag reaches the slot as a bool, recorded as "false", while the log line for the
        // same event spells it "False".
        r.OnRewardedVideoClose("rv", false, info);
        r.OnRewardedVideoClick("rv", info);
        r.OnReward("rv", info);
    });
    EXPECT_TRUE(got.empty());  // nothing reaches a callback off the main thread
    // One frame is enough to deliver the whole batch.
    Tick(0.02);
    // The order is that of raising, across interstitial, banner and rewarded listeners alike. The
    // failure texts are compared to the character: the rewarded load failure has two dashes before
    // "message", the play failure three.
    const std::vector<std::string> expected = {
        "intLoad|int",
        "intLoadFail|--code:7--msg:no fill",
        "intShow|int|" + j,
        "intShowFail|int",
        "intClose|int|" + j,
        "intClick|int|" + j,
        "intStart|int|" + j,
        "intEnd|int|" + j,
        "intFail|int|--code:7--msg:no fill",
        "banLoad|ban",
        "banLoadFail|ban|--code:7--msg:no fill",
        "banImpress|ban|" + j,
        "banClick|ban|" + j,
        "banRefresh|ban|" + j,
        "banRefreshFail|ban|--code:7--msg:no fill",
        "banCloseTapped|ban|" + j,
        "banClose|ban",
        "rvLoad|rv",
        "rvLoadFail|Developer onRewardedVideoAdLoadFail------:code7--message:no fill",
        "rvStart|rv|" + j,
        "rvEnd|rv|" + j,
        "rvFail|rv|Developer onRewardedVideoAdPlayFail------code:7---message:no fill",
        "rvClose|rv|false|" + j,
        "rvClick|rv|" + j,
        "reward|rv|" + j,
    };
    // Comparing whole vectors makes a missing, extra or swapped call fail the test.
    EXPECT_EQ(got, expected);
    // A second frame with no new events would repeat the calls if the first had left them queued.
    Tick(0.02);
    EXPECT_EQ(got.size(), expected.size());  // each once

    // The rewarded events' log lines, in order with their calls.
    std::vector<std::string> developer;
    // rfind with position 0 is a prefix test. The prefix "Developer on" leaves out the
    // initialisation messages, which start with "Developer Develop" or "Developer callback".
    for (const std::string& l : Logs())
        if (l.rfind("Developer on", 0) == 0) developer.push_back(l);
    // Eight lines for the eight rewarded events. Both failure lines equal the text passed to their
    // slots, while the other lines leave out the placement.
    const std::vector<std::string> expectedLogs = {
        "Developer onRewardedVideoAdLoaded------",
        "Developer onRewardedVideoAdLoadFail------:code7--message:no fill",
        "Developer onRewardedVideoAdPlayStart------->" + j,
        "Developer onRewardedVideoAdPlayEnd------->" + j,
        "Developer onRewardedVideoAdPlayFail------code:7---message:no fill",
        "Developer onRewardedVideoAdPlayClosed------isReward:False->" + j,
        "Developer onRewardVideoAdPlayClicked------->" + j,
        "Developer onReward------->" + j,
    };
    EXPECT_EQ(developer, expectedLogs);
}

// Four events are queued, but two lines are recorded: the first reward runs, the close callback
// then empties the reward slot, the second reward finds it empty, and the load event never had a
// slot.
TEST_F(AdManagerTest, ASlotIsReadWhenTheCallRunsSoClearingItMidStreamDropsTheRest) {
    M* m = Boot();
    m->LoadRewardVideo("rv", "");
    M::mReward.Set(Recorder<const std::string&, const std::string&>("reward"));
    M::mRewardVideoAdClose.Set([this](const std::string& id, bool earned, const std::string&) {
        got.push_back("close " + id + (earned ? " earned" : " not earned"));
        M::mReward.Set(nullptr);  // a callback clears another slot mid-stream
    });
    // The four events are raised before the frame runs, so the second reward is already pending
    // when the close callback clears its slot.
    test::FakeAdSdk::FromSdkThread([&] {
        sdk->rewarded->OnReward("rv", {});
        sdk->rewarded->OnRewardedVideoClose("rv", true, {});
        sdk->rewarded->OnReward("rv", {});       // dropped: its slot is empty when it runs
        sdk->rewarded->OnRewardedVideoLoaded("rv");  // no slot: dropped
    });
    Tick(0.02);
    // An empty info map arrives as "{}", not as an empty string.
    EXPECT_EQ(got, (std::vector<std::string>{"reward|rv|{}", "close rv earned"}));

    // A slot set after the event arrived but before the frame gets it.
    test::FakeAdSdk::FromSdkThread([&] { sdk->rewarded->OnReward("rv", {{"k", "v"}}); });
    // The reward slot was empty when the event was raised. The name "late" shows that the call
    // went to the function found at delivery.
    M::mReward.Set(Recorder<const std::string&, const std::string&>("late"));
    Tick(0.02);
    EXPECT_EQ(got.back(), "late|rv|{\"k\":\"v\"}");
}

// Runs the manager's start once per platform in a fresh engine and checks the exact SDK calls,
// then fires both initialisation outcomes.
TEST_F(AdManagerTest, StartInitialisesWithTheChannelTheLogSwitchAndThePlatformsCredentials) {
    struct Case {
        RuntimePlatform platform;
        bool editor;
        const char* expectedInit;
    };
    // The iOS pair is expected just for an iPhone player outside the editor. With the editor flag
    // on, the same platform falls back to the Android pair, which the Linux player uses too.
    const Case cases[] = {
        {RuntimePlatform::Android, false, "Init a0123456789abc 0123456789abcdef0123456789abcdef"},
        {RuntimePlatform::LinuxPlayer, false, "Init a0123456789abc 0123456789abcdef0123456789abcdef"},
        {RuntimePlatform::IPhonePlayer, false, "Init ios-id ios-key"},
        {RuntimePlatform::IPhonePlayer, true, "Init a0123456789abc 0123456789abcdef0123456789abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedInit);
        // The old engine is destroyed before its successor is built; assigning the new one
        // directly would construct it while the old one still existed. Clearing the recorded calls
        // keeps one case's calls out of the next.
        engine.reset();
        M::ResetStaticState();
        sdk->calls.clear();
        EngineConfig cfg;
        cfg.platform = c.platform;
        cfg.isEditor = c.editor;
        cfg.realClock = [this] { return realNow; };
        engine = std::make_unique<Engine>(cfg);
        SceneNode* n = SceneNode::Create("GameMain");
        // The mode's name is expected as the channel. showLog keeps its default, which gives the
        // expected "SetDebugLog off".
        n->AddComponent<ProjectSetting>()->unpackMode = UnpackMode::HaoYou;
        M* m = n->AddComponent<M>();
        // The Android app ID is not set here, so the ID expected in the Android cases is the
        // manager's own default. The fields must be filled before the Tick that runs Start.
        m->IosMediationAppID = "ios-id";
        m->IosMediationAppKey = "ios-key";
        m->androidMediationAppKey = "0123456789abcdef0123456789abcdef";
        EXPECT_TRUE(sdk->calls.empty());  // not before the manager starts
        Tick(0.02);
        // Channel and log switch have to reach the SDK before Init, and the vector comparison
        // fixes that order.
        EXPECT_EQ(sdk->calls, (std::vector<std::string>{"SetChannel HaoYou", "SetDebugLog off", c.expectedInit}));
    }
    // This is the listener left by the last case. Both outcomes are fired on it one after the
    // other to see both messages.
    ASSERT_NE(sdk->init, nullptr);
    sdk->init->OnSuccess();
    sdk->init->OnFail("bad key");
    // No frame runs in between, so the outcome is logged without waiting for a Tick. The messages
    // are searched for because the log also holds lines from the earlier cases.
    auto l = Logs();
    EXPECT_NE(std::find(l.begin(), l.end(), "Developer Develop callback SDK initSuccess"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "Developer callback SDK initFail:bad key"), l.end());
}

// Makes twenty manager calls and expects exactly one recorded SDK call for each, in the same
// order.
TEST_F(AdManagerTest, OperationsMakeTheirSdkCalls) {
    M* m = Boot(UnpackMode::Release, true);
    // Drops the channel, log switch and Init calls made during Boot.
    sdk->calls.clear();
    m->SetChannel("store");
    m->SetSubChannel("sub");
    m->InitCustomMap("{\"a\":1}");
    m->SetCustomDataForPlacementID("{\"b\":2}", "p");
    m->LoadInterstitalAd("int", "yes");
    m->LoadInterstitalAd("int", "no");
    // For interstitials an empty scenario and a missing one give the same plain show; a non-empty
    // one adds the scenario.
    m->ShowInterstitalVideo("int", std::string());
    m->ShowInterstitalVideo("int", std::nullopt);
    m->ShowInterstitalVideo("int", std::string("level-end"));
    m->LoadBannerVideo("ban", 320, 50, true);  // not a device: empty extras
    m->ShowBannerVideo("ban", "bottom", std::string());
    m->ShowBannerVideo("ban", "top", std::string("menu"));
    // Without a named position the banner is placed by a rectangle. The final false selects dp
    // units in the recorded call.
    m->ShowBannerVideo("ban", std::nullopt, 1, 2, 300, 40, false);
    m->HideBannerAd("ban");
    // Showing a hidden banner again reaches the SDK as a show with the placement alone, with
    // neither position nor rectangle.
    m->ReShowBannerAd("ban");
    m->RemoveBannerAd("ban");
    m->LoadRewardVideo("rv", "{\"user\":7}");
    // Here empty and missing differ, unlike for interstitials: the empty string gives the plain
    // show, while nullopt is passed on as custom data that is absent.
    m->ShowRewardVideo("rv", std::string());
    m->ShowRewardVideo("rv", std::nullopt);
    m->ShowRewardVideo("rv", std::string("extra"));
    const std::vector<std::string> expected = {
        "SetChannel store",
        "SetSubChannel sub",
        "InitCustomMap {\"a\":1}",
        "SetCustomDataForPlacement {\"b\":2} p",
        "LoadInterstitial int {\"UseRewardedVideoAsInterstitial\":\"yes\"}",
        "LoadInterstitial int {\"UseRewardedVideoAsInterstitial\":\"no\"}",
        "ShowInterstitial int",
        "ShowInterstitial int",
        "ShowInterstitial int scenario level-end",
        "LoadBanner ban {}",
        "ShowBanner ban at bottom",
        "ShowBanner ban at top scenario menu",
        "ShowBanner ban rect 1,2,300,40 dp",
        "HideBanner ban",
        "ShowBanner ban",
        "RemoveBanner ban",
        "LoadRewardedVideo rv {\"user\":7}",
        "ShowRewardedVideo rv",
        "ShowRewardedVideo rv custom absent",
        "ShowRewardedVideo rv custom \"extra\"",
    };
    EXPECT_EQ(sdk->calls, expected);
    EXPECT_EQ(sdk->interstitialListenerSets, 1);  // registered once for two loads
    EXPECT_EQ(sdk->bannerListenerSets, 1);
    EXPECT_EQ(sdk->rewardedListenerSets, 1);
    // One placement that is ready and one that isn't show that the SDK's answer is returned and
    // not a constant.
    EXPECT_TRUE(m->IsRewwardVideoReady("ready"));
    EXPECT_FALSE(m->IsInterstitalVideoReady("other"));
    EXPECT_EQ(m->CheckRewardAdStatus("rv"), "{\"r\":\"rv\"}");  // unchanged
    EXPECT_EQ(m->CheckInterstitialAdStatus("i"), "{\"i\":\"i\"}");
    EXPECT_EQ(m->CheckBannerAdStatus("b"), "{\"b\":\"b\"}");
}

// BannerExtras is static and takes its answer from the running engine's configuration, so the test
// swaps engines and needs no manager.
TEST_F(AdManagerTest, BannerExtrasOnADeviceCarryTheSizeAdaptiveWidthAndPortrait) {
    engine.reset();
    EngineConfig cfg;
    cfg.platform = RuntimePlatform::Android;
    engine = std::make_unique<Engine>(cfg);
    // The width of 320 is expected twice, in the size entry and as the adaptive width.
    nlohmann::json e = M::BannerExtras(320, 50, true);
    EXPECT_EQ(e[kAdBannerSizeKey]["width"], 320);
    EXPECT_EQ(e[kAdBannerSizeKey]["height"], 50);
    EXPECT_EQ(e[kAdBannerSizeKey]["uses_pixel"], true);
    EXPECT_EQ(e[kAdAdaptiveWidthKey], 320);
    EXPECT_EQ(e[kAdAdaptiveOrientationKey], kAdOrientationPortrait);
    engine.reset();
    // The configuration is otherwise the same Android one, so the editor flag alone empties the
    // extras.
    cfg.isEditor = true;
    engine = std::make_unique<Engine>(cfg);
    EXPECT_TRUE(M::BannerExtras(320, 50, true).empty());
}

}  // namespace
}  // namespace gs
