#pragma once
// The test font: the system's CJK font packed into a bundle, loaded once per
// test program.
#include <string>
#include <vector>

#include "platform/bundle/assets.h"

namespace gs::test {

// The font file's bytes (from the fonts-wqy-microhei package).
const std::vector<uint8_t>& CjkFontBytes();
// The font packed as "assets/fonts/wqy-microhei.ttc" into the bundle
// "fonts/cjk" in a temporary folder and loaded from it. Stays loaded until the
// bundle is unloaded (the fixture reloads it then).
Font* PackedCjkFont();

}  // namespace gs::test
