// Lua registration of the analytics SDK's classes. Every call checks its
// arguments (an error names the function) and hands one AnalyticsEvent to
// the installed backend (the desktop one logs it).
#include "platform/sdk/analytics_lua.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/lua/lua_state.h"
#include "platform/sdk/sdk.h"

namespace gs {

namespace {

// Empty types, one per Lua class. They hold no state and serve only as distinct template arguments
// for g.Class in RegisterAnalyticsLua; the calls themselves are the free functions below.
struct GameAnalytics {};
struct AnalyticsProfile {};
struct AnalyticsVirtualCurrency {};
struct AnalyticsItem {};
struct AnalyticsMission {};

// The setters test only the first and last enumerator, so the values must stay contiguous. A new
// last value needs the range check, its message and the Enum list at registration changed with it.
enum ProfileType { kAnonymous = 0, kRegistered = 1, kThirdParty = 2, kGuest = 3 };
enum Gender { kUnknown = 0, kMale = 1, kFemale = 2 };

// Turns an amount into event text: whole values lose their decimals, so 500.0 becomes "500".
std::string Number(double v) {
    // The size limit also keeps the cast in range, since a double too large for long long would
    // make it undefined.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    // std::to_string writes six decimals: 4.99 becomes "4.990000", and the loop cuts it back to
    // "4.99".
    std::string s = std::to_string(v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

// Returns its own argument, so a check can sit inside the argument list of Send. A throw there
// happens before Send runs, and no event is recorded.
const std::string& NonEmpty(const std::string& s, const char* what) {
    if (s.empty()) throw std::invalid_argument(std::string(what) + " must not be empty");
    return s;
}

double NotNegative(double v, const char* what) {
    // Written as !(v >= 0) because NaN fails every comparison and would slip past v < 0. Positive
    // infinity passes that test and is stopped by isfinite.
    if (!(v >= 0) || !std::isfinite(v)) throw std::invalid_argument(std::string(what) + " must be a number, 0 or more");
    return v;
}

// The one way out to the backend for all calls here. The pairs are a vector, so they arrive in the
// order written, not sorted by key.
void Send(std::string call, std::vector<std::pair<std::string, std::string>> args) {
    Sdk::Analytics().Record(AnalyticsEvent{std::move(call), std::move(args)});
}

// GameAnalytics
void OnEvent(const std::string& eventId, std::optional<std::string> label) {
    std::vector<std::pair<std::string, std::string>> args{{"eventId", NonEmpty(eventId, "eventId")}};
    // Without a label the key is left out altogether, while an empty label is still sent as "".
    if (label) args.emplace_back("label", *label);
    Send("OnEvent", std::move(args));
}
void OnPageBegin(const std::string& page) { Send("OnPageBegin", {{"page", NonEmpty(page, "page")}}); }
void OnPageEnd(const std::string& page) { Send("OnPageEnd", {{"page", NonEmpty(page, "page")}}); }

// AnalyticsProfile
void SetProfile(const std::string& accountId, int type, std::optional<std::string> name) {
    // The type comes in as a plain int, so any number can reach this point; 0 and 3 are the
    // outermost values accepted.
    if (type < kAnonymous || type > kGuest) throw std::invalid_argument("type must be an AnalyticsProfile.ProfileType (0 to 3)");
    // The name key is sent even when no name was given, so a missing name and an empty one look
    // the same to the backend.
    Send("Profile.SetProfile",
         {{"accountId", NonEmpty(accountId, "accountId")}, {"type", std::to_string(type)}, {"name", name.value_or("")}});
}
void SetLevel(int level) {
    if (level < 0) throw std::invalid_argument("level must be 0 or more");
    Send("Profile.SetLevel", {{"level", std::to_string(level)}});
}
void SetGender(int gender) {
    if (gender < kUnknown || gender > kFemale) throw std::invalid_argument("gender must be an AnalyticsProfile.Gender (0 to 2)");
    Send("Profile.SetGender", {{"gender", std::to_string(gender)}});
}
void SetAge(int age) {
    if (age < 0 || age > 150) throw std::invalid_argument("age must be 0 to 150");
    Send("Profile.SetAge", {{"age", std::to_string(age)}});
}
void SignOut() { Send("Profile.SignOut", {}); }

// AnalyticsVirtualCurrency
void OnChargeRequest(const std::string& orderId, const std::string& iapId, double amount,
                     const std::string& currencyType, double virtualAmount, const std::string& paymentType) {
    // Braced lists are evaluated left to right, so an empty orderId is reported before a negative
    // amount. The iapId, currencyType and paymentType go through unchecked, even when empty.
    Send("VirtualCurrency.OnChargeRequest", {{"orderId", NonEmpty(orderId, "orderId")},
                                             {"iapId", iapId},
                                             {"amount", Number(NotNegative(amount, "amount"))},
                                             {"currencyType", currencyType},
                                             {"virtualAmount", Number(NotNegative(virtualAmount, "virtualAmount"))},
                                             {"paymentType", paymentType}});
}
// Carries the order id alone, so the amounts are found only in the OnChargeRequest event with the
// same id. Nothing here checks that such a request was made.
void OnChargeSuccess(const std::string& orderId) {
    Send("VirtualCurrency.OnChargeSuccess", {{"orderId", NonEmpty(orderId, "orderId")}});
}
void OnReward(double virtualAmount, const std::string& reason) {
    Send("VirtualCurrency.OnReward",
         {{"virtualAmount", Number(NotNegative(virtualAmount, "virtualAmount"))}, {"reason", reason}});
}

// AnalyticsItem
void OnPurchase(const std::string& item, int number, double price) {
    // The count is tested before the item and the price. A price of 0 is accepted, and it is not
    // multiplied: number 3 with price 1.5 sends "3" and "1.5".
    if (number < 1) throw std::invalid_argument("number must be 1 or more");
    Send("Item.OnPurchase", {{"item", NonEmpty(item, "item")},
                             {"number", std::to_string(number)},
                             {"price", Number(NotNegative(price, "price"))}});
}
void OnUse(const std::string& item, int number) {
    if (number < 1) throw std::invalid_argument("number must be 1 or more");
    Send("Item.OnUse", {{"item", NonEmpty(item, "item")}, {"number", std::to_string(number)}});
}

// AnalyticsMission
void OnBegin(const std::string& missionId) { Send("Mission.OnBegin", {{"missionId", NonEmpty(missionId, "missionId")}}); }
void OnCompleted(const std::string& missionId) {
    Send("Mission.OnCompleted", {{"missionId", NonEmpty(missionId, "missionId")}});
}
// Like the profile name, a missing cause is sent as an empty string.
void OnFailed(const std::string& missionId, std::optional<std::string> cause) {
    Send("Mission.OnFailed", {{"missionId", NonEmpty(missionId, "missionId")}, {"cause", cause.value_or("")}});
}

}  // namespace

void RegisterAnalyticsLua(lua::LuaState& state) {
    lua::Module g = state.Global();
    // Each name list follows the order of the C++ parameters. The functions are passed by address,
    // so giving one an overload would make its name ambiguous here.
    g.Class<GameAnalytics>("GameAnalytics")
        .Static<&OnEvent>("OnEvent", {"eventId", "label"})
        .Static<&OnPageBegin>("OnPageBegin", {"page"})
        .Static<&OnPageEnd>("OnPageEnd", {"page"});
    // Recorded names differ from the Lua ones: AnalyticsProfile.SetAge is logged as
    // "Profile.SetAge".
    g.Class<AnalyticsProfile>("AnalyticsProfile")
        .Static<&SetProfile>("SetProfile", {"accountId", "type", "name"})
        .Static<&SetLevel>("SetLevel", {"level"})
        .Static<&SetGender>("SetGender", {"gender"})
        .Static<&SetAge>("SetAge", {"age"})
        .Static<&SignOut>("SignOut")
        .Enum("ProfileType", {{"Anonymous", kAnonymous}, {"Registered", kRegistered}, {"ThirdParty", kThirdParty},
                              {"Guest", kGuest}})
        .Enum("Gender", {{"Unknown", kUnknown}, {"Male", kMale}, {"Female", kFemale}});
    g.Class<AnalyticsVirtualCurrency>("AnalyticsVirtualCurrency")
        .Static<&OnChargeRequest>("OnChargeRequest",
                                   {"orderId", "iapId", "amount", "currencyType", "virtualAmount", "paymentType"})
        .Static<&OnChargeSuccess>("OnChargeSuccess", {"orderId"})
        .Static<&OnReward>("OnReward", {"virtualAmount", "reason"});
    g.Class<AnalyticsItem>("AnalyticsItem").Static<&OnPurchase>("OnPurchase", {"item", "number", "price"}).Static<&OnUse>("OnUse", {"item", "number"});
    g.Class<AnalyticsMission>("AnalyticsMission")
        .Static<&OnBegin>("OnBegin", {"missionId"})
        .Static<&OnCompleted>("OnCompleted", {"missionId"})
        .Static<&OnFailed>("OnFailed", {"missionId", "cause"});
}

}  // namespace gs
