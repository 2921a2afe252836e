/*
 * Stands in for a mobile ad SDK on desktop: calls are written to the log and to a list, and the
 * ads' outcomes come from a script read from JSON. Loads and shows don't answer at once. They
 * queue timed jobs that one worker thread runs in due order, calling the listener registered at
 * that moment. One mutex guards the queue, the listeners, the call list and the loading and ready
 * sets, and it is released before a listener is called. A show that is to succeed needs a finished
 * load first. The process-wide backend sits behind a second mutex and is created on first use.
 */
#include "platform/sdk/ad_sdk.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/log.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }
// An absent value prints as nil without quotes, so the record keeps it apart from an empty string,
// which prints as "".
std::string QuoteOpt(const std::optional<std::string>& s) { return s ? Quote(*s) : "nil"; }
const char* Bool(bool b) { return b ? "true" : "false"; }

// Callback sequence of a successful show whose script names no events. The argument is the integer
// value of Kind, so 0 and 1 here must stay in step with that enum; other values get the rewarded
// list.
const std::vector<std::string>& DefaultEvents(int kind) {
    static const std::vector<std::string> interstitial = {"show", "start", "end", "close"};
    static const std::vector<std::string> banner = {"impression"};
    static const std::vector<std::string> rewarded = {"start", "end", "reward", "close"};
    return kind == 0 ? interstitial : kind == 1 ? banner : rewarded;
}

// Overlays the keys of `j` on `p`, which is taken by value as the starting point: a key that is
// absent keeps the value passed in. `where` prefixes error texts, as in
// "desktopAdSdk.default.loadMs: milliseconds (0 to 600000) expected".
DesktopAdScript::Placement PlacementFromJson(const nlohmann::json& j, const std::string& where,
                                             DesktopAdScript::Placement p) {
    if (!j.is_object()) throw std::invalid_argument(where + ": an object expected");
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const nlohmann::json& v = it.value();
        // Only builds the exception; the caller has to throw it.
        auto bad = [&](const char* what) { return std::invalid_argument(where + "." + k + ": " + what + " expected"); };
        if (k == "loadMs" || k == "eventMs") {
            // The range is tested as long long before the value is narrowed to int, so a number
            // too large for int is refused, not wrapped. A fraction such as 1.5 fails the integer
            // test.
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 600000)
                throw bad("milliseconds (0 to 600000)");
            (k == "loadMs" ? p.loadMs : p.eventMs) = v.get<int>();
        } else if (k == "loadFails" || k == "showFails" || k == "rewarded") {
            if (!v.is_boolean()) throw bad("a boolean");
            (k == "loadFails" ? p.loadFails : k == "showFails" ? p.showFails : p.rewarded) = v.get<bool>();
        } else if (k == "errorCode" || k == "errorMessage") {
            if (!v.is_string()) throw bad("a string");
            (k == "errorCode" ? p.errorCode : p.errorMessage) = v.get<std::string>();
        } else if (k == "events") {
            if (!v.is_array()) throw bad("an array of event names");
            // The array replaces the inherited list as a whole. An empty array still counts as
            // set, so a successful show then sends no events, while leaving the key out falls back
            // to DefaultEvents.
            std::vector<std::string> events;
            for (const auto& e : v) {
                if (!e.is_string()) throw bad("an array of event names");
                events.push_back(e.get<std::string>());
            }
            p.events = std::move(events);
        } else if (k == "info") {
            if (!v.is_object()) throw bad("an object of strings");
            // Replaces the inherited entries, with no merging. An empty object leaves the map
            // empty, and Show then fills in its own two entries.
            p.info.clear();
            for (auto i = v.begin(); i != v.end(); ++i) {
                if (!i.value().is_string()) throw bad("an object of strings");
                p.info[i.key()] = i.value().get<std::string>();
            }
        } else {
            // Unknown keys are errors, so a misspelled setting can't pass unnoticed.
            throw std::invalid_argument(where + ": unknown key " + k);
        }
    }
    return p;
}

}  // namespace

// ------------------------------------------------------------- the script

