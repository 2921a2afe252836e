#pragma once
// UiInputField: a text the player edits, on the selectable and key model
// of event_system.h.
//
// Selecting the field (a press on it, Select(), moving onto it) starts
// editing: the caret shows at the end, typed text (Input.InjectText, the
// desktop window's text input) goes in at the caret, and the input
// method's composition (Input.InjectComposition) is shown at the caret
// until it is committed as text or ended. The caret and the selection
// stand between characters (grapheme clusters) and move by whole ones:
//   Left/Right            one character (with Shift: extends the selection)
//   Home/End              start/end of the line
//   Up/Down (multi-line)  the line above/below, nearest the caret
//   Backspace/Delete      the selection, else the character before/after
//   Control+A             selects everything
//   Control+C / X / V     copies / cuts the selection, pastes (the
//                         clipboard of Input; a password is not copied)
//   Return                single line and MultiLineSubmit: submits
//                         (onSubmit, onEndEdit) and stops editing;
//                         MultiLineNewline: a line feed
//   Escape                puts back the text editing started with, stops
// A press in the text puts the caret there (Shift: extends), a drag
// selects. Deselecting stops editing (onEndEdit).
//
// What the field accepts: at most `characterLimit` characters (0: no
// limit); IntegerNumber: digits with one leading minus; DecimalNumber: also
// one decimal point; EmailAddress: letters, digits and the characters an
// address may hold, one "@"; Password: anything, shown as one asteriskChar
// per character. Text set from code is cut to the same rules. Single-line
// fields take no line feeds.
//
// Drawing: the field writes what is shown into `textComponent` (rich text
// off) and shows `placeholder` while the text is empty. The caret (a bar of
// caretWidth, blinking at caretBlinkRate per second, on game time) and the
// selection boxes are drawn by a child graphic placed just before the
// text, over the text's rect.
//
// Events, each with the text: onValueChanged on every change (typed,
// deleted, set from code with notify), onSubmit on Return, onEndEdit when
// editing stops.
#include <string>
#include <vector>

#include "platform/ui/selectable.h"
#include "platform/ui/text/ui_text.h"

namespace gs {

class InputFieldCaret;

class UiInputField : public Selectable,
                     public IPointerClickHandler,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IKeyEventHandler {
public:
    enum class ContentType { Standard = 0, IntegerNumber = 1, DecimalNumber = 2, EmailAddress = 3, Password = 4 };
    enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };

    const char* TypeName() const override { return "UiInputField"; }

    Handle<UiText> textComponent;
    Handle<UiGraphic> placeholder;
    bool readOnly = false;
    std::string asteriskChar = "*";
    Color caretColor{0.196f, 0.196f, 0.196f, 1};
    Color selectionColor{0.659f, 0.808f, 1, 0.753f};
    int caretWidth = 1;
    float caretBlinkRate = 0.85f;

    const std::string& text() const { return m_text; }
    // Invalid UTF-8 is replaced; the content rules cut what they refuse.
    void SetText(const std::string& value, bool notify = true);
    int characterLimit() const { return m_limit; }
    void SetCharacterLimit(int limit);
    ContentType contentType() const { return m_contentType; }
    void SetContentType(ContentType type);
    LineType lineType() const { return m_lineType; }
    void SetLineType(LineType type);
    bool multiLine() const { return m_lineType != LineType::SingleLine; }

    bool isFocused() const { return m_focused; }
    void ActivateInputField();    // selects it and starts editing
    void DeactivateInputField();  // stops editing (onEndEdit)

    // Caret and selection as code point indices into the text (always at
    // the start of a character); the selection runs between the anchor and
    // the caret.
    int caretPosition() const { return m_caret; }
    int selectionAnchor() const { return m_anchor; }
    void SetCaretPosition(int index);
    void SetSelection(int anchor, int caret);
    std::string selectedText() const;
    // The input method's text shown at the caret (empty when none).
    const std::string& compositionString() const { return m_compositionUtf8; }
    // What the text component shows.
    std::string displayedText() const;
    // The number of characters (grapheme clusters) of the text.
    int characterCount() const;

    UiEvent<std::string> onValueChanged, onSubmit, onEndEdit;

    void OnSelect() override;
    void OnDeselect() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerClick(PointerEventData&) override {}
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData&) override {}
    void OnKeyEvent(KeyEventData& e) override;
    void OnMove(AxisEventData& e) override;

    void Start() override;
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // For the caret graphic: where to draw (in the text's local space).
    struct CaretQuads {
        std::vector<Rect> selection;
        bool caretShown = false;
        Rect caret;
    };
    CaretQuads Quads() const;
    // A single line longer than its rect scrolls sideways so that the caret
    // stays inside (the text's rect moves; a RectMask2D on the field cuts
    // what lies outside). Run before the caret is drawn.
    void KeepCaretInView();
    float scrollOffset() const { return m_scroll; }

private:
    void Refresh();  // text component, placeholder, caret graphic
    InputFieldCaret* EnsureCaret();
    void Insert(std::u32string_view codes);
    void DeleteSelection();
    bool HasSelection() const { return m_caret != m_anchor; }
    int Clamp(int index) const;
    int PrevStop(int index) const;
    int NextStop(int index) const;
    int LineStart(int index) const;
    int LineEnd(int index) const;
    int VerticalMove(int index, int lines) const;
    bool LayoutCurrent() const;
    float ScreenX(int index) const;
    int SideStop(int index, int step) const;
    int CaretFromScreen(Vector2 screen) const;
    int ToDisplay(int index) const;
    int FromDisplay(int index) const;
    std::u32string Filtered(std::u32string_view codes, int at) const;
    void Changed(bool notify);
    void Move(int to, bool extend);
    void EndEdit(bool redraw = true);

    std::u32string m_codes;   // the text, by code point
    std::string m_text;       // the same as UTF-8
    std::vector<int> m_stops; // character starts of m_codes, then its size
    std::u32string m_composition;
    std::string m_compositionUtf8;
    std::string m_original;   // the text when editing started
    int m_limit = 0;
    ContentType m_contentType = ContentType::Standard;
    LineType m_lineType = LineType::SingleLine;
    int m_caret = 0, m_anchor = 0;
    bool m_focused = false;
    double m_blinkStart = 0;
    bool m_blinkOn = true;
    Handle<InputFieldCaret> m_caretGraphic;
    bool m_hasStarted = false;
    bool m_hasTextBase = false;
    Vector2 m_textBase;  // the text rect's own place, before scrolling
    float m_scroll = 0;
};

// The caret and selection of a UiInputField (made by the field at start).
class InputFieldCaret : public UiGraphic {
public:
    const char* TypeName() const override { return "InputFieldCaret"; }
    Handle<UiInputField> field;

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;
};

}  // namespace gs
