#pragma once
// The ad-mediation SDK under record and replay: a stand-in for the SDK that
// the game's ad manager talks to. Its listener calls (which the SDK makes on
// a thread of its own, whenever its work is done) are held and handed to the
// game's listeners on the main thread before a frame, at the frame the
// session says: on recording the next frame, kept with its number; on replay
// the recorded frame, without any SDK. What the SDK's queries answered
// (ready, status) is kept and answered again in the same order.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sdk/ad_sdk.h"

namespace gs::devtools {

// One listener call: iface 0 init, 1 interstitial, 2 banner, 3 rewarded
// video; `method` in the order the listener declares its methods; s1 the
// placement id (the init failure's message), s2 and s3 an error's code and
// message or s3 the callback info as JSON; flag the reward of a close.
struct AdEvent {
    uint8_t iface = 0, method = 0;
    std::string s1, s2, s3;
    bool flag = false;
};

class AdSessionSdk : public IAdMediationSdk, public std::enable_shared_from_this<AdSessionSdk> {
public:
    // `real`: the SDK that is asked. On replay it is still asked (the
    // desktop SDK logs what it is asked), but what it calls back is dropped:
    // the recording says what the game hears.
    AdSessionSdk(std::shared_ptr<IAdMediationSdk> real, bool replay);
    ~AdSessionSdk() override;

    // The listener calls the SDK made since the last take (recording).
    std::vector<AdEvent> TakeQueued();
    // Hands one to the game's listener (main thread).
    void Deliver(const AdEvent& e);
    // A query's answer: given the method name, the placement and the SDK's
    // answer (empty on replay), returns what the game gets.
    std::function<std::string(const std::string& method, const std::string& placement, const std::string& direct)>
        onResult;

    void Init(const std::string& appId, const std::string& appKey, std::shared_ptr<IAdInitListener> listener) override;
    void SetChannel(const std::string& channel) override;
    void SetSubChannel(const std::string& subChannel) override;
    void SetDebugLog(bool enabled) override;
    void InitCustomMap(const std::string& customMapJson) override;
    void SetCustomDataForPlacement(const std::string& customDataJson, const std::string& placementId) override;
    void SetInterstitialListener(std::shared_ptr<IInterstitialAdListener> listener) override;
    void LoadInterstitial(const std::string& placementId, const nlohmann::json& extras) override;
    bool IsInterstitialReady(const std::string& placementId) override;
    std::string CheckInterstitialStatus(const std::string& placementId) override;
    void ShowInterstitial(const std::string& placementId) override;
    void ShowInterstitial(const std::string& placementId, const std::string& scenario) override;
    void SetBannerListener(std::shared_ptr<IBannerAdListener> listener) override;
    void LoadBanner(const std::string& placementId, const nlohmann::json& extras) override;
    void ShowBanner(const std::string& placementId) override;
    void ShowBanner(const std::string& placementId, const std::string& position,
                    const std::optional<std::string>& scenario) override;
    void ShowBanner(const std::string& placementId, const AdBannerRect& rect,
                    const std::optional<std::string>& scenario) override;
    void HideBanner(const std::string& placementId) override;
    void RemoveBanner(const std::string& placementId) override;
    std::string CheckBannerStatus(const std::string& placementId) override;
    void SetRewardedVideoListener(std::shared_ptr<IRewardedVideoAdListener> listener) override;
    void LoadRewardedVideo(const std::string& placementId, const std::string& extras) override;
    bool IsRewardedVideoReady(const std::string& placementId) override;
    std::string CheckRewardedVideoStatus(const std::string& placementId) override;
    void ShowRewardedVideo(const std::string& placementId) override;
    void ShowRewardedVideo(const std::string& placementId, const std::optional<std::string>& customData) override;

    struct Queue {
        std::mutex mutex;
        std::vector<AdEvent> events;
        void Push(AdEvent e) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::move(e));
        }
    };

private:
    std::string Result(const char* method, const std::string& placement, const std::string& direct);

    std::shared_ptr<IAdMediationSdk> m_real;
    bool m_replay;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    std::shared_ptr<IAdInitListener> m_init;
    std::shared_ptr<IInterstitialAdListener> m_interstitial;
    std::shared_ptr<IBannerAdListener> m_banner;
    std::shared_ptr<IRewardedVideoAdListener> m_rewarded;
};

}  // namespace gs::devtools