const DesktopAdScript::Placement& DesktopAdScript::For(const std::string& placementId) const {
    // An id without an entry of its own gets the defaults. The reference points into this script;
    // Load and Show copy it because their jobs run later.
    auto it = placements.find(placementId);
    return it != placements.end() ? it->second : defaults;
}

// Reads the script in two passes: the loop takes everything but "placements", which it only lets
// through as a known key, and the placements follow once the defaults are final. Throws
// std::invalid_argument at the first bad entry.
DesktopAdScript DesktopAdScript::FromJson(const nlohmann::json& j) {
    DesktopAdScript s;
    if (!j.is_object()) throw std::invalid_argument("desktopAdSdk: an object expected");
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const nlohmann::json& v = it.value();
        if (k == "initFails") {
            if (!v.is_boolean()) throw std::invalid_argument("desktopAdSdk.initFails: a boolean expected");
            s.initFails = v.get<bool>();
        } else if (k == "initMessage") {
            if (!v.is_string()) throw std::invalid_argument("desktopAdSdk.initMessage: a string expected");
            s.initMessage = v.get<std::string>();
        } else if (k == "default") {
            s.defaults = PlacementFromJson(v, "desktopAdSdk.default", s.defaults);
        } else if (k != "placements") {
            throw std::invalid_argument("desktopAdSdk: unknown key " + k);
        }
    }
    // Placements start from the defaults, whatever the key order.
    if (auto p = j.find("placements"); p != j.end()) {
        if (!p->is_object()) throw std::invalid_argument("desktopAdSdk.placements: an object expected");
        // With {"default": {"loadMs": 200}, "placements": {"a": {"loadFails": true}}}, placement a
        // fails to load after 200 ms.
        for (auto it = p->begin(); it != p->end(); ++it)
            s.placements[it.key()] = PlacementFromJson(it.value(), "desktopAdSdk.placements." + it.key(), s.defaults);
    }
    return s;
}

// ------------------------------------------------------ the desktop backend

DesktopAdSdk::DesktopAdSdk(DesktopAdScript script) : m_script(std::move(script)) {}

// Drops the jobs not yet started and waits for a running one to return. Jobs capture `this`, so
// the join must finish before the members go away. It must not run on the worker itself, since a
// thread can't join itself.
DesktopAdSdk::~DesktopAdSdk() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here on Schedule returns early and can't start a thread, which is why m_thread can
        // be read below without the lock.
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Takes m_mutex, which isn't recursive, so callers must call this before they lock it themselves.
void DesktopAdSdk::Record(const std::string& call) {
    Log::Info("AdSdk." + call);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> DesktopAdSdk::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

size_t DesktopAdSdk::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A running job has already left the queue, so it is added here: two queued and one running
    // give 3.
    return m_jobs.size() + (m_running ? 1 : 0);
}

// Blocks until the queue is empty and no job runs, which includes jobs queued meanwhile by
// listeners. Must not be called from a listener: its own job keeps m_running true, so the wait
// would not end.
void DesktopAdSdk::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return (m_jobs.empty() && !m_running) || m_stop; });
}

