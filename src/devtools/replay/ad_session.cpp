/*
 * Stands between the game and an ad mediation SDK so that callbacks and query answers can be
 * observed or supplied from outside. The game's listeners are kept here, while the real SDK gets
 * tap objects that turn each callback into an AdEvent and push it on a shared queue. TakeQueued
 * empties that queue, and Deliver turns an event back into the matching listener call, so a
 * callback reaches the game only when Deliver is called with it. Queries return their answer
 * directly, through the onResult hook if one is set. The real SDK may be absent: commands then do
 * nothing, and queries start from an empty answer.
 */
#include "devtools/replay/ad_session.h"

namespace gs::devtools {

namespace {

using Q = std::shared_ptr<AdSessionSdk::Queue>;

// Flattens the callback info to JSON text so that it fits in one string field of the event; InfoOf
// reverses it.
std::string InfoText(const AdCallbackInfo& info) { return nlohmann::json(info).dump(); }
AdCallbackInfo InfoOf(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object,
    // so the result is an empty info instead of a throw.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    AdCallbackInfo info;
    if (j.is_object())
        for (auto& [k, v] : j.items())
            if (v.is_string()) info[k] = v.get<std::string>();
    return info;
}

// The pair (iface, method) identifies the callback: iface 0 is init, 1 interstitial, 2 banner, 3
// rewarded video, and method counts within that listener. The numbers used by the taps must match
// the cases in Deliver, so change both together; renumbering would also change the meaning of any
// events already stored.
AdEvent Ev(uint8_t iface, uint8_t method, std::string id) {
    AdEvent e;
    e.iface = iface;
    e.method = method;
    e.s1 = std::move(id);
    return e;
}
// For failures s2 holds the error code and s3 the message.
AdEvent Ev(uint8_t iface, uint8_t method, std::string id, const AdError& error) {
    AdEvent e = Ev(iface, method, std::move(id));
    e.s2 = error.code;
    e.s3 = error.message;
    return e;
}
// Here s3 holds the info as JSON, the same field that carries the message of a failure. Nothing in
// the event says which one it is; Deliver knows it from the method number.
AdEvent Ev(uint8_t iface, uint8_t method, std::string id, const AdCallbackInfo& info) {
    AdEvent e = Ev(iface, method, std::move(id));
    e.s3 = InfoText(info);
    return e;
}

// What the SDK tells: queued, never passed on from the SDK's thread.
class InitTap : public IAdInitListener {
public:
    // Each tap holds a share of the queue and no pointer to the AdSessionSdk, so a callback that
    // arrives after the session is destroyed still has a valid queue to push to.
    explicit InitTap(Q q) : m_q(std::move(q)) {}
    void OnSuccess() override { m_q->Push(Ev(0, 0, "")); }
    // Init has no placement, so s1, which holds the placement id in the other events, carries the
    // failure message.
    void OnFail(const std::string& message) override { m_q->Push(Ev(0, 1, message)); }
    Q m_q;
};

// Methods 1, 3 and 8 are the failures and carry an error; 0 carries only the id, and the rest
// carry the callback info.
class InterstitialTap : public IInterstitialAdListener {
public:
    explicit InterstitialTap(Q q) : m_q(std::move(q)) {}
    void OnInterstitialLoaded(const std::string& id) override { m_q->Push(Ev(1, 0, id)); }
    void OnInterstitialLoadFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(1, 1, id, e)); }
    void OnInterstitialShow(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(1, 2, id, i)); }
    void OnInterstitialShowFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(1, 3, id, e)); }
    void OnInterstitialClose(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(1, 4, id, i)); }
    void OnInterstitialClick(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(1, 5, id, i)); }
    void OnInterstitialVideoStart(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(1, 6, id, i)); }
    void OnInterstitialVideoEnd(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(1, 7, id, i)); }
    void OnInterstitialVideoFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(1, 8, id, e)); }
    Q m_q;
};

