// The desktop ad SDK: outcomes from its script, raised on its own thread and
// delivered through the manager on the main thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ads/mediation_ad_manager.h"
#include "platform/core/log.h"
#include "test_support.h"

namespace gs {
namespace {

using M = MediationAdManager;
using S = const std::string&;

// Runs the manager against the real desktop backend with its own thread. No SDK is installed at
// construction, since every test supplies its own script.
class DesktopAdSdkTest : public ::testing::Test, public test::EngineFixture {
protected:
    DesktopAdSdkTest() { M::ResetStaticState(); }
    ~DesktopAdSdkTest() override {
        // The engine goes first, while the manager's static state and the installed SDK are still
        // in place.
        engine.reset();
        M::ResetStaticState();
        AdMediationSdk::Set(nullptr);
    }
    // Installs the backend before the manager starts, so the calls made by Start are the first
    // that the backend records. FromJson throws on a bad script, before anything is installed.
    M* Install(const nlohmann::json& script) {
        sdk = std::make_shared<DesktopAdSdk>(DesktopAdScript::FromJson(script));
        AdMediationSdk::Set(sdk);
        M* m = SceneNode::Create("Ads")->AddComponent<M>();
        Tick(0.02);  // Start: initialisation
        return m;
    }
    // Lets the SDK thread finish what it was asked, then runs a frame.
    void Settle() {
        // The order matters: events raised after the Tick would stay queued until another frame.
        sdk->WaitIdle();
        Tick(0.02);
    }
    template <class... A>
    std::function<void(A...)> Rec(const std::string& name) {
        // Joins the name and the arguments with spaces: Rec<S, bool, S>("close") called with "rv",
        // true and "{}" records "close rv true {}".
        return [this, name](A... a) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            std::string line = name;
            ((line += " " + Text(a)), ...);
            got.push_back(line);
        };
    }
    static std::string Text(const std::string& s) { return s; }
    static std::string Text(bool b) { return b ? "true" : "false"; }

    std::shared_ptr<DesktopAdSdk> sdk;
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> got;
};

TEST_F(DesktopAdSdkTest, ARewardedVideoLoadsShowsAndRewardsInOrder) {
    // The 5 ms load delay leaves time to see the loading state below, and the scripted info is
    // what the callbacks later receive as JSON.
    M* m = Install({{"default", {{"loadMs", 5}, {"eventMs", 1}, {"info", {{"network_name", "desk"}}}}}});
    M::mRewardVideoAdLoadSuccess.Set(Rec<S>("loaded"));
    M::mRewardVideoAdPlayStart.Set(Rec<S, S>("start"));
    M::mRewardVideoAdPlayEnd.Set(Rec<S, S>("end"));
    M::mReward.Set(Rec<S, S>("reward"));
    M::mRewardVideoAdClose.Set(Rec<S, bool, S>("close"));
    m->LoadRewardVideo("rv", "");
    EXPECT_EQ(m->CheckRewardAdStatus("rv"), "{\"isLoading\":true,\"isReady\":false}");
    Settle();
    EXPECT_TRUE(m->IsRewwardVideoReady("rv"));
    m->ShowRewardVideo("rv", std::string());
    EXPECT_FALSE(m->IsRewwardVideoReady("rv"));  // used up by the show
    Settle();
    const std::string j = "{\"network_name\":\"desk\"}";
    // The reward comes between the end of the video and the close, so the close already reports
    // true.
    EXPECT_EQ(got, (std::vector<std::string>{"loaded rv", "start rv " + j, "end rv " + j, "reward rv " + j,
                                             "close rv true " + j}));
    // Install adds no ProjectSetting to the scene, and the channel recorded first is then "Debug".
    const std::vector<std::string> calls = sdk->Calls();
    EXPECT_EQ(calls.front(), "SetChannel(\"Debug\")");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowRewardedVideo(\"rv\")"), calls.end());
}

TEST_F(DesktopAdSdkTest, ScriptedFailuresAndShowsOfAdsThatAreNotReady) {
    // Delays are zero, so the failures alone matter. "empty" fails to load with its own code and
    // message; "skip" plays just start and close and earns no reward.
    M* m = Install({{"default", {{"loadMs", 0}, {"eventMs", 0}}},
                    {"placements",
                     {{"empty", {{"loadFails", true}, {"errorCode", "204"}, {"errorMessage", "no fill"}}},
                      {"skip", {{"events", {"start", "close"}}, {"rewarded", false}}}}}});
    M::mRewardVideoAdLoadFail.Set(Rec<S>("loadFail"));
    M::mRewardVideoAdPlayFail.Set(Rec<S, S>("playFail"));
    M::mRewardVideoAdClose.Set(Rec<S, bool, S>("close"));
    M::mInterstitialAdShowFail.Set(Rec<S>("intShowFail"));
    m->LoadRewardVideo("empty", "");
    Settle();
    // Loading "empty" has already registered the rewarded listener, so this show has somewhere to
    // report. The backend answers with its own code 2001.
    m->ShowRewardVideo("never-loaded", std::nullopt);
    Settle();
    m->LoadRewardVideo("skip", "");
    Settle();
    m->ShowRewardVideo("skip", std::string("x"));
    m->LoadInterstitalAd("other", "");  // registers the interstitial listener
    // "other" was loaded but "int" is shown, so the show fails; its slot receives the placement
    // without the error text.
    m->ShowInterstitalVideo("int", std::nullopt);
    Settle();
    // The start event of "skip" leaves no line because no slot was set for it. Its script gives no
    // info, so the default appears, with a source ID made of "desktop-" and the placement.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "loadFail Developer onRewardedVideoAdLoadFail------:code204--message:no fill",
                       "playFail never-loaded Developer onRewardedVideoAdPlayFail------code:2001---message:ad not ready",
                       "close skip false {\"adsource_id\":\"desktop-skip\",\"network_name\":\"desktop\"}",
                       "intShowFail int",
                   }));
}

