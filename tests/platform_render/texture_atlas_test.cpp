// Atlas packing: rectangles in input order, padding, growth up to the
// maximum size, scaling down beyond it, edge texels repeated into the
// padding, absent textures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/render/texture_atlas.h"

namespace gs {
namespace {

std::unique_ptr<Texture2D> Solid(int w, int h, Rgba8 c) {
    auto t = std::make_unique<Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel(x, y, c);
    return t;
}

// The texel rectangle of a UV rectangle in `atlas`.
struct Texels {
    int x, y, w, h;
};
Texels ToTexels(const Rect& r, const Texture2D& atlas) {
    return {static_cast<int>(std::lround(r.x * atlas.GetWidth())), static_cast<int>(std::lround(r.y * atlas.GetHeight())),
            static_cast<int>(std::lround(r.width * atlas.GetWidth())),
            static_cast<int>(std::lround(r.height * atlas.GetHeight()))};
}

// Rectangles are half open, so with gap 0 touching edges do not count: x 0 to 10 beside one
// starting at 10 gives 10 < 10, false. With gap 9, a distance of 8 texels still overlaps and 9
// does not. Being apart on one axis is enough.
bool Overlap(const Texels& a, const Texels& b, int gap) {
    return a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;
}

TEST(TextureAtlasTest, RectanglesInInputOrderHoldTheirTexturesApartByThePadding) {
    const Rgba8 colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 128}};
    const int sizes[][2] = {{64, 32}, {16, 16}, {100, 50}, {8, 120}};
    // Owns the textures while inputs passes plain pointers in the same order; sizes, colours and
    // rects are matched by that index.
    std::vector<std::unique_ptr<Texture2D>> owned;
    std::vector<Texture2D*> inputs;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(Solid(sizes[i][0], sizes[i][1], colours[i]));
        inputs.push_back(owned.back().get());
    }
    Texture2D atlas(1024, 1024);
    std::vector<Rect> rects = PackTextures(atlas, inputs, 10, 1024);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_LT(atlas.GetWidth(), 1024) << "the atlas shrinks to what the textures need";
    std::vector<Texels> texels;
    for (int i = 0; i < 4; ++i) {
        Texels t = ToTexels(rects[static_cast<size_t>(i)], atlas);
        // Exact sizes show that nothing was scaled, since the four textures fit well inside the
        // 1024 maximum.
        EXPECT_EQ(t.w, sizes[i][0]) << i;
        EXPECT_EQ(t.h, sizes[i][1]) << i;
        EXPECT_GE(t.x, 0);
        EXPECT_LE(t.x + t.w, atlas.GetWidth());
        EXPECT_LE(t.y + t.h, atlas.GetHeight());
        // Every texel of the rectangle is the input's.
        for (int y = t.y; y < t.y + t.h; ++y)
            for (int x = t.x; x < t.x + t.w; ++x) ASSERT_EQ(atlas.GetPixel(x, y), colours[i]) << i << " at " << x << "," << y;
        texels.push_back(t);
    }
    for (size_t a = 0; a < 4; ++a)
        for (size_t b = a + 1; b < 4; ++b) EXPECT_FALSE(Overlap(texels[a], texels[b], 10 - 1)) << a << " and " << b;
}

TEST(TextureAtlasTest, PaddingRepeatsTheEdgeTexels) {
    // Different end texels tell the two sides apart: left padding has to be the first colour and
    // right padding the second.
    auto t = std::make_unique<Texture2D>(2, 1);
    t->SetPixel(0, 0, {10, 20, 30, 255});
    t->SetPixel(1, 0, {40, 50, 60, 255});
    auto other = Solid(4, 4, {255, 255, 255, 255});
    Texture2D atlas(8, 8);
    std::vector<Rect> rects = PackTextures(atlas, {t.get(), other.get()}, 4, 64);
    Texels r = ToTexels(rects[0], atlas);
    // Two texels on each side repeat the nearest edge texel.
    for (int dx = 1; dx <= 2; ++dx) {
        // The rectangle may lie against the atlas border, where there is no padding to read on
        // that side.
        if (r.x - dx >= 0) {
            EXPECT_EQ(atlas.GetPixel(r.x - dx, r.y), (Rgba8{10, 20, 30, 255}));
        }
        if (r.x + 1 + dx < atlas.GetWidth()) {
            EXPECT_EQ(atlas.GetPixel(r.x + 1 + dx, r.y), (Rgba8{40, 50, 60, 255}));
        }
    }
    // Stops the test before a read outside the atlas, in case nothing lies above the
    // one-texel-high rectangle.
    ASSERT_LT(r.y + 1, atlas.GetHeight());
    EXPECT_EQ(atlas.GetPixel(r.x + 1, r.y + 1), (Rgba8{40, 50, 60, 255})) << "and above it";
}

