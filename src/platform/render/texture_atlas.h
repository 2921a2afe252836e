#pragma once
// Packing textures into one atlas texture (rectangles placed by
// stb_rect_pack).
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/core/math.h"

namespace gs {

// Packs `textures` into `atlas` with `padding` texels between them and
// returns, for each input in input order, its rectangle in the atlas in UV
// units (x, y, width, height in [0, 1]; y from the bottom row up).
//
// The atlas is given the smallest power-of-two size (width first) up to
// `maximumAtlasSize` on each side that holds them all; when even that is too
// small, every texture is scaled down by the same factor until they fit.
// Its old pixels are replaced; around each texture, half the padding repeats
// the texture's edge texels so that filtering at its border does not reach
// a neighbour. The same texture given twice is packed twice. An absent (or
// empty) texture is packed as a small block of opaque white, as an absent
// texture draws. No textures: the atlas is left as it is and the result is
// empty. The atlas keeps its format and mipmap setting and is applied.
std::vector<Rect> PackTextures(Texture2D& atlas, const std::vector<Texture2D*>& textures, int padding,
                               int maximumAtlasSize);

}  // namespace gs
