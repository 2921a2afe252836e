#pragma once
// Dropdown: a selectable that shows the chosen option in its caption and,
// when clicked (or submitted with Return while selected), opens a list of
// every option to choose from.
//
// The list is built from `templateRect`, an inactive node under the
// dropdown: a copy of it is shown (on top of everything: its own canvas
// with overrideSorting) with one copy of its item per option. The item is
// the node of the first Toggle below the template, and `itemText` the
// label inside it. Item copies stand one item height apart downwards from
// the item's place; the copy of the template grows to hold them all. The
// toggle of the chosen option is on and selected, so the arrow keys walk
// the list and Return picks. A click on an item picks it; a click beside
// the list (a full-screen blocker under it), Escape or Hide() closes it
// without a change.
//
// `value` is the chosen option's index (0-based here; Lua sees 1-based);
// it is clamped to the options. onValueChanged fires with it on a change
// (a pick of the same option fires nothing).
#include <string>
#include <vector>

#include "platform/ui/selectable.h"
#include "platform/ui/text/ui_text.h"

namespace gs {

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
public:
    const char* TypeName() const override { return "Dropdown"; }

    Handle<UiText> captionText;
    Handle<UiRect> templateRect;
    Handle<UiText> itemText;

    const std::vector<std::string>& options() const { return m_options; }
    void SetOptions(std::vector<std::string> options);
    void AddOptions(const std::vector<std::string>& options);
    void ClearOptions();

    int value() const { return m_value; }
    void SetValue(int index, bool notify = true);
    UiEvent<int> onValueChanged;

    void Show();
    void Hide();
    bool isExpanded() const { return static_cast<bool>(m_list); }
    // The shown list (null while closed).
    SceneNode* list() const { return m_list.Get(); }
    void RefreshShownValue();

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override;
    void OnCancel() override { Hide(); }
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Pick(int index);
    std::vector<std::string> m_options;
    int m_value = 0;
    Handle<SceneNode> m_list, m_blocker;
};

}  // namespace gs
