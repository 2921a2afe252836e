/*
 * Places child rects in a grid and fits a rect to the size of its content. The grid's calculate
 * methods turn the number of children into minimum and preferred sizes, and SetCellsAlongAxis then
 * writes anchors, sizes and positions into the children. The horizontal axis has to be settled
 * first, because a flexible grid derives its rows from the rect's current width. The SetDirty
 * methods just mark nodes; the UI system does the rebuild later.
 */
#include "platform/ui/layout_group.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace gs {

namespace {
// Cell counts from sizes set by content: NaN and overflow become bounds.
int CountOf(float v) {
    // NaN is the one value that differs from itself. Converting an out-of-range float to int is
    // undefined in C++, so large values are cut off before the cast.
    if (!(v == v)) return 1;
    if (v >= 2.0e9f) return INT_MAX;
    if (v <= -2.0e9f) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

// The parent is marked too, since its own layout may depend on this grid's size.
void GridLayoutGroup::SetDirty() {
    if (!node()) return;
    layout::MarkForRebuild(*node());
    if (SceneNode* p = node()->parent()) layout::MarkForRebuild(*p);
}

void GridLayoutGroup::OnEnable() {
    if (Engine::Current()) UiSystem::Get().AddLayoutWatcher(this);
    SetDirty();
}

// Keeps sibling order, which becomes cell order. Inactive children and those without a UiRect are
// skipped and leave no empty cell.
std::vector<UiRect*> GridLayoutGroup::Children() const {
    std::vector<UiRect*> out;
    if (!node()) return out;
    for (size_t i = 0; i < node()->childCount(); ++i) {
        SceneNode* c = node()->GetChild(i);
        if (!c->activeInHierarchy()) continue;
        if (UiRect* r = c->GetComponent<UiRect>()) out.push_back(r);
    }
    return out;
}

// Five children in 2 fixed rows need ceil(2.5 - 0.001) = 3 columns. A flexible grid asks for at
// least 1 column and prefers a near-square shape, ceil(sqrt(5)) = 3.
void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    int count = static_cast<int>(Children().size());
    int minColumns = 0, preferredColumns = 0;
    if (constraint == Constraint::FixedColumnCount) {
        minColumns = preferredColumns = constraintCount;
    } else if (constraint == Constraint::FixedRowCount) {
        minColumns = preferredColumns =
            CountOf(std::ceil(count / static_cast<float>(std::max(1, constraintCount)) - 0.001f));
    } else {
        minColumns = 1;
        preferredColumns = CountOf(std::ceil(std::sqrt(static_cast<float>(count))));
    }
    // Each column adds a cell and a gap, and the last gap is taken off again: 3 columns of 100
    // with spacing 10 and no padding give 330 - 10 = 320.
    m_min.x = padding.horizontal() + (cellSize.x + spacing.x) * minColumns - spacing.x;
    m_preferred.x = padding.horizontal() + (cellSize.x + spacing.x) * preferredColumns - spacing.x;
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    int count = static_cast<int>(Children().size());
    int minRows = 0;
    if (constraint == Constraint::FixedColumnCount) {
        minRows = CountOf(std::ceil(count / static_cast<float>(std::max(1, constraintCount)) - 0.001f));
    } else if (constraint == Constraint::FixedRowCount) {
        minRows = constraintCount;
    } else {
        float width = uiRect() ? uiRect()->width() : 0.0f;
        // The spacing is added to the width because the last cell needs no gap after it: 320 wide,
        // cells of 100 and spacing 10 give floor(330.001 / 110) = 3. The 0.001 keeps an exact fit
        // from being rounded down to one cell fewer.
        int cellCountX = std::max(
            1, CountOf(std::floor((width - padding.horizontal() + spacing.x + 0.001f) / (cellSize.x + spacing.x))));
        minRows = CountOf(std::ceil(count / static_cast<float>(cellCountX)));
    }
    m_min.y = m_preferred.y = padding.vertical() + (cellSize.y + spacing.y) * minRows - spacing.y;
}

float GridLayoutGroup::StartOffset(int axis, float requiredWithoutPadding) const {
    UiRect* r = uiRect();
    float required = requiredWithoutPadding + (axis == 0 ? padding.horizontal() : padding.vertical());
    float available = r ? (axis == 0 ? r->width() : r->height()) : 0.0f;
    float surplus = available - required;
    // The remainder by 3 picks left, centre or right and the quotient top, middle or bottom, as
    // shares of 0, 0.5 and 1. Value 5 gives 1 across and 0.5 down. When the content is too big the
    // surplus is negative, so a centred grid overflows on both sides.
    int a = static_cast<int>(childAlignment);
    float alignment = axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
    return static_cast<float>(axis == 0 ? padding.left : padding.top) + surplus * alignment;
}

namespace {
// Anchors the child to the parent's top-left corner, so `pos` counts from the left or top edge.
// Upwards is positive, hence the minus signs: pos 110, size 100 and pivot 0.5 give x = 160 or y =
// -160.
void SetChildAlongAxis(UiRect& rect, int axis, float pos, float size) {
    rect.SetAnchorMin({0, 1});
    rect.SetAnchorMax({0, 1});
    Vector2 sd = rect.sizeDelta();
    (axis == 0 ? sd.x : sd.y) = size;
    rect.SetSizeDelta(sd);
    Vector2 ap = rect.anchoredPosition();
    if (axis == 0)
        ap.x = pos + size * rect.pivot().x;
    else
        ap.y = -pos - size * (1.0f - rect.pivot().y);
    rect.SetAnchoredPosition(ap);
}
}  // namespace

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
    std::vector<UiRect*> children = Children();
    // The first pass just sizes the cells. Positions on both axes wait for the second, when width
    // and height are both settled.
    if (axis == 0) {
        for (UiRect* c : children) {
            c->SetAnchorMin({0, 1});
            c->SetAnchorMax({0, 1});
            c->SetSizeDelta(cellSize);
        }
        return;
    }
    UiRect* r = uiRect();
    if (!r) return;
    int count = static_cast<int>(children.size());
    float width = r->width(), height = r->height();
    int cellCountX = 1, cellCountY = 1;
    // At least 1, because it is used as a divisor below.
    int k = std::max(1, constraintCount);
    if (constraint == Constraint::FixedColumnCount) {
        cellCountX = k;
        // Integer division rounded up: 7 children in 3 columns give 2 + 1 = 3 rows.
        if (count > cellCountX) cellCountY = count / cellCountX + (count % cellCountX > 0 ? 1 : 0);
    } else if (constraint == Constraint::FixedRowCount) {
        cellCountY = k;
        if (count > cellCountY) cellCountX = count / cellCountY + (count % cellCountY > 0 ? 1 : 0);
    } else {
        // A cell step of zero or less cannot be divided by, so the count is unlimited here and
        // clamped to the children later.
        cellCountX = cellSize.x + spacing.x <= 0
                         ? INT_MAX
                         : std::max(1, CountOf(std::floor((width - padding.horizontal() + spacing.x + 0.001f) /
                                                          (cellSize.x + spacing.x))));
        cellCountY = cellSize.y + spacing.y <= 0
                         ? INT_MAX
                         : std::max(1, CountOf(std::floor((height - padding.vertical() + spacing.y + 0.001f) /
                                                          (cellSize.y + spacing.y))));
    }
    // The clamps below need an upper bound of at least 1.
    if (count == 0) return;
    int cornerX = static_cast<int>(startCorner) % 2;
    int cornerY = static_cast<int>(startCorner) / 2;
    int cellsPerMainAxis, actualX, actualY;
    // cellsPerMainAxis is where a line wraps, while actualX and actualY count the cells really
    // occupied. Two children with room for four columns give actualX = 2, so alignment centres the
    // two and not an empty row of four.
    if (startAxis == Axis::Horizontal) {
        cellsPerMainAxis = cellCountX;
        actualX = std::clamp(cellCountX, 1, count);
        actualY = std::clamp(cellCountY, 1, std::max(1, CountOf(std::ceil(count / static_cast<float>(cellsPerMainAxis)))));
    } else {
        cellsPerMainAxis = cellCountY;
        actualY = std::clamp(cellCountY, 1, count);
        actualX = std::clamp(cellCountX, 1, std::max(1, CountOf(std::ceil(count / static_cast<float>(cellsPerMainAxis)))));
    }
    Vector2 required{actualX * cellSize.x + (actualX - 1) * spacing.x, actualY * cellSize.y + (actualY - 1) * spacing.y};
    Vector2 start{StartOffset(0, required.x), StartOffset(1, required.y)};
    for (int i = 0; i < count; ++i) {
        int px, py;
        // With 3 cells per row, child 4 lands in column 1 of row 1; filling along the vertical
        // axis swaps the two roles.
        if (startAxis == Axis::Horizontal) {
            px = i % cellsPerMainAxis;
            py = i / cellsPerMainAxis;
        } else {
            px = i / cellsPerMainAxis;
            py = i % cellsPerMainAxis;
        }
        // Mirrors within the occupied cells: with actualX = 3, column 0 becomes 2.
        if (cornerX == 1) px = actualX - 1 - px;
        if (cornerY == 1) py = actualY - 1 - py;
        SetChildAlongAxis(*children[static_cast<size_t>(i)], 0, start.x + (cellSize.x + spacing.x) * px, cellSize.x);
        SetChildAlongAxis(*children[static_cast<size_t>(i)], 1, start.y + (cellSize.y + spacing.y) * py, cellSize.y);
    }
}

void ContentSizeFitter::SetDirty() {
    if (node()) layout::MarkForRebuild(*node());
}

// An unconstrained axis keeps its size. Otherwise the size comes from the layout elements on the
// fitter's own node, and is 0 when none is enabled.
void ContentSizeFitter::Fit(int axis) {
    FitMode mode = axis == 0 ? horizontalFit : verticalFit;
    UiRect* r = uiRect();
    if (mode == FitMode::Unconstrained || !r) return;
    float size = mode == FitMode::MinSize ? layout::GetMinSize(*node(), axis) : layout::GetPreferredSize(*node(), axis);
    r->SetSizeWithCurrentAnchors(axis == 0 ? UiRect::Axis::Horizontal : UiRect::Axis::Vertical, size);
}

}  // namespace gs
