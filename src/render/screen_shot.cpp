#include "render/screen_shot.h"

#include <algorithm>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/frame_renderer.h"

namespace gs {

namespace {

// Captures are the receiver's to destroy; the ones still alive when the
// engine shuts down go with it.
std::vector<Handle<Texture2D>>& Captures() {
    static std::vector<Handle<Texture2D>> textures;
    return textures;
}

Texture2D* Keep(std::unique_ptr<Texture2D> texture) {
    auto& list = Captures();
    static bool hooked = false;  // shutdown hooks belong to one engine
    if (!hooked) {
        hooked = true;
        Engine::AddShutdownHook([] {
            for (auto& h : Captures())
                if (Texture2D* t = h.Get()) Object::DestroyImmediate(t);
            Captures().clear();
            hooked = false;
        });
    }
    std::erase_if(list, [](const Handle<Texture2D>& h) { return !h.Get(); });
    Texture2D* raw = texture.release();
    list.emplace_back(raw);
    return raw;
}

}  // namespace

void CScreenShot::ScreenShot(Rect rect, Callback callBack) {
    // The frame must be drawn for there to be pixels to copy.
    FrameRenderer::Get().RequestFrame();
    StartRoutine(Capture(rect, std::move(callBack)));
}

FrameRoutine CScreenShot::Capture(Rect rect, Callback callBack) {
    co_await WaitForEndOfFrame{};
    std::unique_ptr<Texture2D> shot = FrameRenderer::Get().Capture(rect.x, rect.y, rect.width, rect.height);
    Texture2D* texture = Keep(std::move(shot));
    if (callBack) callBack(texture);
}

}  // namespace gs
