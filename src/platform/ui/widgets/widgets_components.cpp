/*
 * Makes Dropdown and UiInputField known to the component registry under fixed names, along with
 * the members that scene and prefab data may set. Plain members are bound directly as fields,
 * while state kept behind accessors goes through getter and setter lambdas, so the component's own
 * setter runs on load. The setters for the dropdown's value and the field's text pass false, which
 * fills them in without notifying listeners. The two enum settings travel as integers and are
 * range-checked first.
 */
#include "platform/ui/widgets/widgets_components.h"

#include "platform/scene/component_registry.h"
#include "platform/ui/selectable_fields.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/widgets/dropdown.h"
#include "platform/ui/widgets/input_field.h"

namespace gs {

void RegisterUiWidgetComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    auto dd = registry.Register<Dropdown>("Dropdown");
    SelectableFields(dd);
    // The "value" stored here is the component's own 0-based index: 0 is the first option, which
    // Lua scripts see as 1.
    dd.Field("captionText", &Dropdown::captionText)
        .Field("templateRect", &Dropdown::templateRect)
        .Field("itemText", &Dropdown::itemText)
        .Property<std::vector<std::string>>(
            "options", [](const Dropdown& d) { return d.options(); },
            [](Dropdown& d, const std::vector<std::string>& v) { d.SetOptions(v); })
        .Property<int>(
            "value", [](const Dropdown& d) { return d.value(); }, [](Dropdown& d, const int& v) { d.SetValue(v, false); });
    auto in = registry.Register<UiInputField>("UiInputField");
    SelectableFields(in);
    in.Field("textComponent", &UiInputField::textComponent)
        .Field("placeholder", &UiInputField::placeholder)
        .Property<std::string>(
            "text", [](const UiInputField& f) { return f.text(); },
            [](UiInputField& f, const std::string& v) { f.SetText(v, false); })
        .Property<int>(
            "characterLimit", [](const UiInputField& f) { return f.characterLimit(); },
            [](UiInputField& f, const int& v) { f.SetCharacterLimit(v); })
        .Property<int>(
            "contentType", [](const UiInputField& f) { return static_cast<int>(f.contentType()); },
            [](UiInputField& f, const int& v) {
                // The check must come before the cast, which would accept a number that has no
                // enumerator: 4 passes, -1 and 5 throw.
                if (v < 0 || 4 < v) throw scene::FieldError("0 to 4 expected");
                f.SetContentType(static_cast<UiInputField::ContentType>(v));
            })
        .Property<int>(
            "lineType", [](const UiInputField& f) { return static_cast<int>(f.lineType()); },
            [](UiInputField& f, const int& v) {
                // Same guard for the three line types: 2 passes, 3 throws and leaves the field's
                // line type as it was.
                if (v < 0 || 2 < v) throw scene::FieldError("0 to 2 expected");
                f.SetLineType(static_cast<UiInputField::LineType>(v));
            })
        .Field("readOnly", &UiInputField::readOnly)
        .Field("asteriskChar", &UiInputField::asteriskChar)
        .Field("caretColor", &UiInputField::caretColor)
        .Field("selectionColor", &UiInputField::selectionColor)
        .Field("caretWidth", &UiInputField::caretWidth)
        .Field("caretBlinkRate", &UiInputField::caretBlinkRate);
}

}  // namespace gs
