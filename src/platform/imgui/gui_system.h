#pragma once
// The immediate-mode GUI of the current engine: one GUI context, the GUI
// functions of components, and their drawing over the frame.
//
// Every frame, after the late updates (the engine's canvas phase), the GUI
// pass feeds the engine's pointer (mouse button 0 and position) to the GUI
// and calls, in the order added, the GUI function of every drawer whose
// component is enabled and on an active node. When the frame is drawn, what
// the pass produced is drawn over the canvases (a frame renderer overlay)
// through the GPU device: headless into its framebuffer, in a window onto
// it. A frame without drawers costs nothing.
//
// A press and release that reach the engine in the same frame are a click:
// the GUI sees the button held in that pass and released in the next.
//
// Text uses the GUI's font (the CJK font package's file; the GUI's own
// ASCII font when that cannot be read). Glyphs and pixel sizes are added
// to the font as text asks for them and the font is rebuilt before the next
// pass; the font is shared by every engine of the process.
//
// Main thread only. The system belongs to the running engine and goes with it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/math.h"

#include "platform/core/scene_node.h"

namespace gs {

class GuiSystem {
public:
    // The current engine's system, made on first use (std::logic_error
    // without an engine).
    static GuiSystem& Get();
    static GuiSystem* Find();

    using DrawerId = uint64_t;
    // `fn` is the GUI function of `owner`; it runs while owner is enabled
    // and active, and never once owner is destroyed.
    DrawerId AddDrawer(Component* owner, std::function<void()> fn);
    void RemoveDrawer(DrawerId id);

    // What the last pass placed, in order (inspection and tests): kind
    // ("Window", "ScrollView", "Label", "Button", "Toggle"), the text as
    // given (a window's title) and the rectangle on the screen (top-left
    // origin, y down; a scroll view's visible part).
    struct Control {
        std::string kind;
        std::string text;
        Rect rect;
    };
    const std::vector<Control>& lastPassControls() const;

    // Passes run so far, and whether the last one drew anything.
    long long passCount() const;
    bool lastPassDrew() const;
    // Whether a window of the last pass covers the screen point (pointer
    // coordinates: bottom-left origin, y up).
    bool Covers(Vector2 screen) const;

    // The font file the GUI draws with (tests, diagnostics).
    static std::string FontFile();

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    GuiSystem() = default;
    Impl* m_impl = nullptr;
    friend struct Impl;
};

}  // namespace gs
