#include "platform/ui/widgets/input_field.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/utf8.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/text/graphemes.h"
#include "platform/ui/text/text_caret.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {

// Well-formed UTF-8 (after Sanitize) to code points.
std::u32string Decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(n);
    }
    return out;
}

std::string Encode(std::u32string_view codes) {
    std::string out;
    for (char32_t c : codes) utf8::Append(out, c);
    return out;
}

std::u32string DecodeSafe(const std::string& s) { return Decode(utf8::Sanitize(s)); }

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool EmailChar(char32_t c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (IsDigit(c)) return true;
    return std::u32string_view(U"!#$%&'*+-/=?^_`{|}~.@").find(c) != std::u32string_view::npos;
}

Camera* EventCameraOf(const Component& c) {
    Canvas* canvas = c.node() ? c.node()->GetComponentInParent<Canvas>() : nullptr;
    return canvas ? canvas->eventCamera() : nullptr;
}

}  // namespace

// Text and rules ---------------------------------------------------------

std::u32string UiInputField::Filtered(std::u32string_view codes, int at) const {
    // The text as it would be, to judge each code point in its place.
    std::u32string result;
    std::u32string before = m_codes.substr(0, static_cast<size_t>(at));
    const std::u32string after = m_codes.substr(static_cast<size_t>(at));
    for (char32_t c : codes) {
        if (c == '\r') c = '\n';
        if (c == '\n' && !multiLine()) continue;
        if (c < 0x20 && c != '\n' && c != '\t') continue;
        const std::u32string whole = before + after;
        bool ok = true;
        switch (m_contentType) {
            case ContentType::Standard:
            case ContentType::Password: break;
            case ContentType::IntegerNumber:
            case ContentType::DecimalNumber:
                if (c == '-') ok = before.empty() && (after.empty() || after[0] != '-');
                else if (c == '.' && m_contentType == ContentType::DecimalNumber)
                    ok = whole.find(U'.') == std::u32string::npos;
                else ok = IsDigit(c);
                // Nothing goes before a minus sign.
                if (ok && !after.empty() && after[0] == '-' && before.empty()) ok = false;
                break;
            case ContentType::EmailAddress:
                ok = EmailChar(c) && (c != '@' || whole.find(U'@') == std::u32string::npos);
                break;
        }
        if (!ok) continue;
        if (m_limit > 0) {
            std::u32string trial = before + c + after;
            if (static_cast<int>(text::GraphemeStarts(trial).size()) - 1 > m_limit) continue;
        }
        before.push_back(c);
        result.push_back(c);
    }
    return result;
}

void UiInputField::Changed(bool notify) {
    m_text = Encode(m_codes);
    m_stops = text::GraphemeStarts(m_codes);
    m_caret = Clamp(m_caret);
    m_anchor = Clamp(m_anchor);
    Refresh();
    if (notify) onValueChanged.Invoke(m_text);
}

void UiInputField::SetText(const std::string& value, bool notify) {
    const std::u32string codes = DecodeSafe(value);
    const std::u32string old = m_codes;
    m_codes.clear();
    m_codes = Filtered(codes, 0);
    if (m_codes == old) {
        Changed(false);
        return;
    }
    m_caret = m_anchor = static_cast<int>(m_codes.size());
    Changed(notify);
}

void UiInputField::SetCharacterLimit(int limit) {
    m_limit = std::max(0, limit);
    SetText(m_text, true);
}

void UiInputField::SetContentType(ContentType type) {
    m_contentType = type;
    SetText(m_text, true);
}

void UiInputField::SetLineType(LineType type) {
    m_lineType = type;
    if (UiText* t = textComponent.Get())
        t->SetHorizontalOverflow(multiLine() ? UiText::HorizontalWrapMode::Wrap : UiText::HorizontalWrapMode::Overflow);
    SetText(m_text, true);
}

int UiInputField::characterCount() const { return static_cast<int>(m_stops.size()) - 1; }

