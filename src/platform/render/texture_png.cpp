/*
 * Turns a texture's stored pixels into PNG bytes in memory: it rejects textures with no pixels to
 * read, copies the rows in reverse order into a tightly packed buffer, and has stb_image_write
 * encode that buffer into the returned vector.
 */
#include "platform/render/texture_png.h"

#include <stdexcept>
#include <string>

// The encoder's own copy, private to this file (the frame renderer keeps
// another for its PNG files).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#pragma clang diagnostic ignored "-Wunused-function"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace gs {

std::vector<uint8_t> EncodeToPNG(const Texture2D& texture) {
    const int w = texture.GetWidth(), h = texture.GetHeight();
    if (w <= 0 || h <= 0) throw std::invalid_argument("EncodeToPNG: the texture is empty");
    if (texture.isRenderTarget())
        throw std::invalid_argument("EncodeToPNG: '" + texture.GetName() + "' is a render texture");
    // The source pixels take four bytes per texel whatever the format, so for RGB24 the copy below
    // drops the fourth.
    const int channels = texture.format() == TextureFormat::RGB24 ? 3 : 4;
    const std::vector<uint8_t>& px = texture.GetPixels();
    std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels));
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = px.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        // The texture's first row is its bottom one, while PNG starts at the top. In a 2x3 RGB24
        // texture, y = 0 goes to row 2, at byte 2 * 2 * 3 = 12.
        uint8_t* to = rows.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * static_cast<size_t>(channels);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) to[x * channels + c] = from[x * 4 + c];
    }
    std::vector<uint8_t> out;
    // The encoder reports its output through a C callback; ctx is the address of out, and each
    // chunk is appended in order.
    auto append = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        auto* b = static_cast<const uint8_t*>(data);
        v->insert(v->end(), b, b + size);
    };
    if (!stbi_write_png_to_func(append, &out, w, h, channels, rows.data(), w * channels))
        throw std::runtime_error("EncodeToPNG: the image could not be encoded");
    return out;
}

}  // namespace gs