// Queues `fn` to run on the worker no earlier than `delayMs` from now; a negative delay counts as
// 0. After shutdown has begun the job is dropped.
void DesktopAdSdk::Schedule(int delayMs, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    Job job{Clock::now() + std::chrono::milliseconds(std::max(delayMs, 0)), m_seq++, std::move(fn)};
    // Keeps the queue sorted by due time, then by order of scheduling, so the front is the next to
    // run. A job due in 50 ms goes ahead of one due in 100 ms, and equal times keep their call
    // order.
    auto at = std::upper_bound(m_jobs.begin(), m_jobs.end(), job, [](const Job& a, const Job& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    m_jobs.insert(at, std::move(job));
    // The thread starts with the first job. It blocks on m_mutex until this call returns, so it
    // finds the job already queued.
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    // The worker may be sleeping until a later due time; waking it lets it look at the new front.
    m_wake.notify_all();
}

// Worker loop. The lock is held throughout, except inside the waits and while a job runs.
void DesktopAdSdk::Run() {
    profile::SetThreadName("SDK");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stop) return;
        if (m_jobs.empty()) {
            m_idle.notify_all();
            m_wake.wait(lock);
            continue;
        }
        // A copy: the queue may grow (and move) while this thread waits.
        const Clock::time_point due = m_jobs.front().due;
        if (Clock::now() < due) {
            // Goes round again after waking, whatever the cause: meanwhile an earlier job may have
            // arrived or the stop flag may have been set.
            m_wake.wait_until(lock, due);
            continue;
        }
        // Taken out of the queue before unlocking, because other threads may insert into m_jobs
        // while the job runs.
        Job job = std::move(m_jobs.front());
        m_jobs.erase(m_jobs.begin());
        m_running = true;
        // Listeners may call back into the SDK, for example to load the next ad. With the lock
        // held, that call would deadlock. They must not throw: nothing here catches, and an
        // exception leaving a thread ends the program.
        lock.unlock();
        job.fn();
        lock.lock();
        m_running = false;
        if (m_jobs.empty()) m_idle.notify_all();
    }
}

// Puts the kind before the id, so one id used for two kinds has separate states: kind value 1 and
// id "x" give "1:x".
std::string DesktopAdSdk::Key(Kind kind, const std::string& placementId) {
    return std::to_string(static_cast<int>(kind)) + ":" + placementId;
}

// Answers on the worker thread after the script's delay. The result comes from the script alone: a
// missing app key is only warned about. Without a listener nothing is scheduled.
void DesktopAdSdk::Init(const std::string& appId, const std::string& appKey, std::shared_ptr<IAdInitListener> listener) {
    // The desktop backend logs what it is asked, except the app key itself:
    // only whether one was given and its length reach the log.
    const std::string key = appKey.empty() ? std::string("no app key")
                                           : "app key of " + std::to_string(appKey.size()) + " characters";
    Record("Init(" + Quote(appId) + ", " + key + ")");
    if (appKey.empty()) Log::Warning("AdSdk.Init: no app key is set for this build (settings: MediationAdManager)");
    if (!listener) return;
    const bool fails = m_script.initFails;
    const std::string message = m_script.initMessage;
    Schedule(m_script.initMs, [listener, fails, message] {
        if (fails) listener->OnFail(message);
        else listener->OnSuccess();
    });
}

// This setter and the next four only record their arguments; they don't change how ads load or
// show.
void DesktopAdSdk::SetChannel(const std::string& channel) { Record("SetChannel(" + Quote(channel) + ")"); }
void DesktopAdSdk::SetSubChannel(const std::string& subChannel) { Record("SetSubChannel(" + Quote(subChannel) + ")"); }
void DesktopAdSdk::SetDebugLog(bool enabled) { Record(std::string("SetDebugLog(") + Bool(enabled) + ")"); }
void DesktopAdSdk::InitCustomMap(const std::string& customMapJson) {
    Record("InitCustomMap(" + Quote(customMapJson) + ")");
}
void DesktopAdSdk::SetCustomDataForPlacement(const std::string& customDataJson, const std::string& placementId) {
    Record("SetCustomDataForPlacement(" + Quote(customDataJson) + ", " + Quote(placementId) + ")");
}

// Jobs fetch the listener when they fire, so a replacement also receives the callbacks of loads
// and shows already under way. The same holds for the other two setters.
void DesktopAdSdk::SetInterstitialListener(std::shared_ptr<IInterstitialAdListener> listener) {
    Record("SetInterstitialListener()");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interstitial = std::move(listener);
}
void DesktopAdSdk::SetBannerListener(std::shared_ptr<IBannerAdListener> listener) {
    Record("SetBannerListener()");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_banner = std::move(listener);
}
void DesktopAdSdk::SetRewardedVideoListener(std::shared_ptr<IRewardedVideoAdListener> listener) {
    Record("SetRewardedVideoListener()");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rewarded = std::move(listener);
}