TEST_F(DesktopAdSdkTest, ScriptsAreCheckedAndPendingCallsAreDroppedWithTheBackend) {
    struct Case {
        nlohmann::json script;
        const char* error;
    };
    // Each error is a fragment that the message must contain. Most give the path to the offending
    // key, so a mistake deep in a placement can be found: wrong type, unknown key, negative delay,
    // an event that isn't a name, and a script that isn't an object.
    const Case cases[] = {
        {{{"initFails", "yes"}}, "desktopAdSdk.initFails: a boolean expected"},
        {{{"bogus", 1}}, "desktopAdSdk: unknown key bogus"},
        {{{"default", {{"loadMs", -5}}}}, "desktopAdSdk.default.loadMs"},
        {{{"placements", {{"p", {{"events", {1}}}}}}}, "desktopAdSdk.placements.p.events"},
        {nlohmann::json::array(), "an object expected"},
    };
    for (const Case& c : cases) {
        try {
            DesktopAdScript::FromJson(c.script);
            // Reached when the script was accepted. An exception of another type isn't caught here
            // and fails the test as well.
            ADD_FAILURE() << c.error;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The delay of 600000 ms is ten minutes, so the load is certain to be pending when the backend
    // is destroyed. It is used directly, without a manager, and slow holds the one reference.
    auto slow = std::make_shared<DesktopAdSdk>(DesktopAdScript::FromJson({{"default", {{"loadMs", 600000}}}}));
    slow->LoadRewardedVideo("rv", "");
    EXPECT_EQ(slow->Pending(), 1u);
    slow.reset();  // joins its thread without waiting ten minutes
}

TEST_F(DesktopAdSdkTest, InitialisationOutcomeIsLoggedOnly) {
    std::vector<std::string> lines;
    std::mutex mu;
    // Subscribed before Install, whose Tick already starts the initialisation. The handler refers
    // to locals, so it must be removed before they go out of scope.
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) {
        std::lock_guard<std::mutex> lock(mu);
        if (m.rfind("Developer", 0) == 0) lines.push_back(m);
    });
    Install({{"initFails", true}, {"initMessage", "bad app key"}});
    // Waits for the SDK thread to report the outcome; no further frame is needed for the message
    // to be logged.
    sdk->WaitIdle();
    Log::Unsubscribe(sub);
    EXPECT_EQ(lines, std::vector<std::string>{"Developer callback SDK initFail:bad app key"});
}

TEST_F(DesktopAdSdkTest, TheAppKeyNeverReachesTheLog) {
    std::vector<std::string> lines;
    std::mutex mu;
    uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) {
        std::lock_guard<std::mutex> lock(mu);
        lines.push_back(m);
    });
    // Install isn't used because the credentials have to be set between adding the manager and the
    // Tick that runs Start. An empty object is a valid script.
    sdk = std::make_shared<DesktopAdSdk>(DesktopAdScript::FromJson(nlohmann::json::object()));
    AdMediationSdk::Set(sdk);
    M* m = SceneNode::Create("Ads")->AddComponent<M>();
    m->androidMediationAppID = "app-id";
    // The key repeats one eight-character block four times, 32 characters in total, so searching
    // for the block also catches a key that was cut short.
    m->androidMediationAppKey = "f00dfeedf00dfeedf00dfeedf00dfeed";
    Tick(0.02);
    sdk->WaitIdle();
    Log::Unsubscribe(sub);
    // Guards against an empty success: without the Init line in the log, finding no key there
    // would prove nothing. The line gives the key's length in place of its text.
    bool initLogged = false;
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find("f00dfeed"), std::string::npos) << l;
        if (l == "AdSdk.Init(\"app-id\", app key of 32 characters)") initLogged = true;
    }
    EXPECT_TRUE(initLogged);
    // The backend's own record of calls is a second place where the key could show up.
    for (const std::string& c : sdk->Calls()) EXPECT_EQ(c.find("f00dfeed"), std::string::npos) << c;
}

}  // namespace
}  // namespace gs
