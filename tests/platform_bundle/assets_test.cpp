// Every asset type written by the writer and loaded back through Bundle.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "bundle_fixtures.h"
#include "platform/bundle/bundle.h"

namespace gs {
namespace {

using bundle_format::EntryType;

// Builds bundles with BundleWriter, loads them back through Bundle and compares the decoded assets
// with what went in. Most tests go through Open, which writes the file into a temporary directory
// and loads it at once. The returned Bundle and its assets are not owned by the test, and TearDown
// shuts the whole bundle system down, so such pointers must not outlive the test. AudioFormats
// reuses the same fixture to run one test over several codecs.
class AssetsTest : public ::testing::Test {
protected:
    void TearDown() override { Bundle::Shutdown(); }
    Bundle* Open(const BundleWriter& w) {
        // The true here goes with the offset of 8 in the load below; the catalogue in the last
        // test is written with false and opened at 0. The two calls must be changed together.
        w.WriteFile((dir / "bundle").string(), true);
        return Bundle::LoadFromFile((dir / "bundle").string(), 8);
    }
    test::TempDir dir;
};

TEST_F(AssetsTest, TextAssetBytesAndText) {
    Bundle* b = Open(test::SampleBundle());
    auto* text = b->LoadAsset<TextAsset>("assets/config/readme.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "hello bundle");
    EXPECT_EQ(text->GetSize(), 12u);
    EXPECT_EQ(text->CopyBytes(), test::Bytes("hello bundle"));
    EXPECT_STREQ(text->TypeName(), "TextAsset");
    EXPECT_EQ(text->GetName(), "readme");
    auto* script = b->LoadAsset<TextAsset>("LuaGame.lua.bytes");
    ASSERT_NE(script, nullptr);
    // Only the last extension is dropped, so LuaGame.lua.bytes keeps its .lua while readme.txt
    // becomes readme.
    EXPECT_EQ(script->GetName(), "LuaGame.lua");
}

TEST_F(AssetsTest, BinaryTextAssetKeepsEveryByte) {
    std::vector<uint8_t> bytes;
    // 7 and 256 share no factor, so i * 7 cut to a byte passes through all 256 values within the
    // first 256 steps, zero bytes included.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
    BundleWriter w("bin");
    w.AddAsset("assets/data/blob.bytes", EntryType::Text, bytes);
    // An empty asset has to load as an object of size 0, not as null; the check below dereferences
    // it directly.
    w.AddAsset("assets/data/empty.txt", EntryType::Text, {});
    Bundle* b = Open(w);
    // Found by file name alone, although it was added under assets/data.
    EXPECT_EQ(b->LoadAsset<TextAsset>("blob.bytes")->CopyBytes(), bytes);
    EXPECT_EQ(b->LoadAsset<TextAsset>("empty.txt")->GetSize(), 0u);
}

TEST_F(AssetsTest, TexturePixelsRunBottomToTop) {
    Bundle* b = Open(test::SampleBundle());
    auto* tex = b->LoadAsset<Texture2D>("assets/ui/common/icon.png");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->GetWidth(), 4);
    EXPECT_EQ(tex->GetHeight(), 2);
    EXPECT_EQ(tex->GetPixels().size(), 4u * 2u * 4u);
    // The request was all lower case, so the capital comes from the bundle and not from the path
    // asked for.
    EXPECT_EQ(tex->GetName(), "Icon");
    EXPECT_STREQ(tex->TypeName(), "Texture2D");
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t p = test::PatternPixel(x, 1 - y);  // image row 0 is the top, texture row 0 the bottom
            // The packed pixel holds red in its lowest byte and alpha in its highest.
            Rgba8 expected{static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                           static_cast<uint8_t>(p >> 24)};
            EXPECT_EQ(tex->GetPixel(x, y), expected) << x << "," << y;
        }
    // x = 4 is one past the last column; reading outside the texture gives a default pixel.
    EXPECT_EQ(tex->GetPixel(4, 0), Rgba8{});
}

TEST_F(AssetsTest, JpegTextureDecodes) {
    BundleWriter w("jpg");
    w.AddAsset("assets/photo.jpg", EntryType::Texture, test::MakeJpeg(16, 8), {{"photo", 0, 0, 16, 8, 0.5f, 0.5f}});
    Bundle* b = Open(w);
    auto* tex = b->LoadAsset<Texture2D>("photo.jpg");
    ASSERT_NE(tex, nullptr);
    // JPEG is lossy, so only size and alpha are checked, not colours.
    EXPECT_EQ(tex->GetWidth(), 16);
    EXPECT_EQ(tex->GetHeight(), 8);
    EXPECT_EQ(tex->GetPixel(3, 3).a, 255);  // JPEG has no alpha: opaque
}

TEST_F(AssetsTest, SpriteRectPivotAndUvs) {
    Bundle* b = Open(test::SampleBundle());
    auto sprites = b->LoadAssetWithSubAssets("assets/ui/atlas/common.png", AssetType::Sprite);
    // Fatal, because sprites[1] and sprites[2] are read below.
    ASSERT_EQ(sprites.size(), 3u);
    auto* s2 = static_cast<Sprite*>(sprites[1]);
    EXPECT_EQ(s2->GetName(), "icon_02");
    EXPECT_STREQ(s2->TypeName(), "Sprite");
    EXPECT_EQ(s2->GetRect(), (SpriteRect{4, 4, 4, 4}));
    EXPECT_EQ(s2->GetPivotX(), 0.0f);
    EXPECT_EQ(s2->GetPivotY(), 1.0f);
    // UVs are the rect divided by the texture size. The atlas is 8 pixels wide, so x = 4 with
    // width 4 runs from 4/8 = 0.5 to 8/8 = 1; the vertical values work out the same way.
    EXPECT_FLOAT_EQ(s2->UMin(), 0.5f);
    EXPECT_FLOAT_EQ(s2->VMin(), 0.5f);
    EXPECT_FLOAT_EQ(s2->UMax(), 1.0f);
    EXPECT_FLOAT_EQ(s2->VMax(), 1.0f);
    auto* s3 = static_cast<Sprite*>(sprites[2]);
    EXPECT_FLOAT_EQ(s3->VMax(), 0.5f);
    // The sprite refers to the same Texture2D object that a load by file name returns, so the
    // atlas pixels are not held twice.
    EXPECT_EQ(s3->GetTexture().Get(), b->LoadAsset<Texture2D>("common.png"));
    EXPECT_EQ(s2->GetTexture(), s3->GetTexture());
}

TEST_F(AssetsTest, SpriteMadeInCodeComputesUvsFromItsTexture) {
    Texture2D tex(512, 256);
    // 256/512 = 0.5 and (256 + 256)/512 = 1 across; the full height of 256 gives a VMax of 1.
    Sprite right("right", &tex, SpriteRect{256, 0, 256, 256});
    EXPECT_FLOAT_EQ(right.UMin(), 0.5f);
    EXPECT_FLOAT_EQ(right.UMax(), 1.0f);
    EXPECT_FLOAT_EQ(right.VMax(), 1.0f);
    // Without a texture there is no size to divide by, and UMax reads 0.
    Sprite none("none", nullptr, SpriteRect{0, 0, 1, 1});
    EXPECT_EQ(none.UMax(), 0.0f);
    // 2 x 2 pixels of 4 bytes need 16 bytes; a buffer of 3 is refused in the constructor.
    EXPECT_THROW(Texture2D(2, 2, std::vector<uint8_t>(3)), std::invalid_argument);
}

// One codec to try. The name doubles as file extension and test name suffix, so it has to be valid
// in both; format is a libsndfile container and codec pair, and tolerance is the largest RMS error
// accepted.
struct AudioCase {
    const char* name;
    int format;
    float tolerance;
};

class AudioFormats : public AssetsTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioFormats, ClipDecodesChannelsFrequencyAndSamples) {
    const AudioCase& c = GetParam();
    const int frames = 4410;
    auto samples = test::ToneSamples(2, frames);
    auto encoded = test::EncodeAudio(c.format, 2, 44100, samples);
    // Codec support depends on how libsndfile was built, so an empty result skips the case instead
    // of failing it.
    if (encoded.empty()) GTEST_SKIP() << "libsndfile cannot write " << c.name;
    BundleWriter w("audio");
    w.AddAsset(std::string("assets/sound/clip.") + c.name, EntryType::Audio, encoded);
    Bundle* b = Open(w);
    auto* clip = b->LoadAsset<AudioClip>(std::string("clip.") + c.name);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->TypeName(), "AudioClip");
    EXPECT_EQ(clip->GetChannels(), 2);
    EXPECT_EQ(clip->GetFrequency(), 44100);
    // Fatal, because the loop below reads GetData() for all frames x 2 samples.
    ASSERT_EQ(clip->GetSampleFrames(), static_cast<size_t>(frames));
    // 4410 frames at 44100 Hz.
    EXPECT_NEAR(clip->GetLength(), 0.1f, 1e-6);
    // Root-mean-square difference; lossy codecs only come close.
    double sum = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double d = double(clip->GetData()[i]) - samples[i];
        sum += d * d;
    }
    EXPECT_LE(std::sqrt(sum / double(samples.size())), c.tolerance);
}