TEST(TextureAtlasTest, TooMuchForTheMaximumIsScaledDownToFit) {
    // One 300-texel side already exceeds the 256 limit, so the pair cannot be packed at full size
    // in any arrangement.
    auto a = Solid(300, 300, {255, 0, 0, 255});
    auto b = Solid(300, 300, {0, 0, 255, 255});
    Texture2D atlas(16, 16);
    std::vector<Rect> rects = PackTextures(atlas, {a.get(), b.get()}, 10, 256);
    EXPECT_LE(atlas.GetWidth(), 256);
    EXPECT_LE(atlas.GetHeight(), 256);
    Texels ra = ToTexels(rects[0], atlas), rb = ToTexels(rects[1], atlas);
    EXPECT_EQ(ra.w, rb.w) << "one factor for every texture";
    EXPECT_LT(ra.w, 300);
    EXPECT_FALSE(Overlap(ra, rb, 0));
    EXPECT_EQ(atlas.GetPixel(ra.x + ra.w / 2, ra.y + ra.h / 2), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(atlas.GetPixel(rb.x + rb.w / 2, rb.y + rb.h / 2), (Rgba8{0, 0, 255, 255}));
}

TEST(TextureAtlasTest, AbsentTexturesAreWhiteAndNoTexturesLeaveTheAtlas) {
    auto red = Solid(8, 8, {255, 0, 0, 255});
    Texture2D atlas(32, 32);
    std::vector<Rect> rects = PackTextures(atlas, {red.get(), nullptr}, 2, 1024);
    // The null entry keeps its place in the result, so indices still match the input list.
    ASSERT_EQ(rects.size(), 2u);
    Texels w = ToTexels(rects[1], atlas);
    EXPECT_GT(w.w, 0);
    EXPECT_EQ(atlas.GetPixel(w.x, w.y), (Rgba8{255, 255, 255, 255}));

    Texture2D untouched(32, 32);
    untouched.SetPixel(3, 3, {1, 2, 3, 4});
    // With no inputs the atlas is neither resized nor cleared, which the marked texel at (3, 3)
    // would reveal.
    EXPECT_TRUE(PackTextures(untouched, {}, 10, 1024).empty());
    EXPECT_EQ(untouched.GetWidth(), 32);
    EXPECT_EQ(untouched.GetPixel(3, 3), (Rgba8{1, 2, 3, 4}));
}

TEST(TextureAtlasTest, TheSameTextureTwiceIsPackedTwiceAndAnRgbAtlasStaysOpaque) {
    // Alpha 100 is there to be lost: the RGB24 atlas keeps its format and reads back 255. It
    // starts at 4 x 4, so it also has to grow to hold two 10 x 10 rectangles.
    auto half = Solid(10, 10, {0, 200, 0, 100});
    Texture2D atlas(4, 4, TextureFormat::RGB24, false);
    std::vector<Rect> rects = PackTextures(atlas, {half.get(), half.get()}, 0, 64);
    Texels a = ToTexels(rects[0], atlas), b = ToTexels(rects[1], atlas);
    EXPECT_FALSE(Overlap(a, b, 0));
    EXPECT_EQ(atlas.format(), TextureFormat::RGB24);
    EXPECT_EQ(atlas.GetPixel(b.x, b.y), (Rgba8{0, 200, 0, 255}));
}

}  // namespace
}  // namespace gs
