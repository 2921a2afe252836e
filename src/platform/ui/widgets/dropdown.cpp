/*
 * Shows a list of options by cloning a template node and reports the one picked. Show puts a clear
 * blocker under the root canvas, clones the template above it and makes one toggle per option; a
 * toggle change leads to Pick, which closes the list and sets the value. A click on the blocker or
 * a cancel on an item goes straight to Hide. The list and blocker are kept as weak handles, and
 * the callbacks reach the dropdown through one too, so either side may be destroyed first.
 */
#include "platform/ui/widgets/dropdown.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
// Above every canvas a screen is likely to use.
constexpr int kListSortingOrder = 30000;

Toggle* FirstToggleBelow(SceneNode* n) {
    Toggle* found = nullptr;
    n->Walk([&](SceneNode* c) {
        // Walk visits the whole subtree, so the test on found keeps the first match; n itself does
        // not count as an item.
        if (!found && c != n) found = c->GetComponent<Toggle>();
    });
    return found;
}

// On each shown item: Escape on a selected item closes its dropdown.
class DropdownItemCancel final : public Component, public ICancelHandler {
public:
    const char* TypeName() const override { return "DropdownItemCancel"; }
    Handle<Dropdown> dropdown;
    void OnCancel() override {
        if (Dropdown* d = dropdown.Get()) d->Hide();
    }
};

// The node in `copy` at the place `original` has under `root`.
SceneNode* Counterpart(SceneNode* root, SceneNode* copy, SceneNode* original) {
    // Records sibling indices from the original up to root, then replays them backwards from the
    // copy. Child 2 of child 0 is stored as 2, 0 and followed as 0, 2. A missing child ends the
    // search with null.
    std::vector<int> path;
    for (SceneNode* n = original; n && n != root; n = n->parent()) path.push_back(n->GetSiblingIndex());
    SceneNode* at = copy;
    for (auto it = path.rbegin(); it != path.rend() && at; ++it)
        at = *it < static_cast<int>(at->childCount()) ? at->GetChild(static_cast<size_t>(*it)) : nullptr;
    return at;
}
}  // namespace

