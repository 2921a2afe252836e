#pragma once
// The ad-mediation SDK as the shell sees it: banner, interstitial and
// rewarded-video ads by placement id, with one listener per ad kind.
//
// A real SDK calls its listeners on a thread of its own; so does the desktop
// backend here. Listeners must therefore be safe to call from any thread.
//
// The desktop backend logs every call ("AdSdk.LoadRewardedVideo(...)") and
// answers from a script of outcomes (DesktopAdScript): each load succeeds or
// fails after a delay, each show raises its events in order, all on the
// backend's own thread.
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace gs {

// What the SDK passes with success-type events (its own keys and values).
using AdCallbackInfo = std::map<std::string, std::string>;

struct AdError {
    std::string code;
    std::string message;
};

// Keys of the SDK's banner load extras.
inline constexpr const char* kAdBannerSizeKey = "banner_ad_size";          // {"width", "height", "uses_pixel"}
inline constexpr const char* kAdAdaptiveWidthKey = "adaptive_width";       // number
inline constexpr const char* kAdAdaptiveOrientationKey = "adaptive_orientation";
inline constexpr int kAdOrientationPortrait = 1;

struct AdBannerRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool usesPixel = false;  // false: the SDK's device-independent units
};

class IAdInitListener {
public:
    virtual ~IAdInitListener() = default;
    virtual void OnSuccess() = 0;
    virtual void OnFail(const std::string& message) = 0;
};

