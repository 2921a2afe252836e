#pragma once
// Reading the drawn screen into a texture that already exists.
#include "platform/bundle/assets.h"
#include "platform/core/math.h"

namespace gs {

// Copies the pixels of `source` (screen pixels, origin at the lower-left;
// position and size truncated to whole pixels) of the current frame into
// `destination` with the source's lower-left pixel at texel (destX, destY)
// (truncated). What falls outside the texture is dropped; what lies off the
// screen reads black. An RGB24 texture keeps every texel opaque. The frame
// is drawn first when nothing was drawn in this engine frame. Does not
// Apply() the texture.
void ReadScreenPixels(Texture2D& destination, const Rect& source, float destX, float destY);

}  // namespace gs
