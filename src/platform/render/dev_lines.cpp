/*
 * Holds one global list of debug lines, pruned by frame number and game time whenever a line is
 * added or the list is read.
 */
#include "platform/render/dev_lines.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace gs {

namespace {
std::vector<DevLine>& Lines() {
    static std::vector<DevLine> lines;
    return lines;
}
bool g_visible = false;

void DropExpired() {
    Engine* e = Engine::Current();
    long long frame = e ? e->frameCount() : 0;
    double now = e ? e->time() : 0;
    std::erase_if(Lines(), [&](const DevLine& l) { return l.frame < frame && l.until < now; });
}
}  // namespace

void DevLines::DrawLine(Vector3 start, Vector3 end, Color color, double duration) {
    DropExpired();
    Engine* e = Engine::Current();
    double now = e ? e->time() : 0;
    // Without a duration `until` lies in the past, so only the frame number keeps the line: drawn
    // in frame 10, it is dropped by the first prune in frame 11.
    Lines().push_back({start, end, color, duration > 0 ? now + duration : now - 1, e ? e->frameCount() : 0});
}

const std::vector<DevLine>& DevLines::Current() {
    DropExpired();
    return Lines();
}

void DevLines::Clear() { Lines().clear(); }
bool DevLines::visible() { return g_visible; }
void DevLines::SetVisible(bool on) { g_visible = on; }

}  // namespace gs
