/*
 * Arranges headers and their item cells along one scroll axis and keeps nodes only for items in
 * the visible range. ShowList turns the count string into m_ExpandInfos and takes headers from an
 * idle stack; LayoutGroup computes item positions and BindCell binds or parks the cell for one
 * item. Scrolling reuses the stored positions, while a header click flips a group's flag and lays
 * out again from that group on. Init has to come before ShowList, and ShowList before a toggle.
 * User callbacks run in the middle of these loops and may call ShowList again, so the loops
 * compare m_showVersion afterwards and stop when it has changed.
 */
#include "ui/lists/expand_loop_scroll_view.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/ui/ui_rect.h"
#include "ui/lists/cell_nodes.h"

namespace gs {

namespace {

// A decimal integer, whole text, optional sign.
bool ParseInt(std::string_view s, int& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, out);
    // The text must be consumed to its end, so "2-0" is rejected instead of being read as 2. A
    // value too large for int fails through ec.
    return r.ec == std::errc() && r.ptr == e;
}

// Looks one level down only; the first child with the name wins, and null means there is none.
SceneNode* DirectChild(const SceneNode* parent, const std::string& name) {
    for (size_t i = 0; i < parent->childCount(); ++i)
        if (SceneNode* c = parent->GetChild(i); c->GetName() == name) return c;
    return nullptr;
}

UiRect& RectOf(SceneNode& n) {
    UiRect* r = n.GetComponent<UiRect>();
    if (!r) throw std::logic_error("the node " + n.GetName() + " has no UiRect");
    return *r;
}

}  // namespace

void ExpandLoopScrollView::Init(GroupCallback callBack) { Init(std::move(callBack), GroupCallback{}); }

void ExpandLoopScrollView::Init(GroupCallback callBack, GroupCallback onClickCallBack,
                                ButtonCallback onButtonClickCallBack) {
    m_FuncOnButtonClickCallBack = std::move(onButtonClickCallBack);
    Init(std::move(callBack), std::move(onClickCallBack));
}

void ExpandLoopScrollView::Init(GroupCallback callBack, GroupCallback onClickCallBack) {
    // The base gets empty cell callbacks because this class reports its cells through Func with
    // group and item indices.
    UILoopScrollView::Init(CellCallback{}, CellCallback{});
    m_GroupCallBack = std::move(callBack);
    m_GroupClickCallBack = std::move(onClickCallBack);
    // Callbacks are replaced on each call, but the header template is looked up, measured and
    // parked only once. Parking it again would put the same node on the idle stack twice.
    if (m_expandInited) return;
    m_expandInited = true;
    if (!m_ExpandButton) {
        if (SceneNode* c = m_Content.Get()) m_ExpandButton = Handle<SceneNode>(DirectChild(c, "Button"));
    }
    SceneNode* header = m_ExpandButton.Get();
    if (!header) return;
    UiRect& r = RectOf(*header);
    m_ExpandButtonX = r.anchoredPosition().x;
    m_ExpandButtonY = r.anchoredPosition().y;
    // The template itself becomes an idle header, so it can be handed out as a real one; clones
    // are made only once the stack has no live node left.
    SetPoolsButtonObj(header);
    m_ExpandButtonWidth = r.width();
    m_ExpandButtonHeight = r.height();
    if (SceneNode* bg = DirectChild(header, "background"))
        if (UiRect* br = bg->GetComponent<UiRect>()) m_BackgroundOriginSize = br->sizeDelta();
}

// Prefers a parked header and clones the template only when none is alive. The result still
// carries its old name and position, which the caller has to set.
SceneNode* ExpandLoopScrollView::GetPoolsButtonObj() {
    SceneNode* header = cell_nodes::PopLive(buttonPoolsObj);
    SceneNode* contentNode = m_Content.Get();
    if (!contentNode) throw std::logic_error("the scroll area's content is gone");
    if (!header) {
        SceneNode* tpl = m_ExpandButton.Get();
        if (!tpl) throw std::logic_error("the header template was destroyed");
        header = tpl->Clone(contentNode);
    }
    return cell_nodes::ShowUnder(header, contentNode);
}

void ExpandLoopScrollView::SetPoolsButtonObj(SceneNode* button) { cell_nodes::Park(buttonPoolsObj, button); }

// Turns the 0-based indices in the node names into the 1-based ones callbacks expect: header "2"
// with cell "2-0" gives group 3, item 1, and a null cell gives item -1. Names are parsed even if
// func is empty, so a malformed name throws either way.
void ExpandLoopScrollView::Func(const GroupCallback& func, SceneNode* button, SceneNode* selectObject,
                                bool /*isShow*/) {
    if (!button) throw std::invalid_argument("no header");
    int group = 0;
    if (!ParseInt(button->GetName(), group))
        throw std::runtime_error("the header name \"" + button->GetName() + "\" is not a group index");
    int item = -1;
    if (selectObject) {
        const std::string& name = selectObject->GetName();
        size_t dash = name.find('-');
        if (dash == std::string::npos || !ParseInt(std::string_view(name).substr(dash + 1), item))
            throw std::runtime_error("the cell name \"" + name + "\" is not a group-item index");
        item += 1;
    }
    if (func) func(button, selectObject, group + 1, item);
}

