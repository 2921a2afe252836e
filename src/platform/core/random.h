#pragma once
// The engine's general-purpose random generator (not for secrets): one
// process-wide sequence, seeded from the system at start, re-seedable for
// reproducible runs. Main thread.
#include <cstdint>

namespace gs {

struct Random {
    // A whole number in [minInclusive, maxExclusive); minInclusive when the
    // range is empty.
    static int32_t Range(int32_t minInclusive, int32_t maxExclusive);
    // A float in [0, 1].
    static float value();
    static void InitState(uint32_t seed);
};

}  // namespace gs
