#pragma once
// Selectables: Button, Toggle and ToggleGroup.
//
// A Selectable reacts to the pointer while it is interactable: pressed
// while the pointer is down on it; its target graphic is tinted with the
// colour of its state (normal, pressed, selected, disabled) through the
// graphic's canvas tint.
//
// Navigation: the selected selectable (event_system.h) moves the
// selection with the arrow keys. `navigationMode` None keeps it; Horizontal
// and Vertical move only along that axis, to the nearest interactable
// selectable on that side; Automatic moves on both axes; Explicit goes to
// selectOnUp / selectOnDown / selectOnLeft / selectOnRight (none: stays).
// "Nearest" scores each candidate's centre seen from the edge of this
// one's rect in the move's direction: the more in line and the closer, the
// better (dot / squared distance).
#include <vector>

#include "platform/ui/event_system.h"
#include "platform/ui/ui_behaviour.h"
#include "platform/ui/ui_event.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class Selectable : public UiBehaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
public:
    enum class State { Normal = 0, Pressed = 1, Disabled = 2, Selected = 3 };
    enum class NavigationMode { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };
    const char* TypeName() const override { return "Selectable"; }

    bool interactable() const { return m_interactable; }
    void SetInteractable(bool v);
    // Interactable, active and enabled.
    bool IsInteractable() const { return m_interactable && IsActive(); }
    UiGraphic* targetGraphic() const { return m_targetGraphic.Get(); }
    void SetTargetGraphic(UiGraphic* g);
    State currentState() const;

    Color normalColor{1, 1, 1, 1};
    Color pressedColor{0.784f, 0.784f, 0.784f, 1};
    Color disabledColor{0.784f, 0.784f, 0.784f, 0.502f};
    Color selectedColor{1, 1, 1, 1};

    NavigationMode navigationMode = NavigationMode::Automatic;
    Handle<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;

    // Where a move in `dir` goes from here under the navigation mode (null:
    // nowhere).
    Selectable* FindSelectable(MoveDirection dir) const;
    // Makes this the selected node of the event system.
    void Select();
    bool isSelected() const { return m_selected; }

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnSelect() override;
    void OnDeselect() override;
    // Moves the selection (widgets that use an axis themselves, such as a
    // slider, take that axis first).
    void OnMove(AxisEventData& e) override;
    void OnEnable() override { ApplyState(); }
    void OnDisable() override;

protected:
    void ApplyState();

private:
    bool m_interactable = true;
    bool m_pressed = false;
    bool m_selected = false;
    Handle<UiGraphic> m_targetGraphic;
};

// Clicked when the pointer is pressed and released on it (no drag began
// elsewhere in between).
class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    const char* TypeName() const override { return "Button"; }
    UiEvent<> onClick;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override { Press(); }  // Return while selected
    // A click from code: the same as a pointer click.
    void Press();
};

class ToggleGroup;

// An on/off switch; a click flips it. In a group, turning one toggle on
// turns the others off; the group's allowSwitchOff decides whether the one
// that is on can be turned off by a click.
class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    const char* TypeName() const override { return "Toggle"; }

    bool isOn() const { return m_isOn; }
    // Changes the state; onValueChanged fires when it changes and `notify`.
    void SetIsOn(bool on, bool notify = true);
    UiGraphic* graphic() const { return m_graphic.Get(); }  // the check mark
    void SetGraphic(UiGraphic* g);
    ToggleGroup* group() const { return m_group.Get(); }
    void SetGroup(ToggleGroup* g);

    UiEvent<bool> onValueChanged;

    void OnPointerClick(PointerEventData& e) override;
    // Return while selected: flips it as a click does.
    void OnSubmit() override {
        if (IsInteractable()) SetIsOn(!m_isOn);
    }
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class ToggleGroup;
    void TurnOffByGroup(bool notify);
    void ApplyCheckMark();
    bool m_isOn = false;
    Handle<UiGraphic> m_graphic;
    Handle<ToggleGroup> m_group;
};

class ToggleGroup : public UiBehaviour {
public:
    const char* TypeName() const override { return "ToggleGroup"; }
    bool allowSwitchOff = false;

    void RegisterToggle(Toggle* t);
    void UnregisterToggle(Toggle* t);
    // `t` turned on: every other toggle of the group turns off.
    void NotifyToggleOn(Toggle* t, bool notify = true);
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool notify = true);
    // Without allowSwitchOff, one toggle must be on: the first is turned on
    // when none is.
    void EnsureValidState();
    const std::vector<Handle<Toggle>>& toggles() const { return m_toggles; }

    void Start() override { EnsureValidState(); }
    void OnEnable() override { EnsureValidState(); }

private:
    std::vector<Handle<Toggle>> m_toggles;
};

}  // namespace gs
