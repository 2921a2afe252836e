#pragma once
// Selection widgets of the screens: tabs with pages and a two-state radio
// button.
//
// A Tab is a Toggle that shows its page while it is on and, with
// isChangeActive, swaps its on/off graphics by activating their nodes
// instead of fading the check mark. A TabGroup is a ToggleGroup that
// remembers the tab clicked last and the page it showed. A RadioButton is a
// Selectable that flips on every click and shows one of two option nodes.
#include <functional>

#include "platform/core/scene_node.h"
#include "platform/ui/selectable.h"

namespace gs {

class TabGroup;

class Tab : public Toggle {
public:
    const char* TypeName() const override { return "Tab"; }

    Handle<SceneNode> targetPage;  // shown while the tab is on
    bool isChangeActive = false;

    void Start() override;
    void OnPointerClick(PointerEventData& e) override;
    // Page, group record and graphics from the current on-state.
    void RefreshActive();

private:
    void OnValueChangedHandler(bool isOn);
    // Check graphic's node active while on, target graphic's while off.
    void ApplyChangeActive(bool isOn);
    bool m_listening = false;
};

class TabGroup : public ToggleGroup {
public:
    const char* TypeName() const override { return "TabGroup"; }
    SceneNode* CurrentActivityPage() const { return m_currentActivityPage.Get(); }
    void SetCurrentActivityPage(SceneNode* page) { m_currentActivityPage = Handle<SceneNode>(page); }
    Tab* CurrentSelectTab() const { return m_currentSelectTab.Get(); }
    void SetCurrentSelectTab(Tab* tab) { m_currentSelectTab = Handle<Tab>(tab); }

private:
    Handle<SceneNode> m_currentActivityPage;
    Handle<Tab> m_currentSelectTab;
};

class RadioButton : public Selectable, public IPointerClickHandler {
public:
    const char* TypeName() const override { return "RadioButton"; }

    bool m_IsTrue = false;
    Handle<SceneNode> trueOption;
    Handle<SceneNode> falseOption;
    std::function<void(bool)> OnValueChanged;

    bool IsTrue() const { return m_IsTrue; }
    // Sets the state, shows the matching option and calls OnValueChanged,
    // also when the value does not change.
    void SetValue(bool isTrue);
    void OnPointerClick(PointerEventData& e) override;
    void Start() override { RefreshActive(); }
    void RefreshActive();
};

}  // namespace gs