class IInterstitialAdListener {
public:
    virtual ~IInterstitialAdListener() = default;
    virtual void OnInterstitialLoaded(const std::string& placementId) = 0;
    virtual void OnInterstitialLoadFail(const std::string& placementId, const AdError& error) = 0;
    virtual void OnInterstitialShow(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnInterstitialShowFail(const std::string& placementId, const AdError& error) = 0;
    virtual void OnInterstitialClose(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnInterstitialClick(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnInterstitialVideoStart(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnInterstitialVideoEnd(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnInterstitialVideoFail(const std::string& placementId, const AdError& error) = 0;
};

class IBannerAdListener {
public:
    virtual ~IBannerAdListener() = default;
    virtual void OnBannerLoaded(const std::string& placementId) = 0;
    virtual void OnBannerLoadFail(const std::string& placementId, const AdError& error) = 0;
    virtual void OnBannerImpression(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnBannerClick(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnBannerAutoRefreshed(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnBannerAutoRefreshFail(const std::string& placementId, const AdError& error) = 0;
    virtual void OnBannerCloseButtonTapped(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnBannerClose(const std::string& placementId) = 0;
};

class IRewardedVideoAdListener {
public:
    virtual ~IRewardedVideoAdListener() = default;
    virtual void OnRewardedVideoLoaded(const std::string& placementId) = 0;
    virtual void OnRewardedVideoLoadFail(const std::string& placementId, const AdError& error) = 0;
    virtual void OnRewardedVideoPlayStart(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnRewardedVideoPlayEnd(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnRewardedVideoPlayFail(const std::string& placementId, const AdError& error) = 0;
    virtual void OnRewardedVideoClose(const std::string& placementId, bool isReward, const AdCallbackInfo& info) = 0;
    virtual void OnRewardedVideoClick(const std::string& placementId, const AdCallbackInfo& info) = 0;
    virtual void OnReward(const std::string& placementId, const AdCallbackInfo& info) = 0;
};

// Called from the main thread; listeners are called on the SDK's thread.
class IAdMediationSdk {
public:
    virtual ~IAdMediationSdk() = default;
    virtual void Init(const std::string& appId, const std::string& appKey, std::shared_ptr<IAdInitListener> listener) = 0;
    virtual void SetChannel(const std::string& channel) = 0;
    virtual void SetSubChannel(const std::string& subChannel) = 0;
    virtual void SetDebugLog(bool enabled) = 0;
    virtual void InitCustomMap(const std::string& customMapJson) = 0;
    virtual void SetCustomDataForPlacement(const std::string& customDataJson, const std::string& placementId) = 0;

    virtual void SetInterstitialListener(std::shared_ptr<IInterstitialAdListener> listener) = 0;
    virtual void LoadInterstitial(const std::string& placementId, const nlohmann::json& extras) = 0;
    virtual bool IsInterstitialReady(const std::string& placementId) = 0;
    virtual std::string CheckInterstitialStatus(const std::string& placementId) = 0;
    virtual void ShowInterstitial(const std::string& placementId) = 0;
    virtual void ShowInterstitial(const std::string& placementId, const std::string& scenario) = 0;

    virtual void SetBannerListener(std::shared_ptr<IBannerAdListener> listener) = 0;
    virtual void LoadBanner(const std::string& placementId, const nlohmann::json& extras) = 0;
    // By placement id alone (shows a hidden banner again).
    virtual void ShowBanner(const std::string& placementId) = 0;
    virtual void ShowBanner(const std::string& placementId, const std::string& position,
                            const std::optional<std::string>& scenario) = 0;
    virtual void ShowBanner(const std::string& placementId, const AdBannerRect& rect,
                            const std::optional<std::string>& scenario) = 0;
    virtual void HideBanner(const std::string& placementId) = 0;
    virtual void RemoveBanner(const std::string& placementId) = 0;
    virtual std::string CheckBannerStatus(const std::string& placementId) = 0;

    virtual void SetRewardedVideoListener(std::shared_ptr<IRewardedVideoAdListener> listener) = 0;
    virtual void LoadRewardedVideo(const std::string& placementId, const std::string& extras) = 0;
    virtual bool IsRewardedVideoReady(const std::string& placementId) = 0;
    virtual std::string CheckRewardedVideoStatus(const std::string& placementId) = 0;
    virtual void ShowRewardedVideo(const std::string& placementId) = 0;
    virtual void ShowRewardedVideo(const std::string& placementId, const std::optional<std::string>& customData) = 0;
};

// The outcomes the desktop backend answers with. As JSON (the runner's
// settings key "desktopAdSdk"):
//   {"initFails": false, "initMessage": "...",
//    "default": {...placement...},
//    "placements": {"rv_main": {"loadMs": 200, "loadFails": false,
//                               "errorCode": "1001", "errorMessage": "no fill",
//                               "showFails": false, "events": ["start", "end", "reward", "close"],
//                               "rewarded": true, "eventMs": 50,
//                               "info": {"network_name": "desktop"}}}}
// Show events by kind: rewarded video "start", "end", "fail", "click",
// "reward", "close"; interstitial "show", "start", "end", "fail", "click",
// "close"; banner (on show) "impression", "click", "refresh",
// "refreshFail", "closeTapped", "close".
struct DesktopAdScript {
    struct Placement {
        int loadMs = 100;
        bool loadFails = false;
        std::string errorCode = "1001";
        std::string errorMessage = "no fill";
        bool showFails = false;
        std::optional<std::vector<std::string>> events;  // default per kind
        bool rewarded = true;
        int eventMs = 50;
        AdCallbackInfo info;
    };
    bool initFails = false;
    std::string initMessage = "init failed";
    int initMs = 10;
    Placement defaults;
    std::map<std::string, Placement> placements;

    const Placement& For(const std::string& placementId) const;
    // Throws std::invalid_argument naming the bad key.
    static DesktopAdScript FromJson(const nlohmann::json& j);
};

class DesktopAdSdk : public IAdMediationSdk {
public:
    explicit DesktopAdSdk(DesktopAdScript script = {});
    ~DesktopAdSdk() override;  // drops what has not run yet and joins the thread

    // Blocks until every scheduled listener call has run (tests, tools).
    void WaitIdle();
    // Listener calls scheduled and not yet run.
    size_t Pending() const;
    // Every call the shell made, as logged (tests).
    std::vector<std::string> Calls() const;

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

private:
    enum class Kind { Interstitial, Banner, Rewarded };
    using Clock = std::chrono::steady_clock;
    struct Job {
        Clock::time_point due;
        uint64_t seq;
        std::function<void()> fn;
    };
    void Record(const std::string& call);
    void Schedule(int delayMs, std::function<void()> fn);
    void Run();
    void Load(Kind kind, const std::string& placementId);
    void Show(Kind kind, const std::string& placementId);
    std::string Status(Kind kind, const std::string& placementId);
    static std::string Key(Kind kind, const std::string& placementId);

    DesktopAdScript m_script;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Job> m_jobs;  // kept sorted by (due, seq)
    uint64_t m_seq = 0;
    bool m_running = false;  // a job is running now
    bool m_stop = false;
    std::thread m_thread;
    std::vector<std::string> m_calls;
    std::set<std::string> m_loading, m_ready, m_hidden;
    // Listeners, replaced from the main thread, read by the SDK thread.
    std::shared_ptr<IInterstitialAdListener> m_interstitial;
    std::shared_ptr<IBannerAdListener> m_banner;
    std::shared_ptr<IRewardedVideoAdListener> m_rewarded;
};

// The installed ad SDK (the desktop backend unless replaced).
struct AdMediationSdk {
    static std::shared_ptr<IAdMediationSdk> Get();
    static void Set(std::shared_ptr<IAdMediationSdk> backend);
    // Back to a fresh desktop backend (with the given script); the old one
    // is released (a desktop backend drops what it had not run yet).
    static void Reset(DesktopAdScript script = {});
};

}  // namespace gs
