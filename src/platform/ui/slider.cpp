/*
 * Turns presses, drags and arrow keys into the values of two widgets, and shows a value by moving
 * the anchors of their fill and handle rects. Shared helpers reduce input to a fraction along the
 * direction or to a step sign. The result goes through SetValue, which limits it, drops it when
 * unchanged, moves the rects and fires onValueChanged last. Pointer fractions and anchors are
 * measured over the same parent rect, so the handle lands under the pointer.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/canvas.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {

bool Vertical(SliderDirection d) { return d == SliderDirection::BottomToTop || d == SliderDirection::TopToBottom; }
// Anchors and local coordinates grow rightwards and upwards, so directions that run left or down
// have to be flipped.
bool Reversed(SliderDirection d) { return d == SliderDirection::RightToLeft || d == SliderDirection::TopToBottom; }
int AxisOf(SliderDirection d) { return Vertical(d) ? 1 : 0; }
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Rect& r, int axis) { return axis == 0 ? r.x : r.y; }
float Extent(const Rect& r, int axis) { return axis == 0 ? r.width : r.height; }
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

Camera* EventCameraOf(const Component& c) {
    Canvas* canvas = c.node() ? c.node()->GetComponentInParent<Canvas>() : nullptr;
    return canvas ? canvas->eventCamera() : nullptr;
}

// The pointer along `axis` of `area` as a fraction of it (0 at the
// start of the direction), or NaN when the point misses the rect's plane.
float FractionAlong(const UiRect& area, const PointerEventData& e, const Component& owner, SliderDirection dir) {
    Vector2 local;
    if (!area.ScreenPointToLocalPoint(e.position, EventCameraOf(owner), local)) return NAN;
    const int axis = AxisOf(dir);
    const Rect r = area.rect();
    const float size = Extent(r, axis);
    // A collapsed rect has no fraction to give and would divide by zero; on NaN the callers leave
    // the value alone.
    if (size <= 0) return NAN;
    // With a rect from x -50, 200 wide, a pointer at local x 0 gives 50 / 200 = 0.25, or 0.75 when
    // the direction is reversed. Past the ends it stays at 0 or 1.
    const float t = std::clamp((At(local, axis) - At(r, axis)) / size, 0.0f, 1.0f);
    return Reversed(dir) ? 1 - t : t;
}

// The key's step sign along the widget's axis (0: the other axis).
int StepOf(MoveDirection m, SliderDirection d) {
    // Right and Up count as forward before the flip. For RightToLeft, Left starts as -1 and
    // becomes 1, so the key moves the handle the way it points.
    const bool vertical = Vertical(d);
    int s = 0;
    if (!vertical && m == MoveDirection::Right) s = 1;
    if (!vertical && m == MoveDirection::Left) s = -1;
    if (vertical && m == MoveDirection::Up) s = 1;
    if (vertical && m == MoveDirection::Down) s = -1;
    return Reversed(d) ? -s : s;
}

// The other axis keeps anchors 0 to 1, so the rect spans its parent's full thickness.
void AnchorSpan(UiRect* r, int axis, float from, float to) {
    if (!r) return;
    Vector2 mn{0, 0}, mx{1, 1};
    At(mn, axis) = from;
    At(mx, axis) = to;
    r->SetAnchorMin(mn);
    r->SetAnchorMax(mx);
}

}  // namespace

// Slider ---------------------------------------------------------------

float Slider::Clamp(float v) const {
    // std::clamp needs its low bound first, so the bounds are sorted and minValue may lie above
    // maxValue. NaN and infinity become m_min.
    v = std::clamp(Finite(v, m_min), std::min(m_min, m_max), std::max(m_min, m_max));
    return m_whole ? std::round(v) : v;
}

void Slider::SetMinValue(float v) {
    m_min = Finite(v, 0);
    SetValue(m_value);
    // Needed although SetValue also updates: it returns early when the value stays, yet the handle
    // must move. Value 5 in 0 to 10 sits at 0.5, but in 4 to 10 at about 0.17.
    UpdateVisuals();
}

void Slider::SetMaxValue(float v) {
    m_max = Finite(v, 1);
    SetValue(m_value);
    UpdateVisuals();
}

void Slider::SetWholeNumbers(bool on) {
    m_whole = on;
    SetValue(m_value);
}

void Slider::SetValue(float v, bool notify) {
    const float c = Clamp(v);
    // A listener that writes the same value back ends here instead of recursing.
    if (c == m_value) return;
    m_value = c;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(m_value);
}

float Slider::normalizedValue() const {
    // Equal bounds would divide by zero.
    if (m_max == m_min) return 0;
    return std::clamp((m_value - m_min) / (m_max - m_min), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float t, bool notify) {
    // From 10 to 20, t = 0.25 gives 12.5, which whole numbers round to 13. A non-finite t counts
    // as 0.
    SetValue(m_min + (m_max - m_min) * std::clamp(Finite(t, 0), 0.0f, 1.0f), notify);
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Slider::UpdateVisuals() {
    const int axis = AxisOf(direction);
    const float t = normalizedValue();
    // At t = 0.25 a reversed fill spans 0.75 to 1 and the handle sits at 0.75.
    if (Reversed(direction)) AnchorSpan(fillRect.Get(), axis, 1 - t, 1);
    else AnchorSpan(fillRect.Get(), axis, 0, t);
    const float h = Reversed(direction) ? 1 - t : t;
    AnchorSpan(handleRect.Get(), axis, h, h);
}

void Slider::SetFromPointer(const PointerEventData& e) {
    UiRect* area = nullptr;
    // The handle's anchors are fractions of its parent, so measuring the pointer there makes the
    // two agree.
    if (UiRect* h = handleRect.Get(); h && h->node()->parent()) area = h->node()->parent()->GetComponent<UiRect>();
    if (!area)
        if (UiRect* f = fillRect.Get(); f && f->node()->parent()) area = f->node()->parent()->GetComponent<UiRect>();
    if (!area) area = uiRect();
    if (!area) return;
    const float t = FractionAlong(*area, e, *this, direction);
    if (!std::isnan(t)) SetNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (e.button == 0 && IsInteractable()) SetFromPointer(e);
}

void Slider::OnInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

void Slider::OnDrag(PointerEventData& e) {
    if (e.button == 0 && IsInteractable()) SetFromPointer(e);
}

void Slider::OnMove(AxisEventData& e) {
    const int step = StepOf(e.moveDir, direction);
    if (step == 0 || !IsInteractable()) {
        Selectable::OnMove(e);
        return;
    }
    e.used = true;
    // A range of 0 to 50 moves by 5 per key.
    SetValue(m_value + static_cast<float>(step) * (m_whole ? 1.0f : (m_max - m_min) * 0.1f));
}

// Scrollbar ------------------------------------------------------------

float Scrollbar::Snap(float v) const {
    v = std::clamp(Finite(v, 0), 0.0f, 1.0f);
    // Five steps give stops 0.25 apart: 0.6 * 4 = 2.4 rounds to 2, which is 0.5. Counts 0 and 1
    // leave the value continuous and keep the divisor above zero.
    if (m_steps > 1) v = std::round(v * static_cast<float>(m_steps - 1)) / static_cast<float>(m_steps - 1);
    return v;
}

void Scrollbar::SetValue(float v, bool notify) {
    const float c = Snap(v);
    if (c == m_value) return;
    m_value = c;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(m_value);
}

void Scrollbar::SetSize(float v) {
    m_size = std::clamp(Finite(v, 0), 0.0f, 1.0f);
    UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int n) {
    m_steps = std::max(0, n);
    SetValue(m_value);
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
    // The handle's start travels only over the track it leaves free. Value 0.5 with size 0.2
    // starts at 0.4 and ends at 0.6; value 1 ends exactly at 1.
    const float start = m_value * (1 - m_size);
    if (Reversed(direction)) AnchorSpan(handleRect.Get(), AxisOf(direction), 1 - start - m_size, 1 - start);
    else AnchorSpan(handleRect.Get(), AxisOf(direction), start, start + m_size);
}

namespace {
UiRect* TrackOf(const Scrollbar& s) {
    UiRect* h = s.handleRect.Get();
    return h && h->node()->parent() ? h->node()->parent()->GetComponent<UiRect>() : nullptr;
}
}  // namespace

void Scrollbar::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    // Cleared before the early returns, so a press that grabs nothing cannot leave an older grab
    // active for OnDrag.
    m_onHandle = false;
    if (e.button != 0 || !IsInteractable()) return;
    UiRect* track = TrackOf(*this);
    if (!track) return;
    const float t = FractionAlong(*track, e, *this, direction);
    if (std::isnan(t)) return;
    const float start = m_value * (1 - m_size);
    if (t >= start && t <= start + m_size) {
        m_onHandle = true;
        // Remembered so that the handle keeps its place under the pointer instead of jumping its
        // start there.
        m_grabOffset = t - start;
        return;
    }
    // Beside the handle: a page towards the press.
    SetValue(m_value + (t < start ? -m_size : m_size));
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

void Scrollbar::OnBeginDrag(PointerEventData&) {}

void Scrollbar::OnDrag(PointerEventData& e) {
    if (e.button != 0 || !IsInteractable() || !m_onHandle) return;
    UiRect* track = TrackOf(*this);
    // A handle as long as the track has no room to move, and 1 - m_size would be zero below.
    if (!track || m_size >= 1) return;
    const float t = FractionAlong(*track, e, *this, direction);
    // Inverts the start formula of UpdateVisuals: t 0.65, offset 0.05 and size 0.2 give 0.6 / 0.8
    // = 0.75.
    if (!std::isnan(t)) SetValue((t - m_grabOffset) / (1 - m_size));
}

void Scrollbar::OnMove(AxisEventData& e) {
    const int step = StepOf(e.moveDir, direction);
    if (step == 0 || !IsInteractable()) {
        Selectable::OnMove(e);
        return;
    }
    e.used = true;
    SetValue(m_value + static_cast<float>(step) * (m_steps > 1 ? 1.0f / static_cast<float>(m_steps - 1) : 0.1f));
}

}  // namespace gs
