#pragma once
// A texture's pixels as a PNG file's bytes.
#include <cstdint>
#include <vector>

#include "platform/bundle/assets.h"

namespace gs {

// The texture as PNG bytes: RGBA, or RGB for an RGB24 texture; rows in
// image order (the texture's top row first). Throws std::invalid_argument
// for an empty texture or a render texture (its pixels live on the GPU).
std::vector<uint8_t> EncodeToPNG(const Texture2D& texture);

}  // namespace gs