// g is the number of headers ahead, expandedBefore the number of items in expanded groups ahead.
// Vertical example with header height 40, spacing 10, cell height 50, m_Row 2, g 1 and
// expandedBefore 4: lines is 2 and y is -(40 + 20 + 120) = -180.
Vector2 ExpandLoopScrollView::HeaderPosition(int g, int expandedBefore) const {
    const float s = Spacing();
    const float lines = std::ceil(static_cast<float>(expandedBefore) / static_cast<float>(m_Row));
    const float fg = static_cast<float>(g);
    if (Vertical())
        return {m_ExpandButtonX, -(m_ExpandButtonHeight * fg + s * (fg + 1) + (s + m_CellObjectHeight) * lines)};
    return {m_ExpandButtonWidth * fg + s * (fg + 1) + (s + m_CellObjectWidth) * lines, m_ExpandButtonY};
}

Vector2 ExpandLoopScrollView::ItemPosition(int g, int j, int expandedBefore) const {
    const float s = Spacing();
    const float lines = std::ceil(static_cast<float>(expandedBefore) / static_cast<float>(m_Row));
    const float line = static_cast<float>(j / m_Row), slot = static_cast<float>(j % m_Row);
    const float fg = static_cast<float>(g);
    const float w = m_CellObjectWidth, h = m_CellObjectHeight;
    if (Vertical())
        return {slot * (w + s),
                -(h * line + s * (line + 1) + (m_ExpandButtonHeight + s) * (fg + 1) + (s + h) * lines)};
    return {w * line + s * (line + 1) + (m_ExpandButtonWidth + s) * (fg + 1) + (s + w) * lines, -slot * (h + s)};
}

// Expects entry.pos to be up to date. An item out of range gives its cell back; an item in range
// keeps its cell or takes a pooled one, which is then moved and renamed. Kept cells are reported
// to the callback only with reportKept.
void ExpandLoopScrollView::BindCell(int g, int j, bool reportKept) {
    ExpandInfo& info = m_ExpandInfos[static_cast<size_t>(g)];
    CellInfo& entry = info.cellInfos[static_cast<size_t>(j)];
    const bool out = IsOutRange(Vertical() ? entry.pos.y : entry.pos.x);
    SceneNode* cell = entry.obj.Get();
    if (out) {
        if (cell) SetPoolsObj(cell);
        entry.obj.Reset();
        return;
    }
    const bool fresh = !cell;
    if (fresh) cell = GetPoolsObj();
    RectOf(*cell).SetAnchoredPosition({entry.pos.x, entry.pos.y});
    // The name has to be set before the callback below, since Func reads the indices back from it.
    cell->SetName(std::to_string(g) + "-" + std::to_string(j));
    entry.obj = Handle<SceneNode>(cell);
    // This stays the last statement: the callback may call ShowList, which reassigns m_ExpandInfos
    // and can leave info and entry dangling.
    if (fresh || reportKept) Func(m_GroupCallBack, info.button.Get(), cell, false);
}

// Moves the header, then gives each item of an expanded group a new position and binds it. A
// collapsed group releases its cells and keeps outdated positions, which is harmless because
// ScrollRectListener skips collapsed groups and expanding computes them again.
void ExpandLoopScrollView::LayoutGroup(int g, int expandedBefore, bool reportKept) {
    const uint64_t version = m_showVersion;
    ExpandInfo& info = m_ExpandInfos[static_cast<size_t>(g)];
    if (SceneNode* header = info.button.Get())
        RectOf(*header).SetAnchoredPosition(HeaderPosition(g, expandedBefore));
    for (int j = 0; j < info.cellCount; ++j) {
        CellInfo& entry = m_ExpandInfos[static_cast<size_t>(g)].cellInfos[static_cast<size_t>(j)];
        // The flag is read again for each item, because a callback can toggle this group through
        // OnClickExpand without changing m_showVersion.
        if (!m_ExpandInfos[static_cast<size_t>(g)].isExpand) {
            if (SceneNode* cell = entry.obj.Get()) SetPoolsObj(cell);
            entry.obj.Reset();
            continue;
        }
        Vector2 p = ItemPosition(g, j, expandedBefore);
        entry.pos = {p.x, p.y, 0};
        BindCell(g, j, reportKept);
        if (m_showVersion != version) return;  // a callback showed another list
    }
}

