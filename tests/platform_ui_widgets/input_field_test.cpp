// The text input field: editing by character (grapheme cluster), caret and
// selection by keys and pointer, the content rules, composition, events.
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/event_system.h"
#include "platform/ui/text/graphemes.h"
#include "platform/ui/widgets/input_field.h"
#include "text_fixture.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// An "é" written as e + combining acute, and a family emoji of three
// people joined by zero-width joiners: one character each.
const std::string kE = "e\xCC\x81";
// Five code points in 18 bytes, which makes it easy to tell whether an edit counts bytes, code
// points or characters.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// Sets up a field with its text and placeholder and logs changed, submit and end events as strings
// in one list, so tests can check their order as well as their content.
class InputFieldTest : public UiTest {
protected:
    InputFieldTest() {
        auto* bg = AddGraphic("Field", canvasNode, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 40}, {0, 0}});
        field = bg->node()->AddComponent<UiInputField>();
        // The size delta insets the text by 5 px at each side: 290 px wide, x 255 to 545 on
        // screen. The caret and scrolling tests rely on these numbers.
        SceneNode* tn = AddRect("Text", bg->node(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-10, -6}, {0, 0}});
        text = tn->AddComponent<UiText>();
        text->SetFont(PackedCjkFont());
        text->SetFontSize(20);
        text->SetAlignment(UiText::TextAnchor::MiddleLeft);
        placeholder = AddGraphic<UiText>("Placeholder", bg->node(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-10, -6}, {0, 0}});
        field->textComponent = Handle<UiText>(text);
        field->placeholder = Handle<UiGraphic>(placeholder);
        field->onValueChanged.AddListener([this](const std::string& s) { events.push_back("changed " + s); });
        field->onSubmit.AddListener([this](const std::string& s) { events.push_back("submit " + s); });
        field->onEndEdit.AddListener([this](const std::string& s) { events.push_back("end " + s); });
        Tick(0.02);
    }
    // C++ destroys this class's members before the UiTest base is torn down, so a listener still
    // attached then would write into a vector that no longer exists.
    ~InputFieldTest() override {
        // The engine goes after `events`: its teardown ends the editing.
        field->onValueChanged.RemoveAllListeners();
        field->onSubmit.RemoveAllListeners();
        field->onEndEdit.RemoveAllListeners();
    }
    // Modifiers go down before the key and up after it, all ahead of one Tick. By the end of that
    // frame they are released again, so the field has to use their state at the moment of the key
    // press.
    void Key(KeyCode k, bool shift = false, bool control = false) {
        if (shift) Input::InjectKeyDown(static_cast<int>(KeyCode::LeftShift));
        if (control) Input::InjectKeyDown(static_cast<int>(KeyCode::LeftControl));
        Input::InjectKeyDown(static_cast<int>(k));
        Input::InjectKeyUp(static_cast<int>(k));
        if (shift) Input::InjectKeyUp(static_cast<int>(KeyCode::LeftShift));
        if (control) Input::InjectKeyUp(static_cast<int>(KeyCode::LeftControl));
        Tick(0.02);
    }
    // Sends finished UTF-8 text, as the window's text input would, with no key events; Key covers
    // the editing keys.
    void Type(const std::string& s) {
        Input::InjectText(s);
        Tick(0.02);
    }
    UiInputField* field = nullptr;
    UiText* text = nullptr;
    UiText* placeholder = nullptr;
    std::vector<std::string> events;
};

// Needs no engine, hence a plain TEST. The result lists where each cluster starts and ends with
// the total length, so n clusters give n + 1 entries and an empty string gives a single 0.
TEST(Graphemes, ClustersOfMarksEmojiAndCrLf) {
    struct Case {
        std::u32string codes;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {U"", {0}},
        {U"ab", {0, 1, 2}},
        {U"e\u0301x", {0, 2, 3}},
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {0, 5, 6}},
        {U"\r\na", {0, 2, 3}},
        {U"\U0001F44D\U0001F3FD", {0, 2}},  // a thumb with a skin tone
    };
    for (const Case& c : cases) EXPECT_EQ(text::GraphemeStarts(c.codes), c.starts);
}

