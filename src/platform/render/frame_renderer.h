#pragma once
// Draws a frame of the current engine, in the engine's order:
//   1. every enabled camera by depth (lower first; ties in creation order):
//      its viewport cleared as its clear flags say, then the renderers on
//      the layers of its culling mask whose bounds meet its frustum, sorted
//      by sorting layer, sorting order, then back to front;
//   2. the screen-space canvases, by their drawing order, with each
//      graphic's mesh, texture, vertex colours (times the canvas tint and
//      alpha), material and rect-mask clipping as a scissor;
//   3. the overlays (the immediate-mode GUI), in the order added.
// Consecutive draws that share texture, material and clipping are one draw
// call.
//
// A frame is drawn only when something needs pixels: a window, a capture or
// the runner's screenshots ask for it with RequestFrame() (this frame) or
// SetContinuous(true) (every frame). The render hook is installed on the
// current engine on first use; the GPU device is made at the first drawing.
#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/core/engine.h"
#include "platform/core/math.h"

namespace gs {

struct FrameStats {
    int drawCalls = 0;
    int spritesDrawn = 0;
    int graphicsDrawn = 0;
    int meshesDrawn = 0;  // sub-meshes
    long long trianglesDrawn = 0;
    long long frame = -1;  // engine frame count of the last drawn frame
};

class FrameRenderer {
public:
    // The current engine's renderer (throws std::logic_error without an engine).
    static FrameRenderer& Get();
    static FrameRenderer* Find();

    // Draw this frame (if the render phase has not passed yet) or the next.
    void RequestFrame() { m_requested = true; }
    void SetContinuous(bool on) { m_continuous = on; }
    bool continuous() const { return m_continuous; }

    // Draws the current state into the device's frame now.
    void DrawFrame();
    // Whether the frame of the current engine frame has been drawn.
    bool DrawnThisFrame() const;
    const FrameStats& stats() const { return m_stats; }

    // Something drawn over the canvases into the frame target (bound, its
    // viewport the whole frame); it leaves the GL state as it found it.
    using Overlay = std::function<void()>;
    uint64_t AddOverlay(Overlay fn);
    void RemoveOverlay(uint64_t id);

    // Reads a rectangle of the last drawn frame (screen pixels, origin at
    // the lower-left) into a new texture of `format`, the rectangle's size
    // truncated to whole pixels, without mipmaps, applied. When nothing was
    // drawn in this engine frame it is drawn first. The caller owns it.
    std::unique_ptr<Texture2D> Capture(float x, float y, float width, float height,
                                       TextureFormat format = TextureFormat::RGB24);

    // RGBA8 pixels of the whole last frame, rows top to bottom (image file
    // order), and its size.
    std::vector<uint8_t> ReadFrameTopDown(int& width, int& height);

private:
    FrameRenderer() = default;
    void OnRenderPhase();
    void DrawCameras();
    void DrawCanvases();
    void DrawDevLines();  // development views only, on top of everything

    std::vector<std::pair<uint64_t, Overlay>> m_overlays;
    uint64_t m_nextOverlay = 1;
    bool m_requested = false;
    bool m_continuous = false;
    FrameStats m_stats;
};

// Writes RGBA8 pixels (rows top to bottom) as a PNG file. Returns false
// with `error` set when the file cannot be written.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error);
// Reads a PNG file into RGBA8 pixels, rows top to bottom.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height, std::string& error);

}  // namespace gs