std::string UiInputField::selectedText() const {
    const int a = std::min(m_caret, m_anchor), b = std::max(m_caret, m_anchor);
    return Encode(std::u32string_view(m_codes).substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
}

std::string UiInputField::displayedText() const {
    std::u32string shown;
    if (m_contentType == ContentType::Password) {
        const std::u32string star = DecodeSafe(asteriskChar).substr(0, 1);
        for (int i = 0; i < characterCount(); ++i) shown += star.empty() ? U"*" : star;
    } else {
        shown = m_codes;
    }
    if (!m_composition.empty()) shown.insert(static_cast<size_t>(ToDisplay(m_caret)), m_composition);
    return Encode(shown);
}

// Positions ----------------------------------------------------------------

int UiInputField::Clamp(int index) const {
    if (m_stops.empty()) return 0;
    index = std::clamp(index, 0, static_cast<int>(m_codes.size()));
    // Snap back to the start of the character that holds it.
    auto it = std::upper_bound(m_stops.begin(), m_stops.end(), index);
    return *(it - 1);
}

int UiInputField::PrevStop(int index) const {
    auto it = std::lower_bound(m_stops.begin(), m_stops.end(), index);
    return it == m_stops.begin() ? 0 : *(it - 1);
}

int UiInputField::NextStop(int index) const {
    auto it = std::upper_bound(m_stops.begin(), m_stops.end(), index);
    return it == m_stops.end() ? static_cast<int>(m_codes.size()) : *it;
}

int UiInputField::LineStart(int index) const {
    while (index > 0 && m_codes[static_cast<size_t>(index - 1)] != '\n') --index;
    return index;
}

int UiInputField::LineEnd(int index) const {
    while (index < static_cast<int>(m_codes.size()) && m_codes[static_cast<size_t>(index)] != '\n') ++index;
    return index;
}

// Password fields show one code point per character, the others the text.
int UiInputField::ToDisplay(int index) const {
    if (m_contentType != ContentType::Password) return index;
    return static_cast<int>(std::lower_bound(m_stops.begin(), m_stops.end(), index) - m_stops.begin());
}

int UiInputField::FromDisplay(int index) const {
    int extra = 0;
    const int at = ToDisplay(m_caret);
    const int comp = static_cast<int>(m_composition.size());
    if (comp > 0 && index > at) extra = std::min(comp, index - at);  // inside or past the composition
    index -= extra;
    if (m_contentType != ContentType::Password) return Clamp(index);
    return m_stops[static_cast<size_t>(std::clamp(index, 0, characterCount()))];
}

bool UiInputField::LayoutCurrent() const {
    UiText* t = textComponent.Get();
    if (!t || !t->node()->activeInHierarchy()) return false;
    // Keys can come before this frame's layout of what they changed.
    if (t->text() == displayedText() && !t->verticesDirty()) return !t->layout().lines.empty();
    Canvas::ForceUpdateCanvases();
    return t->text() == displayedText() && !t->layout().lines.empty() &&
           t->layout().characterCount == static_cast<int>(Decode(t->text()).size());
}

float UiInputField::ScreenX(int index) const {
    if (!LayoutCurrent()) return static_cast<float>(index);
    return text::CaretPosition(textComponent->layout(), ToDisplay(index)).x;
}

// One character to the left (-1) or right (+1) on screen: backwards in a
// right-to-left run. Without a layout, by the string.
int UiInputField::SideStop(int index, int step) const {
    if (step == 0) return index;
    if (LayoutCurrent()) {
        const text::TextLayout& l = textComponent->layout();
        if (l.characterCount == static_cast<int>(Decode(textComponent->text()).size()))
            return FromDisplay(text::MoveCaretVisually(l, ToDisplay(index), step));
    }
    return step > 0 ? NextStop(index) : PrevStop(index);
}

int UiInputField::VerticalMove(int index, int lines) const {
    const UiText* t = textComponent.Get();
    if (!t || t->layout().lines.empty()) return index;
    const text::TextLayout& l = t->layout();
    const text::CaretPlace p = text::CaretPosition(l, ToDisplay(index));
    const int line = p.line + lines;
    if (line < 0) return 0;
    if (line >= static_cast<int>(l.lines.size())) return static_cast<int>(m_codes.size());
    const text::TextLineInfo& info = l.lines[static_cast<size_t>(line)];
    return FromDisplay(text::CaretFromPoint(l, p.x, info.topY - info.height * 0.5f));
}

int UiInputField::CaretFromScreen(Vector2 screen) const {
    const UiText* t = textComponent.Get();
    if (!t || !t->uiRect()) return m_caret;
    Vector2 local;
    if (!t->uiRect()->ScreenPointToLocalPoint(screen, EventCameraOf(*this), local)) return m_caret;
    if (t->layout().lines.empty()) return m_caret;
    return FromDisplay(text::CaretFromPoint(t->layout(), local.x, local.y));
}

void UiInputField::SetCaretPosition(int index) { SetSelection(index, index); }

void UiInputField::SetSelection(int anchor, int caret) {
    m_anchor = Clamp(anchor);
    m_caret = Clamp(caret);
    m_blinkStart = Engine::Current() ? Engine::Current()->time() : 0;
    Refresh();
}

void UiInputField::Move(int to, bool extend) {
    m_caret = Clamp(to);
    if (!extend) m_anchor = m_caret;
    m_blinkStart = Engine::Current() ? Engine::Current()->time() : 0;
    Refresh();
}

// Editing --------------------------------------------------------------------

void UiInputField::DeleteSelection() {
    const int a = std::min(m_caret, m_anchor), b = std::max(m_caret, m_anchor);
    m_codes.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    m_caret = m_anchor = a;
}

void UiInputField::Insert(std::u32string_view codes) {
    const bool had = HasSelection();
    const std::u32string before = m_codes;
    const int caret = m_caret, anchor = m_anchor;
    if (had) DeleteSelection();
    const std::u32string add = Filtered(codes, m_caret);
    if (add.empty()) {
        if (had) {
            // Nothing accepted: the selection stays as it was.
            m_codes = before;
            m_caret = caret;
            m_anchor = anchor;
        }
        return;
    }
    m_codes.insert(static_cast<size_t>(m_caret), add);
    m_caret += static_cast<int>(add.size());
    // Stop at a character start: text put before a mark joins it.
    m_stops = text::GraphemeStarts(m_codes);
    if (!std::binary_search(m_stops.begin(), m_stops.end(), m_caret)) m_caret = NextStop(m_caret);
    m_anchor = m_caret;
    Changed(true);
}

void UiInputField::OnKeyEvent(KeyEventData& e) {
    if (!m_focused) return;
    using K = KeyEventData::Kind;
    if (e.kind == K::Text) {
        e.used = true;
        m_composition.clear();
        m_compositionUtf8.clear();
        if (!readOnly) Insert(DecodeSafe(e.text));
        else Refresh();
        return;
    }
    if (e.kind == K::Composition) {
        e.used = true;
        if (readOnly) return;
        m_compositionUtf8 = utf8::Sanitize(e.text);
        m_composition = Decode(m_compositionUtf8);
        Refresh();
        return;
    }
    // While composing, the input method has the keys.
    if (!m_composition.empty()) {
        e.used = true;
        return;
    }
    const auto key = static_cast<KeyCode>(e.keyCode);
    const int end = static_cast<int>(m_codes.size());
    e.used = true;
    switch (key) {
        case KeyCode::LeftArrow:
        case KeyCode::RightArrow: {
            const int step = key == KeyCode::RightArrow ? 1 : -1;
            if (HasSelection() && !e.shift) {
                // To the selection's edge on that side of the screen.
                const bool caretFirst = ScreenX(m_caret) < ScreenX(m_anchor);
                const int left = caretFirst ? m_caret : m_anchor, right = caretFirst ? m_anchor : m_caret;
                Move(step > 0 ? right : left, false);
            } else {
                Move(SideStop(m_caret, step), e.shift);
            }
            return;
        }
        case KeyCode::Home: Move(e.control ? 0 : LineStart(m_caret), e.shift); return;
        case KeyCode::End: Move(e.control ? end : LineEnd(m_caret), e.shift); return;
        case KeyCode::UpArrow:
        case KeyCode::DownArrow:
            if (!multiLine()) {
                e.used = false;  // a single line lets the selection move on
                return;
            }
            Move(VerticalMove(m_caret, key == KeyCode::UpArrow ? -1 : 1), e.shift);
            return;
        case KeyCode::Backspace:
        case KeyCode::Delete:
            if (readOnly) return;
            if (!HasSelection()) {
                if (key == KeyCode::Backspace) m_anchor = PrevStop(m_caret);
                else m_anchor = NextStop(m_caret);
            }
            if (!HasSelection()) return;
            DeleteSelection();
            Changed(true);
            return;
        case KeyCode::A:
            if (e.control) {
                SetSelection(0, end);
                return;
            }
            break;
        // The clipboard: a password is never copied out.
        case KeyCode::C:
        case KeyCode::X:
            if (!e.control) break;
            if (!HasSelection() || m_contentType == ContentType::Password) return;
            Input::SetClipboardText(selectedText());
            if (key == KeyCode::X && !readOnly) {
                DeleteSelection();
                Changed(true);
            }
            return;
        case KeyCode::V:
            if (!e.control) break;
            if (!readOnly) Insert(DecodeSafe(Input::clipboardText()));
            return;
        case KeyCode::Return:
            if (m_lineType == LineType::MultiLineNewline && !readOnly) {
                Insert(U"\n");
                return;
            }
            if (e.repeat) return;
            onSubmit.Invoke(m_text);
            EndEdit();
            return;
        case KeyCode::Escape:
            if (e.repeat) return;
            if (m_original != m_text) {
                m_codes = DecodeSafe(m_original);
                m_caret = m_anchor = static_cast<int>(m_codes.size());
                Changed(true);
            }
            EndEdit();
            return;
        case KeyCode::Tab: e.used = false; return;
        default: break;
    }
    // Printable keys arrive as text events; the key itself is taken so that
    // it does nothing else while the field edits.
}

void UiInputField::OnMove(AxisEventData& e) {
    if (!m_focused) Selectable::OnMove(e);
    else if (!multiLine() && (e.moveDir == MoveDirection::Up || e.moveDir == MoveDirection::Down))
        Selectable::OnMove(e);
}

// Focus ------------------------------------------------------------------------

void UiInputField::ActivateInputField() {
    if (!IsActive() || !IsInteractable()) return;
    if (EventSystem::current().currentSelectedGameObject() != node()) {
        Select();  // OnSelect comes back here
        return;
    }
    if (m_focused) return;
    m_focused = true;
    m_original = m_text;
    m_caret = m_anchor = static_cast<int>(m_codes.size());
    m_blinkStart = Engine::Current() ? Engine::Current()->time() : 0;
    Rect where;
    if (UiRect* r = uiRect()) {
        const auto c = r->GetWorldCorners();
        where = Rect(c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y);
    }
    Input::SetTextInputActive(true, where);
    Refresh();
}

void UiInputField::EndEdit(bool redraw) {
    if (!m_focused) return;
    m_focused = false;
    m_composition.clear();
    m_compositionUtf8.clear();
    m_anchor = m_caret;
    Input::SetTextInputActive(false);
    // Going inactive or away, the field touches no other node.
    if (redraw) Refresh();
    onEndEdit.Invoke(m_text);
}

void UiInputField::DeactivateInputField() { EndEdit(); }

void UiInputField::OnSelect() {
    Selectable::OnSelect();
    ActivateInputField();
}

void UiInputField::OnDeselect() {
    Selectable::OnDeselect();
    EndEdit();
}

void UiInputField::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (e.button != 0 || !IsInteractable()) return;
    if (!m_focused) ActivateInputField();
    if (!m_focused) return;
    const bool extend = Input::GetKey(static_cast<int>(KeyCode::LeftShift)) ||
                        Input::GetKey(static_cast<int>(KeyCode::RightShift));
    Move(CaretFromScreen(e.position), extend);
}