TEST_F(InputFieldTest, TypingEditsByCharacterWithCaretKeys) {
    field->ActivateInputField();
    Tick(0.02);
    ASSERT_TRUE(field->isFocused());
    EXPECT_TRUE(Input::textInputActive()) << "the window's text input is on while editing";
    Type("ab" + kE + kFamily + "c");
    EXPECT_EQ(field->text(), "ab" + kE + kFamily + "c");
    // Five characters: a, b, the accented e, the family and c, although the string holds ten code
    // points.
    EXPECT_EQ(field->characterCount(), 5);
    struct Step {
        KeyCode key;
        bool shift;
        const char* what;
        std::string text;
        std::string selected;
    };
    // The rows build on each other, so their order matters. After the two Backspaces the caret
    // stands between b and c; Shift+Left takes b, and Shift+Home extends from the same fixed end
    // to take a as well. Delete then leaves c with the caret before it, and End moves it to 1.
    const Step steps[] = {
        {KeyCode::LeftArrow, false, "before c", "ab" + kE + kFamily + "c", ""},
        {KeyCode::Backspace, false, "the whole family goes", "ab" + kE + "c", ""},
        {KeyCode::Backspace, false, "the accented e goes", "abc", ""},
        {KeyCode::LeftArrow, true, "shift selects b", "abc", "b"},
        {KeyCode::Home, true, "and a", "abc", "ab"},
        {KeyCode::Delete, false, "the selection goes", "c", ""},
        {KeyCode::End, false, "to the end", "c", ""},
    };
    for (const Step& s : steps) {
        Key(s.key, s.shift);
        EXPECT_EQ(field->text(), s.text) << s.what;
        EXPECT_EQ(field->selectedText(), s.selected) << s.what;
    }
    EXPECT_EQ(field->caretPosition(), 1);
    // Cut and paste by character: the clipboard holds the accented e whole.
    field->SetText("x" + kE + "y", false);
    // Positions count the e and its accent apart, unlike characterCount: in x, e, accent, y the
    // range 1 to 3 covers exactly the accented e.
    field->SetSelection(1, 3);
    Key(KeyCode::X, false, true);
    EXPECT_EQ(Input::clipboardText(), kE);
    EXPECT_EQ(field->text(), "xy");
    // The cut leaves the caret between x and y, so End is needed for the pastes to land after y.
    Key(KeyCode::End);
    Key(KeyCode::V, false, true);
    Key(KeyCode::V, false, true);
    EXPECT_EQ(field->text(), "xy" + kE + kE);
    EXPECT_EQ(field->characterCount(), 4);
    field->SetText("c", false);
    Key(KeyCode::A, false, true);
    EXPECT_EQ(field->selectedText(), "c") << "Control+A";
    Type(kE);
    EXPECT_EQ(field->text(), kE) << "typing replaces the selection";
    Key(KeyCode::Return);
    EXPECT_FALSE(field->isFocused());
    EXPECT_FALSE(Input::textInputActive());
    ASSERT_GE(events.size(), 2u);
    // Return submits first and ends the editing second. Counting from the back skips the changed
    // events that typing and pasting logged before.
    EXPECT_EQ(events[events.size() - 2], "submit " + kE);
    EXPECT_EQ(events.back(), "end " + kE);
}

TEST_F(InputFieldTest, ContentTypesAndTheLimitCutWhatTheyRefuse) {
    // A limit of 0 means no limit. Each string in typed arrives in a frame of its own, so the
    // rules are applied against the text already there.
    struct Case {
        UiInputField::ContentType type;
        int limit;
        std::vector<std::string> typed;
        std::string text;
    };
    // Integers take a minus only at the start, so the second one is dropped and .5 leaves 5.
    // Decimals keep one point: 3.1, then 4, then 1. The address refuses a second @ and the space.
    // With a limit of 3, a, b and the accented e fill the field and d is cut. With a limit of 2,
    // the lone accent joins the a and uses up no character, so b still fits and c does not.
    const Case cases[] = {
        {UiInputField::ContentType::IntegerNumber, 0, {"-1", "2a", "-", ".5"}, "-125"},
        {UiInputField::ContentType::DecimalNumber, 0, {"3.1", ".4", "x1"}, "3.141"},
        {UiInputField::ContentType::EmailAddress, 0, {"me@ex", "@", "ample.com", " !"}, "me@example.com!"},
        {UiInputField::ContentType::Standard, 3, {"ab", kE, "d"}, "ab" + kE},
        {UiInputField::ContentType::Standard, 2, {"a", "\xCC\x81", "bc"}, "a\xCC\x81" "b"},  // a mark joins a
    };
    for (const Case& c : cases) {
        field->SetText("", false);
        field->SetContentType(c.type);
        field->SetCharacterLimit(c.limit);
        field->ActivateInputField();
        Tick(0.02);
        for (const std::string& t : c.typed) Type(t);
        EXPECT_EQ(field->text(), c.text) << static_cast<int>(c.type);
        // Editing ends here so that the next case activates the field afresh under its own type
        // and limit.
        field->DeactivateInputField();
    }
    // Text from code follows the same rules; a single line takes no line feed.
    field->SetContentType(UiInputField::ContentType::IntegerNumber);
    field->SetCharacterLimit(0);
    field->SetText("12x3\n4");
    EXPECT_EQ(field->text(), "1234");
    field->SetContentType(UiInputField::ContentType::Standard);
    // The byte FF never occurs in valid UTF-8. It becomes U+FFFD, the replacement character, whose
    // three bytes are expected below.
    field->SetText(std::string("ok\xFF"));
    EXPECT_EQ(field->text(), "ok\xEF\xBF\xBD") << "invalid UTF-8 is replaced";
}

