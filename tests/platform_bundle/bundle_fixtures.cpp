/*
 * Generates the test inputs at run time: a fixed pixel pattern goes through the stb encoders, a
 * sine tone goes through libsndfile, and the results are added to a BundleWriter next to short
 * literal texts. PatternPixel is the one source of picture content, so decoded pixels can be
 * compared with it. Audio is written to a file in a TempDir and read back as bytes. Failures throw
 * std::runtime_error, except that EncodeAudio returns an empty vector when the format is refused
 * or its file cannot be opened.
 */
#include "bundle_fixtures.h"

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace gs::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // The process id separates test programs running at once and the counter separates folders
    // within one program. The random number covers a folder left behind by an earlier process with
    // the same id; create_directories accepts an existing folder, so such a clash would go
    // unnoticed.
    static std::atomic<int> counter{0};
    std::random_device rd;
    m_path = fs::temp_directory_path() /
             ("gs_bundle_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
              std::to_string(rd()));
    fs::create_directories(m_path);
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, and an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

uint32_t PatternPixel(int x, int y) {
    // The casts keep the low 8 bits, so large coordinates wrap: x = 7 gives red 290 - 256 = 34.
    // Pixel (1, 2) has r 50, g 100, b 15, a 254 and packs to 0xFE0F6432.
    const uint8_t r = static_cast<uint8_t>(x * 40 + 10);
    const uint8_t g = static_cast<uint8_t>(y * 40 + 20);
    const uint8_t b = static_cast<uint8_t>((x + y) * 5);
    const uint8_t a = static_cast<uint8_t>(255 - x);
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(a) << 24);
}

namespace {
// stb may hand over the encoded file in many pieces, so each one is appended in call order. The
// context is the output vector passed as &out.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    auto* p = static_cast<uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

std::vector<uint8_t> Pattern(int width, int height, int channels) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = PatternPixel(x, y);
            // Red sits in the lowest byte, so shifting by 8 * c yields R, G, B, A in turn, and
            // three channels simply leave out alpha.
            for (int c = 0; c < channels; ++c) pixels.push_back(static_cast<uint8_t>(p >> (8 * c)));
        }
    return pixels;
}
}  // namespace

std::vector<uint8_t> MakePng(int width, int height) {
    std::vector<uint8_t> out;
    auto pixels = Pattern(width, height, 4);
    if (!stbi_write_png_to_func(Append, &out, width, height, 4, pixels.data(), width * 4))
        throw std::runtime_error("PNG encode failed");
    return out;
}

std::vector<uint8_t> MakeJpeg(int width, int height) {
    std::vector<uint8_t> out;
    auto pixels = Pattern(width, height, 3);
    if (!stbi_write_jpg_to_func(Append, &out, width, height, 3, pixels.data(), 100))
        throw std::runtime_error("JPEG encode failed");
    return out;
}

// One period is 44100 / 441 = 100 frames, so channel 0 reaches its peak of 0.5 at frame 25.
std::vector<float> ToneSamples(int channels, int frames) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 441.0 * i / 44100.0 + c)));
    return s;
}

std::vector<uint8_t> EncodeAudio(int format, int channels, int frequency, const std::vector<float>& samples) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = frequency;
    info.format = format;
    if (!sf_format_check(&info)) return {};
    TempDir dir;
    fs::path path = dir / "clip";
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) return {};
    // The count is in frames, not samples: 882 stereo samples are 441 frames.
    sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
    // Closing completes the header and flushes the data, so it has to come before the read. The
    // returned vector is built before dir removes the folder.
    sf_close(sf);
    return ReadFile(path);
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, because it leaves the stream in a failed state and the write
    // then does nothing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the assets matters to callers: tests compare name lists in this order and patch
// entries by their index.
BundleWriter SampleBundle() {
    using bundle_format::EntryType;
    BundleWriter w("ui/sample");
    w.AddAsset("assets/encodelua/lua/update/luagame.lua.bytes", EntryType::Text, Bytes("return { start = 1 }\n"), {},
               "LuaGame.lua");
    w.AddAsset("assets/config/readme.txt", EntryType::Text, Bytes("hello bundle"));
    w.AddAsset("assets/ui/common/icon.png", EntryType::Texture, MakePng(4, 2), {{"Icon", 0, 0, 4, 2, 0.5f, 0.5f}},
               "Icon");
    // The three sprites cover the 8x8 texture without overlap: two 4x4 squares side by side from y
    // = 4 and one 8x4 strip from y = 0.
    w.AddAsset("assets/ui/atlas/common.png", EntryType::Texture, MakePng(8, 8),
               {{"icon_01", 0, 4, 4, 4, 0.5f, 0.5f}, {"icon_02", 4, 4, 4, 4, 0.0f, 1.0f}, {"icon_03", 0, 0, 8, 4, 0.25f, 0.75f}},
               "Common");
    w.AddAsset("assets/sound/click.wav", EntryType::Audio,
               EncodeAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, ToneSamples(2, 441)), {}, "Click");
    w.AddAsset("assets/ui/login/loginpanel.prefab", EntryType::Prefab,
               Bytes(R"({"name": "LoginPanel", "children": [{"name": "Icon", "image": {"$asset": "UI/Common/Icon.png"}}]})"),
               {}, "LoginPanel");
    return w;
}

BundleWriter SampleSceneBundle() {
    using bundle_format::EntryType;
    BundleWriter w("scenes/main");
    w.SetSceneBundle(true);
    w.AddAsset("assets/scenes/main.scene", EntryType::Scene, Bytes(R"({"nodes": [{"name": "Root"}]})"));
    w.AddAsset("assets/scenes/battle.scene", EntryType::Scene, Bytes(R"({"nodes": []})"));
    return w;
}

}  // namespace gs::test
