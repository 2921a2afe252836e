/*
 * Builds the shape graphics (circle, rounded rectangle, point fan and filled broken line) at known
 * sizes and compares their vertices, UVs and triangle indices with values worked out by hand. A
 * test makes a shape with Make, sets its fields and calls Build, which marks the graphic dirty and
 * forces a canvas update, since changing a field does not rebuild the mesh. The fans share a
 * layout: vertex 0 is the centre, the rim follows, and a whole outline ends with a triangle back
 * to vertex 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_rect.h"
#include "test_support.h"
#include "ui/graphics/shape_images.h"
#include "ui/graphics/vertex_effects.h"

namespace gs::test {
namespace {

using Tris = std::vector<int>;

class ShapeImageTest : public ::testing::Test, public EngineFixture {
protected:
    // The sprite covers pixels 64 to 128 of a 256 pixel texture, so its UV centre is 0.375 and its
    // UV size 0.25, the numbers used in the UV checks.
    ShapeImageTest() : tex(256, 256), sprite("s", Handle<Texture2D>(&tex), {64, 64, 64, 64}) {
        RegisterUiComponents();
        RegisterShapeImageComponents();
        canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
    }
    template <class T>
    T* Make(Vector2 size, Vector2 pivot = {.5f, .5f}) {
        SceneNode* n = SceneNode::Create("shape", canvasNode);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetSizeDelta(size);
        r->SetPivot(pivot);
        return n->AddComponent<T>();
    }
    // Returns the graphic's own mesh by reference, so read what you need from it before building
    // the same graphic again.
    static const MeshBuilder& Build(UiGraphic* g) {
        g->SetVerticesDirty();
        Canvas::ForceUpdateCanvases();
        return g->mesh();
    }
    // Takes the indices of the closing triangles, where a whole outline and an open sector differ.
    // The mesh must hold at least that many triangles.
    static Tris Last(const MeshBuilder& m, int triangles) {
        const auto& i = m.indices();
        return Tris(i.end() - 3 * triangles, i.end());
    }
    static void Near(Vector3 a, Vector2 b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-3) << what;
        EXPECT_NEAR(a.y, b.y, 1e-3) << what;
        EXPECT_EQ(a.z, 0) << what;
    }

    Texture2D tex;
    Sprite sprite;  // outer UVs (0.25, 0.25) .. (0.5, 0.5)
    SceneNode* canvasNode = nullptr;
};

TEST_F(ShapeImageTest, CircleVertexAndTriangleCounts) {
    // The rim gets segements * fill vertices, and the centre is added: 40 * 0.5 gives 20 + 1 = 21.
    // An open sector has one triangle fewer than rim vertices, 19 here. A fill of 1 adds the
    // closing triangle {40, 0, 1}, while 1.5 runs on to 60 rim vertices and stays open.
    struct Case {
        int segements;
        float fill;
        int vertices, triangles;
        Tris last;
    } cases[] = {
        {40, 0, 1, 0, {}},
        {0, 1, 1, 0, {}},
        {40, -0.5f, 1, 0, {}},
        {40, 1, 41, 40, {39, 0, 40, 40, 0, 1}},
        {40, 0.5f, 21, 19, {19, 0, 20}},
        {40, 1.5f, 61, 59, {59, 0, 60}},
    };
    for (const Case& c : cases) {
        auto* img = Make<CircleImage>({100, 100});
        img->SetSegements(c.segements);
        img->SetFillPercent(c.fill);
        const MeshBuilder& m = Build(img);
        EXPECT_EQ(m.currentVertCount(), c.vertices) << c.segements << " " << c.fill;
        EXPECT_EQ(m.currentIndexCount(), 3 * c.triangles) << c.segements << " " << c.fill;
        if (!c.last.empty()) {
            EXPECT_EQ(Last(m, static_cast<int>(c.last.size() / 3)), c.last) << c.fill;
        }
    }
}

TEST_F(ShapeImageTest, CircleGeometryAndUvsInAWideRect) {
    // The wide rect shows that the radius is half the shorter side, 50, so the shape stays a
    // circle.
    auto* img = Make<CircleImage>({200, 100}, {0, 0});
    img->SetSprite(&sprite);
    img->SetColor({1, 0.5f, 0, 1});
    img->SetFillPercent(0.5f);
    const MeshBuilder& m = Build(img);
    // Centre of the rect with the pivot at its lower-left corner.
    Near(m.vertices()[0].position, {100, 50}, "centre");
    EXPECT_EQ(m.vertices()[0].uv0, Vector2(0.375f, 0.375f));
    Near(m.vertices()[1].position, {150, 50}, "first rim vertex on +x");
    // UVs scale with the rect and not with the circle: 50 of 200 units is a quarter of the
    // sprite's 0.25, giving 0.4375.
    EXPECT_NEAR(m.vertices()[1].uv0.x, 0.375f + 50 * 0.25f / 200, 1e-6);
    // The sector ends one step short of 180 degrees: 171.
    float a = 171.0f * 3.14159265f / 180.0f;
    Near(m.vertices()[20].position, {100 + 50 * std::cos(a), 50 + 50 * std::sin(a)}, "last rim vertex");
    for (const UiVertex& v : m.vertices()) {
        EXPECT_EQ(v.color, Color32(255, 128, 0, 255));
        EXPECT_EQ(v.uv1, Vector2());
        EXPECT_EQ(v.normal, Vector3());
        EXPECT_EQ(v.tangent, Vector4());
    }
}

TEST_F(ShapeImageTest, RoundRectangle) {
    auto* img = Make<RoundRectangleImage>({100, 60});
    const MeshBuilder& m = Build(img);
    // Four corners of 11 vertices, 9 degrees apart, plus the centre make 45. The 44 triangles
    // include the closing one.
    EXPECT_EQ(m.currentVertCount(), 45);
    EXPECT_EQ(m.currentIndexCount(), 3 * 44);
    EXPECT_EQ(Last(m, 2), (Tris{43, 0, 44, 44, 0, 1}));
    // Corner 0 starts at angle 0 on its arc around (hx - 1, hy - 1).
    Near(m.vertices()[1].position, {50, 29}, "upper right, first");
    Near(m.vertices()[11].position, {49, 30}, "upper right, last (90 degrees)");

    auto* zero = Make<RoundRectangleImage>({100, 60});
    zero->segements = 0;
    zero->roundRectangleRadius = 5;
    const MeshBuilder& z = Build(zero);
    ASSERT_EQ(z.currentVertCount(), 5);
    // With no segments a corner is the single point at angle 0 on its arc. That is why corner 1
    // lies at -45 + 5 = -40 and not on the left edge.
    Near(z.vertices()[1].position, {50, 25}, "corner 0");
    Near(z.vertices()[2].position, {-40, 25}, "corner 1");
    Near(z.vertices()[3].position, {-40, -25}, "corner 2");
    Near(z.vertices()[4].position, {50, -25}, "corner 3");
    EXPECT_EQ(z.indices(), (Tris{1, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0, 1}));
}

// A progress value past 1 fills the outline whole and one below 0 fills
// nothing: every index stays within the vertices, so an effect on the node
// can rebuild the mesh.
TEST_F(ShapeImageTest, RoundRectangleFillIsClampedToTheOutline) {
    struct Case {
        float fill;
        int triangles;
    };
    // Unlike the circle, which goes on past a fill of 1, this shape stops at its 44 rim vertices.
    // Half of them, 22, span 21 triangles.
    for (const Case c : {Case{1.5f, 44}, Case{2.0f, 44}, Case{1.0f, 44}, Case{-0.5f, 0}, Case{0.5f, 21}}) {
        SCOPED_TRACE(c.fill);
        auto* img = Make<RoundRectangleImage>({100, 60});
        img->node()->AddComponent<GradientColor>();
        img->fillPercent = c.fill;
        const MeshBuilder& m = Build(img);
        // The effect turns the mesh into three separate vertices per triangle, so this count
        // measures the triangles drawn.
        EXPECT_EQ(m.currentVertCount(), 3 * c.triangles) << "the gradient's triangle stream";
        if (c.triangles == 0) continue;
        // Without the effect the raw fan is visible again: it keeps all 45 vertices at any fill
        // tested here, and only the indices change.
        img->node()->GetComponent<GradientColor>()->SetEnabled(false);
        const MeshBuilder& raw = Build(img);
        EXPECT_EQ(raw.currentVertCount(), 45);
        for (int i : raw.indices()) EXPECT_LT(i, raw.currentVertCount());
    }
}

TEST_F(ShapeImageTest, CustomImageFansAroundTheCentre) {
    auto* img = Make<CustomImage>({100, 50});
    img->SetSprite(&sprite);
    const MeshBuilder& plain = Build(img);
    ASSERT_EQ(plain.currentVertCount(), 4) << "no points: the ordinary image";
    EXPECT_EQ(plain.vertices()[2].uv0, Vector2(0.5f, 0.5f));

    img->AllPoints() = {{0.5f, 0.5f}};
    // A single point closes onto itself, which leaves one triangle of no area.
    EXPECT_EQ(Build(img).indices(), (Tris{1, 0, 1}));
    // Points are fractions of the rect measured from its centre: in a 100 by 50 rect, (0.5, 0.5)
    // becomes (50, 25).
    img->AllPoints() = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {0, -0.5f}};
    const MeshBuilder& m = Build(img);
    EXPECT_EQ(m.indices(), (Tris{1, 0, 2, 2, 0, 3, 3, 0, 1}));
    Near(m.vertices()[1].position, {50, 25}, "upper-right point");
    Near(m.vertices()[3].position, {0, -25}, "bottom point");
    EXPECT_EQ(m.vertices()[1].uv0, Vector2(0.375f + 0.125f, 0.375f + 0.125f));
}

TEST_F(ShapeImageTest, BrokenLineTriangulation) {
    // The first and last points sit on the axis and serve as feet of their neighbours. Only the
    // data points between those neighbours get an extra foot vertex, so 5 points make 6 vertices
    // and 6 make 8. The strips are listed from right to left, two triangles each.
    struct Case {
        int points;
        int vertices;
        Tris triangles;
    } cases[] = {
        {1, 1, {}},
        {3, 3, {}},
        {4, 4, {2, 3, 0, 2, 0, 1}},
        {5, 6, {3, 4, 5, 3, 5, 2, 2, 5, 0, 2, 0, 1}},
        {6, 8, {4, 5, 6, 4, 6, 3, 3, 6, 7, 3, 7, 2, 2, 7, 0, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        auto* img = Make<BrokenLineImage>({200, 100});
        // Width and height are the values at the far ends of the axes, not sizes: x = 2 of 10 in a
        // 200 wide rect lies 40 from the left edge.
        img->SetWidth(10);
        img->SetHeight(5);
        std::vector<Vector2>& pts = img->AllPoints();
        pts.push_back({0, 0});
        for (int k = 1; k < c.points - 1; ++k) pts.push_back({static_cast<float>(k), static_cast<float>(k % 3 + 1)});
        // The closing point shares its x with the last data point and so lies straight below it.
        if (c.points > 1) pts.push_back({static_cast<float>(c.points - 2), 0});
        const MeshBuilder& m = Build(img);
        EXPECT_EQ(m.currentVertCount(), c.vertices) << c.points;
        EXPECT_EQ(m.indices(), c.triangles) << c.points;
        if (c.points == 5) {  // data point 2 and its foot
            // Data point 2 at (2, 3) in axis units; its foot comes last.
            Near(m.vertices()[2].position, {-100 + 200 * 2 / 10.0f, -50 + 100 * 3 / 5.0f}, "data point");
            Near(m.vertices()[5].position, {-100 + 200 * 2 / 10.0f, -50}, "its foot");
        }
    }
}

TEST_F(ShapeImageTest, UvsWithoutASprite) {
    auto* circle = Make<CircleImage>({100, 100});
    auto* line = Make<BrokenLineImage>({100, 100});
    line->SetWidth(1);
    line->SetHeight(1);
    line->AllPoints() = {{0, 0}, {0.5f, 1}, {1, 0}};
    for (const UiVertex& v : Build(circle).vertices()) EXPECT_EQ(v.uv0, Vector2(0, 0));
    for (const UiVertex& v : Build(line).vertices()) EXPECT_EQ(v.uv0, Vector2(-0.5f, -0.5f));
}

TEST_F(ShapeImageTest, FieldChangesShowOnlyAfterTheGraphicIsMarkedDirty) {
    auto* img = Make<CircleImage>({100, 100});
    Tick(0.02);
    EXPECT_EQ(img->mesh().currentVertCount(), 41);
    // The setter stores the value without marking the graphic dirty, so the next frame keeps the
    // 41 vertices.
    img->SetSegements(8);
    Tick(0.02);
    EXPECT_EQ(img->mesh().currentVertCount(), 41) << "the old mesh stays";
    img->SetVerticesDirty();
    Tick(0.02);
    // Eight rim vertices and the centre.
    EXPECT_EQ(img->mesh().currentVertCount(), 9);
}

TEST_F(ShapeImageTest, ValuesBeyondWhatAMeshHoldsDrawNothing) {
    std::vector<std::string> errors;
    uint64_t id = Log::Subscribe([&](LogLevel level, const std::string& m) {
        if (level == LogLevel::Error) errors.push_back(m);
    });
    auto* huge = Make<CircleImage>({100, 100});
    huge->SetSegements(2000000000);
    // Not even the centre vertex remains, unlike a circle with nothing to fill, which keeps one.
    EXPECT_EQ(Build(huge).currentVertCount(), 0);
    auto* round = Make<RoundRectangleImage>({100, 100});
    // Four corners of this many steps exceed what a 32-bit int can count.
    round->segements = 1 << 30;
    EXPECT_EQ(Build(round).currentVertCount(), 0);
    // One error for each of the two shapes, counted before the next case runs.
    EXPECT_EQ(errors.size(), 2u);
    // A fill that is not a number fills nothing.
    auto* nan = Make<CircleImage>({100, 100});
    nan->SetFillPercent(std::nanf(""));
    EXPECT_EQ(Build(nan).currentVertCount(), 1);
    // The subscriber writes to a local vector, so it has to go before the function returns.
    Log::Unsubscribe(id);
}

TEST_F(ShapeImageTest, ZeroAxisMaximumDrawsNothing) {
    auto* line = Make<BrokenLineImage>({100, 100});
    // Width and height are left at their defaults here. Positions are divided by them, so a zero
    // must stop the build before any vertex gets a value that is not finite.
    line->AllPoints() = {{0, 0}, {1, 1}, {2, 1}, {2, 0}};
    const MeshBuilder& m = Build(line);
    EXPECT_EQ(m.currentVertCount(), 0);
    for (const UiVertex& v : m.vertices()) EXPECT_TRUE(std::isfinite(v.position.x));
}

}  // namespace
}  // namespace gs::test
