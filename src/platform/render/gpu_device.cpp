/*
 * Keeps one GL context for the process, headless through EGL or borrowed from a window, and the
 * framebuffer each frame goes into. Acquire builds the device from the pending window, if there is
 * one; Shutdown runs the hooks and then destroys it. In between, a frame goes BeginFrame, drawing,
 * ReadFrame for captures, EndFrame. With a window, ReadFrame reads the back buffer, so it has to
 * come before EndFrame presents. The device, the pending window and the hooks are function-local
 * statics, and the latter two outlive any one device.
 */
#include "platform/render/gpu_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/log.h"

namespace gs {

namespace {

std::unique_ptr<GpuDevice>& Instance() {
    static std::unique_ptr<GpuDevice> device;
    return device;
}
// Not owned, and kept across Shutdown: the next Acquire binds to the same window until UseWindow
// replaces it.
WindowSurface*& PendingWindow() {
    static WindowSurface* window = nullptr;
    return window;
}
std::vector<std::function<void()>>& ShutdownHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// eglGetError also resets the error it returns, so call this once, straight after the failing EGL
// call.
std::string EglErrorText(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

}  // namespace

GpuDevice& GpuDevice::Acquire() {
    auto& device = Instance();
    if (device) return *device;
    // Built in a local and moved into the static only after the version check. A throw on the way
    // destroys the partial device, leaves Existing() null and lets a later Acquire try again.
    std::unique_ptr<GpuDevice> made(new GpuDevice());
    if (WindowSurface* w = PendingWindow()) {
        made->m_window = w;
        w->MakeCurrent();
    } else {
        made->CreateHeadless();
    }
    made->ReadVersion();
    if (made->m_major < 3) throw GpuError("the GL context is OpenGL ES " + std::to_string(made->m_major) + ", 3.0 needed");
    device = std::move(made);
    Log::Info("GPU device: " + device->m_renderer + ", OpenGL ES " + std::to_string(device->m_major) + "." +
              std::to_string(device->m_minor) + (device->m_window ? " (window)" : " (headless)"));
    return *device;
}

GpuDevice* GpuDevice::Existing() { return Instance().get(); }

void GpuDevice::UseWindow(WindowSurface* window) {
    // The old device holds its own window pointer, so it shuts down on its own context before the
    // pending one changes.
    if (Instance()) Shutdown();
    PendingWindow() = window;
}

// Hooks are not removed after they run: one hook runs at every Shutdown that finds a device.
// Register it once, and let it cope with being called again.
void GpuDevice::OnShutdown(std::function<void()> fn) { ShutdownHooks().push_back(std::move(fn)); }

void GpuDevice::Shutdown() {
    auto& device = Instance();
    if (!device) return;
    // The hooks and the destructor delete GL names, which needs the owning context to be current.
    if (device->m_window) device->m_window->MakeCurrent();
    // The device is still set here, so a hook can reach it through Existing().
    for (auto& fn : ShutdownHooks()) fn();
    device.reset();
}

void GpuDevice::CreateHeadless() {
    // Headless drawing is Mesa's software rasteriser: the same pixels on
    // every machine with the same Mesa, GPU or not.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // An extension entry point, so it is looked up at run time instead of linked.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) throw GpuError("EGL has no eglGetPlatformDisplayEXT");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) throw GpuError(EglErrorText("eglGetPlatformDisplayEXT(surfaceless)"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) throw GpuError(EglErrorText("eglInitialize"));
    // Stored before the steps that can still throw, so the destructor can release what was made so
    // far.
    m_display = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) throw GpuError(EglErrorText("eglBindAPI"));
    // EGL asks for window-capable configs unless told otherwise, so the pbuffer bit is named here
    // although no surface is created.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Matching no config is not an EGL error, hence the separate test of count.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1)
        throw GpuError(EglErrorText("eglChooseConfig(GL ES 3)"));
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) throw GpuError(EglErrorText("eglCreateContext(GL ES 3.0)"));
    m_context = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        throw GpuError(EglErrorText("eglMakeCurrent(surfaceless)"));
}

void GpuDevice::ReadVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_renderer = renderer ? renderer : "unknown renderer";
    glGetIntegerv(GL_MAJOR_VERSION, &m_major);
    glGetIntegerv(GL_MINOR_VERSION, &m_minor);
    // A context older than ES 3.0 rejects the two integer queries and leaves the zeros. The text
    // then gives the number: "OpenGL ES 2.0" sets m_major to 2, which Acquire refuses.
    if (m_major == 0 && version) std::sscanf(version, "OpenGL ES %d.%d", &m_major, &m_minor);
}