TEST_F(InputFieldTest, PasswordPlaceholderAndComposition) {
    EXPECT_TRUE(placeholder->node()->activeSelf()) << "shown while empty";
    field->SetContentType(UiInputField::ContentType::Password);
    field->ActivateInputField();
    Tick(0.02);
    Type("p" + kE + "s");
    // The accented e is two code points but shows one asterisk, so the mask gives away no more
    // than the number of characters.
    EXPECT_EQ(text->text(), "***") << "one asterisk per character";
    // A known clipboard text makes a copy visible if one happens. The cut has to leave the field's
    // text alone too, not just the clipboard.
    Input::SetClipboardText("before");
    Key(KeyCode::A, false, true);
    Key(KeyCode::C, false, true);
    Key(KeyCode::X, false, true);
    EXPECT_EQ(Input::clipboardText(), "before") << "a password is not copied out";
    EXPECT_EQ(field->text(), "p" + kE + "s");
    Key(KeyCode::End);
    EXPECT_FALSE(placeholder->node()->activeSelf());
    // The type changes in the middle of editing; text and caret stay, so the composition below is
    // shown in clear after the s.
    field->SetContentType(UiInputField::ContentType::Standard);
    events.clear();
    // An input method composes at the caret, then commits.
    Input::InjectComposition("\xE4\xBD\xA0", 1);
    Tick(0.02);
    EXPECT_EQ(field->compositionString(), "\xE4\xBD\xA0");
    EXPECT_EQ(text->text(), "p" + kE + "s\xE4\xBD\xA0") << "shown, not yet in the text";
    EXPECT_EQ(field->text(), "p" + kE + "s");
    // The composed text is still pending, so Backspace must not reach the s in front of it.
    Key(KeyCode::Backspace);
    EXPECT_EQ(field->text(), "p" + kE + "s") << "keys belong to the input method while it composes";
    // The composition is cleared before the final text arrives, both within one frame. The log
    // then holds one changed event, since composing raised none of its own.
    Input::InjectComposition("", 0);
    Input::InjectText("\xE4\xBD\xA0\xE5\xA5\xBD");
    Tick(0.02);
    EXPECT_EQ(field->text(), "p" + kE + "s\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(events, (std::vector<std::string>{"changed p" + kE + "s\xE4\xBD\xA0\xE5\xA5\xBD"}));
    // Escape puts back the text editing began with.
    Key(KeyCode::Escape);
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->isFocused());
}

TEST_F(InputFieldTest, APressPlacesTheCaretAndADragSelects) {
    field->SetText("abcdef", false);
    Tick(0.02);
    // Cluster edges are measured from the text's pivot, which lies at x 400 on screen, so adding
    // 400 turns them into pointer positions.
    const auto& layout = text->layout();
    ASSERT_EQ(layout.characterCount, 6);
    // Screen x of the caret before character i: the text's rect starts at
    // 400 - 145 on screen, its pivot at 400.
    auto caretX = [&](int i) { return 400 + layout.clusters[static_cast<size_t>(i)].left + 1; };
    // One pixel past the left edge of cluster 2 is closer to that edge than to its right one, so
    // the caret goes before c.
    Input::InjectPointerDown({caretX(2), 300});
    Tick(0.02);
    EXPECT_TRUE(field->isFocused()) << "a press starts editing";
    EXPECT_EQ(field->caretPosition(), 2);
    // The press point stays the fixed end of the selection, and the drag moves the other end to 5:
    // positions 2 to 5 are c, d and e.
    Input::InjectPointerMove({caretX(5), 300});
    Input::InjectPointerUp({caretX(5), 300});
    Tick(0.02);
    EXPECT_EQ(field->selectedText(), "cde");
    // A selection within one line is drawn as one quad, from the left edge of its first cluster to
    // the right edge of its last.
    const UiInputField::CaretQuads q = field->Quads();
    ASSERT_EQ(q.selection.size(), 1u);
    EXPECT_NEAR(q.selection[0].xMin(), layout.clusters[2].left, 0.01f);
    EXPECT_NEAR(q.selection[0].xMax(), layout.clusters[4].right, 0.01f);
    // A press beside the field stops editing.
    Input::InjectPointerDown({20, 20});
    Input::InjectPointerUp({20, 20});
    Tick(0.02);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(events.back(), "end abcdef");
}

