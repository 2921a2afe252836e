#pragma once
// Pointer events on UI nodes.
//
// The event system takes the engine's pointer input before the 2D
// colliders: a press that hits a raycast target of a canvas belongs to the
// UI. For each press:
//   - pointer-down goes to the first node, from the hit graphic's node up
//     through its ancestors, with a component that handles it; that node
//     (or, when nobody handles pointer-down, the first that handles clicks)
//     is the pressed node;
//   - the first node from the hit upwards that handles drags is the drag
//     node; it gets initialize-potential-drag at once;
//   - moving the pointer by the drag threshold (pixelDragThreshold, in
//     screen pixels, from the press point) sends begin-drag to the drag
//     node; from then on every move sends drag, and if the pressed node is
//     not the drag node it gets pointer-up and loses the click;
//   - the release sends pointer-up to the pressed node, then click when the
//     release is over the same click node and the press is still eligible,
//     then end-drag to the drag node when a drag began.
// Every enabled component of the chosen node that handles the event gets
// it, in component order. Handlers are C++ interfaces below.
//
// Selection and keys: one node at a time is selected (a pressed widget, or
// one chosen by SetSelectedGameObject or by moving from the selected one).
// A press selects the first node from the hit upwards that handles
// select, and a press on no such node deselects. Keys and text go to the
// selected node: first to its key handlers (an input field takes what it
// edits with), then, when none used the key, the arrows become a move in
// their direction, Return (and the keypad's Enter) a submit and Escape a
// cancel.
#include <exception>
#include <string>
#include <vector>

#include "platform/core/log.h"

#include "platform/core/math.h"
#include "platform/core/scene_node.h"
#include "platform/ui/ui_system.h"

namespace gs {

struct PointerEventData {
    Vector2 position;       // current screen point
    Vector2 delta;          // since the previous event
    Vector2 pressPosition;  // where the press started
    Handle<SceneNode> pointerPress;
    Handle<SceneNode> pointerDrag;
    Handle<SceneNode> pointerEnter;  // node of the topmost hit
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
    int button = 0;  // 0: the left button / a touch
    bool used = false;
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler {
public:
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

struct AxisEventData {
    MoveDirection moveDir = MoveDirection::None;
    bool used = false;
};

// One key press (repeats of a held key included), typed text, or the text
// an input method is composing (empty: the composition ended).
struct KeyEventData {
    enum class Kind { Key, Text, Composition };
    Kind kind = Kind::Key;
    int keyCode = 0;
    bool repeat = false;
    bool shift = false, control = false;  // modifier keys held at the press
    std::string text;                     // Text and Composition
    int compositionCursor = 0;            // in code points of `text`
    bool used = false;
};

class ISelectHandler {
public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect() = 0;
};
class IDeselectHandler {
public:
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect() = 0;
};
class IMoveHandler {
public:
    virtual ~IMoveHandler() = default;
    virtual void OnMove(AxisEventData& e) = 0;
};
class ISubmitHandler {
public:
    virtual ~ISubmitHandler() = default;
    virtual void OnSubmit() = 0;
};
class ICancelHandler {
public:
    virtual ~ICancelHandler() = default;
    virtual void OnCancel() = 0;
};
// Keys and text while the node is selected; set `used` to keep a key from
// becoming a move or a submit.
class IKeyEventHandler {
public:
    virtual ~IKeyEventHandler() = default;
    virtual void OnKeyEvent(KeyEventData& e) = 0;
};

class EventSystem {
public:
    // The current engine's event system (created with its UI system).
    static EventSystem& current();

    int pixelDragThreshold = 10;

    // Feeds one pointer event; returns true for a press the UI takes.
    bool ProcessPointer(int phase, Vector2 screen);
    // Feeds one key, text or composition event to the selected node.
    void ProcessKey(KeyEventData& e);
    // Routes the engine's pointer and key input here.
    void Install();

    // The selected node (null when none, or once it is destroyed).
    SceneNode* currentSelectedGameObject() const { return m_selected.Get(); }
    // Deselects the old node and selects `node` (null: none).
    void SetSelectedGameObject(SceneNode* node);

    // Raycasts through every canvas (topmost first).
    std::vector<RaycastResult> RaycastAll(Vector2 screen);
    // True while a press that hit the UI lasts.
    bool IsPointerOverGameObject() const { return m_pressed; }
    const PointerEventData& pointer() const { return m_data; }

    // The first node from `start` upwards with a component implementing H.
    template <class H>
    static SceneNode* GetEventHandler(SceneNode* start);
    // Calls fn on every enabled H of `node`; returns whether there was one.
    template <class H, class F>
    static bool Execute(SceneNode* node, F&& fn);

private:
    PointerEventData m_data;
    bool m_pressed = false;
    Handle<SceneNode> m_selected;
    bool m_selecting = false;
};

template <class H>
SceneNode* EventSystem::GetEventHandler(SceneNode* start) {
    for (SceneNode* n = start; n; n = n->parent()) {
        if (!n->activeInHierarchy()) continue;
        for (Component* c : n->GetComponents<Component>())
            if (c->isActiveAndEnabled() && dynamic_cast<H*>(c)) return n;
    }
    return nullptr;
}

template <class H, class F>
bool EventSystem::Execute(SceneNode* node, F&& fn) {
    if (!node || !node->activeInHierarchy()) return false;
    std::vector<Handle<Component>> targets;
    for (Component* c : node->GetComponents<Component>())
        if (dynamic_cast<H*>(c)) targets.emplace_back(c);
    bool any = false;
    for (const auto& h : targets) {
        Component* c = h.Get();
        if (!c || !c->isActiveAndEnabled()) continue;
        any = true;
        try {
            fn(*dynamic_cast<H*>(c));
        } catch (const std::exception& e) {
            Log::Exception(std::string(c->TypeName()) + " pointer event: " + e.what());
        }
    }
    return any;
}

}  // namespace gs
