#pragma once
// Sound as samples: tone clips, WAV files read back, RMS windows and
// zero-crossing counts.
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/bundle/assets.h"

namespace gs::test {

// A sine tone of `hz` at amplitude `amp`, `seconds` long.
inline std::unique_ptr<AudioClip> ToneClip(float hz, float seconds, float amp = 0.5f, int channels = 1,
                                           int rate = 48000) {
    const size_t frames = static_cast<size_t>(std::lround(seconds * rate));
    std::vector<float> s(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[f * channels + c] = amp * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate);
    auto clip = std::make_unique<AudioClip>(channels, rate, std::move(s));
    clip->SetName("tone" + std::to_string(static_cast<int>(hz)));
    return clip;
}

struct Wave {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
    double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0; }

    // Root mean square over [t0, t1) seconds, every channel.
    double Rms(double t0, double t1) const {
        size_t a = static_cast<size_t>(std::max(0.0, t0) * rate), b = static_cast<size_t>(t1 * rate);
        b = std::min(b, frames());
        if (b <= a) return 0;
        double sum = 0;
        for (size_t i = a * channels; i < b * channels; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        return std::sqrt(sum / static_cast<double>((b - a) * channels));
    }
    // Sign changes of the first channel per second over [t0, t1).
    double CrossingsPerSecond(double t0, double t1) const {
        size_t a = static_cast<size_t>(t0 * rate), b = std::min(static_cast<size_t>(t1 * rate), frames());
        int n = 0;
        for (size_t f = a + 1; f < b; ++f) {
            float p = samples[(f - 1) * channels], q = samples[f * channels];
            if ((p < 0 && q >= 0) || (p >= 0 && q < 0)) ++n;
        }
        return n / (static_cast<double>(b - a) / rate);
    }
};

inline Wave ReadWave(const std::string& path) {
    Wave w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
}

}  // namespace gs::test