class BannerTap : public IBannerAdListener {
public:
    explicit BannerTap(Q q) : m_q(std::move(q)) {}
    void OnBannerLoaded(const std::string& id) override { m_q->Push(Ev(2, 0, id)); }
    void OnBannerLoadFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(2, 1, id, e)); }
    void OnBannerImpression(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(2, 2, id, i)); }
    void OnBannerClick(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(2, 3, id, i)); }
    void OnBannerAutoRefreshed(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(2, 4, id, i)); }
    void OnBannerAutoRefreshFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(2, 5, id, e)); }
    void OnBannerCloseButtonTapped(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(2, 6, id, i)); }
    // Unlike the close button's callback above, this one has no info, so s3 keeps its default and
    // Deliver does not read it.
    void OnBannerClose(const std::string& id) override { m_q->Push(Ev(2, 7, id)); }
    Q m_q;
};

class RewardedTap : public IRewardedVideoAdListener {
public:
    explicit RewardedTap(Q q) : m_q(std::move(q)) {}
    void OnRewardedVideoLoaded(const std::string& id) override { m_q->Push(Ev(3, 0, id)); }
    void OnRewardedVideoLoadFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(3, 1, id, e)); }
    void OnRewardedVideoPlayStart(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(3, 2, id, i)); }
    void OnRewardedVideoPlayEnd(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(3, 3, id, i)); }
    void OnRewardedVideoPlayFail(const std::string& id, const AdError& e) override { m_q->Push(Ev(3, 4, id, e)); }
    // The only callback with a boolean, hence the separate step to fill `flag`. A close with a
    // reward becomes (3, 5) with flag true, and Deliver passes the flag back as isReward.
    void OnRewardedVideoClose(const std::string& id, bool isReward, const AdCallbackInfo& i) override {
        AdEvent e = Ev(3, 5, id, i);
        e.flag = isReward;
        m_q->Push(std::move(e));
    }
    void OnRewardedVideoClick(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(3, 6, id, i)); }
    // The reward is an event of its own, separate from the flag on close; both are passed on, in
    // the order the SDK reported them.
    void OnReward(const std::string& id, const AdCallbackInfo& i) override { m_q->Push(Ev(3, 7, id, i)); }
    Q m_q;
};

}  // namespace

// `real` may be null; each forwarding method tests it before use.
AdSessionSdk::AdSessionSdk(std::shared_ptr<IAdMediationSdk> real, bool replay) : m_real(std::move(real)), m_replay(replay) {}
AdSessionSdk::~AdSessionSdk() = default;

// Returns the waiting events in the order they were queued and leaves the queue empty. The swap
// moves the whole vector at once, so the lock is held only briefly and no event is copied.
std::vector<AdEvent> AdSessionSdk::TakeQueued() {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    std::vector<AdEvent> out;
    out.swap(m_queue->events);
    // In a replay the real SDK's own callbacks are dropped, so they cannot mix with the replayed
    // ones. The queue is still emptied on each call, which keeps it from growing.
    if (m_replay) out.clear();
    return out;
}