void UiInputField::OnInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

void UiInputField::OnBeginDrag(PointerEventData&) {}

void UiInputField::OnDrag(PointerEventData& e) {
    if (m_focused && e.button == 0) Move(CaretFromScreen(e.position), true);
}

// Drawing ------------------------------------------------------------------------

void UiInputField::Start() {
    m_hasStarted = true;
    m_stops = text::GraphemeStarts(m_codes);
    if (UiText* t = textComponent.Get()) {
        t->SetSupportRichText(false);
        if (!multiLine()) t->SetHorizontalOverflow(UiText::HorizontalWrapMode::Overflow);
    }
    Refresh();
}

InputFieldCaret* UiInputField::EnsureCaret() {
    if (InputFieldCaret* c = m_caretGraphic.Get()) return c;
    UiText* t = textComponent.Get();
    if (!t || !t->node()->parent() || !t->uiRect()) return nullptr;
    SceneNode* textNode = t->node();
    SceneNode* n = SceneNode::Create(textNode->GetName() + " Caret", textNode->parent());
    n->SetSiblingIndex(textNode->GetSiblingIndex());  // just before the text: drawn under it
    n->SetLayer(textNode->layer());
    auto* r = n->AddComponent<UiRect>();
    const UiRect* tr = t->uiRect();
    r->SetAnchorMin(tr->anchorMin());
    r->SetAnchorMax(tr->anchorMax());
    r->SetPivot(tr->pivot());
    r->SetSizeDelta(tr->sizeDelta());
    r->SetAnchoredPosition(tr->anchoredPosition());
    auto* g = n->AddComponent<InputFieldCaret>();
    g->field = Handle<UiInputField>(this);
    g->SetRaycastTarget(false);
    m_caretGraphic = Handle<InputFieldCaret>(g);
    return g;
}

