/*
 * Drives the tint of pointer-operated controls, button clicks, and toggles that exclude each other
 * within a group. Pointer handlers and setters change a flag and then call ApplyState or
 * ApplyCheckMark, since the graphics do not follow the flags by themselves. A toggle registers
 * with its group while active and reports when it turns on; the group then turns the others off
 * through TurnOffByGroup. Groups and toggles refer to each other by handles, which are checked
 * before use.
 */
#include "platform/ui/selectable.h"

#include <algorithm>

namespace gs {

void Selectable::SetInteractable(bool v) {
    if (v == m_interactable) return;
    m_interactable = v;
    // Otherwise a press cut short here would show as Pressed once interactable again.
    if (!v) m_pressed = false;
    ApplyState();
}

void Selectable::SetTargetGraphic(UiGraphic* g) {
    m_targetGraphic = Handle<UiGraphic>(g);
    ApplyState();
}

// Disabled wins over pressed. Only the m_interactable flag counts, not whether the node is active.
Selectable::State Selectable::currentState() const {
    if (!m_interactable) return State::Disabled;
    return m_pressed ? State::Pressed : State::Normal;
}

void Selectable::ApplyState() {
    UiGraphic* g = m_targetGraphic.Get();
    if (!g) return;
    switch (currentState()) {
        case State::Normal: g->SetCanvasTint(normalColor); break;
        case State::Pressed: g->SetCanvasTint(pressedColor); break;
        case State::Disabled: g->SetCanvasTint(disabledColor); break;
    }
}

void Selectable::OnPointerDown(PointerEventData& e) {
    if (e.button != 0 || !IsInteractable()) return;
    m_pressed = true;
    ApplyState();
}

// Does not ask IsInteractable, so a release clears the press even if the control was disabled
// meanwhile.
void Selectable::OnPointerUp(PointerEventData& e) {
    if (e.button != 0) return;
    m_pressed = false;
    ApplyState();
}

void Selectable::OnDisable() {
    m_pressed = false;
    ApplyState();
}

void Button::OnPointerClick(PointerEventData& e) {
    if (e.button != 0) return;
    Press();
}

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
    // An inactive toggle only remembers the group; OnEnable registers it later.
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
    m_isOn = on;
    // m_isOn is already set, so the others' listeners see this toggle as on. Their
    // onValueChanged(false) comes before this toggle's onValueChanged(true).
    if (on && g && IsActive()) g->NotifyToggleOn(this, notify);
    ApplyCheckMark();
    if (notify) onValueChanged.Invoke(m_isOn);
}

// Skips the last-toggle rule of SetIsOn, which lets SetAllTogglesOff clear a group without
// allowSwitchOff.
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
    if (ToggleGroup* g = m_group.Get()) g->UnregisterToggle(this);
}

void ToggleGroup::RegisterToggle(Toggle* t) {
    for (const auto& h : m_toggles)
        if (h.Get() == t) return;
    m_toggles.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
    // Also drops handles whose toggle is gone. Removing an absent toggle changes nothing, so
    // OnDisable and OnDestroy may both call this.
    std::erase_if(m_toggles, [t](const Handle<Toggle>& h) { return !h || h.Get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* on, bool notify) {
    // Listeners run inside the loop and may register or unregister toggles; iterating over
    // m_toggles itself would then break. Each handle is resolved only at its turn, so a toggle
    // destroyed meanwhile is skipped.
    std::vector<Handle<Toggle>> copy = m_toggles;
    for (const auto& h : copy) {
        Toggle* t = h.Get();
        if (!t || t == on || !t->isOn()) continue;
        t->TurnOffByGroup(notify);
    }
}

bool ToggleGroup::AnyTogglesOn() const { return !ActiveToggles().empty(); }

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (const auto& h : m_toggles)
        if (Toggle* t = h.Get(); t && t->isOn()) out.push_back(t);
    return out;
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    std::vector<Handle<Toggle>> copy = m_toggles;
    for (const auto& h : copy)
        if (Toggle* t = h.Get(); t && t->isOn()) t->TurnOffByGroup(notify);
}

void ToggleGroup::EnsureValidState() {
    std::erase_if(m_toggles, [](const Handle<Toggle>& h) { return !h; });
    if (allowSwitchOff || AnyTogglesOn() || m_toggles.empty()) return;
    // The front is the earliest registered toggle still in the list; its onValueChanged fires, as
    // notify defaults to true.
    m_toggles.front()->SetIsOn(true);
}

}  // namespace gs