// Runs the listener on the calling thread, at once. An event whose listener was not set is
// dropped, and so are unknown iface or method numbers, so an event from elsewhere cannot cause a
// wrong call.
void AdSessionSdk::Deliver(const AdEvent& e) {
    // Built for each event but used only by the failure cases; for the others s3 is JSON text and
    // err is ignored.
    const AdError err{e.s2, e.s3};
    switch (e.iface) {
        case 0:
            if (!m_init) return;
            if (e.method == 0) m_init->OnSuccess();
            else m_init->OnFail(e.s1);
            return;
        case 1: {
            auto* l = m_interstitial.get();
            if (!l) return;
            switch (e.method) {
                case 0: l->OnInterstitialLoaded(e.s1); break;
                case 1: l->OnInterstitialLoadFail(e.s1, err); break;
                case 2: l->OnInterstitialShow(e.s1, InfoOf(e.s3)); break;
                case 3: l->OnInterstitialShowFail(e.s1, err); break;
                case 4: l->OnInterstitialClose(e.s1, InfoOf(e.s3)); break;
                case 5: l->OnInterstitialClick(e.s1, InfoOf(e.s3)); break;
                case 6: l->OnInterstitialVideoStart(e.s1, InfoOf(e.s3)); break;
                case 7: l->OnInterstitialVideoEnd(e.s1, InfoOf(e.s3)); break;
                case 8: l->OnInterstitialVideoFail(e.s1, err); break;
                default: break;
            }
            return;
        }
        case 2: {
            auto* l = m_banner.get();
            if (!l) return;
            switch (e.method) {
                case 0: l->OnBannerLoaded(e.s1); break;
                case 1: l->OnBannerLoadFail(e.s1, err); break;
                case 2: l->OnBannerImpression(e.s1, InfoOf(e.s3)); break;
                case 3: l->OnBannerClick(e.s1, InfoOf(e.s3)); break;
                case 4: l->OnBannerAutoRefreshed(e.s1, InfoOf(e.s3)); break;
                case 5: l->OnBannerAutoRefreshFail(e.s1, err); break;
                case 6: l->OnBannerCloseButtonTapped(e.s1, InfoOf(e.s3)); break;
                case 7: l->OnBannerClose(e.s1); break;
                default: break;
            }
            return;
        }
        case 3: {
            auto* l = m_rewarded.get();
            if (!l) return;
            switch (e.method) {
                case 0: l->OnRewardedVideoLoaded(e.s1); break;
                case 1: l->OnRewardedVideoLoadFail(e.s1, err); break;
                case 2: l->OnRewardedVideoPlayStart(e.s1, InfoOf(e.s3)); break;
                case 3: l->OnRewardedVideoPlayEnd(e.s1, InfoOf(e.s3)); break;
                case 4: l->OnRewardedVideoPlayFail(e.s1, err); break;
                // Example: iface 3, method 5, s1 "p1", flag true and s3 {"k":"v"} call
                // OnRewardedVideoClose with "p1", true and an info holding k = "v".
                case 5: l->OnRewardedVideoClose(e.s1, e.flag, InfoOf(e.s3)); break;
                case 6: l->OnRewardedVideoClick(e.s1, InfoOf(e.s3)); break;
                case 7: l->OnReward(e.s1, InfoOf(e.s3)); break;
                default: break;
            }
            return;
        }
        default: return;
    }
}

// The hook gets the direct answer and its return value is what the game sees, so it can note the
// answer or put another in its place. The method name and the placement tell it which query is
// asked. Without a hook the direct answer passes through unchanged.
std::string AdSessionSdk::Result(const char* method, const std::string& placement, const std::string& direct) {
    return onResult ? onResult(method, placement, direct) : direct;
}

