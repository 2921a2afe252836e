/*
 * Drives the device's vibrator through string-based bridge calls. Each public method fetches the
 * service afresh, so no object id is kept between calls, and turns a BridgeException into a logged
 * error and a false result.
 */
#include "platform/sdk/haptics.h"

#include <stdexcept>
#include <string>

#include "platform/core/log.h"
#include "platform/sdk/sdk.h"

namespace gs {

namespace {

IDeviceBridge::ObjectId Vibrator(IDeviceBridge& bridge) {
    IDeviceBridge::ObjectId activity = bridge.GetStaticObjectField(kPlayerClassName, "currentActivity");
    IDeviceBridge::ObjectId vibrator = bridge.CallObjectMethod(activity, "getSystemService", {"vibrator"});
    // Id 0 means no service was returned; throwing sends this case down the same path as a failed
    // bridge call.
    if (vibrator == 0) throw BridgeException("no vibrator service");
    return vibrator;
}

bool HasVibratorOn(IDeviceBridge& bridge, IDeviceBridge::ObjectId vibrator) {
    // The bridge answers in text, so only the exact string "true" counts, and a missing answer
    // means no vibrator.
    return bridge.CallStringMethod(vibrator, "hasVibrator", {}).value_or("false") == "true";
}

}  // namespace

bool Haptics::Vibrate(int milliseconds) {
    // Checked outside the try block, before the bridge is touched: 0 and 10001 both throw to the
    // caller.
    if (milliseconds < 1 || milliseconds > kMaxMilliseconds)
        throw std::invalid_argument("milliseconds must be 1 to " + std::to_string(kMaxMilliseconds) + ", got " +
                                    std::to_string(milliseconds));
    try {
        IDeviceBridge& bridge = Sdk::DeviceBridge();
        IDeviceBridge::ObjectId vibrator = Vibrator(bridge);
        // A device without a vibrator is an ordinary answer and is not logged.
        if (!HasVibratorOn(bridge, vibrator)) return false;
        bridge.CallObjectMethod(vibrator, "vibrate", {std::to_string(milliseconds)});
        return true;
    } catch (const BridgeException& e) {
        Log::Error(std::string("Haptics: ") + e.what());
        return false;
    }
}

bool Haptics::Cancel() {
    try {
        IDeviceBridge& bridge = Sdk::DeviceBridge();
        bridge.CallObjectMethod(Vibrator(bridge), "cancel", {});
        return true;
    } catch (const BridgeException& e) {
        Log::Error(std::string("Haptics: ") + e.what());
        return false;
    }
}

bool Haptics::HasVibrator() {
    try {
        IDeviceBridge& bridge = Sdk::DeviceBridge();
        return HasVibratorOn(bridge, Vibrator(bridge));
    } catch (const BridgeException& e) {
        Log::Error(std::string("Haptics: ") + e.what());
        return false;
    }
}

}  // namespace gs
