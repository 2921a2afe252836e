/*
 * Passes requests for interstitial, banner and rewarded video ads on to the SDK object and brings
 * its events back to callback slots. The first load of each ad kind also installs that kind's
 * listener, so its events reach the slots only once a load has been asked for. The listeners turn
 * errors and details into text and give them to Deliver, which posts the call to the main thread
 * and looks at the slot there. The slots are static and outlive any one manager, so
 * ResetStaticState has to empty them.
 */
#include "ads/mediation_ad_manager.h"

#include <utility>

#include "boot/project_setting.h"
#include "platform/core/dispatcher.h"
#include "platform/core/engine.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/scene/component_registry.h"

namespace gs {

// Starts from an explicit object so that empty details give "{}" and not "null". Keys come out in
// sorted order, and a string that is not valid UTF-8 makes dump() throw.
std::string AdInfoJson(const AdCallbackInfo& info) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : info) j[k] = v;
    return j.dump();
}

// Joins both parts without escaping: code 7 with message "no fill" gives "--code:7--msg:no fill".
std::string AdErrorText(const AdError& error) { return "--code:" + error.code + "--msg:" + error.message; }

namespace {

// Queues one listener call for the main thread. The slot is read when the
// call runs there, so a slot emptied meanwhile drops it.
template <class Slot, class... A>
void Deliver(Slot* slot, std::string logLine, A... args) {
    // The arguments are taken by value and copied into the closure, because the references a
    // listener receives need not outlive its call. The slot is captured as a bare pointer, which
    // works because the slots are static members. An empty logLine means that nothing is logged.
    MainThreadDispatcher::Instance().Post([slot, logLine = std::move(logLine), args...] {
        if (!logLine.empty()) Log::Info(logLine);
        auto fn = slot->fn;  // the callback may replace its own slot
        if (fn) GuardedCall("MediationAdManager callback", [&] { fn(args...); });
    });
}

// Used for log text only; callbacks receive the bool itself.
const char* BoolText(bool b) { return b ? "True" : "False"; }

using M = MediationAdManager;

}  // namespace

// The outcome of initialisation is only logged: no slot is called, so scripts are not told of it
// here.
class InitListener : public IAdInitListener {
public:
    void OnSuccess() override { Log::Info("Developer Develop callback SDK initSuccess"); }
    void OnFail(const std::string& message) override { Log::Info("Developer callback SDK initFail:" + message); }
};

// Most events pass the placement id and the details as JSON, but some pass a single text. The
// arguments given to Deliver must fit the slot's own type, so an event cannot gain or lose one
// without a change to the slot.
class InterstitalCallback : public IInterstitialAdListener {
public:
    void OnInterstitialLoaded(const std::string& id) override { Deliver(&M::mInterstitalAdLoadSuccess, "", id); }
    // The slot takes one text and gets the error, so the placement id is not passed on.
    void OnInterstitialLoadFail(const std::string&, const AdError& e) override {
        Deliver(&M::mInterstitalAdLoadFail, "", AdErrorText(e));
    }
    void OnInterstitialShow(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mInterstitialAdShow, "", id, AdInfoJson(info));
    }
    // Here the single text is the placement id, and the error is not passed on.
    void OnInterstitialShowFail(const std::string& id, const AdError&) override {
        Deliver(&M::mInterstitialAdShowFail, "", id);
    }
    void OnInterstitialClose(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mInterstitalAdClose, "", id, AdInfoJson(info));
    }
    void OnInterstitialClick(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mInterstitalAdClick, "", id, AdInfoJson(info));
    }
    void OnInterstitialVideoStart(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mInterstitalAdPlayStart, "", id, AdInfoJson(info));
    }
    void OnInterstitialVideoEnd(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mInterstitalAdPlayEnd, "", id, AdInfoJson(info));
    }
    // The second text is the error text, not JSON as in the video start and end events, so a
    // callback must not parse it as JSON.
    void OnInterstitialVideoFail(const std::string& id, const AdError& e) override {
        Deliver(&M::mInterstitalAdPlayFail, "", id, AdErrorText(e));
    }
};

