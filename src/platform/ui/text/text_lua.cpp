// Lua registration of the text graphic (Engine.UI module).
#include "platform/ui/text/text_lua.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lua/lua_state.h"
#include "platform/ui/text/ui_text.h"

namespace gs {

namespace {

// Returns the font as the base type Object*, the same type SetFont takes, so one Lua property can
// use both.
Object* GetFont(const UiText& t) { return t.font(); }
// A null value passes the type check and clears the font. An object of another type throws before
// the text is touched, so the old font stays.
void SetFont(UiText& t, Object* value) {
    // The cast gives null both for null input and for a wrong type, which is why the next test
    // looks at `value` as well.
    auto* font = dynamic_cast<Font*>(value);
    if (value && !font) throw std::invalid_argument(std::string("Font expected, got ") + value->TypeName());
    t.SetFont(font);
}

// The fallback chain as Lua sees it: nil for the default chain, else a
// list of the fonts still alive.
std::optional<std::vector<Font*>> GetFallbackFonts(const UiText& t) {
    // Nil and an empty list mean different things here: nil is the default chain, while an empty
    // list is a custom chain without fonts.
    if (!t.fallbackFonts()) return std::nullopt;
    std::vector<Font*> fonts;
    // Handles whose font is gone are skipped, so the list can be shorter than the stored chain and
    // later fonts move up. If every font is gone the result is an empty list, not nil.
    for (const Handle<Font>& f : *t.fallbackFonts())
        if (f.Get()) fonts.push_back(f.Get());
    return fonts;
}
// Replaces the whole chain. Nil goes back to the default one, and an empty list is stored as an
// empty chain.
void SetFallbackFonts(UiText& t, std::optional<std::vector<Font*>> fonts) {
    if (!fonts) {
        t.SetFallbackFonts(std::nullopt);
        return;
    }
    // The chain holds handles, not raw pointers, so a font that dies later reads as null in
    // GetFallbackFonts. Order is kept and null entries are dropped: A, null, B is stored as A, B.
    std::vector<Handle<Font>> chain;
    for (Font* f : *fonts)
        if (f) chain.emplace_back(f);
    t.SetFallbackFonts(std::move(chain));
}

// Both ends are allowed: with `last` 8, 8 passes and 9 throws "alignment must be 0 to 8, got 9".
// It returns the value so that a setter can check and cast in one expression.
int Checked(int value, int last, const char* what) {
    if (value < 0 || value > last)
        throw std::invalid_argument(std::string(what) + " must be 0 to " + std::to_string(last) + ", got " +
                                    std::to_string(value));
    return value;
}

// The index counts code points from 0, unlike Lua's own lists, and covers just those laid out, so
// a character cut off by truncation throws. The reference points into the layout; callers copy
// what they need at once.
const text::TextCharInfo& CharAt(const UiText& t, int i) {
    const auto& chars = t.layout().characters;
    // The size becomes an int before 1 is taken off, so an empty layout reports "outside 0 to -1"
    // instead of a huge unsigned number.
    if (i < 0 || static_cast<size_t>(i) >= chars.size())
        throw std::out_of_range("character index " + std::to_string(i) + " is outside 0 to " +
                                std::to_string(static_cast<int>(chars.size()) - 1));
    return chars[static_cast<size_t>(i)];
}

// Lines also count from 0, and valid indices run to lineCount - 1.
const text::TextLineInfo& LineAt(const UiText& t, int i) {
    const auto& lines = t.layout().lines;
    if (i < 0 || static_cast<size_t>(i) >= lines.size())
        throw std::out_of_range("line index " + std::to_string(i) + " is outside 0 to " +
                                std::to_string(static_cast<int>(lines.size()) - 1));
    return lines[static_cast<size_t>(i)];
}

}  // namespace

// Enums cross to Lua as plain integers. The limits given to Checked (3, 8, 1 and 1) must equal the
// last value in the matching Enum table below, so a new enumerator needs both changed. Properties
// given a getter alone have no setter.
void RegisterUiTextLua(lua::LuaState& state) {
    lua::Module ui = state.ModuleNamed("Engine").Sub("UI");
    ui.Class<UiText, UiGraphic>("UiText")
        .Property<&UiText::text, [](UiText& t, std::string v) { t.SetText(std::move(v)); }>("text")
        .Property<&GetFont, &SetFont>("font")
        .Property<&UiText::fontSize, &UiText::SetFontSize>("fontSize")
        .Property<[](const UiText& t) { return static_cast<int>(t.fontStyle()); },
                  [](UiText& t, int v) { t.SetFontStyle(static_cast<UiText::FontStyle>(Checked(v, 3, "font style"))); }>(
            "fontStyle")
        .Property<&UiText::lineSpacing, &UiText::SetLineSpacing>("lineSpacing")
        .Property<&UiText::supportRichText, &UiText::SetSupportRichText>("supportRichText")
        .Property<[](const UiText& t) { return static_cast<int>(t.alignment()); },
                  [](UiText& t, int v) { t.SetAlignment(static_cast<UiText::TextAnchor>(Checked(v, 8, "alignment"))); }>(
            "alignment")
        .Property<[](const UiText& t) { return static_cast<int>(t.horizontalOverflow()); },
                  [](UiText& t, int v) {
                      // Checked runs before the cast and the setter, so a value such as 2 throws
                      // and leaves the current mode in place.
                      t.SetHorizontalOverflow(static_cast<UiText::HorizontalWrapMode>(Checked(v, 1, "horizontal overflow")));
                  }>("horizontalOverflow")
        .Property<[](const UiText& t) { return static_cast<int>(t.verticalOverflow()); },
                  [](UiText& t, int v) {
                      t.SetVerticalOverflow(static_cast<UiText::VerticalWrapMode>(Checked(v, 1, "vertical overflow")));
                  }>("verticalOverflow")
        .Property<&GetFallbackFonts, &SetFallbackFonts>("fallbackFonts")
        .Property<&UiText::preferredWidth>("preferredWidth")
        .Property<&UiText::preferredHeight>("preferredHeight")
        .Property<[](const UiText& t) { return t.layout().characterCount; }>("characterCount")
        .Property<[](const UiText& t) { return static_cast<int>(t.layout().lines.size()); }>("lineCount")
        .Property<[](const UiText& t) -> Object* { return t.mainTexture(); }>("mainTexture")
        .Method<[](const UiText& t, int i) {
            // The pair is copied into a Vector2, so the script's result doesn't change when the
            // text is laid out again.
            const text::TextCharInfo& c = CharAt(t, i);
            return Vector2{c.x, c.y};
        }>("GetCharacterPosition", {"index"})
        .Method<[](const UiText& t, int i) { return CharAt(t, i).advance; }>("GetCharacterAdvance", {"index"})
        .Method<[](const UiText& t, int i) { return LineAt(t, i).startCharIdx; }>("GetLineStartCharIndex", {"index"})
        .Method<[](const UiText& t, int i) { return LineAt(t, i).height; }>("GetLineHeight", {"index"})
        .Method<[](const UiText& t, int i) { return LineAt(t, i).topY; }>("GetLineTop", {"index"})
        .Enum("TextAnchor", {{"UpperLeft", 0},
                             {"UpperCenter", 1},
                             {"UpperRight", 2},
                             {"MiddleLeft", 3},
                             {"MiddleCenter", 4},
                             {"MiddleRight", 5},
                             {"LowerLeft", 6},
                             {"LowerCenter", 7},
                             {"LowerRight", 8}})
        .Enum("HorizontalWrapMode", {{"Wrap", 0}, {"Overflow", 1}})
        .Enum("VerticalWrapMode", {{"Truncate", 0}, {"Overflow", 1}})
        .Enum("FontStyle", {{"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldAndItalic", 3}});
}

}  // namespace gs
