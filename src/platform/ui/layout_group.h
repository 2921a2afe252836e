/*
 * Declares two layout controllers that work one axis at a time, axis 0 being horizontal and axis 1
 * vertical. The grid both measures and arranges: the CalculateLayoutInput pair is its measuring
 * step, and the SetLayout pair goes through one routine shared by both axes. The fitter reports no
 * sizes of its own and only acts, through Fit. Changes do not take effect at once; they go through
 * SetDirty.
 */
#pragma once
// GridLayoutGroup places the active children of its node in a grid of
// equal cells; ContentSizeFitter sizes its node's rect to the node's
// minimum or preferred size (for example a grid's). Both rebuild once per
// frame, before drawing, when marked dirty (see layout.h).
#include "platform/core/math.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_behaviour.h"

namespace gs {

class UiRect;

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    // Each side becomes a float before the sum, so two large ints cannot overflow: 3 and 5 give
    // 8.0.
    float horizontal() const { return static_cast<float>(left) + static_cast<float>(right); }
    float vertical() const { return static_cast<float>(top) + static_cast<float>(bottom); }
    bool operator==(const RectOffset&) const = default;
};

// Values run row by row, so value % 3 is the column and value / 3 the row: MiddleRight is 5, which
// is column 2, row 1. Reordering the names breaks this.
enum class TextAnchor {
    UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

class GridLayoutGroup final : public UiBehaviour, public ILayoutElement, public ILayoutController {
public:
    // Bit 0 means right and bit 1 means lower, so LowerRight is 1 + 2 = 3.
    enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    const char* TypeName() const override { return "GridLayoutGroup"; }

    RectOffset padding;
    Vector2 cellSize{100, 100};
    Vector2 spacing;
    Corner startCorner = Corner::UpperLeft;
    Axis startAxis = Axis::Horizontal;
    TextAnchor childAlignment = TextAnchor::UpperLeft;
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    // Call after changing a setting from code.
    void SetDirty();

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    // The four size getters only read stored values, so a read before the measuring step gives an
    // old or initial size.
    float minWidth() const override { return m_min.x; }
    float preferredWidth() const override { return m_preferred.x; }
    float minHeight() const override { return m_min.y; }
    float preferredHeight() const override { return m_preferred.y; }
    void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
    void SetLayoutVertical() override { SetCellsAlongAxis(1); }

    void OnEnable() override;
    void OnDisable() override { SetDirty(); }
    void OnRectTransformDimensionsChange() override { SetDirty(); }

private:
    std::vector<UiRect*> Children() const;
    void SetCellsAlongAxis(int axis);
    float StartOffset(int axis, float requiredSpace) const;
    Vector2 m_min, m_preferred;
};

class ContentSizeFitter final : public UiBehaviour, public ILayoutController {
public:
    enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
    const char* TypeName() const override { return "ContentSizeFitter"; }

    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    void SetDirty();
    void SetLayoutHorizontal() override { Fit(0); }
    void SetLayoutVertical() override { Fit(1); }
    bool sizesSelf() const override { return true; }
    void OnEnable() override { SetDirty(); }

private:
    void Fit(int axis);
};

}  // namespace gs
