/*
 * Stands in for the ad SDK by turning most calls into one line of text in a shared log and by
 * keeping whichever listener was set last. A test drives the code under test, reads the log for
 * the exact order and arguments, then raises an event by calling the kept listener inside
 * FromSdkThread. Nothing here calls a listener on its own, so a load or show has no result until
 * the test supplies one. Readiness and status queries answer from the id alone and leave no trace
 * in the log.
 */
#pragma once
// A scriptable ad SDK for tests: records every call and raises listener
// calls from a thread of its own, as a real SDK does.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdk/ad_sdk.h"

namespace gs::test {

class FakeAdSdk : public IAdMediationSdk {
public:
    // Each entry is the method name followed by its arguments, separated by spaces. Setting a
    // listener adds no entry; the counters below cover that. There is no lock, so code on a second
    // thread may touch this only while the test thread waits, as it does in FromSdkThread.
    std::vector<std::string> calls;
    // Overwritten by interstitial and banner loads alike. Rewarded loads take their extras as text
    // and leave this untouched.
    nlohmann::json lastExtras;
    std::shared_ptr<IAdInitListener> init;
    std::shared_ptr<IInterstitialAdListener> interstitial;
    std::shared_ptr<IBannerAdListener> banner;
    std::shared_ptr<IRewardedVideoAdListener> rewarded;
    // The pointers above show only the latest listener; these counts also reveal a second
    // registration of the same one.
    int interstitialListenerSets = 0, bannerListenerSets = 0, rewardedListenerSets = 0;

    // Runs `fn` on a new thread and waits for it.
    static void FromSdkThread(const std::function<void()>& fn) {
        std::thread t(fn);
        // Joining before returning lets fn capture the caller's locals by reference, and makes its
        // effects visible to the caller afterwards. An exception leaving fn would end the process,
        // as in any std::thread.
        t.join();
    }

    void Init(const std::string& appId, const std::string& appKey, std::shared_ptr<IAdInitListener> l) override {
        calls.push_back("Init " + appId + " " + appKey);
        init = std::move(l);
    }
    void SetChannel(const std::string& c) override { calls.push_back("SetChannel " + c); }
    void SetSubChannel(const std::string& c) override { calls.push_back("SetSubChannel " + c); }
    void SetDebugLog(bool on) override { calls.push_back(std::string("SetDebugLog ") + (on ? "on" : "off")); }
    void InitCustomMap(const std::string& j) override { calls.push_back("InitCustomMap " + j); }
    void SetCustomDataForPlacement(const std::string& j, const std::string& id) override {
        calls.push_back("SetCustomDataForPlacement " + j + " " + id);
    }
    void SetInterstitialListener(std::shared_ptr<IInterstitialAdListener> l) override {
        ++interstitialListenerSets;
        interstitial = std::move(l);
    }
    void LoadInterstitial(const std::string& id, const nlohmann::json& extras) override {
        calls.push_back("LoadInterstitial " + id + " " + extras.dump());
        lastExtras = extras;
    }
    bool IsInterstitialReady(const std::string& id) override { return id == "ready"; }
    // The key differs per ad kind ("i", "b", "r"), so a result shows which query produced it: id
    // "p1" gives {"i":"p1"}. The id is not escaped.
    std::string CheckInterstitialStatus(const std::string& id) override { return "{\"i\":\"" + id + "\"}"; }
    void ShowInterstitial(const std::string& id) override { calls.push_back("ShowInterstitial " + id); }
    void ShowInterstitial(const std::string& id, const std::string& s) override {
        calls.push_back("ShowInterstitial " + id + " scenario " + s);
    }
    void SetBannerListener(std::shared_ptr<IBannerAdListener> l) override {
        ++bannerListenerSets;
        banner = std::move(l);
    }
    void LoadBanner(const std::string& id, const nlohmann::json& extras) override {
        calls.push_back("LoadBanner " + id + " " + extras.dump());
        lastExtras = extras;
    }
    void ShowBanner(const std::string& id) override { calls.push_back("ShowBanner " + id); }
    void ShowBanner(const std::string& id, const std::string& pos, const std::optional<std::string>& s) override {
        // The parentheses are needed because + binds tighter than ?:. An absent scenario adds
        // nothing, while an empty one still adds " scenario ".
        calls.push_back("ShowBanner " + id + " at " + pos + (s ? " scenario " + *s : ""));
    }
    void ShowBanner(const std::string& id, const AdBannerRect& r, const std::optional<std::string>& s) override {
        calls.push_back("ShowBanner " + id + " rect " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.width) + "," + std::to_string(r.height) + (r.usesPixel ? " px" : " dp") +
                        (s ? " scenario " + *s : ""));
    }
    void HideBanner(const std::string& id) override { calls.push_back("HideBanner " + id); }
    void RemoveBanner(const std::string& id) override { calls.push_back("RemoveBanner " + id); }
    std::string CheckBannerStatus(const std::string& id) override { return "{\"b\":\"" + id + "\"}"; }
    void SetRewardedVideoListener(std::shared_ptr<IRewardedVideoAdListener> l) override {
        ++rewardedListenerSets;
        rewarded = std::move(l);
    }
    void LoadRewardedVideo(const std::string& id, const std::string& extras) override {
        calls.push_back("LoadRewardedVideo " + id + " " + extras);
    }
    bool IsRewardedVideoReady(const std::string& id) override { return id == "ready"; }
    std::string CheckRewardedVideoStatus(const std::string& id) override { return "{\"r\":\"" + id + "\"}"; }
    void ShowRewardedVideo(const std::string& id) override { calls.push_back("ShowRewardedVideo " + id); }
    void ShowRewardedVideo(const std::string& id, const std::optional<std::string>& c) override {
        // Quotes keep a missing value apart from text that reads the same: no value logs custom
        // absent, the text absent logs custom "absent". The overload without this parameter logs
        // no custom part.
        calls.push_back("ShowRewardedVideo " + id + " custom " + (c ? "\"" + *c + "\"" : "absent"));
    }
};

}  // namespace gs::test