// One listener serves all banner placements, and the id passed first tells a callback which banner
// an event belongs to.
class BannerCallback : public IBannerAdListener {
public:
    void OnBannerLoaded(const std::string& id) override { Deliver(&M::mBannerAdLoad, "", id); }
    // Passes the id as well as the error, unlike a failed interstitial load.
    void OnBannerLoadFail(const std::string& id, const AdError& e) override {
        Deliver(&M::mBannerAdLoadFail, "", id, AdErrorText(e));
    }
    void OnBannerImpression(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mBannerAdImpress, "", id, AdInfoJson(info));
    }
    void OnBannerClick(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mBannerAdClick, "", id, AdInfoJson(info));
    }
    void OnBannerAutoRefreshed(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mBannerAdAutoRefresh, "", id, AdInfoJson(info));
    }
    // Puts the error text where a successful refresh puts its JSON details.
    void OnBannerAutoRefreshFail(const std::string& id, const AdError& e) override {
        Deliver(&M::mBannerAdAutoRefreshFail, "", id, AdErrorText(e));
    }
    void OnBannerCloseButtonTapped(const std::string& id, const AdCallbackInfo& info) override {
        Deliver(&M::mBannerAdCloseButtonTapped, "", id, AdInfoJson(info));
    }
    // The SDK gives no details on this event, so its slot takes the id alone, as the one for a
    // loaded banner does.
    void OnBannerClose(const std::string& id) override { Deliver(&M::mBannerAdClose, "", id); }
};

// Unlike the other two listeners, this one gives Deliver a log line for each event. The line is
// written on the main thread just before the callback, and also when the slot is empty.
class RewardedVideoCallbackListener : public IRewardedVideoAdListener {
public:
    void OnRewardedVideoLoaded(const std::string& id) override {
        Deliver(&M::mRewardVideoAdLoadSuccess, "Developer onRewardedVideoAdLoaded------", id);
    }
    void OnRewardedVideoLoadFail(const std::string&, const AdError& e) override {
        // The same text serves as log line and as callback argument, so a script receives the
        // whole sentence. Code 7 with message "x" gives "Developer
        // onRewardedVideoAdLoadFail------:code7--message:x", a different form from AdErrorText.
        std::string t1 = "Developer onRewardedVideoAdLoadFail------:code" + e.code + "--message:" + e.message;
        Deliver(&M::mRewardVideoAdLoadFail, t1, t1);
    }
    void OnRewardedVideoPlayStart(const std::string& id, const AdCallbackInfo& info) override {
        // Built once because both the log line and the callback need it; the other rewarded events
        // with details do the same.
        std::string details = AdInfoJson(info);
        Deliver(&M::mRewardVideoAdPlayStart, "Developer onRewardedVideoAdPlayStart------->" + details, id, details);
    }
    void OnRewardedVideoPlayEnd(const std::string& id, const AdCallbackInfo& info) override {
        std::string details = AdInfoJson(info);
        Deliver(&M::mRewardVideoAdPlayEnd, "Developer onRewardedVideoAdPlayEnd------->" + details, id, details);
    }
    void OnRewardedVideoPlayFail(const std::string& id, const AdError& e) override {
        // As with a failed load, the callback gets the full log text, but here it follows the
        // placement id.
        std::string t2 = "Developer onRewardedVideoAdPlayFail------code:" + e.code + "---message:" + e.message;
        Deliver(&M::mRewardVideoAdPlayFail, t2, id, t2);
    }
    // The only event with three values: the id, whether the reward was earned, and the details.
    // That is why its slot has a type of its own, which ResetStaticState has to treat separately.
    void OnRewardedVideoClose(const std::string& id, bool isReward, const AdCallbackInfo& info) override {
        std::string details = AdInfoJson(info);
        Deliver(&M::mRewardVideoAdClose,
                std::string("Developer onRewardedVideoAdPlayClosed------isReward:") + BoolText(isReward) + "->" + details,
                id, isReward, details);
    }
    void OnRewardedVideoClick(const std::string& id, const AdCallbackInfo& info) override {
        std::string details = AdInfoJson(info);
        Deliver(&M::mRewardVideoAdClick, "Developer onRewardVideoAdPlayClicked------->" + details, id, details);
    }
    // Goes to a slot of its own, apart from the reward flag of the close event. A script that pays
    // out on both would pay twice.
    void OnReward(const std::string& id, const AdCallbackInfo& info) override {
        std::string details = AdInfoJson(info);
        Deliver(&M::mReward, "Developer onReward------->" + details, id, details);
    }
};

void MediationAdManager::Start() { InitSDK(); }