// Left and right arrows move on screen: backwards in the string through a
// right-to-left word.
TEST_F(InputFieldTest, ArrowsMoveOnScreenInRightToLeftText) {
    field->ActivateInputField();
    Tick(0.02);
    Type("ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // "ab " and a Hebrew word of four letters
    Tick(0.02);
    // Three positions for a, b and the space plus four letters. Positions follow the string's
    // order, not the order on screen.
    ASSERT_EQ(field->caretPosition(), 7);
    struct Step {
        KeyCode key;
        int caret;
    };
    // The caret after the word's last letter stands at the word's left end.
    const Step steps[] = {{KeyCode::RightArrow, 6}, {KeyCode::RightArrow, 5}, {KeyCode::LeftArrow, 6},
                          {KeyCode::Home, 0}, {KeyCode::RightArrow, 1}, {KeyCode::RightArrow, 2}};
    // From 7, at the word's left end, moving right on screen goes back through the string to 6 and
    // 5, and moving left returns to 6. In the Latin part after Home, moving right counts up as
    // usual: 0, 1, 2.
    for (const Step& st : steps) {
        Key(st.key);
        EXPECT_EQ(field->caretPosition(), st.caret) << static_cast<int>(st.key);
    }
}

TEST_F(InputFieldTest, ALongSingleLineScrollsToKeepTheCaretInside) {
    field->ActivateInputField();
    Tick(0.02);
    Type("The quick brown fox jumps over the lazy dog, twice over");
    Tick(0.02);
    // The text's rect is 290 px wide, so without a wider text nothing would have to scroll.
    ASSERT_GT(text->layout().width, 290) << "longer than the field";
    // The caret quad is in the rect's local coordinates. Taking off the rect's left edge gives the
    // distance into the rect, and the world corner puts that on the screen.
    auto caretOnScreen = [&] {
        const UiInputField::CaretQuads q = field->Quads();
        // EXPECT is used because an ASSERT macro returns without a value and would not compile in
        // a lambda that returns one.
        EXPECT_TRUE(q.caretShown);
        return text->uiRect()->GetWorldCorners()[0].x + (q.caret.x - text->uiRect()->rect().x);
    };
    EXPECT_GT(field->scrollOffset(), 0);
    float x = caretOnScreen();
    EXPECT_GE(x, 255);  // the text's rect: x 255 to 545 on screen
    EXPECT_LE(x, 545);
    EXPECT_GT(x, 500) << "at the right end";
    // Home brings the caret to the start, so the view has to scroll all the way back and the caret
    // stands at the rect's left edge.
    Key(KeyCode::Home);
    Tick(0.02);
    EXPECT_EQ(field->scrollOffset(), 0);
    EXPECT_NEAR(caretOnScreen(), 255, 1);
    Key(KeyCode::End);
    Tick(0.02);
    EXPECT_GT(caretOnScreen(), 500);
    // The field is scrolled when its text goes, so the offset has to be reset and not merely kept
    // for the shorter text.
    Key(KeyCode::A, false, true);
    Key(KeyCode::Backspace);
    Tick(0.02);
    EXPECT_EQ(field->scrollOffset(), 0) << "an empty field shows from its start";
}

TEST_F(InputFieldTest, MultiLineTakesReturnAndMovesByLine) {
    R(field->node())->SetSizeDelta({300, 100});  // room for the lines
    text->SetAlignment(UiText::TextAnchor::UpperLeft);
    // With this line type Return inserts a line feed instead of submitting, so the field keeps the
    // focus.
    field->SetLineType(UiInputField::LineType::MultiLineNewline);
    field->ActivateInputField();
    Tick(0.02);
    Type("ab");
    Key(KeyCode::Return);
    Type("cd");
    EXPECT_EQ(field->text(), "ab\ncd");
    EXPECT_TRUE(field->isFocused());
    // The caret is at 5, two characters into cd. Moving up keeps that place across the line and
    // lands at 2, before the line feed.
    Key(KeyCode::UpArrow);
    EXPECT_EQ(field->caretPosition(), 2) << "above the end of cd: the end of ab";
    Key(KeyCode::Home);
    EXPECT_EQ(field->caretPosition(), 0);
    // From 0 the caret moves down to the start of cd at 3, so the selection takes in the line feed
    // as well as ab.
    Key(KeyCode::DownArrow, true);
    EXPECT_EQ(field->selectedText(), "ab\n");
}

}  // namespace
}  // namespace gs::test
