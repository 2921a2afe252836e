/*
 * Turns raw pointer and key input into handler calls on UI nodes. Install connects the input
 * sinks, which find the UI system anew for each event and pass it to ProcessPointer or ProcessKey.
 * A press raycasts, fixes the selected, pressed and drag nodes, and keeps them in m_data; later
 * moves and the release work from that state until the release clears it. Nodes are held as
 * handles and read again after callbacks, since a handler may destroy them.
 */
#include "platform/ui/event_system.h"

#include <exception>
#include <string>

#include "platform/core/log.h"
#include "platform/input/input.h"

namespace gs {

namespace {
// The first node from `start` upwards on which H runs; null when none.
template <class H, class F>
SceneNode* ExecuteHierarchy(SceneNode* start, F&& fn) {
    SceneNode* target = EventSystem::GetEventHandler<H>(start);
    if (target) EventSystem::Execute<H>(target, fn);
    return target;
}
}  // namespace

EventSystem& EventSystem::current() { return UiSystem::Get().events(); }

void EventSystem::Install() {
    Input::SetPointerSink([](PointerPhase phase, Vector2 screen) {
        UiSystem* s = UiSystem::Find();
        // Without a UI system the event is reported as not taken.
        return s ? s->events().ProcessPointer(static_cast<int>(phase), screen) : false;
    });
    Input::SetKeySink([](const KeyInput& k) {
        UiSystem* s = UiSystem::Find();
        if (!s) return;
        KeyEventData e;
        e.kind = k.kind == KeyInput::Kind::Key    ? KeyEventData::Kind::Key
                 : k.kind == KeyInput::Kind::Text ? KeyEventData::Kind::Text
                                                  : KeyEventData::Kind::Composition;
        e.keyCode = k.keyCode;
        e.repeat = k.repeat;
        // Modifiers are read from Input at delivery, as KeyInput is not asked for them.
        e.shift = Input::GetKey(static_cast<int>(KeyCode::LeftShift)) || Input::GetKey(static_cast<int>(KeyCode::RightShift));
        e.control = Input::GetKey(static_cast<int>(KeyCode::LeftControl)) ||
                    Input::GetKey(static_cast<int>(KeyCode::RightControl));
        e.text = k.text;
        e.compositionCursor = k.cursor;
        s->events().ProcessKey(e);
    });
}

void EventSystem::SetSelectedGameObject(SceneNode* node) {
    // A call made from inside OnSelect or OnDeselect returns here without effect, which prevents
    // endless recursion. Selecting the current node again sends no events.
    if (m_selecting || node == m_selected.Get()) return;
    m_selecting = true;  // a handler that selects again waits for the next call
    SceneNode* old = m_selected.Get();
    // Stored before the handlers run, so OnDeselect already sees the new selection. The handle is
    // read again below in case OnDeselect destroyed the new node.
    m_selected = Handle<SceneNode>(node);
    if (old) Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
    if (SceneNode* now = m_selected.Get()) Execute<ISelectHandler>(now, [](ISelectHandler& h) { h.OnSelect(); });
    m_selecting = false;
}

void EventSystem::ProcessKey(KeyEventData& e) {
    SceneNode* sel = m_selected.Get();
    if (!sel || !sel->activeInHierarchy()) return;
    Execute<IKeyEventHandler>(sel, [&](IKeyEventHandler& h) {
        // Several components may handle keys; once one sets `used`, the rest are skipped.
        if (!e.used) h.OnKeyEvent(e);
    });
    // Text and composition go no further than the key handlers; only real keys become moves,
    // submits or cancels.
    if (e.used || e.kind != KeyEventData::Kind::Key) return;
    const auto key = static_cast<KeyCode>(e.keyCode);
    AxisEventData move;
    switch (key) {
        case KeyCode::LeftArrow: move.moveDir = MoveDirection::Left; break;
        case KeyCode::RightArrow: move.moveDir = MoveDirection::Right; break;
        case KeyCode::UpArrow: move.moveDir = MoveDirection::Up; break;
        case KeyCode::DownArrow: move.moveDir = MoveDirection::Down; break;
        case KeyCode::Return:
            // Repeats are dropped, so holding the key submits once, whereas held arrows keep
            // moving.
            if (!e.repeat) Execute<ISubmitHandler>(sel, [](ISubmitHandler& h) { h.OnSubmit(); });
            return;
        case KeyCode::Escape:
            if (!e.repeat) Execute<ICancelHandler>(sel, [](ICancelHandler& h) { h.OnCancel(); });
            return;
        default: return;
    }
    Execute<IMoveHandler>(sel, [&](IMoveHandler& h) {
        if (!move.used) h.OnMove(move);
    });
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screen) { return UiSystem::Get().RaycastAll(screen); }

bool EventSystem::ProcessPointer(int phase, Vector2 screen) {
    PointerEventData& e = m_data;
    // Must come before the position is overwritten. A press that hits the UI resets the delta to
    // zero further down.
    e.delta = screen - e.position;
    e.position = screen;
    const auto phaseKind = static_cast<PointerPhase>(phase);

    if (phaseKind == PointerPhase::Down) {
        // A second press during one already held is taken but leaves the first one's nodes alone.
        if (m_pressed) return true;
        auto hits = RaycastAll(screen);
        if (hits.empty()) {
            SetSelectedGameObject(nullptr);
            return false;
        }
        m_pressed = true;
        // Drops everything left from the last press, including a useDragThreshold that a handler
        // switched off.
        e = PointerEventData{};
        e.position = screen;
        e.pressPosition = screen;
        e.pointerCurrentRaycast = hits.front();
        e.pointerPressRaycast = hits.front();
        e.eligibleForClick = true;
        SceneNode* over = hits.front().node;
        e.pointerEnter = Handle<SceneNode>(over);
        // Selection changes before pointer-down is sent, so OnPointerDown already sees it. A hit
        // with no select handler above it yields null and deselects.
        SetSelectedGameObject(GetEventHandler<ISelectHandler>(over));
        SceneNode* press = ExecuteHierarchy<IPointerDownHandler>(over, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
        if (!press) press = GetEventHandler<IPointerClickHandler>(over);
        e.pointerPress = Handle<SceneNode>(press);
        e.clickCount = 1;
        SceneNode* drag = GetEventHandler<IDragHandler>(over);
        e.pointerDrag = Handle<SceneNode>(drag);
        // Sent at press time, which lets the drag node clear useDragThreshold before the first
        // move.
        if (drag)
            Execute<IInitializePotentialDragHandler>(
                drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(e); });
        return true;
    }

    if (!m_pressed) return false;

    auto hits = RaycastAll(screen);
    e.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
    SceneNode* over = hits.empty() ? nullptr : hits.front().node;
    e.pointerEnter = Handle<SceneNode>(over);

    if (phaseKind == PointerPhase::Move) {
        SceneNode* drag = e.pointerDrag.Get();
        // The press still belongs to the UI even when nothing can be dragged.
        if (!drag) return true;
        if (!e.dragging) {
            Vector2 d = screen - e.pressPosition;
            float t = static_cast<float>(pixelDragThreshold);
            // Squared lengths avoid a square root: with a threshold of 10, a move of (6, 8) gives
            // 100 >= 100 and starts the drag.
            if (!e.useDragThreshold || d.x * d.x + d.y * d.y >= t * t) {
                Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
                e.dragging = true;
            }
        }
        if (e.dragging) {
            // For example, a button inside a scrolling area is released as soon as the area starts
            // to drag. With pointerPress reset, later moves find null here and Execute does
            // nothing.
            if (e.pointerPress.Get() != e.pointerDrag.Get()) {
                Execute<IPointerUpHandler>(e.pointerPress.Get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
                e.eligibleForClick = false;
                e.pointerPress.Reset();
            }
            // Read again because the handlers above may have destroyed the drag node.
            if (SceneNode* d2 = e.pointerDrag.Get()) Execute<IDragHandler>(d2, [&](IDragHandler& h) { h.OnDrag(e); });
        }
        return true;
    }

    // Release.
    m_pressed = false;
    // Null when the node was destroyed or lost the press to a drag; then neither pointer-up nor
    // click is sent.
    SceneNode* press = e.pointerPress.Get();
    Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    SceneNode* clickNode = GetEventHandler<IPointerClickHandler>(over);
    // When one node is both pressed and dragged, the drag leaves eligibleForClick set, so a
    // release over it still clicks unless a handler clears the flag.
    if (press && press == clickNode && e.eligibleForClick)
        Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
    e.eligibleForClick = false;
    e.pointerPress.Reset();
    if (e.dragging)
        if (SceneNode* drag = e.pointerDrag.Get())
            Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(e); });
    // Cleared only after OnEndDrag, whose handlers still see `dragging` and pointerDrag set.
    e.dragging = false;
    e.pointerDrag.Reset();
    return true;
}

}  // namespace gs
