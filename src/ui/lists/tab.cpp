/*
 * Turns the on/off state of tabs and radio buttons into active and inactive scene nodes. A tab
 * reacts along two paths: the listener added in Start switches its page and graphics, while a
 * click also updates the records of its TabGroup. A radio button keeps its own flag and passes
 * each change through SetValue.
 */
#include "ui/lists/tab.h"

#include <stdexcept>

namespace gs {

namespace {

void SetNodeActive(SceneNode* node, bool active) {
    if (node) node->SetActive(active);
}

}  // namespace

void Tab::Start() {
    Toggle::Start();
    // Applies the initial state by hand, as the listener is not yet attached; m_listening keeps a
    // repeated Start from adding a second one.
    OnValueChangedHandler(isOn());
    if (!m_listening) {
        onValueChanged.AddListener([this](bool on) { OnValueChangedHandler(on); }, this);
        m_listening = true;
    }
}

void Tab::OnValueChangedHandler(bool on) {
    SetNodeActive(targetPage.Get(), on);
    if (isChangeActive) ApplyChangeActive(on);
}

void Tab::ApplyChangeActive(bool on) {
    UiGraphic* check = graphic();
    UiGraphic* target = targetGraphic();
    if (!check || !target)
        throw std::logic_error(std::string("Tab '") + node()->GetName() +
                               "': isChangeActive needs a check graphic and a target graphic");
    check->node()->SetActive(on);
    target->node()->SetActive(!on);
}

void Tab::OnPointerClick(PointerEventData& e) {
    // The base class handles the click first, so that RefreshActive reads the resulting state.
    Toggle::OnPointerClick(e);
    RefreshActive();
}

void Tab::RefreshActive() {
    const bool on = isOn();
    SceneNode* page = targetPage.Get();
    SetNodeActive(page, on);
    if (ToggleGroup* g = group()) {
        auto* tabs = dynamic_cast<TabGroup*>(g);
        if (!tabs)
            throw std::logic_error(std::string("Tab '") + node()->GetName() + "': its group '" +
                                   g->node()->GetName() + "' is a " + g->TypeName() + ", not a TabGroup");
        tabs->SetCurrentSelectTab(this);
        SceneNode* shown = tabs->CurrentActivityPage();
        // Two tabs may share a page: if the recorded page is also this tab's, it stays active.
        if (shown && shown != page && on) shown->SetActive(false);
        tabs->SetCurrentActivityPage(page);
    }
    if (isChangeActive) ApplyChangeActive(on);
}

void RadioButton::SetValue(bool isTrue) {
    m_IsTrue = isTrue;
    RefreshActive();
    // Called last, so the callback finds the flag and option nodes already switched.
    if (OnValueChanged) OnValueChanged(isTrue);
}

void RadioButton::RefreshActive() {
    SetNodeActive(trueOption.Get(), m_IsTrue);
    SetNodeActive(falseOption.Get(), !m_IsTrue);
}

void RadioButton::OnPointerClick(PointerEventData& e) {
    // Every click flips the switch; interactable only tints the target
    // graphic.
    if (e.button != 0) return;
    SetValue(!m_IsTrue);
}

}  // namespace gs
