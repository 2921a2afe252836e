/*
 * Picks the closest candidate by edit distance, handing each comparison the best distance so far
 * as its limit so that hopeless ones stop early.
 */
#include "platform/core/nearest_name.h"

#include <algorithm>

namespace gs {

size_t EditDistance(std::string_view a, std::string_view b, size_t limit) {
    // The difference in length alone is a lower bound on the distance.
    if (a.size() > b.size() + limit || b.size() > a.size() + limit) return limit + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            // One row stands for the whole table, so the previous row's value is saved before it
            // is overwritten.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

std::string NearestName(std::string_view name, const std::vector<std::string>& candidates) {
    // A 12-letter name allows 4 edits, a 3-letter one 2.
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    const std::string* best = nullptr;
    size_t bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        const size_t d = EditDistance(name, candidate, std::min(limit, bestDistance));
        if (d < bestDistance) {
            bestDistance = d;
            best = &candidate;
        }
    }
    return best ? *best : std::string();
}

}  // namespace gs
