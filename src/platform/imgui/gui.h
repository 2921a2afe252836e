#pragma once
// The engine's immediate-mode GUI, as components use it from their GUI pass.
//
// A component draws with Gui only inside its GUI function (GuiSystem::
// AddDrawer), which runs once per frame after the late updates, whether the
// frame is drawn or not: controls answer the pointer in every frame, and
// what they draw goes over the canvases when the frame is drawn. Coordinates
// are screen pixels with the origin at the top-left, y down.
//
// Controls are laid out top to bottom inside a window, left to right
// between BeginHorizontal and EndHorizontal. Labels show simple rich text:
// <size=N>, <color=#RRGGBB[AA]> or <color=name>, <b> and <i> (the last two
// are accepted and drawn plain).
//
// State that lasts for one GUI function call: the tint (`color`, multiplies
// every colour drawn after it is set, backgrounds and text) and the text
// colour (`contentColor`); both are white when a GUI function starts. The
// skin's scroll-bar sizes last until changed.
//
// Calls outside a GUI function throw std::logic_error (the message starts
// with the function's name). Main thread only.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace gs {

// A control's text and the tooltip shown while the pointer is over it.
struct GuiContent {
    std::string text;
    std::string tooltip;
    GuiContent() = default;
    GuiContent(std::string t) : text(std::move(t)) {}
    GuiContent(const char* t) : text(t) {}
    GuiContent(std::string t, std::string tip) : text(std::move(t)), tooltip(std::move(tip)) {}
};

// Layout options of a control.
struct GuiOption {
    enum class Kind { Width, Height, ExpandWidth };
    Kind kind;
    float value;
};

// Sizes of the GUI's look that scripts of a component may change; 0 keeps
// the skin's own size. The GUI draws one kind of scroll bar: its thickness
// is the largest of the four sizes set.
struct GuiSkin {
    float verticalScrollbarWidth = 0;
    float verticalScrollbarThumbWidth = 0;
    float horizontalScrollbarHeight = 0;
    float horizontalScrollbarThumbHeight = 0;
    // Pixel size of text without a size tag.
    float fontSize = 20;
};

class Gui {
public:
    using WindowFunction = std::function<void(int id)>;
    using Options = std::initializer_list<GuiOption>;

    static GuiOption Width(float w) { return {GuiOption::Kind::Width, w}; }
    static GuiOption Height(float h) { return {GuiOption::Kind::Height, h}; }
    static GuiOption ExpandWidth(bool expand) { return {GuiOption::Kind::ExpandWidth, expand ? 1.0f : 0.0f}; }

    // A window with a title bar at `rect`, its contents drawn by `fn`.
    // Returns the window's rectangle after this pass (moved when dragged by
    // the part given to DragWindow). `id` tells windows apart.
    static Rect Window(int id, const Rect& rect, const WindowFunction& fn, const std::string& title);
    // Inside a window function: the part of the window (window coordinates)
    // by which the pointer drags it. Call it after the controls, which take
    // presses first.
    static void DragWindow(const Rect& area);

    // A scrolling area that fills the window's width and its height above
    // whatever follows it in the window (as measured in the previous pass;
    // one row of controls at first). Returns the scroll position, moved by
    // the scroll bars or the wheel; a position changed by the caller is
    // applied.
    static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical);
    static void EndScrollView();

    static void BeginHorizontal();
    static void EndHorizontal();

    static void Label(const std::string& text, Options options = {});
    // True in the pass in which the button was clicked (pressed and
    // released over it).
    static bool Button(const GuiContent& content, Options options = {});
    // Returns the toggle's new value.
    static bool Toggle(bool value, const GuiContent& content, Options options = {});

    static Color color();
    static void SetColor(const Color& tint);
    static Color contentColor();
    static void SetContentColor(const Color& text);
    static GuiSkin& skin();

    // Makes sure the glyphs of `text` are drawn from the next pass on (the
    // GUI's font holds the glyphs it has been asked for; text seen by a
    // control is asked for by the control itself, one pass late).
    static void PreloadGlyphs(std::string_view text);
};

// The parts of a label's rich text.
struct GuiTextRun {
    std::string text;
    float size = 0;      // 0: the skin's size
    bool hasColor = false;
    Color color;
};
// Splits `text` at its rich-text tags. A tag that is not understood, or a
// closing tag without its opening one, stays in the text as it is.
std::vector<GuiTextRun> ParseGuiRichText(std::string_view text);

}  // namespace gs
