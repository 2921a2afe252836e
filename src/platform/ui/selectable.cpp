/*
 * Keeps the interaction state of selectable widgets, finds where a navigation move leads, and
 * holds toggle groups to their one-on rule. Pointer, selection and enabling events change flags,
 * and ApplyState turns the resulting state into a tint. Toggles and their group call each other: a
 * toggle registers while active and announces when it turns on, and the group switches the others
 * off through TurnOffByGroup, which does not call back into the group.
 */
#include "platform/ui/selectable.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/ui/ui_rect.h"

namespace gs {

void Selectable::SetInteractable(bool v) {
    if (v == m_interactable) return;
    m_interactable = v;
    // Without this, a widget disabled in mid-press would show as pressed when made interactable
    // again.
    if (!v) m_pressed = false;
    ApplyState();
}

void Selectable::SetTargetGraphic(UiGraphic* g) {
    m_targetGraphic = Handle<UiGraphic>(g);
    ApplyState();
}

// The order of the tests is the priority: disabled hides a press, and a press hides the selection.
Selectable::State Selectable::currentState() const {
    if (!m_interactable) return State::Disabled;
    if (m_pressed) return State::Pressed;
    return m_selected ? State::Selected : State::Normal;
}

// Only asks the event system; m_selected itself changes in OnSelect and OnDeselect.
void Selectable::Select() {
    if (IsActive()) EventSystem::current().SetSelectedGameObject(node());
}

void Selectable::OnSelect() {
    m_selected = true;
    ApplyState();
}

void Selectable::OnDeselect() {
    m_selected = false;
    ApplyState();
}

namespace {
Vector2 Centre(const UiRect& r) {
    const auto c = r.GetWorldCorners();
    // Corners 0 and 2 are opposite each other, so their midpoint is the centre even when the rect
    // is rotated.
    return {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
}
Vector2 DirectionOf(MoveDirection d) {
    switch (d) {
        case MoveDirection::Left: return {-1, 0};
        case MoveDirection::Right: return {1, 0};
        case MoveDirection::Up: return {0, 1};
        case MoveDirection::Down: return {0, -1};
        default: return {0, 0};
    }
}
}  // namespace

Selectable* Selectable::FindSelectable(MoveDirection dir) const {
    const bool horizontal = dir == MoveDirection::Left || dir == MoveDirection::Right;
    switch (navigationMode) {
        case NavigationMode::None: return nullptr;
        case NavigationMode::Horizontal:
            if (!horizontal) return nullptr;
            break;
        case NavigationMode::Vertical:
            if (horizontal) return nullptr;
            break;
        case NavigationMode::Explicit: {
            Selectable* to = dir == MoveDirection::Up     ? selectOnUp.Get()
                             : dir == MoveDirection::Down ? selectOnDown.Get()
                             : dir == MoveDirection::Left ? selectOnLeft.Get()
                                                          : selectOnRight.Get();
            // An explicit target that cannot be used ends the move; there is no fallback to the
            // search below.
            return to && to->IsInteractable() ? to : nullptr;
        }
        case NavigationMode::Automatic: break;
    }
    const UiRect* own = uiRect();
    Engine* engine = Engine::Current();
    if (!own || !engine || dir == MoveDirection::None) return nullptr;
    const Vector2 d = DirectionOf(dir);
    // From the middle of the edge on that side.
    const auto c = own->GetWorldCorners();
    const Vector2 centre = Centre(*own);
    const Vector2 half{(c[2].x - c[0].x) * 0.5f, (c[2].y - c[0].y) * 0.5f};
    const Vector2 from{centre.x + d.x * half.x, centre.y + d.y * half.y};
    Selectable* best = nullptr;
    float bestScore = 0;
    engine->ForEachNode([&](SceneNode* n) {
        if (!n->activeInHierarchy()) return;
        for (Selectable* s : n->GetComponents<Selectable>()) {
            if (s == this || !s->IsInteractable() || s->navigationMode == NavigationMode::None) continue;
            const UiRect* r = s->uiRect();
            if (!r) continue;
            const Vector2 p = Centre(*r);
            const Vector2 v{p.x - from.x, p.y - from.y};
            // A candidate whose centre is not beyond the edge in the move's direction has a dot of
            // zero or less and is skipped.
            const float dot = v.x * d.x + v.y * d.y;
            const float sq = v.x * v.x + v.y * v.y;
            if (dot <= 0 || sq <= 0) continue;
            // A centre 100 straight ahead scores 100 / 10000 = 0.01; one 100 ahead and 100 aside
            // scores 100 / 20000 = 0.005. On equal scores the first one visited stays.
            const float score = dot / sq;
            if (score > bestScore) {
                bestScore = score;
                best = s;
            }
        }
    });
    return best;
}

void Selectable::OnMove(AxisEventData& e) {
    if (e.used) return;
    if (Selectable* to = FindSelectable(e.moveDir)) {
        // Marked as used only when there is a target, so a move that leads nowhere stays open to
        // other handlers.
        e.used = true;
        to->Select();
    }
}

// The colours are read here, so writing a colour field shows only at the next state update.
void Selectable::ApplyState() {
    UiGraphic* g = m_targetGraphic.Get();
    if (!g) return;
    switch (currentState()) {
        case State::Normal: g->SetCanvasTint(normalColor); break;
        case State::Pressed: g->SetCanvasTint(pressedColor); break;
        case State::Disabled: g->SetCanvasTint(disabledColor); break;
        case State::Selected: g->SetCanvasTint(selectedColor); break;
    }
}

void Selectable::OnPointerDown(PointerEventData& e) {
    if (e.button != 0 || !IsInteractable()) return;
    m_pressed = true;
    ApplyState();
}

// Interactability is not checked, so a release still clears the press if the widget was disabled
// meanwhile.
void Selectable::OnPointerUp(PointerEventData& e) {
    if (e.button != 0) return;
    m_pressed = false;
    ApplyState();
}

void Selectable::OnDisable() {
    m_pressed = false;
    // The selection is cleared only if it is still on this node; one that has moved elsewhere is
    // left alone.
    if (m_selected)
        if (UiSystem* ui = UiSystem::Find(); ui && ui->events().currentSelectedGameObject() == node())
            ui->events().SetSelectedGameObject(nullptr);
    m_selected = false;
    ApplyState();
}

void Button::OnPointerClick(PointerEventData& e) {
    if (e.button != 0) return;
    Press();
}

// Pointer clicks, submits and calls from code all pass this one check.
void Button::Press() {
    if (!IsInteractable()) return;
    onClick.Invoke();
}

void Toggle::SetGraphic(UiGraphic* g) {
    m_graphic = Handle<UiGraphic>(g);
    ApplyCheckMark();
}

void Toggle::ApplyCheckMark() {
    if (UiGraphic* g = m_graphic.Get()) g->SetCanvasAlpha(m_isOn ? 1.0f : 0.0f);
}

void Toggle::SetGroup(ToggleGroup* g) {
    if (ToggleGroup* old = m_group.Get()) old->UnregisterToggle(this);
    m_group = Handle<ToggleGroup>(g);
    // An inactive toggle only remembers the group; OnEnable registers it later. A toggle that
    // joins while on wins over those already on.
    if (g && IsActive()) {
        g->RegisterToggle(this);
        if (m_isOn) g->NotifyToggleOn(this);
    }
}

void Toggle::SetIsOn(bool on, bool notify) {
    if (on == m_isOn) return;
    ToggleGroup* g = m_group.Get();
    // The last toggle that is on stays on unless the group allows none.
    if (!on && g && IsActive() && !g->allowSwitchOff) {
        bool othersOn = false;
        for (Toggle* t : g->ActiveToggles())
            if (t != this) othersOn = true;
        if (!othersOn) return;
    }
    // Set before the group is told, so listeners of the toggles being turned off already see this
    // one on. With A on and B clicked, A reports false first, then B reports true.
    m_isOn = on;
    if (on && g && IsActive()) g->NotifyToggleOn(this, notify);
    ApplyCheckMark();
    if (notify) onValueChanged.Invoke(m_isOn);
}

// Skips the check in SetIsOn that keeps the last toggle on, so the group can clear toggles freely.
void Toggle::TurnOffByGroup(bool notify) {
    m_isOn = false;
    ApplyCheckMark();
    if (notify) onValueChanged.Invoke(false);
}

void Toggle::OnPointerClick(PointerEventData& e) {
    if (e.button != 0 || !IsInteractable()) return;
    SetIsOn(!m_isOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = m_group.Get()) {
        g->RegisterToggle(this);
        if (m_isOn) g->NotifyToggleOn(this);
    }
    ApplyCheckMark();
}

void Toggle::OnDisable() {
    Selectable::OnDisable();
    if (ToggleGroup* g = m_group.Get()) g->UnregisterToggle(this);
}

void Toggle::OnDestroy() {
    // Repeating the removal after OnDisable does no harm, as a toggle that is not listed is simply
    // not found.
    if (ToggleGroup* g = m_group.Get()) g->UnregisterToggle(this);
}

void ToggleGroup::RegisterToggle(Toggle* t) {
    for (const auto& h : m_toggles)
        if (h.Get() == t) return;
    m_toggles.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
    // Handles whose toggle is gone are dropped on the same pass.
    std::erase_if(m_toggles, [t](const Handle<Toggle>& h) { return !h || h.Get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* on, bool notify) {
    // Listeners may register or unregister toggles, which would invalidate iteration over
    // m_toggles. Each handle in the copy is resolved only when its turn comes, so a toggle
    // destroyed by an earlier listener is skipped.
    std::vector<Handle<Toggle>> copy = m_toggles;
    for (const auto& h : copy) {
        Toggle* t = h.Get();
        if (!t || t == on || !t->isOn()) continue;
        t->TurnOffByGroup(notify);
    }
}

bool ToggleGroup::AnyTogglesOn() const { return !ActiveToggles().empty(); }

// Active here means switched on; whether the toggle's node is active is not tested.
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (const auto& h : m_toggles)
        if (Toggle* t = h.Get(); t && t->isOn()) out.push_back(t);
    return out;
}

// Ignores allowSwitchOff, so the group can be left with none on until EnsureValidState next runs.
void ToggleGroup::SetAllTogglesOff(bool notify) {
    std::vector<Handle<Toggle>> copy = m_toggles;
    for (const auto& h : copy)
        if (Toggle* t = h.Get(); t && t->isOn()) t->TurnOffByGroup(notify);
}

void ToggleGroup::EnsureValidState() {
    // Dead handles go first, because front() is dereferenced below without a check. The toggle
    // chosen is the one registered earliest among those left.
    std::erase_if(m_toggles, [](const Handle<Toggle>& h) { return !h; });
    if (allowSwitchOff || AnyTogglesOn() || m_toggles.empty()) return;
    m_toggles.front()->SetIsOn(true);
}

}  // namespace gs
