#pragma once
// Small fixtures for the bundle tests: encoded images and audio made in the
// test, a temporary folder, and a sample bundle covering every asset type.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bundle/bundle_writer.h"

namespace gs::test {

// A fresh folder under the system temp folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// RGBA pixel of the test pattern at column x, row y counted from the top.
uint32_t PatternPixel(int x, int y);
// A PNG (4 channels) or JPEG (3 channels) of the test pattern.
std::vector<uint8_t> MakePng(int width, int height);
std::vector<uint8_t> MakeJpeg(int width, int height);

// Audio encoded by libsndfile: format is e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
// `samples` are interleaved. Empty when the format is not supported.
std::vector<uint8_t> EncodeAudio(int format, int channels, int frequency, const std::vector<float>& samples);
// A 441 Hz tone at 44.1 kHz, amplitude 0.5; channel c is shifted by c radians.
std::vector<float> ToneSamples(int channels, int frames);

std::vector<uint8_t> Bytes(const std::string& s);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// A bundle named "ui/sample" with: a Lua script, a text file, a single-sprite
// texture, a three-sprite atlas, a WAV clip and a prefab.
BundleWriter SampleBundle();
// A scene bundle "scenes/main" with two scenes.
BundleWriter SampleSceneBundle();

}  // namespace gs::test
