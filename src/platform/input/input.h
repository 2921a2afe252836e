#pragma once
// One pointer: a mouse button or a single touch.
//
// Hosts and tests inject pointer events in screen pixels (origin at the
// lower-left). Events queue up and are processed once per frame, in the
// order given, after the clock advances and before any Start, fixed step
// or Update of that frame (the engine's early-frame hook); events injected
// while the queue is processed wait for the next frame.
//
// Button state, as scripts read it during a frame:
//   GetMouseButton(0)      held (after the frame's events)
//   GetMouseButtonDown(0)  a press was processed this frame
//   GetMouseButtonUp(0)    a release was processed this frame
//   mousePosition          the position of the last processed event, z = 0
// Other buttons read as never pressed.
//
// Pointer notifications on 2D colliders:
//   - a press goes through Camera::main() to a world point (without a
//     camera, screen points are used as world points) and
//     Physics2D::OverlapPoint picks the topmost collider; every component
//     of that collider's node gets OnMouseDown();
//   - on every later frame while the press lasts, that node's components
//     get OnMouseDrag(), whether the pointer moved or not (after the frame's
//     events);
//   - the release sends OnMouseUp() to the node pressed earlier, wherever
//     the pointer is, if that node still exists.
// Notifications go to every component of the node (enabled or not) and are
// skipped while the node is inactive. A second press without a release, or
// a release without a press, only moves the pointer.
//
// A pointer sink (the UI event system) sees every event first, in order; a
// press it takes (returns true for) does not reach the 2D colliders, nor do
// the drags and the release of that press.
//
// Keys, by key code (the engine's codes: printable keys are their ASCII
// code in lower case, back-quote 96, arrows 273-276, F1 282; see KeyCode),
// queue up with the pointer events and are processed in the same pass:
//   GetKey(code)      held (after the frame's events)
//   GetKeyDown(code)  a press was processed this frame
//   GetKeyUp(code)    a release was processed this frame
// A repeated press of a held key (auto-repeat) is ignored, as is a release
// of a key that is not held. Codes outside 0..kMaxKeyCode are refused with
// std::invalid_argument ("key code N is out of range ...").
//
// A key sink (the UI event system) gets every key press, repeats of a held
// key included (so a held Backspace keeps deleting), and the typed text and
// input-method compositions (InjectText, InjectComposition: the desktop
// window's text-input and editing events, or a test's), in queue order.
// While something wants text (SetTextInputActive), the desktop window
// turns its text input and the input method on.
//
// Touches (fingers by id) are counted apart from the pointer: touchCount is
// the number of fingers down after the frame's events. A host with a touch
// screen injects its first finger as the pointer too.
//
// Main thread only. The input state belongs to the running engine and
// starts over with a new one.
#include <functional>
#include <string>
#include <utility>

#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

enum class PointerPhase { Down, Move, Up };

// Key codes of the keys the desktop window delivers.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Quote = 39,
    Comma = 44,
    Minus = 45,
    Period = 46,
    Slash = 47,
    Alpha0 = 48,
    Alpha9 = 57,
    Semicolon = 59,
    Equals = 61,
    LeftBracket = 91,
    Backslash = 92,
    RightBracket = 93,
    BackQuote = 96,
    A = 97,
    C = 99,
    V = 118,
    X = 120,
    Z = 122,
    Delete = 127,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    F1 = 282,
    F12 = 293,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    RightAlt = 307,
    LeftAlt = 308,
};
constexpr int kMaxKeyCode = 511;

struct KeyInput {
    enum class Kind { Key, Text, Composition };
    Kind kind = Kind::Key;
    int keyCode = 0;
    bool repeat = false;
    std::string text;  // UTF-8: typed text, or the composition so far
    int cursor = 0;    // the composition's cursor, in code points
};

struct Input {
    using PointerSink = std::function<bool(PointerPhase phase, Vector2 screen)>;
    using KeySink = std::function<void(const KeyInput&)>;
    static void SetKeySink(KeySink sink);
    // Installs the current engine's sink (an empty function removes it).
    static void SetPointerSink(PointerSink sink);
    // An overlay drawn over the scene (the immediate-mode GUI's windows):
    // a press that starts where `covers` says the overlay is drawn is the
    // overlay's, so neither it, nor its moves, nor its release reach the
    // pointer sink or the colliders. The pointer state (held, position)
    // still follows it, which is how the overlay reads it.
    using PointerBlocker = std::function<bool(Vector2 screen)>;
    static void SetPointerBlocker(PointerBlocker covers);

    static void InjectPointerDown(Vector2 screen);
    static void InjectPointerMove(Vector2 screen);
    static void InjectPointerUp(Vector2 screen);

    static void InjectKeyDown(int keyCode);
    static void InjectKeyUp(int keyCode);
    // Typed text (UTF-8; invalid bytes are refused with
    // std::invalid_argument) and the input method's composition, which an
    // empty text ends.
    static void InjectText(const std::string& utf8);
    static void InjectComposition(const std::string& utf8, int cursor);
    // Whether a text field is being edited, and where (screen pixels, for
    // the input method's candidate window).
    static void SetTextInputActive(bool active, Rect where = Rect());
    static bool textInputActive();
    static Rect textInputRect();
    // The clipboard's text: the desktop's while a window is open (it
    // installs the backend), else a text kept for the process.
    static std::string clipboardText();
    static void SetClipboardText(const std::string& utf8);
    using ClipboardBackend = std::pair<std::function<std::string()>, std::function<void(const std::string&)>>;
    static void SetClipboardBackend(ClipboardBackend backend);  // empty functions: the process's own
    static bool GetKey(int keyCode);
    static bool GetKeyDown(int keyCode);
    static bool GetKeyUp(int keyCode);
    static bool anyKey();      // a key or the pointer is held
    static bool anyKeyDown();  // a key or the pointer went down this frame

    // Told of every injected event as it is queued (record and replay:
    // the host's own events are those injected outside a frame). Kinds:
    // 0 pointer down, 1 move, 2 up, 3 key down, 4 key up, 5 touch down,
    // 6 touch up; `code` is the key code or finger id. Empty: nothing.
    using InjectObserver = std::function<void(int kind, Vector2 screen, int code)>;
    static void SetInjectObserver(InjectObserver observer);
    // The same for text and input-method compositions (InjectText,
    // InjectComposition; `composition` tells which, `cursor` is the
    // composition's cursor). Empty: nothing.
    using TextObserver = std::function<void(bool composition, const std::string& utf8, int cursor)>;
    static void SetTextObserver(TextObserver observer);

    static void InjectTouchDown(int fingerId, Vector2 screen);
    static void InjectTouchUp(int fingerId);
    static int touchCount();

    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector3 mousePosition();

    // The node the current press started on (null when not pressed, when
    // the press hit nothing, or once the node is destroyed).
    static SceneNode* pressedNode();
    // Events waiting for the next frame.
    static size_t pendingEvents();
};

}  // namespace gs