void UiInputField::Refresh() {
    if (UiText* t = textComponent.Get()) t->SetText(displayedText());
    if (UiGraphic* p = placeholder.Get())
        p->node()->SetActive(m_codes.empty() && m_composition.empty());
    // The caret graphic is made when editing first starts, never while the
    // field goes away.
    InputFieldCaret* c = m_caretGraphic.Get();
    if (!c && m_focused && IsActive()) c = EnsureCaret();
    if (c) c->SetVerticesDirty();
}

void UiInputField::Update() {
    if (!m_focused) return;
    const double now = Engine::Current() ? Engine::Current()->time() : 0;
    bool on = true;
    if (caretBlinkRate > 0) {
        const double period = 1.0 / caretBlinkRate;
        on = std::fmod(now - m_blinkStart, period) < period * 0.5;
    }
    if (on != m_blinkOn) {
        m_blinkOn = on;
        if (InputFieldCaret* c = m_caretGraphic.Get()) c->SetVerticesDirty();
    }
}

UiInputField::CaretQuads UiInputField::Quads() const {
    CaretQuads q;
    const UiText* t = textComponent.Get();
    if (!m_focused || !t) return q;
    const text::TextLayout& l = t->layout();
    if (HasSelection()) {
        for (const text::SelectionBox& b : text::SelectionBoxes(l, ToDisplay(m_anchor), ToDisplay(m_caret)))
            q.selection.emplace_back(b.left, b.top - b.height, b.right - b.left, b.height);
        return q;
    }
    if (!m_blinkOn) return q;
    const int at = ToDisplay(m_caret) + static_cast<int>(m_composition.size());
    text::CaretPlace p = text::CaretPosition(l, at);
    if (l.lines.empty()) {
        // An empty text: the caret at the start of the first line.
        const auto s = t->GenerationSettings();
        p.height = static_cast<float>(t->fontSize());
        const float left = -s.pivotX * s.width, top = (1 - s.pivotY) * s.height;
        const int a = static_cast<int>(s.alignment);
        p.x = a % 3 == 0 ? left : a % 3 == 1 ? left + s.width * 0.5f : left + s.width;
        p.top = a / 3 == 0 ? top : a / 3 == 1 ? top - (s.height - p.height) * 0.5f : top - s.height + p.height;
    }
    q.caretShown = true;
    q.caret = Rect(p.x, p.top - p.height, static_cast<float>(std::max(1, caretWidth)), p.height);
    return q;
}

