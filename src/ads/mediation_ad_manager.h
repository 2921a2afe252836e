#pragma once
// The shell's entry point to the ad-mediation SDK: banner, interstitial and
// rewarded-video ads by placement id.
//
// A singleton component. When it starts it initialises the SDK with the
// build's channel and the platform's app credentials. The scripts load,
// show, hide and query ads, and put one callback in each event slot; the
// manager's listeners turn every SDK event into the slot's arguments
// (placement id, details as text) and call the slot.
//
// Threads. The SDK calls the listeners on its own thread, and the Lua state
// may only be entered from the main thread: each listener call is queued
// for the main thread (the frame loop runs it at the start of the next
// frame), in arrival order, and only there is its slot read and called. A
// slot that is empty when the call runs drops it. Slots, listeners and every
// operation are main thread only; the listeners themselves are thread-safe.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "boot/mono_singleton.h"
#include "platform/sdk/ad_sdk.h"

namespace gs {

// A callback slot: the callback, and (for the binding layer) the object it
// was made from, so a script can read back what it stored.
template <class... Args>
struct AdSlot {
    std::function<void(Args...)> fn;
    std::shared_ptr<const void> origin;
    explicit operator bool() const { return static_cast<bool>(fn); }
    void Set(std::function<void(Args...)> f, std::shared_ptr<const void> o = nullptr) {
        fn = std::move(f);
        origin = fn ? std::move(o) : nullptr;
    }
};
using AdTextSlot = AdSlot<const std::string&>;
using AdTextsSlot = AdSlot<const std::string&, const std::string&>;
using AdCloseSlot = AdSlot<const std::string&, bool, const std::string&>;

class InitListener;
class InterstitalCallback;
class BannerCallback;
class RewardedVideoCallbackListener;

class MediationAdManager : public MonoSingleton<MediationAdManager> {
public:
    static const char* FullTypeName() { return "MediationAdManager"; }
    const char* TypeName() const override { return "MediationAdManager"; }

    // Per-build credentials. The app key is never built in: each build sets
    // it in its scene data or in the runner's settings file (the
    // "MediationAdManager" object), and the SDK backends do not log it.
    std::string androidMediationAppKey;
    std::string androidMediationAppID = "a0123456789abc";
    std::string IosMediationAppKey;
    std::string IosMediationAppID;

    void Start() override;  // InitSDK
    void InitSDK();

    void SetChannel(const std::string& channel);
    void SetSubChannel(const std::string& channel);
    void InitCustomMap(const std::string& customData);
    void SetCustomDataForPlacementID(const std::string& customData, const std::string& placeID);

    void LoadInterstitalAd(const std::string& placeID, const std::string& customData);
    // Plain show when customData is absent or empty.
    void ShowInterstitalVideo(const std::string& placeID, const std::optional<std::string>& customData);
    bool IsInterstitalVideoReady(const std::string& placeID);
    std::string CheckInterstitialAdStatus(const std::string& placeID);

    void LoadBannerVideo(const std::string& placeID, int nWidth, int nHeight, bool bUsesPixel);
    void ShowBannerVideo(const std::string& placeID, const std::string& position,
                         const std::optional<std::string>& customData);
    void ShowBannerVideo(const std::string& placeID, const std::optional<std::string>& customData, int nPosX,
                         int nPosY, int nWidth, int nHeight, bool bUsesPixel);
    std::string CheckBannerAdStatus(const std::string& placeID);
    void RemoveBannerAd(const std::string& placeID);
    void HideBannerAd(const std::string& placeID);
    void ReShowBannerAd(const std::string& placeID);

    void LoadRewardVideo(const std::string& placeID, const std::string& customData);
    // Plain show for the empty text; otherwise the show with customData
    // (an absent customData is passed on as absent).
    void ShowRewardVideo(const std::string& placeID, const std::optional<std::string>& customData);
    bool IsRewwardVideoReady(const std::string& placeID);
    std::string CheckRewardAdStatus(const std::string& placeID);

    // The banner load extras: the SDK's size, adaptive width and portrait
    // entries on an Android or iOS device, nothing in the editor.
    static nlohmann::json BannerExtras(int nWidth, int nHeight, bool bUsesPixel);

    // The callback slots (setters are the Set* names of the same events).
    static inline AdTextSlot mInterstitalAdLoadSuccess, mInterstitalAdLoadFail;
    static inline AdTextsSlot mInterstitalAdPlayStart, mInterstitalAdPlayEnd, mInterstitalAdPlayFail,
        mInterstitalAdClose, mInterstitalAdClick, mInterstitialAdShow;
    static inline AdTextSlot mInterstitialAdShowFail;
    static inline AdTextsSlot mBannerAdAutoRefresh, mBannerAdAutoRefreshFail;
    static inline AdTextSlot mBannerAdClose;
    static inline AdTextsSlot mBannerAdClick, mBannerAdCloseButtonTapped, mBannerAdImpress;
    static inline AdTextSlot mBannerAdLoad;
    static inline AdTextsSlot mBannerAdLoadFail;
    static inline AdTextSlot mRewardVideoAdLoadSuccess, mRewardVideoAdLoadFail;
    static inline AdTextsSlot mRewardVideoAdPlayStart, mRewardVideoAdPlayEnd, mRewardVideoAdPlayFail;
    static inline AdCloseSlot mRewardVideoAdClose;
    static inline AdTextsSlot mRewardVideoAdClick, mReward;

    // The listener objects, made on the first load of their kind.
    static inline std::shared_ptr<InterstitalCallback> interstitalCallback;
    static inline std::shared_ptr<BannerCallback> bannerCallback;
    static inline std::shared_ptr<RewardedVideoCallbackListener> callbackListener;

    // Empties every slot and forgets the listeners (tests, a new SDK).
    static void ResetStaticState();

private:
    static std::shared_ptr<IAdMediationSdk> Sdk() { return AdMediationSdk::Get(); }
};

// "Details" texts.
std::string AdInfoJson(const AdCallbackInfo& info);
std::string AdErrorText(const AdError& error);  // "--code:" + code + "--msg:" + message

// Registers MediationAdManager and its four credential fields with the
// component registry. Idempotent.
void RegisterAdComponents();

}  // namespace gs
