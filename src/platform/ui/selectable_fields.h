/*
 * Registers on a component builder the accessors and members a widget type takes from Selectable,
 * so a widget's registration can call one template instead of repeating the list.
 */
#pragma once
// The scene-data fields every selectable shares, for the registrations of
// the widgets built on it.
#include "platform/scene/component_registry.h"
#include "platform/ui/selectable.h"

namespace gs {

template <class T>
void SelectableFields(scene::ComponentRegistry::Builder<T>& b) {
    // These two go through a getter and a setter, so writing them runs SetInteractable and
    // SetTargetGraphic; the ones after them are bound straight to data members, and a write there
    // runs no setter.
    b.template Property<bool>(
         "interactable", [](const T& s) { return s.interactable(); }, [](T& s, const bool& v) { s.SetInteractable(v); })
        .template Property<Handle<UiGraphic>>(
            "targetGraphic", [](const T& s) { return Handle<UiGraphic>(s.targetGraphic()); },
            [](T& s, const Handle<UiGraphic>& g) { s.SetTargetGraphic(g.Get()); })
        .Field("normalColor", &Selectable::normalColor)
        .Field("pressedColor", &Selectable::pressedColor)
        .Field("disabledColor", &Selectable::disabledColor)
        .Field("selectedColor", &Selectable::selectedColor)
        .Field("navigationMode", &Selectable::navigationMode)
        .Field("selectOnUp", &Selectable::selectOnUp)
        .Field("selectOnDown", &Selectable::selectOnDown)
        .Field("selectOnLeft", &Selectable::selectOnLeft)
        .Field("selectOnRight", &Selectable::selectOnRight);
}

}  // namespace gs