// Start runs this, and scripts can call it too. Channel and debug logging are set before Init.
// Without project settings the channel is "Debug" and debug logging is off.
void MediationAdManager::InitSDK() {
    ProjectSetting* settings = ProjectSetting::instance();
    auto sdk = Sdk();
    sdk->SetChannel(settings ? settings->GetUnpackMode() : "Debug");
    sdk->SetDebugLog(settings && settings->showLog);
    // Only an iOS player outside the editor uses the iOS credentials. Every other case, including
    // the editor and desktop platforms, takes the Android pair.
    const bool iosDevice = Application::platform() == RuntimePlatform::IPhonePlayer && !Application::isEditor();
    if (iosDevice)
        sdk->Init(IosMediationAppID, IosMediationAppKey, std::make_shared<InitListener>());
    else
        sdk->Init(androidMediationAppID, androidMediationAppKey, std::make_shared<InitListener>());
}

// Replaces the channel that InitSDK has set; calling InitSDK again puts that one back.
void MediationAdManager::SetChannel(const std::string& channel) { Sdk()->SetChannel(channel); }
void MediationAdManager::SetSubChannel(const std::string& channel) { Sdk()->SetSubChannel(channel); }
void MediationAdManager::InitCustomMap(const std::string& customData) { Sdk()->InitCustomMap(customData); }
void MediationAdManager::SetCustomDataForPlacementID(const std::string& customData, const std::string& placeID) {
    Sdk()->SetCustomDataForPlacement(customData, placeID);
}

void MediationAdManager::LoadInterstitalAd(const std::string& placeID, const std::string& customData) {
    auto sdk = Sdk();
    // The listener is registered before the load starts, so that the result of this very load has
    // somewhere to go. Later loads find the pointer set and keep the same listener.
    if (!interstitalCallback) {
        interstitalCallback = std::make_shared<InterstitalCallback>();
        sdk->SetInterstitialListener(interstitalCallback);
    }
    // The nested braces make an object with one key. The value stays a string: customData "true"
    // gives {"UseRewardedVideoAsInterstitial":"true"}.
    sdk->LoadInterstitial(placeID, nlohmann::json{{"UseRewardedVideoAsInterstitial", customData}});
}

void MediationAdManager::ShowInterstitalVideo(const std::string& placeID, const std::optional<std::string>& customData) {
    // Absent and empty custom data are treated alike: both use the overload without it.
    if (!customData || customData->empty()) Sdk()->ShowInterstitial(placeID);
    else Sdk()->ShowInterstitial(placeID, *customData);
}

bool MediationAdManager::IsInterstitalVideoReady(const std::string& placeID) { return Sdk()->IsInterstitialReady(placeID); }
std::string MediationAdManager::CheckInterstitialAdStatus(const std::string& placeID) {
    return Sdk()->CheckInterstitialStatus(placeID);
}

// Describes the banner's size for the SDK, and only on a real device; elsewhere the result is an
// empty object. A width of 320 and a height of 50 in pixels give a size entry with width 320,
// height 50 and uses_pixel true, an adaptive width of 320 and a portrait orientation.
nlohmann::json MediationAdManager::BannerExtras(int nWidth, int nHeight, bool bUsesPixel) {
    const RuntimePlatform p = Application::platform();
    // The editor can report a mobile platform, so the platform alone does not prove that this is a
    // device.
    const bool device = (p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer) && !Application::isEditor();
    if (!device) return nlohmann::json::object();
    // Each inner pair becomes a key and its value because its first element is a string. If one
    // did not begin with a string, the JSON library would build an array instead of an object.
    return {{kAdBannerSizeKey, {{"width", nWidth}, {"height", nHeight}, {"uses_pixel", bUsesPixel}}},
            {kAdAdaptiveWidthKey, nWidth},
            {kAdAdaptiveOrientationKey, kAdOrientationPortrait}};
}

void MediationAdManager::LoadBannerVideo(const std::string& placeID, int nWidth, int nHeight, bool bUsesPixel) {
    auto sdk = Sdk();
    // Registered once and ahead of the load, for the same reason as in LoadInterstitalAd.
    if (!bannerCallback) {
        bannerCallback = std::make_shared<BannerCallback>();
        sdk->SetBannerListener(bannerCallback);
    }
    sdk->LoadBanner(placeID, BannerExtras(nWidth, nHeight, bUsesPixel));
}

namespace {
// Turns empty text into no value, so that both ShowBannerVideo overloads give the SDK a single
// form of "no scenario".
std::optional<std::string> Scenario(const std::optional<std::string>& customData) {
    if (!customData || customData->empty()) return std::nullopt;
    return customData;
}
}  // namespace

void MediationAdManager::ShowBannerVideo(const std::string& placeID, const std::string& position,
                                         const std::optional<std::string>& customData) {
    Sdk()->ShowBanner(placeID, position, Scenario(customData));
}

