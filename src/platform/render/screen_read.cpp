/*
 * Copies part of the drawn screen into an existing texture. The request is first clipped to the
 * texture, then only the remaining rectangle is captured and copied row by row.
 */
#include "platform/render/screen_read.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/render/frame_renderer.h"

namespace gs {

namespace {
// Truncation toward zero, with non-finite values read as 0 and the result
// kept to a range that cannot overflow.
int Whole(float v) {
    if (!std::isfinite(v)) return 0;
    // Two values at this limit still add up within an int: 2,000,000,000 is below 2,147,483,647.
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}
}  // namespace

void ReadScreenPixels(Texture2D& destination, const Rect& source, float destX, float destY) {
    const int w = std::max(0, Whole(source.width)), h = std::max(0, Whole(source.height));
    const int dx = Whole(destX), dy = Whole(destY);
    const int tw = destination.GetWidth(), th = destination.GetHeight();
    // The part of the source that lands inside the texture.
    const int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
    // With destX = -3, a width of 10 and a 64-texel texture, x0 is 3 and x1 is 10, so seven
    // columns land on texels 0 to 6.
    const int x1 = std::min(w, tw - dx), y1 = std::min(h, th - dy);
    if (x0 >= x1 || y0 >= y1) return;
    std::unique_ptr<Texture2D> shot = FrameRenderer::Get().Capture(
        static_cast<float>(Whole(source.x) + x0), static_cast<float>(Whole(source.y) + y0), static_cast<float>(x1 - x0),
        static_cast<float>(y1 - y0), TextureFormat::ARGB32);
    const std::vector<uint8_t>& src = shot->GetPixels();
    std::vector<uint8_t>& dst = destination.MutablePixels();
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    // y counts rows of the requested source, hence y - y0 in the capture and dy + y in the
    // texture.
    for (int y = y0; y < y1; ++y) {
        const uint8_t* from = src.data() + static_cast<size_t>(y - y0) * rowBytes;
        uint8_t* to = dst.data() + (static_cast<size_t>(dy + y) * static_cast<size_t>(tw) + static_cast<size_t>(dx + x0)) * 4;
        std::memcpy(to, from, rowBytes);
        if (destination.format() == TextureFormat::RGB24)
            for (size_t i = 3; i < rowBytes; i += 4) to[i] = 255;
    }
}

}  // namespace gs