// Marks the placement as loading at once, then settles the outcome in a job after loadMs. An ad
// that was ready before stays ready during the new load, and even if that load fails.
void DesktopAdSdk::Load(Kind kind, const std::string& placementId) {
    const DesktopAdScript::Placement p = m_script.For(placementId);
    const std::string key = Key(kind, placementId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loading.insert(key);
    }
    Schedule(p.loadMs, [this, kind, placementId, key, p] {
        std::shared_ptr<IInterstitialAdListener> il;
        std::shared_ptr<IBannerAdListener> bl;
        std::shared_ptr<IRewardedVideoAdListener> rl;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // State changes before the listener is told, so a listener that checks readiness or
            // shows the ad from its loaded callback finds it ready. It changes even if no listener
            // is set.
            m_loading.erase(key);
            if (!p.loadFails) m_ready.insert(key);
            // Copied under the lock and called after it is released; the copies keep the listeners
            // alive if a setter replaces them meanwhile.
            il = m_interstitial;
            bl = m_banner;
            rl = m_rewarded;
        }
        const AdError error{p.errorCode, p.errorMessage};
        switch (kind) {
            case Kind::Interstitial:
                if (!il) return;
                if (p.loadFails) il->OnInterstitialLoadFail(placementId, error);
                else il->OnInterstitialLoaded(placementId);
                break;
            case Kind::Banner:
                if (!bl) return;
                if (p.loadFails) bl->OnBannerLoadFail(placementId, error);
                else bl->OnBannerLoaded(placementId);
                break;
            case Kind::Rewarded:
                if (!rl) return;
                if (p.loadFails) rl->OnRewardedVideoLoadFail(placementId, error);
                else rl->OnRewardedVideoLoaded(placementId);
                break;
        }
    });
}

// Decides the outcome during the call and queues one job per event. Readiness is tested and used
// up under one lock, so of two quick shows of one loaded video the second fails. A show that fails
// through showFails uses up the ad too.
void DesktopAdSdk::Show(Kind kind, const std::string& placementId) {
    const DesktopAdScript::Placement p = m_script.For(placementId);
    const std::string key = Key(kind, placementId);
    bool ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ready = m_ready.count(key) > 0;
        // A video is used up by its show; a banner stays.
        if (ready && kind != Kind::Banner) m_ready.erase(key);
        if (kind == Kind::Banner) m_hidden.erase(key);
    }
    AdCallbackInfo info = p.info;
    if (info.empty()) info = {{"network_name", "desktop"}, {"adsource_id", "desktop-" + placementId}};
    const bool fails = !ready || p.showFails;
    // A missing ad takes precedence over the script's error, even if showFails is set.
    const AdError error = ready ? AdError{p.errorCode, p.errorMessage} : AdError{"2001", "ad not ready"};
    std::vector<std::string> events = p.events ? *p.events : DefaultEvents(static_cast<int>(kind));
    // A failure replaces the whole sequence, scripted or default, with a single event.
    if (fails) events = {"fail"};
    int at = 0;
    for (const std::string& event : events) {
        // Delays add up, so events arrive spaced by eventMs: with 100, the four default
        // interstitial events are due after 100, 200, 300 and 400 ms. With 0 they still keep their
        // order, through the queue's tie-break.
        at += p.eventMs;
        Schedule(at, [this, kind, placementId, event, info, error, rewarded = p.rewarded] {
            std::shared_ptr<IInterstitialAdListener> il;
            std::shared_ptr<IBannerAdListener> bl;
            std::shared_ptr<IRewardedVideoAdListener> rl;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                il = m_interstitial;
                bl = m_banner;
                rl = m_rewarded;
            }
            // Event names are matched per kind. A name the kind doesn't know calls nothing, but
            // its job still takes up its time step.
            if (kind == Kind::Interstitial && il) {
                if (event == "show") il->OnInterstitialShow(placementId, info);
                else if (event == "start") il->OnInterstitialVideoStart(placementId, info);
                else if (event == "end") il->OnInterstitialVideoEnd(placementId, info);
                else if (event == "click") il->OnInterstitialClick(placementId, info);
                else if (event == "close") il->OnInterstitialClose(placementId, info);
                else if (event == "fail") il->OnInterstitialShowFail(placementId, error);
                else if (event == "videoFail") il->OnInterstitialVideoFail(placementId, error);
            } else if (kind == Kind::Banner && bl) {
                // A failed banner show reaches the listener as OnBannerAutoRefreshFail, the same
                // callback as a scripted "refreshFail".
                if (event == "impression") bl->OnBannerImpression(placementId, info);
                else if (event == "click") bl->OnBannerClick(placementId, info);
                else if (event == "refresh") bl->OnBannerAutoRefreshed(placementId, info);
                else if (event == "refreshFail" || event == "fail") bl->OnBannerAutoRefreshFail(placementId, error);
                else if (event == "closeTapped") bl->OnBannerCloseButtonTapped(placementId, info);
                else if (event == "close") bl->OnBannerClose(placementId);
            } else if (kind == Kind::Rewarded && rl) {
                // The flag passed on "close" is the placement's `rewarded` setting. It doesn't
                // depend on a "reward" event having been sent, so a script that denies the reward
                // has to set both.
                if (event == "start") rl->OnRewardedVideoPlayStart(placementId, info);
                else if (event == "end") rl->OnRewardedVideoPlayEnd(placementId, info);
                else if (event == "click") rl->OnRewardedVideoClick(placementId, info);
                else if (event == "reward") rl->OnReward(placementId, info);
                else if (event == "close") rl->OnRewardedVideoClose(placementId, rewarded, info);
                else if (event == "fail") rl->OnRewardedVideoPlayFail(placementId, error);
            }
        });
    }
}