// The game's listener stays here and the SDK gets a tap instead. Without a real SDK the listener
// is still stored, so Deliver can report success or failure to it.
void AdSessionSdk::Init(const std::string& appId, const std::string& appKey, std::shared_ptr<IAdInitListener> listener) {
    m_init = std::move(listener);
    if (m_real) m_real->Init(appId, appKey, std::make_shared<InitTap>(m_queue));
}
// This and the other plain commands go straight to the SDK; they return nothing, so they do not
// pass through Result.
void AdSessionSdk::SetChannel(const std::string& c) {
    if (m_real) m_real->SetChannel(c);
}
void AdSessionSdk::SetSubChannel(const std::string& c) {
    if (m_real) m_real->SetSubChannel(c);
}
void AdSessionSdk::SetDebugLog(bool enabled) {
    if (m_real) m_real->SetDebugLog(enabled);
}
void AdSessionSdk::InitCustomMap(const std::string& j) {
    if (m_real) m_real->InitCustomMap(j);
}
void AdSessionSdk::SetCustomDataForPlacement(const std::string& j, const std::string& id) {
    if (m_real) m_real->SetCustomDataForPlacement(j, id);
}
// Each call makes a new tap on the same queue, so events already waiting are kept and go to
// whichever listener is set when they are delivered. With a null listener the tap is installed all
// the same, and Deliver drops its events.
void AdSessionSdk::SetInterstitialListener(std::shared_ptr<IInterstitialAdListener> listener) {
    m_interstitial = std::move(listener);
    if (m_real) m_real->SetInterstitialListener(std::make_shared<InterstitialTap>(m_queue));
}
void AdSessionSdk::LoadInterstitial(const std::string& id, const nlohmann::json& extras) {
    if (m_real) m_real->LoadInterstitial(id, extras);
}
bool AdSessionSdk::IsInterstitialReady(const std::string& id) {
    // The boolean travels as "1" or "0" so that one string hook serves all queries. Without a real
    // SDK the direct answer is "", which reads as not ready unless the hook returns "1"; other
    // text, such as "true", also counts as false.
    return Result("IsInterstitialReady", id, m_real ? (m_real->IsInterstitialReady(id) ? "1" : "0") : "") == "1";
}
std::string AdSessionSdk::CheckInterstitialStatus(const std::string& id) {
    // The status text is passed on as it is, without parsing; it starts out empty when there is no
    // real SDK.
    return Result("CheckInterstitialStatus", id, m_real ? m_real->CheckInterstitialStatus(id) : "");
}
void AdSessionSdk::ShowInterstitial(const std::string& id) {
    if (m_real) m_real->ShowInterstitial(id);
}
// Kept apart from the overload without a scenario, so the SDK receives the same form of call that
// the game made.
void AdSessionSdk::ShowInterstitial(const std::string& id, const std::string& scenario) {
    if (m_real) m_real->ShowInterstitial(id, scenario);
}
// Follows the same pattern as the interstitial listener: the game's object is stored here, and a
// tap goes to the SDK.
void AdSessionSdk::SetBannerListener(std::shared_ptr<IBannerAdListener> listener) {
    m_banner = std::move(listener);
    if (m_real) m_real->SetBannerListener(std::make_shared<BannerTap>(m_queue));
}
void AdSessionSdk::LoadBanner(const std::string& id, const nlohmann::json& extras) {
    if (m_real) m_real->LoadBanner(id, extras);
}
void AdSessionSdk::ShowBanner(const std::string& id) {
    if (m_real) m_real->ShowBanner(id);
}
void AdSessionSdk::ShowBanner(const std::string& id, const std::string& position, const std::optional<std::string>& s) {
    if (m_real) m_real->ShowBanner(id, position, s);
}
// Differs from the overload above only in placing the banner by a rectangle instead of a named
// position.
void AdSessionSdk::ShowBanner(const std::string& id, const AdBannerRect& rect, const std::optional<std::string>& s) {
    if (m_real) m_real->ShowBanner(id, rect, s);
}
void AdSessionSdk::HideBanner(const std::string& id) {
    if (m_real) m_real->HideBanner(id);
}
void AdSessionSdk::RemoveBanner(const std::string& id) {
    if (m_real) m_real->RemoveBanner(id);
}
std::string AdSessionSdk::CheckBannerStatus(const std::string& id) {
    return Result("CheckBannerStatus", id, m_real ? m_real->CheckBannerStatus(id) : "");
}
void AdSessionSdk::SetRewardedVideoListener(std::shared_ptr<IRewardedVideoAdListener> listener) {
    m_rewarded = std::move(listener);
    if (m_real) m_real->SetRewardedVideoListener(std::make_shared<RewardedTap>(m_queue));
}
void AdSessionSdk::LoadRewardedVideo(const std::string& id, const std::string& extras) {
    if (m_real) m_real->LoadRewardedVideo(id, extras);
}
// Uses the same "1" and "0" coding as IsInterstitialReady, so a hook can treat both queries alike.
bool AdSessionSdk::IsRewardedVideoReady(const std::string& id) {
    return Result("IsRewardedVideoReady", id, m_real ? (m_real->IsRewardedVideoReady(id) ? "1" : "0") : "") == "1";
}
std::string AdSessionSdk::CheckRewardedVideoStatus(const std::string& id) {
    return Result("CheckRewardedVideoStatus", id, m_real ? m_real->CheckRewardedVideoStatus(id) : "");
}
void AdSessionSdk::ShowRewardedVideo(const std::string& id) {
    if (m_real) m_real->ShowRewardedVideo(id);
}
// Showing returns no outcome: play start, reward and close come back later as iface 3 events
// through the queue.
void AdSessionSdk::ShowRewardedVideo(const std::string& id, const std::optional<std::string>& customData) {
    if (m_real) m_real->ShowRewardedVideo(id, customData);
}

}  // namespace gs::devtools
