#pragma once
// The GPU device: one OpenGL ES 3.0 context for the process.
//
// Headless (the default) it is made through EGL on Mesa's surfaceless
// platform and draws into a framebuffer object of the screen's size; a
// desktop window (gameshell play) supplies its own context and default
// framebuffer through a WindowSurface. Either way the drawing code only sees
// FrameTarget(): the framebuffer the frame is drawn into, and its size.
//
// Nothing is created until something needs pixels: Acquire() makes the
// context on first use. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs {

// The device could not be made (no EGL display, no GL ES 3 context).
class GpuError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A window that owns a current GL ES context (the desktop window).
class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    virtual void MakeCurrent() = 0;
    virtual void Present() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

class GpuDevice {
public:
    // The device, made on first call (throws GpuError when no context can
    // be made). Later calls return the same device.
    static GpuDevice& Acquire();
    // Null until Acquire() succeeded (tests check that nothing made one).
    static GpuDevice* Existing();
    // Uses `window` instead of a headless context (before the first
    // Acquire(); the window outlives the device). Null goes back to headless.
    static void UseWindow(WindowSurface* window);
    // Releases every GL object and the context (process end, tests).
    static void Shutdown();

    ~GpuDevice();

    // Makes the frame target current and sized `width` x `height`
    // (headless: the FBO is reallocated when the size changed; a window
    // keeps its own size). Returns the framebuffer name to draw into.
    unsigned BeginFrame(int width, int height);
    // After the engine frame (captures done): a window presents; headless
    // does nothing.
    void EndFrame();
    // A window keeps a copy of each presented frame while this is on, so
    // PresentLastFrame can show it again while no frame runs (a paused
    // debugger): after a swap the window's back buffer is undefined.
    void SetKeepLastFrame(bool keep) { m_keepLastFrame = keep; }
    // Draws the kept copy into the window's back buffer again; false
    // (nothing done) when there is none. PresentLastFrame also presents it.
    bool RestoreLastFrame();
    bool PresentLastFrame();
    unsigned FrameTarget() const { return m_frameFbo; }
    int FrameWidth() const { return m_width; }
    int FrameHeight() const { return m_height; }

    // RGBA8 pixels of a rectangle of the finished frame, rows bottom to top
    // (origin lower-left). Parts outside the frame read as transparent black.
    std::vector<uint8_t> ReadFrame(int x, int y, int width, int height);

    // "GL ES major.minor" of the context, e.g. {3, 2}.
    int MajorVersion() const { return m_major; }
    int MinorVersion() const { return m_minor; }
    const std::string& Renderer() const { return m_renderer; }

    // Called before the context goes away (resource caches drop GL names).
    static void OnShutdown(std::function<void()> fn);

private:
    GpuDevice() = default;
    void CreateHeadless();
    void ReadVersion();

    WindowSurface* m_window = nullptr;
    void* m_display = nullptr;  // EGLDisplay
    void* m_context = nullptr;  // EGLContext
    unsigned m_frameFbo = 0, m_colorRb = 0, m_depthRb = 0;
    bool m_keepLastFrame = false;
    unsigned m_lastFbo = 0, m_lastRb = 0;
    int m_lastWidth = 0, m_lastHeight = 0;
    int m_width = 0, m_height = 0;
    int m_major = 0, m_minor = 0;
    std::string m_renderer;
};

}  // namespace gs
