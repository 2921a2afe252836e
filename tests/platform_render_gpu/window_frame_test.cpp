// A window keeps a copy of the presented frame while asked to, so a paused
// game can show it again after the swap left the back buffer undefined.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdlib>

#include "platform/render/gpu_device.h"
#include "platform/render/sdl_window.h"

namespace gs {
namespace {

std::vector<uint8_t> Pixel(int x, int y) {
    std::vector<uint8_t> p(4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

TEST(WindowFrame, TheLastPresentedFrameIsShownAgain) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A window's context cannot be made in a process that has already made
    // the headless one (the test binary run whole, not test by test).
    if (GpuDevice::Existing()) GTEST_SKIP() << "a headless device exists in this process";
    std::unique_ptr<SdlWindow> window;
    try {
        window = std::make_unique<SdlWindow>("kept frame", 32, 16);
        GpuDevice::UseWindow(window.get());
        GpuDevice::Acquire();
    } catch (const std::exception& e) {
        GpuDevice::UseWindow(nullptr);
        GTEST_SKIP() << "no window context: " << e.what();
    }
    GpuDevice& device = GpuDevice::Acquire();
    EXPECT_FALSE(device.RestoreLastFrame()) << "nothing kept yet";
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        device.SetKeepLastFrame(keep);
        device.BeginFrame(32, 16);
        glClearColor(1, 0, 0, 1);  // the game's frame: red
        glClear(GL_COLOR_BUFFER_BIT);
        device.EndFrame();
        glClearColor(0, 1, 0, 1);  // whatever the back buffer holds after the swap
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(device.RestoreLastFrame(), keep);
        EXPECT_EQ(Pixel(5, 5), keep ? (std::vector<uint8_t>{255, 0, 0, 255}) : (std::vector<uint8_t>{0, 255, 0, 255}));
    }
    GpuDevice::Shutdown();
    GpuDevice::UseWindow(nullptr);
    window.reset();
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace gs
