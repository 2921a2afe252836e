// Bundles replaced on disk while the game runs (hot reload): assets handed
// out stay valid and take the new content in place.
#include <sndfile.h>

#include "asset_fixture.h"

namespace gs::test {
std::vector<uint8_t> MakePng(int width, int height);
std::vector<uint8_t> EncodeAudio(int format, int channels, int frequency, const std::vector<float>& samples);
std::vector<float> ToneSamples(int channels, int frames);
}  // namespace gs::test

namespace gs {
namespace {

using test::AssetSpec;
using test::BundleSpec;
using bundle_format::EntryType;

BundleSpec Pictures(int width, std::vector<BundleSpriteRecord> sprites, int audioFrames) {
    return {"textures/ui",
            {{"assets/textures/ui/readme.txt", "v" + std::to_string(width)}},
            {},
            {AssetSpec{"assets/textures/ui/atlas.png", EntryType::Texture, test::MakePng(width, 8), std::move(sprites)},
             AssetSpec{"assets/textures/ui/click.wav", EntryType::Audio,
                       test::EncodeAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, test::ToneSamples(1, audioFrames)),
                       {}}}};
}

class SwapBundlesTest : public test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        bundles = {Pictures(8, {{"a", 0, 0, 4, 4, 0.5f, 0.5f}, {"b", 4, 0, 4, 4, 0.5f, 0.5f}}, 100),
                   {"base", {{"assets/base/x.txt", "x"}}, {}}};
        test::WriteBundleFolder(package(), bundles);
        ASSERT_TRUE(Boot());
    }
    // Writes a new version of a bundle file beside it and renames it into
    // place, as the builder does.
    void Replace(const BundleSpec& spec) {
        const auto staging = package() / "staging";
        test::WriteContentBundle(staging, spec);
        std::filesystem::rename(staging / spec.name, package() / spec.name);
    }
    std::vector<BundleSpec> bundles;
};

TEST_F(SwapBundlesTest, AssetsHandedOutAreUpdatedInPlaceAndStayValid) {
    Handle<Texture2D> texture(static_cast<Texture2D*>(CAssetManager::GetAsset("Textures/UI/Atlas.png", AssetType::Texture2D)));
    Handle<Sprite> a(CAssetManager::GetAssetSprite("a", "Textures/UI/Atlas.png"));
    Handle<Sprite> b(CAssetManager::GetAssetSprite("b", "Textures/UI/Atlas.png"));
    Handle<AudioClip> clip(static_cast<AudioClip*>(CAssetManager::GetAsset("Textures/UI/click.wav", AssetType::AudioClip)));
    Handle<Object> text(CAssetManager::GetAsset("Textures/UI/readme.txt"));
    ASSERT_TRUE(texture && a && b && clip && text);
    const uint64_t version = texture->contentVersion();
    const uint64_t clipVersion = clip->contentVersion();

    // The new version: a wider picture, "a" moved, "b" gone, "c" new.
    Replace(Pictures(16, {{"a", 8, 0, 8, 8, 0.0f, 1.0f}, {"c", 0, 0, 8, 8, 0.5f, 0.5f}}, 300));
    const std::vector<Asset*> updated = CAssetManager::SwapBundles({"textures/ui"}, {}, false);
    EXPECT_EQ(updated.size(), 4u);  // texture, sprite a, clip, text

    EXPECT_EQ(texture->GetWidth(), 16);
    EXPECT_GT(texture->contentVersion(), version);  // uploaded again at the next drawing
    EXPECT_EQ(a->GetRect(), (SpriteRect{8, 0, 8, 8}));
    EXPECT_FLOAT_EQ(a->UMin(), 0.5f);
    EXPECT_FLOAT_EQ(a->GetPivotY(), 1.0f);
    EXPECT_EQ(a->GetTexture().Get(), texture.Get());
    EXPECT_TRUE(b);  // gone from the new version, still valid where it is held
    EXPECT_EQ(clip->GetSampleFrames(), 300u);
    EXPECT_GT(clip->contentVersion(), clipVersion);
    EXPECT_EQ(static_cast<TextAsset*>(text.Get())->GetText(), "v16");

    // Loads return the same objects; the atlas cache is built again.
    EXPECT_EQ(CAssetManager::GetAsset("textures/ui/atlas.png", AssetType::Texture2D), texture.Get());
    EXPECT_EQ(CAssetManager::GetAssetSprite("a", "Textures/UI/Atlas.png"), a.Get());
    Sprite* c = CAssetManager::GetAssetSprite("c", "Textures/UI/Atlas.png");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTexture().Get(), texture.Get());
    EXPECT_EQ(CAssetManager::GetAssetSprite("b", "Textures/UI/Atlas.png"), nullptr);

    // Released by its users as before: the new version closes and destroys.
    CAssetManager::UnloadAsset("Textures/UI/Atlas.png");
    CAssetManager::UnloadAsset("Textures/UI/click.wav");
    CAssetManager::UnloadAsset("Textures/UI/readme.txt");
    EXPECT_FALSE(texture);
    EXPECT_FALSE(a);
}

TEST_F(SwapBundlesTest, ANewCatalogueAndRelationDataAddBundlesAndRemovedOnesAreDropped) {
    Handle<Object> x(CAssetManager::GetAsset("base/x.txt"));
    ASSERT_TRUE(x);
    std::vector<BundleSpec> next = {bundles[0], {"extra", {{"assets/extra/hello.txt", "hello"}}, {"textures/ui"}}};
    test::WriteBundleFolder(package(), next);
    CAssetManager::SwapBundles({}, {"base"}, true);
    EXPECT_EQ(CAssetManager::m_dicAssetBundle.count("base"), 0u);
    EXPECT_TRUE(x);  // handed out before: still valid
    EXPECT_EQ(static_cast<TextAsset*>(x.Get())->GetText(), "x");
    Object* hello = CAssetManager::GetAsset("Extra/Hello.txt");
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(static_cast<TextAsset*>(hello)->GetText(), "hello");
    EXPECT_EQ(CAssetManager::GetDependencies("assets/extra/hello.txt"), (std::vector<std::string>{"textures/ui"}));
    EXPECT_EQ(CAssetManager::GetAsset("base/x.txt"), nullptr);
}

}  // namespace
}  // namespace gs