void Dropdown::SetOptions(std::vector<std::string> options) {
    m_options = std::move(options);
    // Clamps the old value to the new list without notifying: value 4 with three options becomes
    // 2. The refresh after it is still needed, because SetValue returns early when the index is
    // unchanged although its text may differ.
    SetValue(m_value, false);
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& options) {
    m_options.insert(m_options.end(), options.begin(), options.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    m_options.clear();
    m_value = 0;
    RefreshShownValue();
}

void Dropdown::SetValue(int index, bool notify) {
    // An empty list gives last = 0, so the value is then 0 and not -1; RefreshShownValue checks
    // the size before it reads an option.
    const int last = std::max(0, static_cast<int>(m_options.size()) - 1);
    index = std::clamp(index, 0, last);
    if (index == m_value) return;
    m_value = index;
    RefreshShownValue();
    if (notify) onValueChanged.Invoke(m_value);
}

void Dropdown::RefreshShownValue() {
    if (UiText* caption = captionText.Get())
        caption->SetText(m_value < static_cast<int>(m_options.size()) ? m_options[static_cast<size_t>(m_value)] : "");
}

void Dropdown::Start() {
    if (UiRect* t = templateRect.Get()) t->node()->SetActive(false);
    RefreshShownValue();
}

void Dropdown::OnPointerClick(PointerEventData& e) {
    if (e.button == 0 && IsInteractable()) Show();
}

void Dropdown::OnSubmit() {
    if (IsInteractable() && !isExpanded()) Show();
}

// Does nothing when already open or inactive. It throws std::logic_error when the template is not
// set or has no toggle below its own node.
void Dropdown::Show() {
    if (isExpanded() || !IsActive()) return;
    UiRect* tmpl = templateRect.Get();
    if (!tmpl) throw std::logic_error("Dropdown.Show: templateRect is not set");
    SceneNode* tnode = tmpl->node();
    Toggle* itemToggle = FirstToggleBelow(tnode);
    if (!itemToggle) throw std::logic_error("Dropdown.Show: the template has no item (a node with a Toggle)");
    Canvas* root = node()->GetComponentInParent<Canvas>();
    if (root) root = root->rootCanvas();

    // The blocker: a clear full-screen image under the list that closes it.
    if (root) {
        SceneNode* blocker = SceneNode::Create("Blocker", root->node());
        auto* r = blocker->AddComponent<UiRect>();
        // Anchors at 0 and 1 with no size delta make the blocker cover the root canvas exactly.
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({1, 1});
        r->SetSizeDelta({0, 0});
        auto* c = blocker->AddComponent<Canvas>();
        c->overrideSorting = true;
        // One below the list, so the blocker catches clicks meant for the rest of the screen but
        // not those on the items.
        c->sortingOrder = kListSortingOrder - 1;
        blocker->AddComponent<UiImage>()->SetColor({0, 0, 0, 0});
        auto* b = blocker->AddComponent<Button>();
        Handle<Dropdown> self(this);
        b->onClick.AddListener([self] {
            if (Dropdown* d = self.Get()) d->Hide();
        });
        m_blocker = Handle<SceneNode>(blocker);
    }

    const bool wasActive = tnode->activeSelf();
    SceneNode* list = tnode->Clone(tnode->parent());
    tnode->SetActive(wasActive);
    list->SetName("Dropdown List");
    list->SetActive(true);
    m_list = Handle<SceneNode>(list);
    auto* canvas = list->GetComponent<Canvas>() ? list->GetComponent<Canvas>() : list->AddComponent<Canvas>();
    canvas->overrideSorting = true;
    canvas->sortingOrder = kListSortingOrder;

    SceneNode* item = Counterpart(tnode, list, itemToggle->node());
    SceneNode* label = itemText ? Counterpart(tnode, list, itemText->node()) : nullptr;
    UiRect* itemRect = item ? item->GetComponent<UiRect>() : nullptr;
    if (!item || !itemRect) throw std::logic_error("Dropdown.Show: the template's item needs a UiRect");
    const float step = itemRect->rect().height;
    const Vector2 start = itemRect->anchoredPosition();
    Toggle* chosen = nullptr;
    for (size_t i = 0; i < m_options.size(); ++i) {
        // The cloned item itself serves option 0, and later options are clones of it placed below.
        // With a step of 20 and a start y of -10, option 3 sits at -70.
        SceneNode* copy = i == 0 ? item : item->Clone(item->parent());
        copy->SetName("Item " + std::to_string(i) + ": " + m_options[i]);
        copy->GetComponent<UiRect>()->SetAnchoredPosition({start.x, start.y - step * static_cast<float>(i)});
        if (label)
            if (SceneNode* l = i == 0 ? label : Counterpart(item, copy, label))
                if (UiText* t = l->GetComponent<UiText>()) t->SetText(m_options[i]);
        copy->AddComponent<DropdownItemCancel>()->dropdown = Handle<Dropdown>(this);
        Toggle* toggle = copy->GetComponent<Toggle>();
        toggle->SetGroup(nullptr);
        toggle->SetIsOn(static_cast<int>(i) == m_value, false);
        toggle->navigationMode = NavigationMode::Vertical;
        Handle<Dropdown> self(this);
        // Added after the state is set, so marking the current option does not call Pick through
        // it. The new state is ignored: clicking the option already on turns it off, yet still
        // closes the list.
        toggle->onValueChanged.AddListener([self, i](bool) {
            if (Dropdown* d = self.Get()) d->Pick(static_cast<int>(i));
        });
        if (static_cast<int>(i) == m_value) chosen = toggle;
    }
    if (m_options.empty()) item->SetActive(false);
    // Room for every item.
    if (UiRect* lr = list->GetComponent<UiRect>(); lr && lr->anchorMin().y == lr->anchorMax().y) {
        // The template already has room for one item, so five options with a step of 20 add 80.
        // Taking at least 1 keeps the unsigned subtraction from wrapping when there are no
        // options.
        const float extra = step * static_cast<float>(std::max<size_t>(m_options.size(), 1) - 1);
        lr->SetSizeDelta({lr->sizeDelta().x, lr->sizeDelta().y + extra});
    }
    if (chosen) chosen->Select();
}

void Dropdown::Pick(int index) {
    // Closing comes first, so the list is already gone when onValueChanged handlers run.
    Hide();
    SetValue(index);
}

void Dropdown::Hide() {
    // Taken before the handles are reset, so selection returns to the dropdown only when a list
    // was really open. Calling Hide again is harmless.
    const bool was = isExpanded();
    if (SceneNode* l = m_list.Get()) Object::Destroy(l);
    if (SceneNode* b = m_blocker.Get()) Object::Destroy(b);
    m_list.Reset();
    m_blocker.Reset();
    if (was && IsActive()) Select();
}

void Dropdown::OnDisable() {
    Selectable::OnDisable();
    // The blocker hangs under the root canvas, not under this node, so it would stay on screen and
    // swallow clicks if it were not removed here.
    Hide();
}

void Dropdown::OnDestroy() { Hide(); }

}  // namespace gs
