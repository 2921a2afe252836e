#pragma once
// Development lines: world-space lines that development views draw on top
// of the frame (the runner's --dev-view, the window with it on) and the game
// image never shows. A line lasts for the frame it was drawn in, or
// `duration` seconds of game time.
#include <vector>

#include "platform/core/math.h"

namespace gs {

struct DevLine {
    Vector3 start, end;
    Color color;
    double until = 0;     // game time it lasts to (inclusive)
    long long frame = 0;  // frame it was drawn in
};

class DevLines {
public:
    static void DrawLine(Vector3 start, Vector3 end, Color color = {1, 1, 1, 1}, double duration = 0);
    // The lines of the current frame (and those whose duration runs on);
    // older ones are dropped.
    static const std::vector<DevLine>& Current();
    static void Clear();
    // Whether frames draw them (off by default).
    static bool visible();
    static void SetVisible(bool on);
};

}  // namespace gs