void UiInputField::KeepCaretInView() {
    UiText* t = textComponent.Get();
    UiRect* r = t ? t->uiRect() : nullptr;
    if (!r) return;
    if (!m_hasTextBase) {
        m_textBase = r->anchoredPosition();
        m_hasTextBase = true;
    }
    float s = m_scroll;
    const text::TextLayout& l = t->layout();
    const Rect area = r->rect();
    if (multiLine() || l.lines.empty() || l.width <= area.width) {
        s = 0;
    } else {
        const int at = ToDisplay(m_caret) + static_cast<int>(m_composition.size());
        const float x = text::CaretPosition(l, at).x;
        const float w = static_cast<float>(std::max(1, caretWidth));
        if (x + w > area.xMax() + s) s = x + w - area.xMax();
        if (x < area.x + s) s = x - area.x;
        // No empty space after the text's end while it is longer than the rect.
        const float right = l.lines.front().right;
        s = std::max(0.0f, std::min(s, right + w - area.xMax()));
    }
    if (s == m_scroll) return;
    m_scroll = s;
    r->SetAnchoredPosition({m_textBase.x - s, m_textBase.y});
    if (InputFieldCaret* c = m_caretGraphic.Get())
        if (UiRect* cr = c->uiRect()) cr->SetAnchoredPosition(r->anchoredPosition());
}

