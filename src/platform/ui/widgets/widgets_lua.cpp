// Lua registration of the dropdown and the text input field (Engine.UI).
#include "platform/ui/widgets/widgets_lua.h"

#include <stdexcept>

#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "platform/ui/ui_lua_events.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/widgets/dropdown.h"
#include "platform/ui/widgets/input_field.h"

namespace gs {

namespace {

using ui_lua::MakeEvent;

// Narrows an object coming from Lua to the type a handle needs. Null stays null, so assigning nil
// clears a reference, while a live object of another type throws with both type names in the
// message.
template <class T>
T* As(Object* value, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    // dynamic_cast gives null both for a null input and for a wrong type; testing value as well
    // tells the two apart.
    if (value && !t) throw std::invalid_argument(std::string(type) + " expected, got " + value->TypeName());
    return t;
}

// The dropdown's value-changed event as Lua sees it: 1-based option numbers.
struct DropdownEvent {
    // A handle instead of a pointer, because a script can keep the event object longer than the
    // dropdown lives. Get resolves it anew on each use.
    Handle<Dropdown> owner;
    Dropdown& Get() const {
        Dropdown* d = owner.Get();
        // Every operation goes through Get, so using an event kept after its dropdown is gone ends
        // in this exception and not in a stale access.
        if (!d) throw std::runtime_error("attempt to use the onValueChanged of a destroyed component");
        return *d;
    }
    void AddListener(const ui_lua::EventHandler& l) {
        // The callback is copied out because the listener outlives this call, while l is only a
        // reference to the caller's argument.
        auto cb = l.callback;
        // Shifts the 0-based index to Lua's numbering, so index 0 reaches the script as 1. The key
        // is stored with the listener because the wrapping lambda is a new object each time and
        // cannot be compared later.
        Get().onValueChanged.AddListener([cb](int i) { cb->Call(i + 1); }, l.key);
    }
    // Finds the listener by the key given to AddListener, so the handler passed here must carry
    // the same key.
    void RemoveListener(const ui_lua::EventHandler& l) { Get().onValueChanged.RemoveListenerByKey(l.key); }
    void RemoveAllListeners() { Get().onValueChanged.RemoveAllListeners(); }
    int listenerCount() const { return static_cast<int>(Get().onValueChanged.listenerCount()); }
    // Takes a 1-based option and undoes the shift that AddListener's wrapper adds: Invoke(3) sends
    // 2, and a Lua listener receives 3. It only fires the event and does not itself set the
    // dropdown's value.
    void Invoke(int option) { Get().onValueChanged.Invoke(option - 1); }
};

// Turns a 1-based Lua option into the 0-based index SetValue is given, throwing when no such
// option exists. With three options, 1 gives 0 and 3 gives 2, while 0 and 4 throw. With an empty
// list every number throws.
int CheckedOption(const Dropdown& d, int option) {
    // The size is cast to int so that the comparison stays signed; against an unsigned size a
    // negative option would turn into a huge number.
    if (option < 1 || option > static_cast<int>(d.options().size()))
        throw std::out_of_range("option " + std::to_string(option) + " is outside 1 to " +
                                std::to_string(d.options().size()));
    return option - 1;
}

}  // namespace

// Binds both widgets into Engine.UI. Numbers that name a position or an option are shifted by one
// at this boundary, so the C++ side stays 0-based and scripts stay 1-based. Object references pass
// through As, which rejects wrong types before a handle is made.
void RegisterUiWidgetsLua(lua::LuaState& state) {
    lua::Module ui = state.ModuleNamed("Engine").Sub("UI");
    ui_lua::RegisterEvent<std::string>(ui, "UiStringEvent");
    ui.Class<DropdownEvent>("DropdownEvent")
        .Method<&DropdownEvent::AddListener>("AddListener", {"call"})
        .Method<&DropdownEvent::RemoveListener>("RemoveListener", {"call"})
        .Method<&DropdownEvent::RemoveAllListeners>("RemoveAllListeners")
        .Method<&DropdownEvent::Invoke>("Invoke", {"option"})
        .Property<&DropdownEvent::listenerCount>("listenerCount");

    // Reading value gives 0 when there are no options and the 1-based selection otherwise. That 0
    // is read-only in effect, since writes go through CheckedOption, which refuses it. Assigning
    // value notifies listeners; SetValueWithoutNotify makes the same checked change silently.
    ui.Class<Dropdown, Selectable>("Dropdown")
        .Property<[](const Dropdown& d) { return d.captionText.Get(); },
                  [](Dropdown& d, Object* t) {
                      d.captionText = Handle<UiText>(As<UiText>(t, "UiText"));
                      // Must follow the assignment, so that the refresh works with the new caption
                      // text and not the previous one.
                      d.RefreshShownValue();
                  }>("captionText")
        .Property<[](const Dropdown& d) { return d.templateRect.Get(); },
                  [](Dropdown& d, Object* r) { d.templateRect = Handle<UiRect>(As<UiRect>(r, "UiRect")); }>(
            "templateRect")
        .Property<[](const Dropdown& d) { return d.itemText.Get(); },
                  [](Dropdown& d, Object* t) { d.itemText = Handle<UiText>(As<UiText>(t, "UiText")); }>("itemText")
        .Property<&Dropdown::options, [](Dropdown& d, std::vector<std::string> o) { d.SetOptions(std::move(o)); }>(
            "options")
        .Method<[](Dropdown& d, std::vector<std::string> o) { d.AddOptions(o); }>("AddOptions", {"options"})
        .Method<&Dropdown::ClearOptions>("ClearOptions")
        .Property<[](const Dropdown& d) { return d.options().empty() ? 0 : d.value() + 1; },
                  [](Dropdown& d, int option) { d.SetValue(CheckedOption(d, option), true); }>("value")
        .Method<[](Dropdown& d, int option) { d.SetValue(CheckedOption(d, option), false); }>("SetValueWithoutNotify",
                                                                                               {"option"})
        .Method<&Dropdown::Show>("Show")
        .Method<&Dropdown::Hide>("Hide")
        .Method<&Dropdown::RefreshShownValue>("RefreshShownValue")
        .Property<&Dropdown::isExpanded>("isExpanded")
        .Property<[](Dropdown& d) {
            // Each read of onValueChanged builds a fresh wrapper holding only a handle. Two reads
            // give different objects that act on the same listener list, so a listener added
            // through one can be removed through the other.
            auto e = std::make_shared<DropdownEvent>();
            e->owner = Handle<Dropdown>(&d);
            return e;
        }>("onValueChanged");

    // Assigning text notifies, SetTextWithoutNotify does not. The caret and the anchor are shifted
    // by one both ways: in "abc", Lua position 4 is native position 3, after the last character.
    // selectionAnchor has no setter of its own, so scripts move it through SetSelection.
    // contentType and lineType are plain integers that match the Enum tables at the end.
    ui.Class<UiInputField, Selectable>("UiInputField")
        .Property<[](const UiInputField& f) { return f.textComponent.Get(); },
                  [](UiInputField& f, Object* t) { f.textComponent = Handle<UiText>(As<UiText>(t, "UiText")); }>(
            "textComponent")
        .Property<[](const UiInputField& f) { return f.placeholder.Get(); },
                  [](UiInputField& f, Object* g) { f.placeholder = Handle<UiGraphic>(As<UiGraphic>(g, "UiGraphic")); }>(
            "placeholder")
        .Property<&UiInputField::text, [](UiInputField& f, const std::string& v) { f.SetText(v, true); }>("text")
        .Method<[](UiInputField& f, const std::string& v) { f.SetText(v, false); }>("SetTextWithoutNotify", {"text"})
        .Property<&UiInputField::characterLimit, [](UiInputField& f, int n) {
            // Zero is let through because it means no limit; a negative number throws before the
            // field is changed.
            if (n < 0) throw std::invalid_argument("characterLimit must be 0 (none) or more");
            f.SetCharacterLimit(n);
        }>("characterLimit")
        .Property<[](const UiInputField& f) { return static_cast<int>(f.contentType()); },
                  [](UiInputField& f, int t) {
                      // The bounds follow the ContentType table below, Standard 0 to Password 4.
                      // Adding a type means changing this check, the table and the matching check
                      // in the scene registration together.
                      if (t < 0 || 4 < t) throw std::invalid_argument("content type must be 0 to 4");
                      f.SetContentType(static_cast<UiInputField::ContentType>(t));
                  }>("contentType")
        .Property<[](const UiInputField& f) { return static_cast<int>(f.lineType()); },
                  [](UiInputField& f, int t) {
                      // Bounds follow the LineType table below, SingleLine 0 to MultiLineNewline
                      // 2, and have to change along with it.
                      if (t < 0 || 2 < t) throw std::invalid_argument("line type must be 0 to 2");
                      f.SetLineType(static_cast<UiInputField::LineType>(t));
                  }>("lineType")
        .Property<&UiInputField::multiLine>("multiLine")
        .Field<&UiInputField::readOnly>("readOnly")
        .Field<&UiInputField::asteriskChar>("asteriskChar")
        .Field<&UiInputField::caretColor>("caretColor")
        .Field<&UiInputField::selectionColor>("selectionColor")
        .Field<&UiInputField::caretWidth>("caretWidth")
        .Field<&UiInputField::caretBlinkRate>("caretBlinkRate")
        .Property<&UiInputField::isFocused>("isFocused")
        .Method<&UiInputField::ActivateInputField>("ActivateInputField")
        .Method<&UiInputField::DeactivateInputField>("DeactivateInputField")
        // Lua sees 1-based character positions: 1 before the first code
        // point, #text + 1 after the last.
        .Property<[](const UiInputField& f) { return f.caretPosition() + 1; },
                  [](UiInputField& f, int i) { f.SetCaretPosition(i - 1); }>("caretPosition")
        .Property<[](const UiInputField& f) { return f.selectionAnchor() + 1; }>("selectionAnchor")
        .Method<[](UiInputField& f, int anchor, int caret) { f.SetSelection(anchor - 1, caret - 1); }>(
            "SetSelection", {"anchor", "caret"})
        .Property<&UiInputField::selectedText>("selectedText")
        .Property<&UiInputField::compositionString>("compositionString")
        .Property<&UiInputField::displayedText>("displayedText")
        .Property<&UiInputField::characterCount>("characterCount")
        .Property<[](UiInputField& f) { return MakeEvent<&UiInputField::onValueChanged>(f, "onValueChanged"); }>(
            "onValueChanged")
        .Property<[](UiInputField& f) { return MakeEvent<&UiInputField::onSubmit>(f, "onSubmit"); }>("onSubmit")
        .Property<[](UiInputField& f) { return MakeEvent<&UiInputField::onEndEdit>(f, "onEndEdit"); }>("onEndEdit")
        .Enum("ContentType",
              {{"Standard", 0}, {"IntegerNumber", 1}, {"DecimalNumber", 2}, {"EmailAddress", 3}, {"Password", 4}})
        .Enum("LineType", {{"SingleLine", 0}, {"MultiLineSubmit", 1}, {"MultiLineNewline", 2}});
}

}  // namespace gs
