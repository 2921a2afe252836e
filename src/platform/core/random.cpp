/*
 * Draws numbers from one shared generator, so each call shifts the results of later calls.
 */
#include "platform/core/random.h"

#include <random>

namespace gs {

namespace {
std::mt19937& Generator() {
    static std::mt19937 gen{std::random_device{}()};
    return gen;
}
}  // namespace

int32_t Random::Range(int32_t minInclusive, int32_t maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // The distribution includes its upper bound, hence the - 1: Range(0, 3) yields 0, 1 or 2.
    std::uniform_int_distribution<int64_t> d(minInclusive, static_cast<int64_t>(maxExclusive) - 1);
    return static_cast<int32_t>(d(Generator()));
}

float Random::value() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(Generator()); }

// Restarts the sequence for Range and value alike.
void Random::InitState(uint32_t seed) { Generator().seed(seed); }

}  // namespace gs