// One step of 16-bit PCM is about 3e-5, so lossless WAV and FLAC pass at 1e-4; Vorbis is lossy and
// needs 0.05.
INSTANTIATE_TEST_SUITE_P(Bundle, AudioFormats,
                         ::testing::Values(AudioCase{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-4f},
                                           AudioCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1e-4f},
                                           AudioCase{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssetsTest, PrefabSceneAndManifestHoldTheirDocuments) {
    Bundle* b = Open(test::SampleBundle());
    auto* prefab = b->LoadAsset<PrefabAsset>("LoginPanel.prefab");
    ASSERT_NE(prefab, nullptr);
    EXPECT_STREQ(prefab->TypeName(), "PrefabAsset");
    EXPECT_EQ(prefab->GetName(), "LoginPanel");
    EXPECT_EQ(prefab->GetDocument()["children"][0]["image"]["$asset"], "UI/Common/Icon.png");

    test::TempDir other;
    test::SampleSceneBundle().WriteFile((other / "scenes").string(), true);
    Bundle* scenes = Bundle::LoadFromFile((other / "scenes").string(), 8);
    EXPECT_TRUE(scenes->IsStreamedSceneAssetBundle());
    EXPECT_EQ(scenes->GetAllScenePaths(), (std::vector<std::string>{"assets/scenes/main.scene", "assets/scenes/battle.scene"}));
    auto* scene = scenes->LoadAsset<SceneAsset>("main.scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetDocument()["nodes"][0]["name"], "Root");

    BundleWriter cat("StreamingAssets");
    // ui/sample depends on common and common on nothing, so the dependency list below has exactly
    // one name.
    BundleManifest m({{"ui/sample", {"common"}}, {"common", {}}});
    std::string json = m.ToJson().dump();
    cat.AddAsset("AssetBundleManifest", EntryType::Manifest, test::Bytes(json));
    cat.WriteFile((other / "StreamingAssets").string(), false);
    Bundle* catalogue = Bundle::LoadFromFile((other / "StreamingAssets").string(), 0);
    auto* manifest = catalogue->LoadAsset<BundleManifest>("AssetBundleManifest");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->GetAllDependencies("ui/sample"), (std::vector<std::string>{"common"}));
    // Neither the lower-case name nor the untyped overload makes a second object; the manifest
    // already loaded comes back.
    EXPECT_EQ(catalogue->LoadAsset("assetbundlemanifest", AssetType::Manifest), manifest);
}

}  // namespace
}  // namespace gs
