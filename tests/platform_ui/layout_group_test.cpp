/*
 * Checks where a grid layout puts the children of a panel and how large a content size fitter
 * makes that panel. Each test builds a panel with Panel(), sets the grid's fields, adds child
 * rects and runs a frame with Tick, during which the layout happens. Places() then reads the
 * results back from the world corners, so expected positions are offsets from the panel's
 * upper-left corner with y going down as negative numbers. Nothing can be read before that Tick.
 */
#include <cmath>
#include <vector>

#include "platform/ui/layout_group.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

class LayoutGroupTest : public UiTest {
protected:
    // A 340 x 400 panel, upper-left at the canvas's upper-left corner.
    SceneNode* Panel() { return AddRect("panel", canvasNode, {{0, 1}, {0, 1}, {0, 1}, {340, 400}, {0, 0}}); }
    // Lists the active children in hierarchy order. Only y is corrected, by the canvas height of
    // 600, because the panel made by Panel() sits at x = 0 and touches the top edge; for a panel
    // placed elsewhere the results would be off.
    std::vector<Vector2> Places(SceneNode* panel) {
        std::vector<Vector2> out;
        for (size_t i = 0; i < panel->childCount(); ++i) {
            UiRect* r = R(panel->GetChild(i));
            if (!panel->GetChild(i)->activeSelf()) continue;
            // Upper-left corner of the cell relative to the panel's.
            auto c = r->GetWorldCorners();
            out.push_back({c[1].x, c[1].y - 600});
        }
        return out;
    }
};

TEST_F(LayoutGroupTest, GridPlacesCellsByCornerAxisAndConstraint) {
    struct Case {
        const char* name;
        GridLayoutGroup::Corner corner;
        GridLayoutGroup::Axis axis;
        GridLayoutGroup::Constraint constraint;
        int count;
        std::vector<Vector2> places;
    } cases[] = {
        {"flexible fills rows of three",
         GridLayoutGroup::Corner::UpperLeft,
         GridLayoutGroup::Axis::Horizontal,
         GridLayoutGroup::Constraint::Flexible,
         0,
         {{10, -5}, {120, -5}, {230, -5}, {10, -65}, {120, -65}}},
        {"upper right corner",
         GridLayoutGroup::Corner::UpperRight,
         GridLayoutGroup::Axis::Horizontal,
         GridLayoutGroup::Constraint::Flexible,
         0,
         {{230, -5}, {120, -5}, {10, -5}, {230, -65}, {120, -65}}},
        {"two fixed columns, vertical first",
         GridLayoutGroup::Corner::UpperLeft,
         GridLayoutGroup::Axis::Vertical,
         GridLayoutGroup::Constraint::FixedColumnCount,
         2,
         {{10, -5}, {10, -65}, {10, -125}, {120, -5}, {120, -65}}},
        {"two fixed rows from the lower left",
         GridLayoutGroup::Corner::LowerLeft,
         GridLayoutGroup::Axis::Horizontal,
         GridLayoutGroup::Constraint::FixedRowCount,
         2,
         {{10, -65}, {120, -65}, {230, -65}, {10, -5}, {120, -5}}},
    };
    // Cells are 100 x 50 with gaps of 10, so columns are 110 apart and rows 60, starting at the
    // padding (10, -5). The flexible grid has 340 - 10 = 330 to fill, and three columns need 320.
    // Five cells in two fixed columns need three rows, and in two fixed rows they need three
    // columns. The start corner changes the filling order, while the block of cells stays at the
    // upper left.
    for (const Case& c : cases) {
        SceneNode* panel = Panel();
        auto* grid = panel->AddComponent<GridLayoutGroup>();
        grid->cellSize = {100, 50};
        grid->spacing = {10, 10};
        grid->padding = {10, 0, 5, 0};
        grid->startCorner = c.corner;
        grid->startAxis = c.axis;
        grid->constraint = c.constraint;
        grid->constraintCount = c.count;
        // The children start out centred and 1 x 1, so matching places and sizes can only come
        // from the grid.
        for (int i = 0; i < 5; ++i) AddRect("cell", panel, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {1, 1}, {0, 0}});
        // An inactive child must not take a cell, and Places skips it too, so five places are
        // expected with six children.
        AddRect("hidden", panel)->SetActive(false);
        Tick(0.02);
        EXPECT_EQ(Places(panel), c.places) << c.name;
        EXPECT_EQ(R(panel->GetChild(0))->sizeDelta(), Vector2(100, 50)) << c.name;
        Object::DestroyImmediate(panel);
    }
}

