#pragma once
// Vibration, through the device bridge as the platform does it: the
// activity's "vibrator" system service, asked whether there is a vibrator,
// to vibrate for a number of milliseconds, or to stop.
namespace gs {

class Haptics {
public:
    // Longest single vibration asked for (longer requests are an error).
    static constexpr int kMaxMilliseconds = 10000;

    // Vibrates for `milliseconds` (1 to kMaxMilliseconds, else
    // std::invalid_argument). False when the device has no vibrator or the
    // platform call failed (logged as "Haptics: " + the platform's text).
    static bool Vibrate(int milliseconds);
    // Stops a running vibration; false as for Vibrate.
    static bool Cancel();
    // Whether the device has a vibrator (false when the call fails).
    static bool HasVibrator();
};

}  // namespace gs
