#pragma once
namespace gs {
// Registers Dropdown and UiInputField for scene and prefab data. Safe to
// call more than once.
void RegisterUiWidgetComponents();
}  // namespace gs
