/*
 * Turns raw pointer phases into handler calls on UI nodes. Install routes engine input into
 * ProcessPointer, which follows one press at a time: a Down that hits something opens it, moves
 * may turn it into a drag, and the release closes it. m_pressed tells whether a press is open, and
 * m_data carries its nodes and flags from one event to the next. Handlers receive m_data by
 * reference, so the order in which its fields change is visible to them.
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
    // The node is returned whatever its handlers did, since Execute logs their standard exceptions
    // instead of passing them on.
    SceneNode* target = EventSystem::GetEventHandler<H>(start);
    if (target) EventSystem::Execute<H>(target, fn);
    return target;
}
}  // namespace

EventSystem& EventSystem::current() { return UiSystem::Get().events(); }

// The sink looks the UI system up at each event instead of capturing `this`, so it holds no
// pointer that could dangle. Without a UI system it returns false and the input is not taken.
void EventSystem::Install() {
    Input::SetPointerSink([](PointerPhase phase, Vector2 screen) {
        UiSystem* s = UiSystem::Find();
        return s ? s->events().ProcessPointer(static_cast<int>(phase), screen) : false;
    });
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screen) { return UiSystem::Get().RaycastAll(screen); }

bool EventSystem::ProcessPointer(int phase, Vector2 screen) {
    PointerEventData& e = m_data;
    // The delta needs the old position, so it is computed before the position is overwritten.
    e.delta = screen - e.position;
    e.position = screen;
    const auto phaseKind = static_cast<PointerPhase>(phase);

    if (phaseKind == PointerPhase::Down) {
        // A second Down during an open press is taken but starts nothing, which keeps the pressed
        // and drag nodes of the first.
        if (m_pressed) return true;
        auto hits = RaycastAll(screen);
        if (hits.empty()) return false;
        m_pressed = true;
        // Drops what the previous press left behind, so the position has to be set again. A Down
        // that hits nothing returns before this point.
        e = PointerEventData{};
        e.position = screen;
        e.pressPosition = screen;
        e.pointerCurrentRaycast = hits.front();
        e.pointerPressRaycast = hits.front();
        e.eligibleForClick = true;
        SceneNode* over = hits.front().node;
        e.pointerEnter = Handle<SceneNode>(over);
        SceneNode* press = ExecuteHierarchy<IPointerDownHandler>(over, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
        // A node that handles clicks but not pointer-down still has to become the pressed node, or
        // the release could not match it with the click node.
        if (!press) press = GetEventHandler<IPointerClickHandler>(over);
        e.pointerPress = Handle<SceneNode>(press);
        e.clickCount = 1;
        SceneNode* drag = GetEventHandler<IDragHandler>(over);
        e.pointerDrag = Handle<SceneNode>(drag);
        if (drag)
            Execute<IInitializePotentialDragHandler>(
                drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(e); });
        return true;
    }

    // Moves and releases that do not belong to a UI press are left to other input users.
    if (!m_pressed) return false;

    auto hits = RaycastAll(screen);
    e.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
    SceneNode* over = hits.empty() ? nullptr : hits.front().node;
    e.pointerEnter = Handle<SceneNode>(over);

    if (phaseKind == PointerPhase::Move) {
        SceneNode* drag = e.pointerDrag.Get();
        if (!drag) return true;
        if (!e.dragging) {
            // Measured from the press point, not the last event, so slow movement adds up. Squares
            // are compared to avoid a root: at a threshold of 10, a move of (6, 8) gives 100 >=
            // 100 and begins the drag, while (6, 7) gives 85 and does not.
            Vector2 d = screen - e.pressPosition;
            float t = static_cast<float>(pixelDragThreshold);
            if (!e.useDragThreshold || d.x * d.x + d.y * d.y >= t * t) {
                Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
                // Set after the call, so OnBeginDrag handlers still see dragging as false.
                e.dragging = true;
            }
        }
        if (e.dragging) {
            // Once the pressed node is reset, later moves pass null to Execute, which returns at
            // once, so pointer-up is sent a single time. When both are the same node, the press
            // stays eligible for a click after the drag.
            if (e.pointerPress.Get() != e.pointerDrag.Get()) {
                Execute<IPointerUpHandler>(e.pointerPress.Get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
                e.eligibleForClick = false;
                e.pointerPress.Reset();
            }
            // The handle is read again because the handlers called above may have changed or
            // destroyed the drag node.
            if (SceneNode* d2 = e.pointerDrag.Get()) Execute<IDragHandler>(d2, [&](IDragHandler& h) { h.OnDrag(e); });
        }
        return true;
    }

    // Release.
    m_pressed = false;
    SceneNode* press = e.pointerPress.Get();
    Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    // Compares handler nodes, not the hit graphics: a press on a button's label and a release on
    // its background both resolve to the button and click it.
    SceneNode* clickNode = GetEventHandler<IPointerClickHandler>(over);
    if (press && press == clickNode && e.eligibleForClick)
        Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
    // m_data outlives the press, so its state is cleared here. End-drag handlers see the click
    // flag and pressed node already cleared, but dragging still true.
    e.eligibleForClick = false;
    e.pointerPress.Reset();
    if (e.dragging)
        if (SceneNode* drag = e.pointerDrag.Get())
            Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(e); });
    e.dragging = false;
    e.pointerDrag.Reset();
    return true;
}

}  // namespace gs