GpuDevice::~GpuDevice() {
    if (m_frameFbo) glDeleteFramebuffers(1, &m_frameFbo);
    if (m_lastFbo) glDeleteFramebuffers(1, &m_lastFbo);
    if (m_lastRb) glDeleteRenderbuffers(1, &m_lastRb);
    if (m_colorRb) glDeleteRenderbuffers(1, &m_colorRb);
    if (m_depthRb) glDeleteRenderbuffers(1, &m_depthRb);
    // Set only for a headless device; a window's context belongs to the window and is left alone.
    if (m_display) {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context) eglDestroyContext(m_display, m_context);
        // The display stays initialised: terminating it unloads Mesa's
        // driver, and a later device (tests make several) would load it
        // again. The process end releases it.
        eglReleaseThread();
    }
}

unsigned GpuDevice::BeginFrame(int width, int height) {
    if (m_window) {
        m_window->MakeCurrent();
        m_width = m_window->Width();
        m_height = m_window->Height();
        // Zero names the window's default framebuffer, and also keeps the destructor from deleting
        // it.
        m_frameFbo = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // A repeated 800x600 skips this block; a change to 1024x600 gives the same names new storage,
    // so the returned framebuffer stays the same.
    if (!m_frameFbo || width != m_width || height != m_height) {
        if (!m_frameFbo) {
            glGenFramebuffers(1, &m_frameFbo);
            glGenRenderbuffers(1, &m_colorRb);
            glGenRenderbuffers(1, &m_depthRb);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, m_colorRb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depthRb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, m_frameFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorRb);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthRb);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw GpuError("the frame's framebuffer is incomplete at " + std::to_string(width) + "x" +
                           std::to_string(height));
        // Recorded only once the framebuffer is complete, so after a throw the next call with that
        // size allocates again.
        m_width = width;
        m_height = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameFbo);
    return m_frameFbo;
}

void GpuDevice::EndFrame() {
    if (!m_window) return;
    if (m_keepLastFrame && m_width > 0 && m_height > 0) {
        // Copy the drawn back buffer before the swap leaves it undefined.
        if (!m_lastFbo || m_lastWidth != m_width || m_lastHeight != m_height) {
            if (!m_lastFbo) {
                glGenFramebuffers(1, &m_lastFbo);
                glGenRenderbuffers(1, &m_lastRb);
            }
            glBindRenderbuffer(GL_RENDERBUFFER, m_lastRb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
            glBindFramebuffer(GL_FRAMEBUFFER, m_lastFbo);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_lastRb);
            m_lastWidth = m_width;
            m_lastHeight = m_height;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_lastFbo);
        glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Binds both the read and draw targets back to the window after the copy.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    m_window->Present();
}

bool GpuDevice::PresentLastFrame() {
    if (!RestoreLastFrame()) return false;
    m_window->Present();
    return true;
}

bool GpuDevice::RestoreLastFrame() {
    // m_lastFbo exists only after an EndFrame that kept a copy.
    if (!m_window || !m_lastFbo) return false;
    m_window->MakeCurrent();
    const int w = m_window->Width(), h = m_window->Height();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_lastFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // An 800x600 copy in a 1000x700 window fills the lower-left part; the clear makes the rest
    // black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A window resized while paused shows the frame at its old size.
    glBlitFramebuffer(0, 0, m_lastWidth, m_lastHeight, 0, 0, std::min(w, m_lastWidth), std::min(h, m_lastHeight),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

std::vector<uint8_t> GpuDevice::ReadFrame(int x, int y, int width, int height) {
    // A zero or negative size gives an empty result, before any GL call.
    std::vector<uint8_t> out(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4, 0);
    if (out.empty()) return out;
    // Read only the part inside the frame; the rest stays transparent black.
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + width > m_width ? m_width : x + width;
    int y1 = y + height > m_height ? m_height : y + height;
    if (x1 <= x0 || y1 <= y0) return out;
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameFbo);
    // With an alignment of 8 left by other code, a row of 3 pixels (12 bytes) would be padded to
    // 16 and overrun part.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> part(static_cast<size_t>(x1 - x0) * (y1 - y0) * 4);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    // Shifts each row by the amount cut off at the left and bottom. For x = -2 and width 4, x0 is
    // 0 and x1 is 2, so 8 bytes land at byte 8 of the row, after two blank pixels.
    for (int row = 0; row < y1 - y0; ++row)
        std::memcpy(&out[(static_cast<size_t>(row + y0 - y) * width + (x0 - x)) * 4], &part[row * rowBytes], rowBytes);
    return out;
}

}  // namespace gs
