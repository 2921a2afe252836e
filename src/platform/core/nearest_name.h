#pragma once
// "Did you mean": the known name closest to a misspelt one, for messages.
#include <string>
#include <string_view>
#include <vector>

namespace gs {

// Edit distance between `a` and `b`, or `limit + 1` once it is certainly
// more than `limit` (so a long list of candidates stays cheap).
size_t EditDistance(std::string_view a, std::string_view b, size_t limit);

// The candidate nearest to `name` within a third of its length (at least 2
// edits), the first in order on a tie; "" when none is that close.
std::string NearestName(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace gs
