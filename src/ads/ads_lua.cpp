// Lua registration of the ad manager: the singleton base, the manager's
// operations, its credential fields, the 25 callback slots (readable as
// MediationAdManager.mReward etc., set with mgr:SetReward(fn)) and the
// callback types in the class's own module.
#include "ads/ads_lua.h"

#include <memory>
#include <optional>
#include <string>

#include "ads/mediation_ad_manager.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

using Singleton = MonoSingleton<MediationAdManager>;
using M = MediationAdManager;

// Makes the ad manager usable from Lua: the singleton base is registered first, then the manager
// class on top of it, then its callback slots and callback types. Each slot's address is a
// template argument, so every slot gets its own setter and getter and neither has to look the slot
// up at run time. The setter wraps the Lua callback in a C++ function and stores the callback
// beside it as the slot's origin; the getter pushes that origin back to the script. The slots are
// static, so they are shared by the class and need no instance.
MediationAdManager* Instance() { return MediationAdManager::instance(); }

// The callback argument: after self with a colon call, first with a dot call.
int CallbackIndex(lua_State* L) { return lua::ToObject<MediationAdManager>(L, 1) ? 2 : 1; }

// Declared without a body, so that binding anything other than an AdSlot fails to compile.
template <class Slot>
struct SlotAccess;

// Takes the callback's argument list from the slot type. For AdCloseSlot, Args is a text, a bool
// and a text, and the function stored by Set has that same signature.
template <class... Args>
struct SlotAccess<AdSlot<Args...>> {
    template <AdSlot<Args...>* S>
    static int Set(lua_State* L) {
        const int idx = CallbackIndex(L);
        // Accepts nothing or nil (which clears the slot), a Lua function, or an existing callback
        // object. The check stands before the slot is touched.
        if (!lua_isnoneornil(L, idx) && lua_type(L, idx) != LUA_TFUNCTION &&
            !lua::ToObject<lua::CallbackObject>(L, idx))
            lua::detail::ArgError(L, idx, "function");
        std::shared_ptr<lua::LuaCallback> cb = lua::LuaCallback::FromStack(L, idx);
        if (!cb) {
            // Also drops the origin, because AdSlot::Set keeps one only together with a non-empty
            // function; the getter then returns nil.
            S->Set(nullptr);
            return 0;
        }
        // The callback is shared by the lambda, which calls it, and by the origin, which lets it
        // be read back. Replacing or clearing the slot releases both references.
        S->Set([cb](Args... a) { cb->Call(a...); }, cb);
        return 0;
    }
    template <AdSlot<Args...>* S>
    static int Get(lua_State* L) {
        // The origin is stored as a pointer to const void, so this cast relies on it being a
        // LuaCallback, which is what Set stores. Code that gives a slot an origin of another type
        // would break it. A slot filled from C++ without an origin reads as nil even though it can
        // be called.
        if (S->origin) std::static_pointer_cast<const lua::LuaCallback>(S->origin)->PushFunction(L);
        else lua_pushnil(L);
        return 1;
    }
};

// Binds one slot under two names: a setter added to the class, and a static getter that reads the
// slot as a field of the class itself. The slot's type, taken from the pointer S, selects the
// matching SlotAccess.
template <auto* S>
void Slot(lua::ClassBuilder<M>& cls, lua_State* L, const char* slotName, const char* setter) {
    using Access = SlotAccess<std::remove_pointer_t<decltype(S)>>;
    cls.RawMethod(setter, &Access::template Set<S>, "fun(callback: function|LuaCallback|nil)");
    lua::detail::AddMember(L, &lua::kClass<M>, lua::detail::MemberKind::StaticGetter, slotName,
                           &Access::template Get<S>, {}, "function|nil");
}

using ShowAt = void (M::*)(const std::string&, const std::string&, const std::optional<std::string>&);
using ShowIn = void (M::*)(const std::string&, const std::optional<std::string>&, int, int, int, int, bool);

}  // namespace