// Places the banner by rectangle instead of by a position name. The custom data comes before the
// numbers here but after the position in the other overload, and Lua callers have to follow the
// same order.
void MediationAdManager::ShowBannerVideo(const std::string& placeID, const std::optional<std::string>& customData,
                                         int nPosX, int nPosY, int nWidth, int nHeight, bool bUsesPixel) {
    Sdk()->ShowBanner(placeID, AdBannerRect{nPosX, nPosY, nWidth, nHeight, bUsesPixel}, Scenario(customData));
}

std::string MediationAdManager::CheckBannerAdStatus(const std::string& placeID) { return Sdk()->CheckBannerStatus(placeID); }
void MediationAdManager::RemoveBannerAd(const std::string& placeID) { Sdk()->RemoveBanner(placeID); }
void MediationAdManager::HideBannerAd(const std::string& placeID) { Sdk()->HideBanner(placeID); }
// Passes only the placement id. Position, size and scenario are not repeated, so the SDK decides
// where the banner reappears.
void MediationAdManager::ReShowBannerAd(const std::string& placeID) { Sdk()->ShowBanner(placeID); }

void MediationAdManager::LoadRewardVideo(const std::string& placeID, const std::string& customData) {
    auto sdk = Sdk();
    // Follows the same pattern as the other two kinds, but customData goes to the SDK as plain
    // text and not wrapped in JSON.
    if (!callbackListener) {
        callbackListener = std::make_shared<RewardedVideoCallbackListener>();
        sdk->SetRewardedVideoListener(callbackListener);
    }
    sdk->LoadRewardedVideo(placeID, customData);
}

void MediationAdManager::ShowRewardVideo(const std::string& placeID, const std::optional<std::string>& customData) {
    // Only an empty string selects the short overload. An absent value is passed on as an empty
    // optional, unlike in ShowInterstitalVideo, where both cases take the short form.
    if (customData && customData->empty()) Sdk()->ShowRewardedVideo(placeID);
    else Sdk()->ShowRewardedVideo(placeID, customData);
}

bool MediationAdManager::IsRewwardVideoReady(const std::string& placeID) { return Sdk()->IsRewardedVideoReady(placeID); }
std::string MediationAdManager::CheckRewardAdStatus(const std::string& placeID) {
    return Sdk()->CheckRewardedVideoStatus(placeID);
}

// Empties each slot, which also lets go of the callbacks scripts had stored there. A Deliver call
// still in the queue then finds its slot empty and calls nothing. The slots are listed by hand, so
// a new one must be added here or its callback survives the reset.
void MediationAdManager::ResetStaticState() {
    for (AdTextSlot* s : {&mInterstitalAdLoadSuccess, &mInterstitalAdLoadFail, &mInterstitialAdShowFail, &mBannerAdClose,
                          &mBannerAdLoad, &mRewardVideoAdLoadSuccess, &mRewardVideoAdLoadFail})
        s->Set(nullptr);
    // Kept apart from the loop above because these slots take two texts and so have another type;
    // a loop needs one common pointer type.
    for (AdTextsSlot* s : {&mInterstitalAdPlayStart, &mInterstitalAdPlayEnd, &mInterstitalAdPlayFail,
                           &mInterstitalAdClose, &mInterstitalAdClick, &mInterstitialAdShow, &mBannerAdAutoRefresh,
                           &mBannerAdAutoRefreshFail, &mBannerAdClick, &mBannerAdCloseButtonTapped, &mBannerAdImpress,
                           &mBannerAdLoadFail, &mRewardVideoAdPlayStart, &mRewardVideoAdPlayEnd,
                           &mRewardVideoAdPlayFail, &mRewardVideoAdClick, &mReward})
        s->Set(nullptr);
    mRewardVideoAdClose.Set(nullptr);
    // With the listeners gone, the null checks in the load methods make the next load of each kind
    // create and register a new one.
    interstitalCallback.reset();
    bannerCallback.reset();
    callbackListener.reset();
    m_Instance.Reset();
}

// Lets scene data create the manager and fill in its credentials. The strings are the names that
// data has to use, so renaming one leaves existing data without a match. InitSDK reads the values,
// so they must be filled in before Start runs.
void RegisterAdComponents() {
    scene::ComponentRegistry::Instance()
        .Register<MediationAdManager>("MediationAdManager")
        .Field("androidMediationAppKey", &MediationAdManager::androidMediationAppKey)
        .Field("androidMediationAppID", &MediationAdManager::androidMediationAppID)
        .Field("IosMediationAppKey", &MediationAdManager::IosMediationAppKey)
        .Field("IosMediationAppID", &MediationAdManager::IosMediationAppID);
}

}  // namespace gs
