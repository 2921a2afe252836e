// Mixing cost: 32 playing sources rendered for 10 s of audio through the
// null output (OpenAL Soft's loopback device, frame by frame as the engine
// does it), against a hand-written mix of the same sources (linear
// resampling at each source's step, gain and pan into stereo floats) and
// against real time. Repetitions of the two interleave; the ratio uses the
// medians.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "../common/bench_ratio.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"

namespace {

constexpr int kSources = 32;
constexpr int kClipRate = 44100;  // resampled to the 48 kHz mix
constexpr int kMixRate = 48000;
constexpr double kAudioSeconds = 10.0;
constexpr int kFps = 60;

std::vector<float> Tone(float hz, int frames) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) s[i] = 0.2f * std::sin(2.0 * M_PI * hz * i / kClipRate);
    return s;
}

float PitchOf(int i) { return 0.75f + 0.5f * static_cast<float>(i) / (kSources - 1); }

void BM_MixThroughNullOutput(benchmark::State& state) {
    gs::Audio::SetOutput({});
    double now = 0;
    gs::EngineConfig cfg;
    cfg.realClock = [&now] { return now; };
    auto engine = std::make_unique<gs::Engine>(cfg);
    std::vector<std::unique_ptr<gs::AudioClip>> clips;
    for (int i = 0; i < kSources; ++i) {
        clips.push_back(std::make_unique<gs::AudioClip>(1, kClipRate, Tone(220.0f + 20.0f * i, 2 * kClipRate)));
        auto* s = gs::SceneNode::Create("Source")->AddComponent<gs::AudioSource>();
        s->playOnAwake = false;
        s->SetClip(clips.back().get());
        s->SetLoop(true);
        s->SetPitch(PitchOf(i));
        s->SetVolume(0.5f);
        s->Play();
    }
    const int frames = static_cast<int>(kAudioSeconds * kFps);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            now += 1.0 / kFps;
            engine->Tick(1.0 / kFps);
        }
    }
    if (gs::Audio::RenderedFrames() < static_cast<long long>(kAudioSeconds * kMixRate))
        state.SkipWithError("the loopback output rendered nothing");
    state.counters["x_realtime"] = benchmark::Counter(kAudioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    engine.reset();
    clips.clear();
}

// The same sources mixed by hand: per source a fixed-point read position
// (16 fraction bits) stepped by pitch * 44100 / 48000, linear
// interpolation, one gain per channel, summed into a stereo float buffer one
// frame's worth at a time. No gain ramps, filters or clipping, which the
// mixer does.
void BM_HandMixLinear32(benchmark::State& state) {
    struct Src {
        std::vector<float> data;  // one extra sample: the loop's first, for interpolation
        uint64_t pos = 0, step = 0, len = 0;
        float gl = 0, gr = 0;
    };
    std::vector<Src> srcs(kSources);
    for (int i = 0; i < kSources; ++i) {
        srcs[i].data = Tone(220.0f + 20.0f * i, 2 * kClipRate);
        srcs[i].len = static_cast<uint64_t>(srcs[i].data.size()) << 16;
        srcs[i].data.push_back(srcs[i].data.front());
        srcs[i].step = static_cast<uint64_t>(PitchOf(i) * kClipRate / kMixRate * 65536.0 + 0.5);
        srcs[i].gl = srcs[i].gr = 0.5f * 0.7071f;
    }
    const int perFrame = kMixRate / kFps;
    std::vector<float> out(static_cast<size_t>(perFrame) * 2);
    const int frames = static_cast<int>(kAudioSeconds * kFps);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (Src& s : srcs) {
                const float* d = s.data.data();
                uint64_t pos = s.pos;
                for (int i = 0; i < perFrame; ++i) {
                    const uint64_t a = pos >> 16;
                    const float t = static_cast<float>(pos & 0xffff) * (1.0f / 65536);
                    const float v = d[a] + (d[a + 1] - d[a]) * t;
                    out[2 * i] += v * s.gl;
                    out[2 * i + 1] += v * s.gr;
                    pos += s.step;
                    if (pos >= s.len) pos -= s.len;
                }
                s.pos = pos;
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kAudioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_MixThroughNullOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandMixLinear32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Defaults: 9 interleaved repetitions reported as aggregates; flags on
    // the command line win.
    std::vector<char*> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {reps, interleave, aggregates});
    int n = static_cast<int>(args.size());
    return gs::bench::RunWithRatios(n, args.data(),
                                    {{"BM_MixThroughNullOutput", "BM_HandMixLinear32", "report"}});
}