void UiInputField::OnEnable() {
    Selectable::OnEnable();
    if (m_hasStarted) Refresh();  // what was composing when it went away is gone
}

void UiInputField::OnDisable() {
    EndEdit(false);
    Selectable::OnDisable();
}

void UiInputField::OnDestroy() {
    if (m_focused) Input::SetTextInputActive(false);
    m_focused = false;
}

void InputFieldCaret::OnPopulateMesh(MeshBuilder& vh) {
    vh.Clear();
    UiInputField* f = field.Get();
    if (!f) return;
    f->KeepCaretInView();
    const UiInputField::CaretQuads q = f->Quads();
    auto quad = [&](const Rect& r, const Color& c) {
        const int i = vh.currentVertCount();
        const Color g = color();
        const Color32 c32 = Color32::From(Color{c.r * g.r, c.g * g.g, c.b * g.b, c.a * g.a});
        vh.AddVert({r.xMin(), r.yMin(), 0}, c32, {0, 0});
        vh.AddVert({r.xMin(), r.yMax(), 0}, c32, {0, 1});
        vh.AddVert({r.xMax(), r.yMax(), 0}, c32, {1, 1});
        vh.AddVert({r.xMax(), r.yMin(), 0}, c32, {1, 0});
        vh.AddTriangle(i, i + 1, i + 2);
        vh.AddTriangle(i + 2, i + 3, i);
    };
    for (const Rect& r : q.selection) quad(r, f->selectionColor);
    if (q.caretShown) quad(q.caret, f->caretColor);
}

}  // namespace gs
