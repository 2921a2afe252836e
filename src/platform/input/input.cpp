/*
 * Turns injected pointer, key, touch and text events into per-frame input state and callbacks. The
 * Inject functions append to a queue held by the current engine's InputSystem, which the first
 * such call or sink registration creates; the engine's early-frame hook then drains the queue
 * through ProcessFrame. That pass updates the held state and the down and up flags, and hands
 * events to the key sink, the overlay blocker, the pointer sink and the 2D colliders. Queries only
 * read the resulting state and return false, zero or empty values when no state exists. The
 * clipboard and the observers are globals outside InputSystem, so they outlast an engine.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <bitset>
#include <deque>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/utf8.h"
#include "platform/physics2d/physics2d.h"
#include "platform/render/camera.h"

namespace gs {

namespace {

// Down, Move and Up are the pointer's kinds; ProcessFrame finishes the others inside its first
// switch, so they neither move the pointer nor reach the pointer sink.
enum class EventKind { Down, Move, Up, KeyDown, KeyUp, TouchDown, TouchUp, Text, Composition };
struct PointerEvent {
    EventKind kind;
    Vector2 screen;
    int code = 0;  // key code, finger id or composition cursor
    std::string text;
};

// Input state of one engine. The held members carry over from frame to frame, while the down and
// up members describe only the last processed frame. A press and release queued together therefore
// leave held false with both downThisFrame and upThisFrame true.
struct InputSystem {
    Engine* engine = nullptr;
    std::deque<PointerEvent> queue;
    Vector2 position;
    bool held = false;
    bool downThisFrame = false;
    bool upThisFrame = false;
    // A handle rather than a pointer, because the node can be destroyed between the press and its
    // release.
    Handle<SceneNode> pressed;
    Input::PointerSink sink;
    Input::PointerBlocker blocker;
    Input::KeySink keySink;
    bool textInput = false;
    Rect textInputRect;
    bool overlayPress = false;  // the press being held started over the overlay
    // One bit for each code from 0 to kMaxKeyCode inclusive, hence the + 1.
    std::bitset<kMaxKeyCode + 1> keysHeld, keysDown, keysUp;
    std::set<int> fingers;

    void ProcessFrame();
    // Logs a standard exception from the sink here, so that the rest of the frame's events are
    // still processed.
    void SendKey(const KeyInput& k) {
        if (!keySink) return;
        try {
            keySink(k);
        } catch (const std::exception& e) {
            Log::Exception(std::string("key event: ") + e.what());
        }
    }
};

InputSystem* g_input = nullptr;

// Comparing the engine keeps state made for one engine from being read while another one is
// current.
InputSystem* Current() {
    Engine* e = Engine::Current();
    return (g_input && e && g_input->engine == e) ? g_input : nullptr;
}

// Returns the current engine's state, creating and hooking it up on first use. `what` is the
// public function's name and starts the error text when no engine is running.
InputSystem& Install(const char* what) {
    if (InputSystem* s = Current()) return *s;
    Engine* e = Engine::Current();
    if (!e) throw std::logic_error(std::string(what) + ": no engine is running");
    // Freed by the engine's shutdown hook, like the early-frame hook it uses.
    auto* s = new InputSystem;
    s->engine = e;
    g_input = s;
    e->AddEarlyFrameHook([s] { s->ProcessFrame(); });
    Engine::AddShutdownHook([s] {
        // Clears the global only if it still points at this state, so a newer engine's state stays
        // installed.
        if (g_input == s) g_input = nullptr;
        delete s;
    });
    return *s;
}

enum class Note { Down, Drag, Up };

void Notify(SceneNode* node, Note note) {
    if (!node || !node->activeInHierarchy()) return;
    // The components are collected as handles first, because a callback may destroy a sibling or
    // change the node's component list; each handle is resolved again just before its call.
    std::vector<Handle<Component>> targets;
    for (Component* c : node->GetComponents<Component>()) targets.emplace_back(c);
    for (const Handle<Component>& h : targets) {
        Component* c = h.Get();
        if (!c) continue;
        const char* name = note == Note::Down ? "OnMouseDown" : note == Note::Drag ? "OnMouseDrag" : "OnMouseUp";
        try {
            switch (note) {
                case Note::Down: c->OnMouseDown(); break;
                case Note::Drag: c->OnMouseDrag(); break;
                case Note::Up: c->OnMouseUp(); break;
            }
        } catch (const std::exception& e) {
            Log::Exception(std::string(c->TypeName()) + "." + name + ": " + e.what());
        } catch (...) {
            Log::Exception(std::string(c->TypeName()) + "." + name + ": unknown exception");
        }
    }
}

// Returns the node under a screen point, or null when no collider is there.
SceneNode* HitTest(Vector2 screen) {
    Vector2 world = screen;
    if (Camera* cam = Camera::main()) {
        Vector3 w = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
        world = {w.x, w.y};
    }
    Collider2D* hit = Physics2D::OverlapPoint(world);
    return hit ? hit->node() : nullptr;
}

// Runs once per frame. The down and up flags are cleared first, so they hold only what this pass
// processes.
void InputSystem::ProcessFrame() {
    downThisFrame = false;
    upThisFrame = false;
    keysDown.reset();
    keysUp.reset();
    std::deque<PointerEvent> events;
    // Taking the whole queue leaves an empty one for callbacks to inject into, so the loop's
    // container does not change and those events wait for the next pass.
    events.swap(queue);
    bool pressedNow = false;
    for (const PointerEvent& ev : events) {
        switch (ev.kind) {
            case EventKind::KeyDown: {
                // Read before the bit is set. Two presses of key 97 without a release give the
                // sink repeat = false, then true, but set keysDown once.
                const bool repeat = keysHeld[ev.code];
                if (!repeat) {
                    keysHeld[ev.code] = true;
                    keysDown[ev.code] = true;
                }
                KeyInput k;
                k.keyCode = ev.code;
                k.repeat = repeat;
                SendKey(k);
                continue;
            }
            case EventKind::Text:
            case EventKind::Composition: {
                KeyInput k;
                k.kind = ev.kind == EventKind::Text ? KeyInput::Kind::Text : KeyInput::Kind::Composition;
                k.text = ev.text;
                k.cursor = ev.code;
                SendKey(k);
                continue;
            }
            case EventKind::KeyUp:
                if (keysHeld[ev.code]) {
                    keysHeld[ev.code] = false;
                    keysUp[ev.code] = true;
                }
                // `continue` moves on to the next queued event, past the pointer code below. Key
                // releases are not passed to the key sink.
                continue;
            case EventKind::TouchDown: fingers.insert(ev.code); continue;
            case EventKind::TouchUp: fingers.erase(ev.code); continue;
            default: break;
        }
        // Set before any callback runs, so sinks and components that read mousePosition see this
        // event's point.
        position = ev.screen;
        bool taken = false;
        // The blocker is asked only when a press begins. Its answer holds until the release, so
        // dragging off the overlay does not hand the press to the scene.
        if (ev.kind == EventKind::Down && !held && blocker) {
            try {
                overlayPress = blocker(ev.screen);
            } catch (const std::exception& e) {
                Log::Exception(std::string("pointer event: ") + e.what());
                overlayPress = false;
            }
        }
        // A second Down during a press is withheld from the sink. At this point `held` is still
        // the state before the event, and an overlay's release is still marked as the overlay's.
        if (sink && !overlayPress && !(ev.kind == EventKind::Down && held)) {
            PointerPhase phase = ev.kind == EventKind::Down ? PointerPhase::Down
                                 : ev.kind == EventKind::Move ? PointerPhase::Move
                                                              : PointerPhase::Up;
            try {
                // If the sink throws a standard exception, `taken` stays false and the press goes
                // on to the colliders.
                taken = sink(phase, ev.screen);
            } catch (const std::exception& e) {
                Log::Exception(std::string("pointer event: ") + e.what());
            }
        }
        switch (ev.kind) {
            default: break;
            case EventKind::Down:
                if (held) break;
                held = true;
                downThisFrame = true;
                pressedNow = true;
                // A press taken by the sink or the overlay stores a null node, which also silences
                // its later drag and release notifications.
                pressed = Handle<SceneNode>(taken || overlayPress ? nullptr : HitTest(ev.screen));
                Notify(pressed.Get(), Note::Down);
                break;
            case EventKind::Up: {
                if (!held) break;
                held = false;
                overlayPress = false;
                upThisFrame = true;
                // The state is updated before the callback, so OnMouseUp already reads the button
                // as released and pressedNode() as null.
                SceneNode* target = pressed.Get();
                pressed.Reset();
                Notify(target, Note::Up);
                break;
            }
        }
    }
    // Sent at most once per frame, however many moves were queued, and not in a frame where a
    // press began.
    if (held && !pressedNow) Notify(pressed.Get(), Note::Drag);
}

Input::InjectObserver g_injectObserver;
Input::TextObserver g_textObserver;

void Observe(int kind, Vector2 screen, int code) {
    if (g_injectObserver) g_injectObserver(kind, screen, code);
}

// Queues first and observes afterwards, so without an engine the call throws before the observer
// hears of the event.
void Inject(EventKind kind, Vector2 screen, const char* what) {
    Install(what).queue.push_back({kind, screen, 0, {}});
    Observe(kind == EventKind::Down ? 0 : kind == EventKind::Move ? 1 : 2, screen, 0);
}

// The message leaves the function's name to the caller's edge (the Lua
// binder puts it in front).
int CheckedKey(int code) {
    if (code < 0 || code > kMaxKeyCode)
        throw std::invalid_argument("key code " + std::to_string(code) + " is out of range (0.." +
                                    std::to_string(kMaxKeyCode) + ")");
    return code;
}

// `bits` selects which of the three key sets to read. The range check must come first because
// bitset's operator[] does not check its index; a code such as 512 simply reads as false.
bool KeyState(int code, const std::bitset<kMaxKeyCode + 1> InputSystem::*bits) {
    InputSystem* s = Current();
    return s && code >= 0 && code <= kMaxKeyCode && (s->*bits)[code];
}

}  // namespace

void Input::SetPointerSink(PointerSink sink) { Install("Input.SetPointerSink").sink = std::move(sink); }
void Input::SetPointerBlocker(PointerBlocker covers) {
    Install("Input.SetPointerBlocker").blocker = std::move(covers);
}

namespace {
std::string g_clipboard;
Input::ClipboardBackend g_clipboardBackend;
}  // namespace

std::string Input::clipboardText() {
    // Text is sanitized in both directions, so neither callers nor the backend receive malformed
    // UTF-8 from here.
    if (g_clipboardBackend.first) return utf8::Sanitize(g_clipboardBackend.first());
    return g_clipboard;
}

void Input::SetClipboardText(const std::string& utf8) {
    const std::string clean = utf8::Sanitize(utf8);
    if (g_clipboardBackend.second) g_clipboardBackend.second(clean);
    else g_clipboard = clean;
}

void Input::SetClipboardBackend(ClipboardBackend backend) { g_clipboardBackend = std::move(backend); }

void Input::SetKeySink(KeySink sink) { Install("Input.SetKeySink").keySink = std::move(sink); }

void Input::InjectText(const std::string& utf8) {
    if (!utf8::IsValid(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) throw std::invalid_argument("the text is not valid UTF-8");
    // Empty text is dropped here, whereas InjectComposition queues it because an empty composition
    // ends the current one.
    if (utf8.empty()) return;
    InputSystem& s = Install("Input.InjectText");
    s.queue.push_back({EventKind::Text, {}, 0, utf8});
    if (g_textObserver) g_textObserver(false, utf8, 0);
}

void Input::InjectComposition(const std::string& utf8, int cursor) {
    if (!utf8::IsValid(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) throw std::invalid_argument("the composition is not valid UTF-8");
    InputSystem& s = Install("Input.InjectComposition");
    // A negative cursor becomes 0, both in the queue and for the observer.
    s.queue.push_back({EventKind::Composition, {}, std::max(0, cursor), utf8});
    if (g_textObserver) g_textObserver(true, utf8, std::max(0, cursor));
}

void Input::SetTextInputActive(bool active, Rect where) {
    if (!active && !Current()) return;  // nothing to turn off (also while an engine goes away)
    InputSystem& s = Install("Input.SetTextInputActive");
    s.textInput = active;
    s.textInputRect = where;
}

bool Input::textInputActive() {
    InputSystem* s = Current();
    return s && s->textInput;
}

Rect Input::textInputRect() {
    InputSystem* s = Current();
    return s ? s->textInputRect : Rect();
}

void Input::InjectPointerDown(Vector2 screen) { Inject(EventKind::Down, screen, "Input.InjectPointerDown"); }
void Input::InjectPointerMove(Vector2 screen) { Inject(EventKind::Move, screen, "Input.InjectPointerMove"); }
void Input::InjectPointerUp(Vector2 screen) { Inject(EventKind::Up, screen, "Input.InjectPointerUp"); }

void Input::SetInjectObserver(InjectObserver observer) { g_injectObserver = std::move(observer); }
void Input::SetTextObserver(TextObserver observer) { g_textObserver = std::move(observer); }

void Input::InjectKeyDown(int keyCode) {
    InputSystem& s = Install("Input.InjectKeyDown");
    // CheckedKey throws before the push, so a refused code is neither queued nor observed.
    s.queue.push_back({EventKind::KeyDown, {}, CheckedKey(keyCode), {}});
    Observe(3, {}, keyCode);
}

void Input::InjectKeyUp(int keyCode) {
    InputSystem& s = Install("Input.InjectKeyUp");
    s.queue.push_back({EventKind::KeyUp, {}, CheckedKey(keyCode), {}});
    Observe(4, {}, keyCode);
}

bool Input::GetKey(int keyCode) { return KeyState(keyCode, &InputSystem::keysHeld); }
bool Input::GetKeyDown(int keyCode) { return KeyState(keyCode, &InputSystem::keysDown); }
bool Input::GetKeyUp(int keyCode) { return KeyState(keyCode, &InputSystem::keysUp); }

// Counts the pointer's button as a key; fingers are not considered.
bool Input::anyKey() {
    InputSystem* s = Current();
    return s && (s->keysHeld.any() || s->held);
}

bool Input::anyKeyDown() {
    InputSystem* s = Current();
    return s && (s->keysDown.any() || s->downThisFrame);
}

void Input::InjectTouchDown(int fingerId, Vector2 screen) {
    Install("Input.InjectTouchDown").queue.push_back({EventKind::TouchDown, screen, fingerId, {}});
    Observe(5, screen, fingerId);
}

void Input::InjectTouchUp(int fingerId) {
    Install("Input.InjectTouchUp").queue.push_back({EventKind::TouchUp, {}, fingerId, {}});
    Observe(6, {}, fingerId);
}

// Fingers are kept as a set of ids: downs for 1, 1 and 2 count as 2, and lifting an unknown id
// changes nothing.
int Input::touchCount() {
    InputSystem* s = Current();
    return s ? static_cast<int>(s->fingers.size()) : 0;
}

bool Input::GetMouseButton(int button) {
    InputSystem* s = Current();
    return button == 0 && s && s->held;
}

bool Input::GetMouseButtonDown(int button) {
    InputSystem* s = Current();
    return button == 0 && s && s->downThisFrame;
}

bool Input::GetMouseButtonUp(int button) {
    InputSystem* s = Current();
    return button == 0 && s && s->upThisFrame;
}

Vector3 Input::mousePosition() {
    InputSystem* s = Current();
    return s ? Vector3(s->position.x, s->position.y, 0) : Vector3();
}

SceneNode* Input::pressedNode() {
    InputSystem* s = Current();
    return s && s->held ? s->pressed.Get() : nullptr;
}

// During ProcessFrame this counts only events injected since the pass began, as the queue was
// emptied at its start.
size_t Input::pendingEvents() {
    InputSystem* s = Current();
    return s ? s->queue.size() : 0;
}

}  // namespace gs
