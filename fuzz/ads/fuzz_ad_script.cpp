// The desktop ad SDK's script (the "desktopAdSdk" key of a settings file)
// fed arbitrary JSON text: a bad script is std::invalid_argument naming the
// key, never a crash; a script that reads runs a load and a show of every
// placement it names without a crash.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/sdk/ad_sdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        gs::Log::Subscribe([](gs::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;
    nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    gs::DesktopAdScript script;
    try {
        script = gs::DesktopAdScript::FromJson(j);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Outcomes without waiting: every delay 0.
    script.initMs = 0;
    script.defaults.loadMs = script.defaults.eventMs = 0;
    for (auto& [name, p] : script.placements) p.loadMs = p.eventMs = 0;
    gs::DesktopAdSdk sdk(script);
    for (const auto& [name, p] : script.placements) {
        sdk.LoadRewardedVideo(name, "");
        sdk.LoadInterstitial(name, nlohmann::json::object());
        sdk.LoadBanner(name, nlohmann::json::object());
        sdk.ShowRewardedVideo(name);
        sdk.ShowInterstitial(name);
        sdk.ShowBanner(name, "top", std::nullopt);
    }
    sdk.WaitIdle();
    return 0;
}