// Parks the nodes but leaves isExpand and the group count in m_ExpandInfos, which ShowList reads
// afterwards to carry the expanded state over.
void ExpandLoopScrollView::ClearCell() {
    if (!m_shown) return;
    for (ExpandInfo& info : m_ExpandInfos) {
        if (SceneNode* header = info.button.Get()) SetPoolsButtonObj(header);
        info.button.Reset();
        for (CellInfo& c : info.cellInfos) {
            if (SceneNode* cell = c.obj.Get()) SetPoolsObj(cell);
            c.obj.Reset();
        }
    }
}

void ExpandLoopScrollView::ShowList(const std::string& numStr) {
    if (!m_expandInited) throw std::logic_error("Init has not been called");
    if (!m_ExpandButton) throw std::logic_error("no header template: m_ExpandButton is not set and the content has no child named Button");
    std::vector<int> counts;
    // All counts are parsed before anything is changed, so a bad string throws and leaves the
    // current list as it was. "3|0|5" makes three groups, the second without items; the empty
    // piece in "3||5" throws.
    for (size_t start = 0;;) {
        size_t bar = numStr.find('|', start);
        std::string_view piece = std::string_view(numStr).substr(start, bar == std::string::npos ? bar : bar - start);
        int n = 0;
        if (!ParseInt(piece, n) || n < 0)
            throw std::invalid_argument("\"" + std::string(piece) + "\" is not an item count");
        counts.push_back(n);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    ClearCell();
    // The new number tells any layout loop further up the call stack that its list has been
    // replaced.
    const uint64_t version = ++m_showVersion;
    const int groups = static_cast<int>(counts.size());
    std::vector<bool> expanded(counts.size(), m_IsExpand);
    // Expanded states carry over by index, and only if the number of groups is unchanged;
    // otherwise groups start with m_IsExpand. This must be read before the assign below wipes the
    // old entries.
    if (m_shown && m_ExpandInfos.size() == counts.size())
        for (size_t g = 0; g < counts.size(); ++g) expanded[g] = m_ExpandInfos[g].isExpand;
    m_ExpandInfos.assign(counts.size(), ExpandInfo{});

    const bool vert = Vertical();
    const float s = Spacing();
    const float cellSize = vert ? m_CellObjectHeight : m_CellObjectWidth;
    const float headerSize = vert ? m_ExpandButtonHeight : m_ExpandButtonWidth;
    int before = 0, total = 0;
    for (int g = 0; g < groups; ++g) {
        const int n = counts[static_cast<size_t>(g)];
        SceneNode* header = GetPoolsButtonObj();
        header->SetName(std::to_string(g));
        // Headers are reused between lists, so the listener is added once per object id. A second
        // one would toggle the group twice on a click and so undo it.
        if (!m_IsAddedListener.count(header->GetInstanceID())) {
            m_IsAddedListener[header->GetInstanceID()] = true;
            if (Button* b = header->GetComponent<Button>()) {
                // The listener holds handles and tests both, so a click does nothing once the view
                // or the header is gone.
                Handle<ExpandLoopScrollView> self(this);
                Handle<SceneNode> target(header);
                b->onClick.AddListener([self, target] {
                    if (ExpandLoopScrollView* v = self.Get(); v && target) v->OnClickExpand(target.Get());
                });
            }
            header->SetAsFirstSibling();
        }
        ExpandInfo& info = m_ExpandInfos[static_cast<size_t>(g)];
        info.button = Handle<SceneNode>(header);
        info.isExpand = expanded[static_cast<size_t>(g)];
        info.cellInfos.assign(static_cast<size_t>(n), CellInfo{});
        info.cellCount = n;
        // Full lines are reserved even if the last is only partly filled: 5 items with m_Row 2,
        // cell size 50 and spacing 10 take 60 * 3 = 180.
        info.size = (cellSize + s) * std::ceil(static_cast<float>(n) / static_cast<float>(m_Row));
        LayoutGroup(g, before, false);
        // A nested ShowList has already built the newer list, so info and header must not be used
        // after this point.
        if (m_showVersion != version) return;
        Func(m_GroupCallBack, header, nullptr, true);
        if (m_showVersion != version) return;
        if (m_ExpandInfos[static_cast<size_t>(g)].isExpand) before += n;
        total += n;
    }
    if (!m_shown) {
        UiRect& content = ContentRect();
        float size = (m_IsExpand ? (s + cellSize) * std::ceil(static_cast<float>(total) / static_cast<float>(m_Row)) : 0) +
                     (s + headerSize) * static_cast<float>(groups);
        Vector2 sd = content.sizeDelta();
        (vert ? sd.y : sd.x) = size;
        content.SetSizeDelta(sd);
    }
    m_shown = true;
    m_IsInited = true;
}

// Resizes the content by the group's extent and lays out only from that group on; earlier groups
// just add to the item count. With counts 4, 3 and 2 all expanded, collapsing group 2 lays out
// both group 2 and group 3 with before = 4.
void ExpandLoopScrollView::OnClickExpand(int index) {
    if (!m_shown) throw std::logic_error("ShowList has not been called");
    const int groups = static_cast<int>(m_ExpandInfos.size());
    if (index < 1 || index > groups)
        throw std::out_of_range("group " + std::to_string(index) + " is outside 1 .. " + std::to_string(groups));
    const int g = index - 1;
    ExpandInfo& info = m_ExpandInfos[static_cast<size_t>(g)];
    info.isExpand = !info.isExpand;
    UiRect& content = ContentRect();
    Vector2 sd = content.sizeDelta();
    (Vertical() ? sd.y : sd.x) += info.isExpand ? info.size : -info.size;
    content.SetSizeDelta(sd);

    const uint64_t version = m_showVersion;
    int before = 0;
    for (int k = 0; k < groups; ++k) {
        if (k >= g) {
            LayoutGroup(k, before, false);
            if (m_showVersion != version) return;
        }
        const ExpandInfo& ik = m_ExpandInfos[static_cast<size_t>(k)];
        if (ik.isExpand) before += ik.cellCount;
    }
    ExpandBackground(m_ExpandInfos[static_cast<size_t>(g)]);
    // The header is reported after its items, with a null cell and therefore item -1.
    Func(m_GroupCallBack, m_ExpandInfos[static_cast<size_t>(g)].button.Get(), nullptr, false);
}

void ExpandLoopScrollView::OnClickExpand(SceneNode* button) {
    if (!button) throw std::invalid_argument("no header");
    int g = 0;
    if (!ParseInt(button->GetName(), g))
        throw std::runtime_error("the header name \"" + button->GetName() + "\" is not a group index");
    OnClickExpand(g + 1);
    // The index is checked again because a callback during the toggle may have shown a list with
    // fewer groups.
    if (m_FuncOnButtonClickCallBack && static_cast<size_t>(g) < m_ExpandInfos.size())
        m_FuncOnButtonClickCallBack(g + 1, m_ExpandInfos[static_cast<size_t>(g)].isExpand, button);
}

// Starts from the size measured in Init, not the current one, so repeated toggles don't add up.
// Vertical example: original height 40, group extent 180 and margin 5 give 225; collapsing returns
// to 40.
void ExpandLoopScrollView::ExpandBackground(const ExpandInfo& info) {
    SceneNode* header = info.button.Get();
    if (!header) return;
    SceneNode* bg = DirectChild(header, "background");
    UiRect* r = bg ? bg->GetComponent<UiRect>() : nullptr;
    if (!r) return;
    Vector2 size = m_BackgroundOriginSize;
    if (info.isExpand) {
        if (Vertical()) {
            if (info.size > 3) size.y += info.size + m_BackgroundMargin;
        } else {
            size.x += info.size + m_BackgroundMargin;
        }
    }
    r->SetSizeDelta(size);
}

// Works from the stored positions and passes on only items that enter or leave the range, so cells
// that stay visible are neither moved nor reported.
void ExpandLoopScrollView::ScrollRectListener(Vector2 /*value*/) {
    if (!m_shown) return;
    const uint64_t version = m_showVersion;
    for (size_t g = 0; g < m_ExpandInfos.size(); ++g) {
        if (!m_ExpandInfos[g].isExpand) continue;
        for (int j = 0; j < m_ExpandInfos[g].cellCount; ++j) {
            const CellInfo& entry = m_ExpandInfos[g].cellInfos[static_cast<size_t>(j)];
            const bool out = IsOutRange(Vertical() ? entry.pos.y : entry.pos.x);
            if (!out && entry.obj) continue;  // stays visible: no callback
            if (out && !entry.obj) continue;
            BindCell(static_cast<int>(g), j, false);
            if (m_showVersion != version) return;
        }
    }
}

// The part before the dash selects the header and is range-checked before indexing; Func parses
// the item part. A click on "2-0" reports group 3, item 1.
void ExpandLoopScrollView::OnClickCell(SceneNode* cell) {
    if (!cell) throw std::invalid_argument("no cell");
    const std::string& name = cell->GetName();
    size_t dash = name.find('-');
    int g = 0;
    if (dash == std::string::npos || !ParseInt(std::string_view(name).substr(0, dash), g) || g < 0 ||
        static_cast<size_t>(g) >= m_ExpandInfos.size())
        throw std::runtime_error("the cell name \"" + name + "\" is not a group-item index of this list");
    Func(m_GroupClickCallBack, m_ExpandInfos[static_cast<size_t>(g)].button.Get(), cell, false);
}

}  // namespace gs
