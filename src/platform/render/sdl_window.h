#pragma once
// The desktop window: an SDL2 window with an OpenGL ES 3.0 context, the
// GPU device's window surface. Its events become the engine's: closing asks
// the host loop to stop, resizing sets the screen size (canvases follow),
// and the left mouse button and the mouse's motion are the pointer
// (screen pixels, origin at the lower-left); keys are the engine's keys
// (KeyCode), a held key's auto-repeat ignored. Main thread only.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/render/gpu_device.h"

struct SDL_Window;

namespace gs {

class SdlWindow final : public WindowSurface {
public:
    // Opens a resizable window of the given size; throws GpuError when SDL
    // has no video or no GL ES 3 context.
    SdlWindow(const std::string& title, int width, int height);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void MakeCurrent() override;
    void Present() override;
    int Width() const override;
    int Height() const override;

    // Handles the pending events. Returns false once the window was closed.
    bool PumpEvents();

private:
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;  // SDL_GLContext
    bool m_dragging = false;
    bool m_textInput = true;  // SDL starts with text input on
};

}  // namespace gs