// Returns JSON text such as {"isLoading":false,"isReady":true}. Both are true while an ad that is
// ready is being loaded again.
std::string DesktopAdSdk::Status(Kind kind, const std::string& placementId) {
    const std::string key = Key(kind, placementId);
    std::lock_guard<std::mutex> lock(m_mutex);
    return nlohmann::json{{"isLoading", m_loading.count(key) > 0}, {"isReady", m_ready.count(key) > 0}}.dump();
}

// The extras only reach the record; the outcome depends on the placement id.
void DesktopAdSdk::LoadInterstitial(const std::string& placementId, const nlohmann::json& extras) {
    Record("LoadInterstitial(" + Quote(placementId) + ", " + extras.dump() + ")");
    Load(Kind::Interstitial, placementId);
}
// Readiness and status queries aren't recorded, so polling them leaves Calls() unchanged.
bool DesktopAdSdk::IsInterstitialReady(const std::string& placementId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ready.count(Key(Kind::Interstitial, placementId)) > 0;
}
std::string DesktopAdSdk::CheckInterstitialStatus(const std::string& placementId) {
    return Status(Kind::Interstitial, placementId);
}
void DesktopAdSdk::ShowInterstitial(const std::string& placementId) {
    Record("ShowInterstitial(" + Quote(placementId) + ")");
    Show(Kind::Interstitial, placementId);
}
// The scenario is recorded but doesn't affect the show.
void DesktopAdSdk::ShowInterstitial(const std::string& placementId, const std::string& scenario) {
    Record("ShowInterstitial(" + Quote(placementId) + ", " + Quote(scenario) + ")");
    Show(Kind::Interstitial, placementId);
}

