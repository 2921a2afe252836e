#pragma once
// Copies a rectangle of the drawn screen into a new texture once the
// current frame is finished, and hands it to a callback.
#include <functional>

#include "platform/bundle/assets.h"
#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

class CScreenShot : public Component {
public:
    const char* TypeName() const override { return "CScreenShot"; }

    using Callback = std::function<void(Texture2D*)>;
    // `rect` in screen pixels, origin at the lower-left. The texture is
    // (int) width x (int) height, RGB24, no mipmaps; the receiver owns it
    // (Object.Destroy frees it; one still alive at engine shutdown is freed
    // then).
    void ScreenShot(Rect rect, Callback callBack);

private:
    FrameRoutine Capture(Rect rect, Callback callBack);
};

}  // namespace gs
