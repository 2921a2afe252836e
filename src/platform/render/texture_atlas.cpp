#include "platform/render/texture_atlas.h"

#include <algorithm>
#include <cmath>

#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_rect_pack.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace gs {

namespace {

// The side of the white block an absent texture becomes: large enough that
// bilinear filtering inside it reads white.
constexpr int kAbsentSide = 4;

struct Source {
    const Texture2D* texture = nullptr;  // null: white
    int width = 0, height = 0;           // at scale 1
};

int CeilPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

// Places rectangles of the scaled sizes (plus padding) in a W x H atlas;
// false when they do not all fit.
bool TryPack(std::vector<stbrp_rect>& rects, int atlasW, int atlasH, int padding) {
    // The packing area is one padding larger than the atlas: a rectangle's
    // padding may fall off the atlas's right and top edges.
    const int areaW = atlasW + padding, areaH = atlasH + padding;
    std::vector<stbrp_node> nodes(static_cast<size_t>(areaW));
    stbrp_context ctx;
    stbrp_init_target(&ctx, areaW, areaH, nodes.data(), areaW);
    for (stbrp_rect& r : rects) r.was_packed = 0;
    return stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size())) == 1;
}

// The source's texel for the atlas texel (x, y) of a block of size w x h
// (clamped to the block, so that the padding repeats the edges; bilinear
// when the block is a scaled copy).
Rgba8 Sample(const Source& s, int x, int y, int w, int h) {
    if (!s.texture) return {255, 255, 255, 255};
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    if (w == s.width && h == s.height) return s.texture->GetPixel(x, y);
    const float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(s.width) / static_cast<float>(w) - 0.5f;
    const float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(s.height) / static_cast<float>(h) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    auto at = [&](int px, int py) {
        return s.texture->GetPixel(std::clamp(px, 0, s.width - 1), std::clamp(py, 0, s.height - 1));
    };
    const Rgba8 a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    auto mix = [&](uint8_t pa, uint8_t pb, uint8_t pc, uint8_t pd) {
        float top = static_cast<float>(pa) + (static_cast<float>(pb) - static_cast<float>(pa)) * tx;
        float bottom = static_cast<float>(pc) + (static_cast<float>(pd) - static_cast<float>(pc)) * tx;
        return static_cast<uint8_t>(std::lround(top + (bottom - top) * ty));
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

}  // namespace

std::vector<Rect> PackTextures(Texture2D& atlas, const std::vector<Texture2D*>& textures, int padding,
                               int maximumAtlasSize) {
    if (textures.empty()) return {};
    padding = std::max(0, padding);
    const int maxSide = std::max(1, maximumAtlasSize);
    std::vector<Source> sources;
    sources.reserve(textures.size());
    for (Texture2D* t : textures) {
        Source s;
        if (t && t->GetWidth() > 0 && t->GetHeight() > 0) {
            s.texture = t;
            s.width = t->GetWidth();
            s.height = t->GetHeight();
        } else {
            s.width = s.height = kAbsentSide;
        }
        sources.push_back(s);
    }

    std::vector<stbrp_rect> rects(sources.size());
    std::vector<int> widths(sources.size()), heights(sources.size());
    int atlasW = 0, atlasH = 0;
    bool packed = false;
    for (double scale = 1.0; !packed; scale *= 0.5) {
        long long area = 0;
        int widest = 1, tallest = 1;
        for (size_t i = 0; i < sources.size(); ++i) {
            widths[i] = std::max(1, static_cast<int>(std::floor(sources[i].width * scale)));
            heights[i] = std::max(1, static_cast<int>(std::floor(sources[i].height * scale)));
            rects[i].id = static_cast<int>(i);
            rects[i].w = widths[i] + padding;
            rects[i].h = heights[i] + padding;
            area += static_cast<long long>(widths[i]) * heights[i];
            widest = std::max(widest, widths[i]);
            tallest = std::max(tallest, heights[i]);
        }
        const bool lastTry = widest == 1 && tallest == 1;
        if (widest <= maxSide && tallest <= maxSide) {
            // Sizes in growing order, width first: 1x1, 2x1, 2x2, 4x2, ...
            int w = std::min(maxSide, CeilPowerOfTwo(widest)), h = std::min(maxSide, CeilPowerOfTwo(tallest));
            while (true) {
                if (static_cast<long long>(w) * h >= area && TryPack(rects, w, h, padding)) {
                    packed = true;
                    atlasW = w;
                    atlasH = h;
                    break;
                }
                if (w >= maxSide && h >= maxSide) break;
                if ((w <= h && w < maxSide) || h >= maxSide)
                    w = std::min(maxSide, w * 2);
                else
                    h = std::min(maxSide, h * 2);
            }
        }
        if (!packed && lastTry) {
            // Not even one texel each fits: everything shares the first texel.
            for (auto& r : rects) r.x = r.y = 0;
            atlasW = atlasH = maxSide;
            packed = true;
        }
    }

    atlas.Reinitialize(atlasW, atlasH);
    std::vector<uint8_t>& px = atlas.MutablePixels();
    const bool opaque = atlas.format() == TextureFormat::RGB24;
    const int half = padding / 2;
    std::vector<Rect> out(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const int x0 = rects[i].x, y0 = rects[i].y, w = widths[i], h = heights[i];
        for (int y = std::max(0, y0 - half); y < std::min(atlasH, y0 + h + half); ++y)
            for (int x = std::max(0, x0 - half); x < std::min(atlasW, x0 + w + half); ++x) {
                Rgba8 c = Sample(sources[i], x - x0, y - y0, w, h);
                uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(atlasW) + static_cast<size_t>(x)) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = opaque ? 255 : c.a;
            }
        out[i] = Rect(static_cast<float>(x0) / static_cast<float>(atlasW), static_cast<float>(y0) / static_cast<float>(atlasH),
                      static_cast<float>(w) / static_cast<float>(atlasW), static_cast<float>(h) / static_cast<float>(atlasH));
    }
    atlas.Apply();
    return out;
}

}  // namespace gs