void RegisterAdsLua(lua::LuaState& state) {
    lua_State* L = state.L();
    lua::Module global = state.Global();
    // The base has to be registered before the manager, whose registration names it as its parent.
    global.Class<Singleton, Component>("MonoSingleton_MediationAdManager")
        .StaticProperty<&Instance>("instance")
        .Method<&Singleton::Create>("Create")
        .Method<&Singleton::Init>("Init");

    // Kept in a variable because the slot setters are added to the same class further down.
    auto cls = global.Class<M, Singleton>("MediationAdManager");
    // Scripts can read the credentials but not assign them. ShowBannerVideo has two C++ overloads
    // under one Lua name, and the casts to ShowAt and ShowIn pick them: one takes a position as
    // text, the other four integers and a bool.
    cls.ReadOnlyField<&M::androidMediationAppKey>("androidMediationAppKey")
        .ReadOnlyField<&M::androidMediationAppID>("androidMediationAppID")
        .ReadOnlyField<&M::IosMediationAppKey>("IosMediationAppKey")
        .ReadOnlyField<&M::IosMediationAppID>("IosMediationAppID")
        .Method<&M::InitSDK>("InitSDK")
        .Method<&M::SetChannel>("SetChannel", {"channel"})
        .Method<&M::SetSubChannel>("SetSubChannel", {"channel"})
        .Method<&M::InitCustomMap>("InitCustomMap", {"customData"})
        .Method<&M::SetCustomDataForPlacementID>("SetCustomDataForPlacementID", {"customData", "placeID"})
        .Method<&M::LoadInterstitalAd>("LoadInterstitalAd", {"placeID", "customData"})
        .Method<&M::ShowInterstitalVideo>("ShowInterstitalVideo", {"placeID", "customData"})
        .Method<&M::IsInterstitalVideoReady>("IsInterstitalVideoReady", {"placeID"})
        .Method<&M::CheckInterstitialAdStatus>("CheckInterstitialAdStatus", {"placeID"})
        .Method<&M::LoadBannerVideo>("LoadBannerVideo", {"placeID", "nWidth", "nHeight", "bUsesPixel"})
        .Method<static_cast<ShowAt>(&M::ShowBannerVideo), static_cast<ShowIn>(&M::ShowBannerVideo)>(
            "ShowBannerVideo", {"placeID", "customData", "nPosX", "nPosY", "nWidth", "nHeight", "bUsesPixel"})
        .Method<&M::CheckBannerAdStatus>("CheckBannerAdStatus", {"placeID"})
        .Method<&M::RemoveBannerAd>("RemoveBannerAd", {"placeID"})
        .Method<&M::HideBannerAd>("HideBannerAd", {"placeID"})
        .Method<&M::ReShowBannerAd>("ReShowBannerAd", {"placeID"})
        .Method<&M::LoadRewardVideo>("LoadRewardVideo", {"placeID", "customData"})
        .Method<&M::ShowRewardVideo>("ShowRewardVideo", {"placeID", "customData"})
        .Method<&M::IsRewwardVideoReady>("IsRewwardVideoReady", {"placeID"})
        .Method<&M::CheckRewardAdStatus>("CheckRewardAdStatus", {"placeID"});

    // The strings are the names scripts use and are independent of the C++ members: renaming a
    // member leaves scripts working, changing a string breaks them.
    Slot<&M::mInterstitalAdLoadSuccess>(cls, L, "mInterstitalAdLoadSuccess", "SetInterstitalAdLoadSuccess");
    Slot<&M::mInterstitalAdLoadFail>(cls, L, "mInterstitalAdLoadFail", "SetInterstitalAdLoadFail");
    Slot<&M::mInterstitalAdPlayStart>(cls, L, "mInterstitalAdPlayStart", "SetInterstitalAdPlayStartr");
    Slot<&M::mInterstitalAdPlayEnd>(cls, L, "mInterstitalAdPlayEnd", "SetInterstitalAdPlayEnd");
    Slot<&M::mInterstitalAdPlayFail>(cls, L, "mInterstitalAdPlayFail", "SetInterstitalAdPlayFail");
    Slot<&M::mInterstitalAdClose>(cls, L, "mInterstitalAdClose", "SetInterstitalAdClose");
    Slot<&M::mInterstitalAdClick>(cls, L, "mInterstitalAdClick", "SetInterstitalAdClick");
    Slot<&M::mInterstitialAdShow>(cls, L, "mInterstitialAdShow", "SetInterstitialAdShow");
    // Passes a single text, where mInterstitialAdShow just above passes two. The slot's type alone
    // decides how many arguments the Lua function receives.
    Slot<&M::mInterstitialAdShowFail>(cls, L, "mInterstitialAdShowFail", "SetInterstitialAdShowFail");
    Slot<&M::mBannerAdAutoRefresh>(cls, L, "mBannerAdAutoRefresh", "SetBannerAdAutoRefresh");
    Slot<&M::mBannerAdAutoRefreshFail>(cls, L, "mBannerAdAutoRefreshFail", "SetBannerAdAutoRefreshFail");
    Slot<&M::mBannerAdClose>(cls, L, "mBannerAdClose", "SetBannerAdClose");
    Slot<&M::mBannerAdClick>(cls, L, "mBannerAdClick", "SetBannerAdClick");
    Slot<&M::mBannerAdCloseButtonTapped>(cls, L, "mBannerAdCloseButtonTapped", "SetBannerAdCloseButtonTapped");
    Slot<&M::mBannerAdImpress>(cls, L, "mBannerAdImpress", "SetBannerAdImpress");
    Slot<&M::mBannerAdLoad>(cls, L, "mBannerAdLoad", "SetBannerAdLoad");
    Slot<&M::mBannerAdLoadFail>(cls, L, "mBannerAdLoadFail", "SetBannerAdLoadFail");
    Slot<&M::mRewardVideoAdLoadSuccess>(cls, L, "mRewardVideoAdLoadSuccess", "SetRewardVideoAdLoadSuccess");
    Slot<&M::mRewardVideoAdLoadFail>(cls, L, "mRewardVideoAdLoadFail", "SetRewardVideoAdLoadFail");
    Slot<&M::mRewardVideoAdPlayStart>(cls, L, "mRewardVideoAdPlayStart", "SetRewardVideoAdPlayStart");
    Slot<&M::mRewardVideoAdPlayEnd>(cls, L, "mRewardVideoAdPlayEnd", "SetRewardVideoAdPlayEnd");
    Slot<&M::mRewardVideoAdPlayFail>(cls, L, "mRewardVideoAdPlayFail", "SetRewardVideoAdPlayFail");
    // The one slot whose callback gets three arguments, with a bool between the two texts.
    Slot<&M::mRewardVideoAdClose>(cls, L, "mRewardVideoAdClose", "SetRewardVideoAdClose");
    Slot<&M::mRewardVideoAdClick>(cls, L, "mRewardVideoAdClick", "SetRewardVideoAdClick");
    Slot<&M::mReward>(cls, L, "mReward", "SetReward");

    // The ad callback types, made from Lua functions: one per argument
    // form (text; placement id and details; placement id, reward earned and
    // details) and one per event.
    lua::Module nested = global.Sub("MediationAdManager");
    // One name for each of the 25 slots bound above, without the leading m, so a new slot needs an
    // entry here as well. "Reward" becomes the type RewardCallback in the nested module. The
    // joined string is a temporary that lives only until the CallbackType call ends.
    for (const char* name :
         {"InterstitalAdLoadSuccess", "InterstitalAdLoadFail", "InterstitalAdPlayStart", "InterstitalAdPlayEnd",
          "InterstitalAdPlayFail", "InterstitalAdClose", "InterstitalAdClick", "InterstitialAdShow",
          "InterstitialAdShowFail", "BannerAdAutoRefresh", "BannerAdAutoRefreshFail", "BannerAdClose", "BannerAdClick",
          "BannerAdCloseButtonTapped", "BannerAdImpress", "BannerAdLoad", "BannerAdLoadFail",
          "RewardVideoAdLoadSuccess", "RewardVideoAdLoadFail", "RewardVideoAdPlayStart", "RewardVideoAdPlayEnd",
          "RewardVideoAdPlayFail", "RewardVideoAdClose", "RewardVideoAdClick", "Reward"})
        nested.CallbackType((std::string(name) + "Callback").c_str());
}

}  // namespace gs
