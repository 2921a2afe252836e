/*
 * Maps between carets, which are character indices, and places on screen in a finished text
 * layout. Incoming indices are first snapped to the start of a cluster, so a caret doesn't split a
 * user-perceived character. Clusters are stored in string order while their left and right edges
 * are screen positions, so in mixed-direction text the two orders differ. Logical movement steps
 * through cluster indices; visual movement and hit testing compare the x positions of a line's
 * caret stops.
 */
#include "platform/ui/text/text_caret.h"

#include <algorithm>
#include <cmath>

namespace gs::text {

namespace {

int End(const TextLayout& l) { return l.characterCount; }

// The caret's character, or the clusters' count at the end.
int ClusterOf(const TextLayout& l, int caret) {
    // The cluster count stands for the end of the text, one past the last valid cluster index.
    // CaretOfCluster turns it back into the end caret.
    if (caret >= End(l)) return static_cast<int>(l.clusters.size());
    return l.characters[static_cast<size_t>(caret)].cluster;
}

int CaretOfCluster(const TextLayout& l, int cluster) {
    if (cluster >= static_cast<int>(l.clusters.size())) return End(l);
    return l.clusters[static_cast<size_t>(cluster)].firstChar;
}

// The carets of a line with their positions: before each of its
// characters, and after the last one on the last line.
struct Stop {
    int caret;
    float x;
};

// Stops come in string order, so x need not increase along the list. Only the last line gets a
// stop after its final cluster; elsewhere that caret is the first one of the next line.
std::vector<Stop> StopsOf(const TextLayout& l, int line) {
    std::vector<Stop> stops;
    const TextLineInfo& info = l.lines[static_cast<size_t>(line)];
    for (int c = info.startCluster; c < info.endCluster; ++c) {
        const TextCluster& cl = l.clusters[static_cast<size_t>(c)];
        stops.push_back({cl.firstChar, cl.CaretX()});
    }
    if (line + 1 == static_cast<int>(l.lines.size())) {
        float x = info.rtl ? info.left : info.right;
        if (info.endCluster > info.startCluster) {
            const TextCluster& last = l.clusters[static_cast<size_t>(info.endCluster - 1)];
            // The end caret sits on the side where the last cluster finishes reading, which can
            // differ from the line's own direction.
            x = last.rtl ? last.left : last.right;
        }
        stops.push_back({End(l), x});
    }
    return stops;
}

int LineOf(const TextLayout& l, int caret) {
    if (l.lines.empty()) return 0;
    const int cluster = ClusterOf(l, caret);
    if (cluster >= static_cast<int>(l.clusters.size())) return static_cast<int>(l.lines.size()) - 1;
    return l.clusters[static_cast<size_t>(cluster)].line;
}

}  // namespace

// Rounds down to the cluster's first character: with a cluster covering characters 3 to 5, index 5
// gives 3.
int SnapCaret(const TextLayout& l, int index) {
    if (index <= 0 || l.clusters.empty()) return 0;
    if (index >= End(l)) return End(l);
    return CaretOfCluster(l, l.characters[static_cast<size_t>(index)].cluster);
}

int MoveCaretLogically(const TextLayout& l, int caret, int step) {
    const int cluster = ClusterOf(l, SnapCaret(l, caret));
    const int moved = std::clamp(cluster + (step > 0 ? 1 : step < 0 ? -1 : 0), 0, static_cast<int>(l.clusters.size()));
    return CaretOfCluster(l, moved);
}

int MoveCaretVisually(const TextLayout& l, int caret, int step) {
    if (l.lines.empty() || step == 0) return SnapCaret(l, caret);
    caret = SnapCaret(l, caret);
    const int line = LineOf(l, caret);
    const std::vector<Stop> stops = StopsOf(l, line);
    float x = 0;
    for (const Stop& s : stops)
        if (s.caret == caret) x = s.x;
    // The nearest stop on that side; ties (both sides of a direction
    // change) go to the one further along the string in that direction.
    const Stop* best = nullptr;
    for (const Stop& s : stops) {
        if (s.caret == caret) continue;
        const float d = step > 0 ? s.x - x : x - s.x;
        // Skips stops on the other side and those at practically the same x, so a step within the
        // line visibly moves the caret.
        if (d <= 1e-4f) continue;
        if (!best || d < (step > 0 ? best->x - x : x - best->x) - 1e-4f) best = &s;
    }
    if (best) return best->caret;
    // Past the line's end on screen: on to the neighbouring line in the
    // direction the line reads.
    const bool rtl = l.lines[static_cast<size_t>(line)].rtl;
    // Moving right goes forward in a left-to-right line and backward in a right-to-left one.
    const bool forward = (step > 0) != rtl;
    if (forward && line + 1 < static_cast<int>(l.lines.size()))
        return CaretOfCluster(l, l.lines[static_cast<size_t>(line + 1)].startCluster);
    // Lands before the previous line's last cluster, because the caret after that cluster is
    // already this line's first.
    if (!forward && line > 0) return CaretOfCluster(l, l.lines[static_cast<size_t>(line)].startCluster - 1);
    return caret;
}

CaretPlace CaretPosition(const TextLayout& l, int caret) {
    CaretPlace place;
    if (l.lines.empty()) return place;
    caret = SnapCaret(l, caret);
    place.line = LineOf(l, caret);
    const TextLineInfo& info = l.lines[static_cast<size_t>(place.line)];
    place.top = info.topY;
    place.height = info.height;
    for (const Stop& s : StopsOf(l, place.line))
        if (s.caret == caret) place.x = s.x;
    return place;
}

int CaretFromPoint(const TextLayout& l, float x, float y) {
    if (l.lines.empty()) return 0;
    int line = static_cast<int>(l.lines.size()) - 1;
    for (size_t i = 0; i < l.lines.size(); ++i)
        if (y > l.lines[i].topY - l.lines[i].height) {
            line = static_cast<int>(i);
            break;
        }
    // The character under the point, and which half of it: the caret
    // goes before it, or after it in its own direction.
    const TextLineInfo& info = l.lines[static_cast<size_t>(line)];
    for (int c = info.startCluster; c < info.endCluster; ++c) {
        const TextCluster& cl = l.clusters[static_cast<size_t>(c)];
        if (x < cl.left || x >= cl.right) continue;
        const bool firstHalf = x < (cl.left + cl.right) * 0.5f;
        // For a left-to-right cluster from 10 to 20, x = 12 puts the caret before it and x = 17
        // after it; right-to-left swaps the halves.
        return firstHalf != cl.rtl ? cl.firstChar : CaretOfCluster(l, c + 1);
    }
    // The point lies on no cluster, such as beyond either end of the line, so the nearest stop
    // wins.
    int best = CaretOfCluster(l, info.startCluster);
    float bestD = INFINITY;
    for (const Stop& s : StopsOf(l, line))
        if (std::fabs(s.x - x) < bestD) {
            bestD = std::fabs(s.x - x);
            best = s.caret;
        }
    return best;
}

std::vector<SelectionBox> SelectionBoxes(const TextLayout& l, int from, int to) {
    std::vector<SelectionBox> boxes;
    // Either end may come first. The selected clusters are the half-open range from a to b, so
    // equal ends give no boxes.
    const int a = ClusterOf(l, SnapCaret(l, std::min(from, to)));
    const int b = ClusterOf(l, SnapCaret(l, std::max(from, to)));
    for (size_t li = 0; li < l.lines.size(); ++li) {
        const TextLineInfo& info = l.lines[li];
        const int s = std::max(a, info.startCluster), e = std::min(b, info.endCluster);
        if (s >= e) continue;
        std::vector<std::pair<float, float>> spans;
        for (int c = s; c < e; ++c) {
            const TextCluster& cl = l.clusters[static_cast<size_t>(c)];
            // Clusters without width would add nothing visible.
            if (cl.right > cl.left) spans.emplace_back(cl.left, cl.right);
        }
        // Sorting by screen position lets touching spans merge whatever their string order. A
        // selection that crosses a direction change can still leave several boxes on one line.
        std::sort(spans.begin(), spans.end());
        for (const auto& [left, right] : spans) {
            if (!boxes.empty() && boxes.back().top == info.topY && left <= boxes.back().right + 1e-3f)
                boxes.back().right = std::max(boxes.back().right, right);
            else
                boxes.push_back({left, right, info.topY, info.height});
        }
    }
    return boxes;
}

}  // namespace gs::text
