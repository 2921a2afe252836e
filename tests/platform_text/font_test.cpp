// Font assets: packed into bundles, checked on load, and faces made from them.
#include <gtest/gtest.h>

#include "bundle_fixtures.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_error.h"
#include "platform/bundle/bundle_writer.h"
#include "platform/core/async_operation.h"
#include "platform/core/dispatcher.h"
#include "platform/ui/text/font_face.h"
#include "platform/ui/text/text_generator.h"
#include "text_fixture.h"

namespace gs {
namespace {

using bundle_format::EntryType;

// Exercises font data along its whole path: bytes are packed into a bundle, checked when the asset
// is loaded, and turned into a face when text is laid out. Bundle loads reject damaged bytes
// early, with an exception or an async error, while a font built directly in code fails only at
// layout. The face tests cover the cache behind FontFace::For, which is tied to a font's lifetime
// and content. The last test fills a glyph atlas until it grows and then resets.
TEST(FontAsset, LoadsFromABundleWithItsNames) {
    Font* font = test::PackedCjkFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetAssetType(), AssetType::Font);
    EXPECT_STREQ(font->TypeName(), "Font");
    EXPECT_EQ(font->GetName(), "wqy-microhei");
    EXPECT_EQ(font->GetFamilyName(), "WenQuanYi Micro Hei");
    EXPECT_EQ(font->GetBytes().size(), test::CjkFontBytes().size());
    EXPECT_EQ(ParseAssetType("Font"), AssetType::Font);
}

struct BadFont {
    const char* name;
    std::vector<uint8_t> bytes;
    // Part of the message expected from a bundle load; the test that builds fonts in code ignores
    // it.
    const char* message;
};

std::vector<BadFont> BadFonts() {
    // Keeps the real font's opening bytes, so the signature check passes and the failure comes
    // from reading the tables.
    std::vector<uint8_t> truncated(test::CjkFontBytes().begin(), test::CjkFontBytes().begin() + 2000);
    // A TrueType version tag followed by zeros: it looks like a font but declares no tables, so it
    // gets past the signature check and fails in the reader.
    std::vector<uint8_t> headerOnly = {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return {
        {"png", test::MakePng(4, 4), "not a TrueType or OpenType font"},
        {"empty", {}, "not a TrueType or OpenType font"},
        {"truncated", truncated, "cannot read font"},
        {"header only", headerOnly, "cannot read font"},
    };
}

TEST(FontAsset, DamagedFontDataIsABundleErrorNamingTheAsset) {
    for (const BadFont& c : BadFonts()) {
        SCOPED_TRACE(c.name);
        BundleWriter writer("fonts/bad");
        writer.AddAsset("assets/fonts/bad.ttf", EntryType::Font, c.bytes);
        Bundle* bundle = Bundle::LoadFromMemory(writer.Build(), "bad-fonts");
        try {
            bundle->LoadAsset("bad.ttf", AssetType::Font);
            // Reached only if the load did not throw. It records a failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const BundleError& e) {
            const std::string what = e.what();
            // The asset is requested by its short name, yet the error must carry the full path it
            // was packed under.
            EXPECT_NE(what.find("asset assets/fonts/bad.ttf"), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
        // The next round reuses the same bundle name and asset path, so this bundle is unloaded
        // first.
        bundle->Unload(true);
    }
}

TEST(FontAsset, LoadsOnTheBundleWorker) {
    // Fonts are checked on the worker thread with a FreeType library of its
    // own; the main thread's faces are untouched meanwhile.
    test::TempDir dir;
    const std::string path = (dir / "fonts").string();
    BundleWriter writer("fonts/async");
    writer.AddAsset("assets/fonts/good.ttc", EntryType::Font, test::CjkFontBytes());
    writer.AddAsset("assets/fonts/bad.ttf", EntryType::Font, test::MakePng(2, 2));
    writer.WriteFile(path, true);
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    auto good = bundle->LoadAssetAsync("good.ttc", AssetType::Font);
    auto bad = bundle->LoadAssetAsync("bad.ttf", AssetType::Font);
    text::TextGenerationSettings s;
    s.font = test::PackedCjkFont();
    s.width = s.height = 100;
    text::TextGenerator generator;
    text::TextLayout layout;
    generator.Populate("中文", s, layout);  // main-thread FreeType work while the worker decodes
    // Alternates between waiting for workers and draining the main-thread queue, until both loads
    // are done. The limit of 100 rounds turns a stuck load into a failed assertion below instead
    // of a hang.
    for (int i = 0; i < 100 && !(good->IsDone() && bad->IsDone()); ++i) {
        AsyncOperation::WaitForWorkers(1.0);
        MainThreadDispatcher::Instance().Drain();
    }
    ASSERT_TRUE(good->IsDone() && bad->IsDone());
    auto* font = dynamic_cast<Font*>(good->GetAsset());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetFamilyName(), "WenQuanYi Micro Hei");
    // An async failure is not thrown as in the synchronous load: the operation still completes,
    // with a null asset and the message in GetError.
    EXPECT_EQ(bad->GetAsset(), nullptr);
    EXPECT_NE(bad->GetError().find("asset assets/fonts/bad.ttf: not a TrueType or OpenType font"), std::string::npos)
        << bad->GetError();
    EXPECT_EQ(layout.characterCount, 2);
    bundle->Unload(true);
}

TEST(FontAsset, FontMadeInCodeWithBadDataFailsWhenLaidOut) {
    for (const BadFont& c : BadFonts()) {
        SCOPED_TRACE(c.name);
        // Construction lies outside the try block because it must accept bad bytes; the error is
        // expected only from Populate.
        Font font(c.bytes);
        font.SetName("Broken");
        text::TextGenerationSettings settings;
        settings.font = &font;
        settings.width = settings.height = 100;
        text::TextGenerator generator;
        text::TextLayout layout;
        try {
            generator.Populate("abc", settings, layout);
            ADD_FAILURE() << "no error";
        } catch (const text::FontError& e) {
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the font's name.
            EXPECT_EQ(std::string(e.what()).rfind("font 'Broken': ", 0), 0u) << e.what();
        }
        EXPECT_EQ(layout.characterCount, 0);
    }
}

TEST(FontFace, IsSharedPerFontAndDroppedWithIt) {
    auto font = std::make_unique<Font>(test::CjkFontBytes());
    std::weak_ptr<text::FontFace> weak;
    {
        // This scope ends the test's own strong references, so afterwards only the cache can be
        // keeping the face alive.
        auto face = text::FontFace::For(*font);
        EXPECT_EQ(face, text::FontFace::For(*font));
        weak = face;
    }
    EXPECT_FALSE(weak.expired());  // cached while the font lives
    font.reset();
    // Expiry is checked after a sweep, once the font itself has been destroyed.
    text::FontFace::Sweep();
    EXPECT_TRUE(weak.expired());
}

TEST(FontFace, AFontWhoseContentWasReplacedGetsANewFace) {
    auto font = std::make_unique<Font>(test::CjkFontBytes());
    // Holding the old face keeps its address from being reused, so the pointer comparison below
    // really tells two faces apart.
    auto before = text::FontFace::For(*font);
    // The new bytes equal the old ones, so a different face can come only from the replacement,
    // not from a change in the data.
    font->ReplaceContent(Font(test::CjkFontBytes()));  // hot reload of its bundle
    auto after = text::FontFace::For(*font);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, text::FontFace::For(*font));
}

TEST(FontFace, MetricsScaleWithSize) {
    auto face = text::FontFace::For(*test::PackedCjkFont());
    const text::LineMetrics m10 = face->Metrics(10), m20 = face->Metrics(20);
    EXPECT_GT(m10.ascent, 0);
    EXPECT_GT(m10.descent, 0);
    EXPECT_GE(m10.lineHeight, m10.ascent + m10.descent - 1e-4f);
    // Exact doubling requires unrounded metrics; snapping each size to whole pixels could break
    // it.
    EXPECT_FLOAT_EQ(m20.lineHeight, 2 * m10.lineHeight);
}

TEST(GlyphAtlas, GrowsKeepingTexelsAndStartsOverWhenFull) {
    text::GlyphAtlas atlas;
    const std::vector<uint8_t> block(64 * 64, 200);
    int x = 0, y = 0;
    ASSERT_EQ(atlas.Place(block.data(), 64, 64, 64, x, y), text::GlyphAtlas::Placed::Yes);
    EXPECT_EQ(atlas.GetTexture()->GetPixel(x, y), (Rgba8{255, 255, 255, 200}));
    // Later Place calls overwrite x and y, so the first block's position is saved to check that
    // growth leaves its texels where they were.
    const int firstX = x, firstY = y;
    // Two counters are told apart here: growth raises Generation but leaves Epoch alone, while
    // starting over raises Epoch.
    const uint32_t generation = atlas.Generation(), epoch = atlas.Epoch();
    // 256 x 256 holds 9 blocks of 65 x 65 (with padding); the tenth grows it.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(atlas.Place(block.data(), 64, 64, 64, x, y), text::GlyphAtlas::Placed::Yes);
    EXPECT_GT(atlas.Generation(), generation);
    EXPECT_EQ(atlas.Epoch(), epoch);
    EXPECT_EQ(atlas.Height(), 512);
    EXPECT_EQ(atlas.GetTexture()->GetPixel(firstX, firstY).a, 200);

    const std::vector<uint8_t> huge(2047 * 2047, 1);
    text::GlyphAtlas::Placed placed = text::GlyphAtlas::Placed::Yes;
    // Stops at the first result other than Yes, which must be the reset and not a refusal.
    for (int i = 0; i < 5 && placed == text::GlyphAtlas::Placed::Yes; ++i)
        placed = atlas.Place(huge.data(), 2047, 2047, 2047, x, y);
    EXPECT_EQ(placed, text::GlyphAtlas::Placed::AfterReset);
    EXPECT_GT(atlas.Epoch(), epoch);
    // A block wider than the atlas can hold is refused. The buffer has over four million bytes, so
    // the 5000-byte row stays inside it.
    EXPECT_EQ(atlas.Place(huge.data(), 5000, 1, 5000, x, y), text::GlyphAtlas::Placed::TooLarge);
}

}  // namespace
}  // namespace gs