void DesktopAdSdk::LoadBanner(const std::string& placementId, const nlohmann::json& extras) {
    Record("LoadBanner(" + Quote(placementId) + ", " + extras.dump() + ")");
    Load(Kind::Banner, placementId);
}
// Only takes back a HideBanner: it neither checks readiness nor sends events, unlike the overloads
// with a position or rectangle.
void DesktopAdSdk::ShowBanner(const std::string& placementId) {
    Record("ShowBanner(" + Quote(placementId) + ")");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hidden.erase(Key(Kind::Banner, placementId));
}
void DesktopAdSdk::ShowBanner(const std::string& placementId, const std::string& position,
                              const std::optional<std::string>& scenario) {
    Record("ShowBanner(" + Quote(placementId) + ", " + Quote(position) + ", " + QuoteOpt(scenario) + ")");
    Show(Kind::Banner, placementId);
}
void DesktopAdSdk::ShowBanner(const std::string& placementId, const AdBannerRect& r,
                              const std::optional<std::string>& scenario) {
    Record("ShowBanner(" + Quote(placementId) + ", {" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
           std::to_string(r.width) + ", " + std::to_string(r.height) + ", " + Bool(r.usesPixel) + "}, " +
           QuoteOpt(scenario) + ")");
    Show(Kind::Banner, placementId);
}
// Leaves the ready state alone, so CheckBannerStatus still reports a hidden banner as ready.
void DesktopAdSdk::HideBanner(const std::string& placementId) {
    Record("HideBanner(" + Quote(placementId) + ")");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hidden.insert(Key(Kind::Banner, placementId));
}
// Afterwards a show with a position or rectangle fails until the banner is loaded again. A load
// still pending isn't cancelled and makes it ready when it completes.
void DesktopAdSdk::RemoveBanner(const std::string& placementId) {
    Record("RemoveBanner(" + Quote(placementId) + ")");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ready.erase(Key(Kind::Banner, placementId));
    m_hidden.erase(Key(Kind::Banner, placementId));
}
std::string DesktopAdSdk::CheckBannerStatus(const std::string& placementId) { return Status(Kind::Banner, placementId); }

void DesktopAdSdk::LoadRewardedVideo(const std::string& placementId, const std::string& extras) {
    Record("LoadRewardedVideo(" + Quote(placementId) + ", " + Quote(extras) + ")");
    Load(Kind::Rewarded, placementId);
}
bool DesktopAdSdk::IsRewardedVideoReady(const std::string& placementId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ready.count(Key(Kind::Rewarded, placementId)) > 0;
}
std::string DesktopAdSdk::CheckRewardedVideoStatus(const std::string& placementId) {
    return Status(Kind::Rewarded, placementId);
}
void DesktopAdSdk::ShowRewardedVideo(const std::string& placementId) {
    Record("ShowRewardedVideo(" + Quote(placementId) + ")");
    Show(Kind::Rewarded, placementId);
}
// The custom data is recorded only; it isn't passed on to the reward callbacks.
void DesktopAdSdk::ShowRewardedVideo(const std::string& placementId, const std::optional<std::string>& customData) {
    Record("ShowRewardedVideo(" + Quote(placementId) + ", " + QuoteOpt(customData) + ")");
    Show(Kind::Rewarded, placementId);
}

// --------------------------------------------------------------- installed

namespace {
// Guards the installed pointer, not the backend behind it; hold it while using the reference from
// Installed().
std::mutex g_sdkMutex;
std::shared_ptr<IAdMediationSdk>& Installed() {
    static std::shared_ptr<IAdMediationSdk> sdk;
    return sdk;
}
}  // namespace

// Creates a desktop backend with the default script if none is installed. The returned pointer
// shares ownership, so a caller can finish with its backend even after Set has replaced it.
std::shared_ptr<IAdMediationSdk> AdMediationSdk::Get() {
    std::lock_guard<std::mutex> lock(g_sdkMutex);
    auto& sdk = Installed();
    if (!sdk) sdk = std::make_shared<DesktopAdSdk>();
    return sdk;
}

// Passing null uninstalls the current backend, and the next Get creates a fresh desktop one.
void AdMediationSdk::Set(std::shared_ptr<IAdMediationSdk> backend) {
    std::shared_ptr<IAdMediationSdk> old;
    {
        std::lock_guard<std::mutex> lock(g_sdkMutex);
        // Moved out so that its destructor can't run under g_sdkMutex: that destructor waits for a
        // running listener, and a listener calling Get would wait for this mutex, so neither could
        // go on.
        old = std::move(Installed());
        Installed() = std::move(backend);
    }
    // `old` is released here, outside the lock (a desktop backend joins its thread).
}

// The new backend starts with no recorded calls, ready ads or listeners, so listeners have to be
// set again on it.
void AdMediationSdk::Reset(DesktopAdScript script) { Set(std::make_shared<DesktopAdSdk>(std::move(script))); }

}  // namespace gs