TEST_F(LayoutGroupTest, ChildAddedOrActivatedRebuildsTheGridOnTheNextFrame) {
    SceneNode* panel = Panel();
    auto* grid = panel->AddComponent<GridLayoutGroup>();
    grid->cellSize = {100, 50};
    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = 3;
    SceneNode* a = AddRect("a", panel);
    SceneNode* b = AddRect("b", panel);
    b->SetActive(false);
    Tick(0.02);
    EXPECT_EQ(Places(panel), (std::vector<Vector2>{{0, 0}}));
    // One activation and one addition fall into the same frame, and a single Tick has to pick up
    // both.
    b->SetActive(true);
    AddRect("c", panel);
    Tick(0.02);
    EXPECT_EQ(Places(panel), (std::vector<Vector2>{{0, 0}, {100, 0}, {200, 0}}));
    // The remaining two move up to fill the gap, so b goes from 100 to 0 and c from 200 to 100.
    a->SetActive(false);
    Tick(0.02);
    EXPECT_EQ(Places(panel), (std::vector<Vector2>{{0, 0}, {100, 0}}));
}

TEST_F(LayoutGroupTest, DegenerateGridSettingsLayOutWithoutFailing) {
    // The rows aim at the column arithmetic. In the first, cell plus spacing is 0, a zero divisor;
    // the second has a NaN width and a negative count; in the third, 1e30 and -1e30 cancel to 0
    // and the count is close to the int limit.
    struct Case {
        Vector2 cell, spacing;
        int count;
    } cases[] = {{{0, 0}, {0, 0}, 0}, {{std::nanf(""), 10}, {0, 0}, -5}, {{1e30f, 1e30f}, {-1e30f, 0}, 2000000000}};
    for (const Case& c : cases) {
        SceneNode* panel = Panel();
        auto* grid = panel->AddComponent<GridLayoutGroup>();
        grid->cellSize = c.cell;
        grid->spacing = c.spacing;
        grid->constraintCount = c.count;
        // Left and right together are 4,000,000,000, more than a signed 32-bit int can hold.
        grid->padding = {2000000000, 2000000000, 0, 0};
        for (int i = 0; i < 3; ++i) AddRect("cell", panel);
        auto* fitter = panel->AddComponent<ContentSizeFitter>();
        fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
        Tick(0.02);
        grid->constraint = GridLayoutGroup::Constraint::FixedRowCount;
        // The grid has already been laid out once, so it is marked dirty after the field changes
        // and the next Tick works with the new constraint.
        grid->SetDirty();
        Tick(0.02);
        // The real check is that both frames finish; the count only confirms that no child was
        // lost.
        EXPECT_EQ(panel->childCount(), 3u);
        Object::DestroyImmediate(panel);
    }
}

TEST_F(LayoutGroupTest, ContentSizeFitterTakesTheGridsPreferredSize) {
    SceneNode* panel = Panel();
    auto* grid = panel->AddComponent<GridLayoutGroup>();
    grid->cellSize = {100, 50};
    grid->spacing = {10, 20};
    grid->padding = {5, 5, 8, 2};
    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = 3;
    auto* fitter = panel->AddComponent<ContentSizeFitter>();
    fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
    for (int i = 0; i < 7; ++i) AddRect("cell", panel);
    Tick(0.02);
    // Three columns: 5 + 3 * 110 - 10 + 5; three rows: 8 + 3 * 70 - 20 + 2.
    EXPECT_FLOAT_EQ(R(panel)->width(), 330);
    EXPECT_FLOAT_EQ(R(panel)->height(), 200);
    // Ten cells in three columns need a fourth row: 8 + 4 * 70 - 20 + 2 = 270. The width depends
    // only on the column count and stays the same.
    for (int i = 0; i < 3; ++i) AddRect("more", panel);
    Tick(0.02);
    EXPECT_FLOAT_EQ(R(panel)->height(), 270);
}

}  // namespace
}  // namespace gs::test
