// UIUtils.ScaleTextureBilinear of a 1024 x 1024 texture (by 0.5 and by 2)
// against the same resampling written plainly: the formula evaluated texel
// by texel with raw buffer indexing, and against the floor of making the
// result texture and writing each of its texels once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "platform/core/engine.h"
#include "util/ui_utils.h"

namespace {

constexpr int kSide = 1024;

// The engine is declared before the texture, so it is built first and destroyed last.
struct Source {
    std::unique_ptr<gs::Engine> engine;
    std::unique_ptr<gs::Texture2D> texture;
    Source() {
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        engine = std::make_unique<gs::Engine>(cfg);
        texture = std::make_unique<gs::Texture2D>(kSide, kSide);
        std::vector<uint8_t>& px = texture->MutablePixels();
        // The fixed seed gives the same noise on every run. Neighbouring texels differ, so a wrong
        // tap or weight would show when the two forms are compared.
        uint32_t s = 12345;
        for (uint8_t& b : px) {
            s = s * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of a generator that wraps at a power of
            // two repeat after short periods.
            b = static_cast<uint8_t>(s >> 24);
        }
    }
};

// Made on first use and destroyed at the end of main, before the statics
// the engine's shutdown still uses (a function-local static would outlive
// them: it is made before they are, so it is destroyed after).
std::unique_ptr<Source> g_source;

Source& Src() {
    if (!g_source) g_source = std::make_unique<Source>();
    return *g_source;
}

// The plain form: every texel works out its taps and weights itself.
std::vector<uint8_t> ScalePlain(const gs::Texture2D& t, float s) {
    const int w = t.GetWidth(), h = t.GetHeight();
    // Sizes round up, so a fractional result keeps its last partial texel: 3 texels at factor 0.5
    // give 2.
    const int tw = static_cast<int>(std::ceil(static_cast<float>(w) * s));
    const int th = static_cast<int>(std::ceil(static_cast<float>(h) * s));
    // The source step is the inverse of the factor, not the ratio of the two sizes, which would
    // differ whenever the size was rounded up.
    const float rx = 1.0f / s, ry = 1.0f / s;
    const uint8_t* src = t.GetPixels().data();
    std::vector<uint8_t> out(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4);
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            // There is no half-texel offset. At factor 2, x = 3 samples at 1.5, halfway between
            // texels 1 and 2; at factor 0.5 every position is whole, so every second texel is
            // copied.
            const float X = rx * static_cast<float>(x), Y = ry * static_cast<float>(y);
            const int x0 = std::min(w - 1, static_cast<int>(std::floor(X)));
            const int y0 = std::min(h - 1, static_cast<int>(std::floor(Y)));
            // The second tap is held at the border. At factor 2, x = 2047 samples at 1023.5 and
            // both taps read texel 1023, which repeats the edge instead of reading past the row.
            const int x1 = std::min(w - 1, x0 + 1), y1 = std::min(h - 1, y0 + 1);
            const float fx = X - static_cast<float>(x0), fy = Y - static_cast<float>(y0);
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int px, int py) {
                    return src[(static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)) * 4 +
                               static_cast<size_t>(c)] /
                           255.0f;
                };
                // The four weights sum to 1; with both fractions at 0.5 each tap counts for a
                // quarter.
                float v = at(x0, y0) * ((1 - fx) * (1 - fy)) + at(x1, y0) * (fx * (1 - fy)) +
                          at(x0, y1) * ((1 - fx) * fy) + at(x1, y1) * (fx * fy);
                // Keeps the rounded value within 0 to 255, so the cast to a byte cannot wrap.
                // Rounding is to nearest, and a different rule would break the exact comparison in
                // SameResults.
                v = std::clamp(v, 0.0f, 1.0f);
                out[(static_cast<size_t>(y) * static_cast<size_t>(tw) + static_cast<size_t>(x)) * 4 +
                    static_cast<size_t>(c)] = static_cast<uint8_t>(std::lround(v * 255.0f));
            }
        }
    }
    return out;
}

// Counts output texels, not source texels: 512 x 512 is about 0.26 at factor 0.5, and 2048 x 2048
// about 4.19 at factor 2.
double Megapixels(float s) {
    const double side = std::ceil(kSide * static_cast<double>(s));
    return side * side / 1e6;
}

// An inverted rate is time divided by amount, here seconds per megapixel, which makes the two
// factors comparable. It must be called after the timed loop, when the iteration count is final.
void PerMegapixel(benchmark::State& state, float s) {
    state.counters["s_per_MP"] = benchmark::Counter(static_cast<double>(state.iterations()) * Megapixels(s),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Benchmark arguments are integers, so the factor is passed in percent: 50 means 0.5 and 200 means
// 2.
float Factor(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 100.0f; }

void BM_ScaleTextureBilinear(benchmark::State& state) {
    const float s = Factor(state);
    const gs::Texture2D& src = *Src().texture;
    for (auto _ : state) {
        gs::Texture2D* t = gs::UIUtils::ScaleTextureBilinear(&src, s);
        benchmark::DoNotOptimize(t->GetPixels().data());
        // The caller owns the returned texture. Destroying it inside the loop stops results from
        // piling up and counts its release in the time, as the plain form does with its vector.
        gs::Object::DestroyImmediate(t);
    }
    PerMegapixel(state, s);
}
BENCHMARK(BM_ScaleTextureBilinear)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ScalePlain(benchmark::State& state) {
    const float s = Factor(state);
    const gs::Texture2D& src = *Src().texture;
    for (auto _ : state) {
        std::vector<uint8_t> out = ScalePlain(src, s);
        benchmark::DoNotOptimize(out.data());
    }
    PerMegapixel(state, s);
}
BENCHMARK(BM_ScalePlain)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// The floor: a result texture made and each texel written once.
void BM_OutputFill(benchmark::State& state) {
    const float s = Factor(state);
    const int side = static_cast<int>(std::ceil(kSide * s));
    for (auto _ : state) {
        // The texture is made anew in each iteration because allocation is part of the floor being
        // measured.
        auto t = std::make_unique<gs::Texture2D>(side, side, gs::TextureFormat::ARGB32, true);
        std::vector<uint8_t>& px = t->MutablePixels();
        std::fill(px.begin(), px.end(), uint8_t{0x7f});
        benchmark::DoNotOptimize(px.data());
    }
    PerMegapixel(state, s);
}
BENCHMARK(BM_OutputFill)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// Both forms must give the same texels, or the comparison means nothing.
bool SameResults() {
    const gs::Texture2D& src = *Src().texture;
    // These are the factors registered as 50 and 200; a factor added to the benchmarks needs
    // adding here too, or its results go unchecked.
    for (float s : {0.5f, 2.0f}) {
        std::unique_ptr<gs::Texture2D> t(gs::UIUtils::ScaleTextureBilinear(&src, s));
        // Compares size and every byte with no tolerance, so both forms must agree in rounding as
        // well as in sampling.
        if (t->GetPixels() != ScalePlain(src, s)) {
            std::fprintf(stderr, "bench_util: the plain form differs from ScaleTextureBilinear at factor %g\n", s);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!SameResults()) return 1;
    const int status = gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_ScaleTextureBilinear/50", "BM_ScalePlain/50", "<= 1 (reported)"},
                                     {"BM_ScaleTextureBilinear/200", "BM_ScalePlain/200", "<= 1 (reported)"},
                                     {"BM_ScaleTextureBilinear/50", "BM_OutputFill/50", "reported"},
                                     {"BM_ScaleTextureBilinear/200", "BM_OutputFill/200", "reported"}});
    g_source.reset();
    return status;
}
