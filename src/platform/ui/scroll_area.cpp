/*
 * Moves a content rect under a viewport in response to drags, inertia, scrollbars and code, and
 * reports changes from the late update. The drag handlers place the content straight away;
 * LateUpdate then takes scrollbar input, applies spring or inertia while no drag is on, measures
 * the drag's speed, raises the change event and writes the scrollbars back. Both boxes,
 * m_viewBounds and m_contentBounds, are in the view's local space and go stale when the content
 * moves, so UpdateBounds has to run before CalculateOffset relies on them.
 */
#include "platform/ui/scroll_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace gs {

namespace {
float Axis(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float& Axis(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// Steps current towards target like a critically damped spring, with e approximating exp(-x) so
// that long frames stay stable. At smoothTime 0.1 and dt 0.02, x is 0.4 and e about 0.67, so from
// rest 100 units away the first step covers about 6.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTo = target;
    target = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float output = target + (change + temp) * e;
    // A step past the target is pinned to it and its speed dropped, so the content settles at the
    // edge instead of swinging through.
    if ((originalTo - current > 0.0f) == (output > originalTo)) {
        output = originalTo;
        velocity = dt > 0 ? (output - originalTo) / dt : 0.0f;
    }
    return output;
}

Camera* EventCamera(const Component& c) {
    Canvas* canvas = c.node() ? c.node()->GetComponentInParent<Canvas>() : nullptr;
    return canvas ? canvas->eventCamera() : nullptr;
}
}  // namespace

UiRect* ScrollArea::viewRect() const {
    if (UiRect* v = viewport.Get()) return v;
    return uiRect();
}

void ScrollArea::OnEnable() {
    m_hasPrev = false;
    // A script that opens a screen often moves the content before the first
    // late update (a list opened on item N); that move is still a change.
    UiRect* c = content.Get();
    m_hasEnablePosition = c != nullptr;
    m_enablePosition = c ? c->anchoredPosition() : Vector2();
}

// Clearing both keeps the area from resuming an old drag or coasting on when it is enabled again.
void ScrollArea::OnDisable() {
    m_dragging = false;
    m_velocity = {};
}

void ScrollArea::UpdateBounds() {
    UiRect* view = viewRect();
    UiRect* c = content.Get();
    if (!view) {
        m_viewBounds = m_contentBounds = {};
        return;
    }
    const Rect& vr = view->rect();
    m_viewBounds = {{vr.xMin(), vr.yMin()}, {vr.xMax(), vr.yMax()}};
    if (!c || !c->node()) {
        m_contentBounds = {};
        return;
    }
    // Going through world corners takes in any scale or rotation between the two rects; the result
    // is an axis-aligned box.
    auto corners = c->GetWorldCorners();
    Vector2 mn{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vector2 mx{-mn.x, -mn.y};
    for (Vector3 w : corners) {
        Vector3 l = view->node()->InverseTransformPoint(w);
        mn = {std::min(mn.x, l.x), std::min(mn.y, l.y)};
        mx = {std::max(mx.x, l.x), std::max(mx.y, l.y)};
    }
    // Content smaller than the view counts as view-sized, placed by its pivot.
    Vector2 size = mx - mn;
    Vector2 centre = (mn + mx) * 0.5f;
    Vector2 viewSize = m_viewBounds.size();
    Vector2 pivot = c->pivot();
    for (int axis = 0; axis < 2; ++axis) {
        // With a view 400 high, content from -100 to 0 and pivot y 1, the excess is 300, the
        // centre drops by 150 and the box becomes -400 to 0: the top edge stays put.
        float excess = Axis(viewSize, axis) - Axis(size, axis);
        if (excess > 0) {
            Axis(centre, axis) -= excess * (Axis(pivot, axis) - 0.5f);
            Axis(size, axis) = Axis(viewSize, axis);
        }
    }
    m_contentBounds = {centre - size * 0.5f, centre + size * 0.5f};
}

// Returns the correction that closes any gap left after moving the content by delta. For a view of
// 0..100 and content of 0..300, a delta of 20 opens a gap at the low side and gives -20; a delta
// of -250 puts the high edge at 50 and gives 50. Gaps within 0.001 count as none, so rounding does
// not start the spring.
Vector2 ScrollArea::CalculateOffset(Vector2 delta) const {
    Vector2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    Vector2 mn = m_contentBounds.min, mx = m_contentBounds.max;
    for (int axis = 0; axis < 2; ++axis) {
        if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
        float lo = Axis(mn, axis) + Axis(delta, axis), hi = Axis(mx, axis) + Axis(delta, axis);
        float maxOffset = Axis(m_viewBounds.max, axis) - hi;
        float minOffset = Axis(m_viewBounds.min, axis) - lo;
        if (minOffset < -0.001f)
            Axis(offset, axis) = minOffset;
        else if (maxOffset > 0.001f)
            Axis(offset, axis) = maxOffset;
    }
    return offset;
}

// Compresses an overshoot so that it approaches viewSize but does not reach it: 100 past the edge
// of a 400 view becomes about 48.
float ScrollArea::RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    float s = overStretching < 0 ? -1.0f : 1.0f;
    return (1.0f - 1.0f / (std::fabs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize * s;
}

// An axis that is switched off keeps its present coordinate, whatever the caller asks for.
void ScrollArea::SetContentAnchoredPosition(Vector2 position) {
    UiRect* c = content.Get();
    if (!c) return;
    Vector2 current = c->anchoredPosition();
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    if (position != current) {
        c->SetAnchoredPosition(position);
        UpdateBounds();
    }
}

// A press stops coasting content even if no drag follows.
void ScrollArea::OnInitializePotentialDrag(PointerEventData& e) {
    if (e.button != 0) return;
    m_velocity = {};
}

void ScrollArea::OnBeginDrag(PointerEventData& e) {
    if (e.button != 0 || !IsActive() || !viewRect()) return;
    UpdateBounds();
    m_pointerStartLocalCursor = {};
    viewRect()->ScreenPointToLocalPoint(e.position, EventCamera(*this), m_pointerStartLocalCursor);
    m_contentStartPosition = content ? content->anchoredPosition() : Vector2();
    m_dragging = true;
}

// The velocity is kept, since LateUpdate uses it to carry the content on after the release.
void ScrollArea::OnEndDrag(PointerEventData& e) {
    if (e.button != 0) return;
    m_dragging = false;
}

void ScrollArea::OnDrag(PointerEventData& e) {
    if (!m_dragging || e.button != 0 || !IsActive() || !content) return;
    Vector2 local;
    if (!viewRect()->ScreenPointToLocalPoint(e.position, EventCamera(*this), local)) return;
    UpdateBounds();
    // Measured from the start of the drag, not from the last event, so errors do not add up and
    // the resistance at an edge does not shift the grab point.
    Vector2 position = m_contentStartPosition + (local - m_pointerStartLocalCursor);
    // The bounds describe the content where it is now, so the delta is taken from its current
    // position.
    Vector2 offset = CalculateOffset(position - content->anchoredPosition());
    position = position + offset;
    if (movementType == MovementType::Elastic) {
        // The offset has put the content exactly on the edge and points against the overshoot, so
        // subtracting its damped value lets part of the overshoot back in.
        if (offset.x != 0) position.x -= RubberDelta(offset.x, m_viewBounds.size().x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, m_viewBounds.size().y);
    }
    SetContentAnchoredPosition(position);
}

void ScrollArea::SyncScrollbars(bool fromBars) {
    Scrollbar* bars[2] = {horizontalScrollbar.Get(), verticalScrollbar.Get()};
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = bars[axis];
        if (!bar) continue;
        if (fromBars) {
            // A negative m_barValue means the bar has not been written yet, so its initial value
            // does not move the content. Later, a difference from the last written value means
            // someone else changed the bar.
            if (m_barValue[axis] >= 0 && bar->value() != m_barValue[axis]) {
                SetNormalizedPositionAxis(bar->value(), axis);
                Axis(m_velocity, axis) = 0;
            }
            continue;
        }
        UpdateBounds();
        const float content = Axis(m_contentBounds.size(), axis), view = Axis(m_viewBounds.size(), axis);
        bar->SetSize(content > 0 ? std::clamp(view / content, 0.0f, 1.0f) : 1.0f);
        bar->SetValue(axis == 0 ? horizontalNormalizedPosition() : verticalNormalizedPosition(), false);
        // Read back from the bar rather than copied from the input, so a value the bar adjusts is
        // not taken for a move by the player.
        m_barValue[axis] = bar->value();
    }
}

void ScrollArea::LateUpdate() {
    UiRect* c = content.Get();
    if (!c) return;
    // Bars are read before anything else moves the content, and written only at the end; the other
    // order would overwrite the player's input.
    SyncScrollbars(true);
    UpdateBounds();
    Engine* engine = Engine::Current();
    float dt = engine ? static_cast<float>(engine->unscaledDeltaTime()) : 0.0f;
    Vector2 offset = CalculateOffset({});
    if (!m_dragging && dt > 0 && (offset != Vector2() || m_velocity != Vector2())) {
        Vector2 position = c->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && Axis(offset, axis) != 0) {
                float speed = Axis(m_velocity, axis);
                Axis(position, axis) =
                    SmoothDamp(Axis(position, axis), Axis(position, axis) + Axis(offset, axis), speed, elasticity, dt);
                // Speeds below one unit per second are cut to zero so the motion comes to an end.
                if (std::fabs(speed) < 1) speed = 0;
                Axis(m_velocity, axis) = speed;
            } else if (inertia) {
                // Raising the rate to dt makes the slowdown independent of frame rate: at 0.135, a
                // speed of 1000 is 135 after one second.
                Axis(m_velocity, axis) *= std::pow(decelerationRate, dt);
                if (std::fabs(Axis(m_velocity, axis)) < 1) Axis(m_velocity, axis) = 0;
                Axis(position, axis) += Axis(m_velocity, axis) * dt;
            } else {
                Axis(m_velocity, axis) = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            // Inertia may have carried the new position past an edge, so the correction is worked
            // out again for the planned move.
            offset = CalculateOffset(position - c->anchoredPosition());
            position = position + offset;
        }
        SetContentAnchoredPosition(position);
    }
    if (m_dragging && inertia && dt > 0) {
        Vector2 newVelocity = (c->anchoredPosition() - m_prevPosition) * (1.0f / dt);
        // Blends towards the latest speed, by a fifth at dt 0.02, so one uneven frame does not
        // decide the throw on release.
        float t = std::min(1.0f, dt * 10);
        m_velocity = m_velocity + (newVelocity - m_velocity) * t;
    }
    Vector2 now = c->anchoredPosition();
    if (!m_hasPrev || m_viewBounds != m_prevViewBounds || m_contentBounds != m_prevContentBounds ||
        now != m_prevPosition) {
        // The first late update after enabling reports only a move made
        // since the enabling; new bounds alone are the layout settling.
        bool report = m_hasPrev || (m_hasEnablePosition && now != m_enablePosition);
        // Stored before the listeners run, so a move made by a listener is noticed at the next
        // late update.
        m_prevPosition = now;
        m_prevViewBounds = m_viewBounds;
        m_prevContentBounds = m_contentBounds;
        m_hasPrev = true;
        if (report) onValueChanged.Invoke(normalizedPosition());
    }
    SyncScrollbars(false);
}

// For a view of 0..100 and content of -50..250, 200 units are hidden and 50 lie to the left,
// giving 0.25. The result is not clamped: stretched content reads below 0 or above 1.
float ScrollArea::horizontalNormalizedPosition() {
    UpdateBounds();
    float hidden = m_contentBounds.size().x - m_viewBounds.size().x;
    // Nothing is hidden to divide by, so the answer is one end or the other, depending on the side
    // the content has shifted to.
    if (hidden <= 0) return m_viewBounds.min.x > m_contentBounds.min.x ? 1.0f : 0.0f;
    return (m_viewBounds.min.x - m_contentBounds.min.x) / hidden;
}

float ScrollArea::verticalNormalizedPosition() {
    UpdateBounds();
    float hidden = m_contentBounds.size().y - m_viewBounds.size().y;
    if (hidden <= 0) return m_viewBounds.min.y > m_contentBounds.min.y ? 1.0f : 0.0f;
    return (m_viewBounds.min.y - m_contentBounds.min.y) / hidden;
}

Vector2 ScrollArea::normalizedPosition() { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }

void ScrollArea::SetNormalizedPosition(Vector2 v) {
    SetNormalizedPositionAxis(v.x, 0);
    SetNormalizedPositionAxis(v.y, 1);
}

// Inverts the getters: for a view of 0..100 and content 300 wide, 0.25 puts the content's low edge
// at -50. The value is not clamped, and the horizontal and vertical switches are not consulted.
void ScrollArea::SetNormalizedPositionAxis(float value, int axis) {
    UiRect* c = content.Get();
    if (!c) return;
    UpdateBounds();
    float hidden = Axis(m_contentBounds.size(), axis) - Axis(m_viewBounds.size(), axis);
    float contentMin = Axis(m_viewBounds.min, axis) - value * hidden;
    Vector2 ap = c->anchoredPosition();
    float target = Axis(ap, axis) + contentMin - Axis(m_contentBounds.min, axis);
    // Differences within 0.01 are ignored, which also leaves the current velocity running.
    if (std::fabs(Axis(ap, axis) - target) > 0.01f) {
        Axis(ap, axis) = target;
        c->SetAnchoredPosition(ap);
        Axis(m_velocity, axis) = 0;
        UpdateBounds();
    }
}

}  // namespace gs
