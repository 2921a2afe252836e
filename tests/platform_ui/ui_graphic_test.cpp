/*
 * Follows a graphic from being marked dirty to its rebuilt mesh. Setters mark it, and the canvas
 * step, reached through Tick or ForceUpdateCanvases, fills the mesh and then lets the mesh effects
 * on the same node change it. The tests read rebuildCount, verticesDirty and the mesh around that
 * step to tell when work happens and what it yields. MeshBuilder and the colour conversion are
 * also tested on their own.
 */
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace gs::test {
namespace {

class UiGraphicTest : public UiTest {};

// Records the order in which effects run and marks the mesh.
std::vector<std::string> g_effectLog;
// Adds 1 to the first vertex's uv1.x on each run, so that value counts how many effects touched
// the mesh, while the shared log keeps their order. Tests clear the log before the tick they
// watch.
class TagEffect : public MeshEffect {
public:
    std::string tag;
    void ModifyMesh(MeshBuilder& vh) override {
        g_effectLog.push_back(tag);
        // A copy of the vertex is changed, so it has to be written back with SetUiVertex.
        UiVertex v = vh.PopulateUiVertex(0);
        v.uv1.x += 1;
        vh.SetUiVertex(v, 0);
    }
};

TEST_F(UiGraphicTest, Color32ConversionRoundsAndClamps) {
    struct Case {
        Color in;
        Color32 out;
    } cases[] = {
        {{1, 1, 1, 1}, {255, 255, 255, 255}},
        {{0, 0.5f, 0.25f, 0.1f}, {0, 128, 64, 26}},
        {{-1, 2, 0.999f, 0.002f}, {0, 255, 255, 1}},
    };
    // Channels are scaled by 255, rounded and clamped: 0.5 gives 127.5 and becomes 128, 0.002
    // gives 0.51 and becomes 1, while -1 and 2 end at 0 and 255.
    for (const Case& c : cases) EXPECT_EQ(Color32::From(c.in), c.out);
}

TEST_F(UiGraphicTest, DefaultMeshIsTheRectQuadAroundThePivot) {
    UiGraphic* g = AddGraphic("g", canvasNode, {{.5f, .5f}, {.5f, .5f}, {0.25f, 0.5f}, {80, 40}, {0, 0}});
    g->SetColor({1, 0, 0, 0.5f});
    Canvas::ForceUpdateCanvases();
    const MeshBuilder& m = g->mesh();
    ASSERT_EQ(m.currentVertCount(), 4);
    // The pivot lies a quarter of the way along the 80-wide rect, leaving 20 to its left and 60 to
    // its right; vertex 0 is the lower-left corner and vertex 2 the upper-right.
    EXPECT_EQ(m.vertices()[0].position, Vector3(-20, -20, 0));
    EXPECT_EQ(m.vertices()[2].position, Vector3(60, 20, 0));
    EXPECT_EQ(m.vertices()[2].uv0, Vector2(1, 1));
    EXPECT_EQ(m.vertices()[1].color, Color32(255, 0, 0, 128));
    EXPECT_EQ(m.vertices()[3].normal, Vector3());
    EXPECT_EQ(m.vertices()[3].uv1, Vector2());
    EXPECT_EQ(m.indices(), (std::vector<int>{0, 1, 2, 2, 3, 0}));
}

TEST_F(UiGraphicTest, DirtyGraphicsRebuildOncePerFrameAndOnlyWhenDirty) {
    UiGraphic* g = AddGraphic("g", canvasNode);
    Tick(0.02);
    uint64_t built = g->rebuildCount();
    EXPECT_EQ(built, 1u);
    g->SetColor({0, 1, 0, 1});
    // With the colour change these make three requests before the tick, yet they cost a single
    // rebuild.
    g->SetVerticesDirty();
    g->SetVerticesDirty();
    EXPECT_TRUE(g->verticesDirty());
    EXPECT_EQ(g->rebuildCount(), built) << "nothing is rebuilt before the frame's canvas step";
    Tick(0.02);
    EXPECT_EQ(g->rebuildCount(), built + 1);
    Tick(0.02);
    EXPECT_EQ(g->rebuildCount(), built + 1) << "clean graphics are left alone";
    // A new size asks for a rebuild; the same size does not.
    R(g->node())->SetSizeDelta({120, 100});
    R(g->node())->SetSizeDelta({120, 100});
    Tick(0.02);
    EXPECT_EQ(g->rebuildCount(), built + 2);
    // Half of the new 120 x 100 size, as the default pivot is the centre.
    EXPECT_EQ(g->mesh().vertices()[2].position, Vector3(60, 50, 0));
}

TEST_F(UiGraphicTest, DirtyVerticesCallbacksRunOnEveryMarkWhileActive) {
    UiGraphic* g = AddGraphic("g", canvasNode);
    Canvas::ForceUpdateCanvases();
    int calls = 0;
    // No canvas step runs after this point, so `calls` counts marks and not rebuilds.
    const uint64_t id = g->RegisterDirtyVerticesCallback([&] { ++calls; });
    g->SetVerticesDirty();
    g->SetVerticesDirty();  // already dirty: the callback still runs
    EXPECT_EQ(calls, 2);
    g->SetEnabled(false);
    g->SetVerticesDirty();
    EXPECT_EQ(calls, 2) << "an inactive graphic is not marked";
    g->SetEnabled(true);  // enabling marks it
    EXPECT_EQ(calls, 3);
    g->UnregisterDirtyVerticesCallback(id);
    g->SetVerticesDirty();
    EXPECT_EQ(calls, 3);
}

TEST_F(UiGraphicTest, ANewPivotRedrawsTheGraphic) {
    UiGraphic* g = AddGraphic("g", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {80, 40}, {0, 0}});
    Canvas::ForceUpdateCanvases();
    EXPECT_FALSE(g->verticesDirty());
    g->uiRect()->SetPivot({0, 0});
    // The pivot change marks the graphic at once; vertices are measured from the pivot, so the old
    // mesh would be drawn in the wrong place.
    EXPECT_TRUE(g->verticesDirty());
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(g->mesh().vertices()[0].position, Vector3(0, 0, 0));
}

TEST_F(UiGraphicTest, DisabledGraphicsWaitUntilEnabled) {
    UiGraphic* g = AddGraphic("g", canvasNode);
    Tick(0.02);
    g->SetEnabled(false);
    // The colour is stored while the graphic is disabled, but the rebuild that shows it comes only
    // after enabling.
    g->SetColor({0, 0, 1, 1});
    Tick(0.02);
    EXPECT_EQ(g->rebuildCount(), 1u);
    g->SetEnabled(true);
    Tick(0.02);
    EXPECT_EQ(g->rebuildCount(), 2u);
    EXPECT_EQ(g->mesh().vertices()[0].color, Color32(0, 0, 255, 255));
}

TEST_F(UiGraphicTest, MeshEffectsRunInComponentOrderAfterTheFill) {
    UiGraphic* g = AddGraphic("g", canvasNode);
    auto* a = g->node()->AddComponent<TagEffect>();
    a->tag = "a";
    // Sits between the other two and starts disabled, so the test can show both that it is skipped
    // and where it runs later.
    auto* off = g->node()->AddComponent<TagEffect>();
    off->tag = "off";
    off->SetEnabled(false);
    auto* b = g->node()->AddComponent<TagEffect>();
    b->tag = "b";
    g_effectLog.clear();
    Tick(0.02);
    EXPECT_EQ(g_effectLog, (std::vector<std::string>{"a", "b"}));
    // Effects "a" and "b" each added 1; the disabled one added nothing.
    EXPECT_EQ(g->mesh().vertices()[0].uv1.x, 2);
    // Enabling an effect rebuilds the graphic.
    g_effectLog.clear();
    off->SetEnabled(true);
    Tick(0.02);
    // The newly enabled effect takes its place by component order, not by when it was enabled.
    EXPECT_EQ(g_effectLog, (std::vector<std::string>{"a", "off", "b"}));
}

TEST_F(UiGraphicTest, ShadowDrawsAnOffsetCopyUnderEveryTriangle) {
    UiGraphic* g = AddGraphic("g", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {10, 10}, {0, 0}});
    g->SetColor({1, 1, 1, 0.5f});
    auto* shadow = g->node()->AddComponent<Shadow>();
    shadow->effectColor = {0, 0, 0, 1};
    shadow->effectDistance = {2, -3};
    Canvas::ForceUpdateCanvases();
    const MeshBuilder& m = g->mesh();
    // The quad's two triangles become 6 separate vertices, and the shadow copy doubles them to 12.
    ASSERT_EQ(m.currentVertCount(), 12);
    ASSERT_EQ(m.currentIndexCount(), 12);
    // The first six are the shadow (drawn first), the last six the originals.
    EXPECT_EQ(m.vertices()[0].position, Vector3(-5 + 2, -5 - 3, 0));
    // The shadow's full alpha is multiplied by the graphic's own alpha of 0.5, giving 128.
    EXPECT_EQ(m.vertices()[0].color, Color32(0, 0, 0, 128));
    EXPECT_EQ(m.vertices()[6].position, Vector3(-5, -5, 0));
    EXPECT_EQ(m.vertices()[6].color, Color32(255, 255, 255, 128));
    shadow->useGraphicAlpha = false;
    // The effect's field is assigned directly, so the graphic is marked by hand to get a rebuild.
    g->SetVerticesDirty();
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(g->mesh().vertices()[0].color, Color32(0, 0, 0, 255));
}

TEST_F(UiGraphicTest, MeshBuilderStreamsAndBounds) {
    MeshBuilder vh;
    UiVertex q[4];
    for (int i = 0; i < 4; ++i) q[i].position = Vector3(static_cast<float>(i), 0, 0);
    vh.AddUiVertexQuad(q);
    std::vector<UiVertex> stream;
    vh.GetUiVertexStream(stream);
    ASSERT_EQ(stream.size(), 6u);
    // The stream holds one vertex per index, in the order 0, 1, 2, 2, 3, 0. Position x equals the
    // vertex number here, so entry 3 reads 2 and entry 5 reads 0.
    EXPECT_EQ(stream[3].position.x, 2);
    EXPECT_EQ(stream[5].position.x, 0);
    vh.Clear();
    stream.pop_back();  // five vertices: one whole triangle
    vh.AddUiVertexTriangleStream(stream);
    // All five vertices are stored, but the two left over form no triangle and get no indices.
    EXPECT_EQ(vh.currentVertCount(), 5);
    EXPECT_EQ(vh.currentIndexCount(), 3);
    // Valid indices run from 0 to count - 1, so 5 is the first one past the end.
    EXPECT_THROW(vh.PopulateUiVertex(5), std::out_of_range);
    EXPECT_THROW(vh.SetUiVertex(UiVertex{}, -1), std::out_of_range);
}

TEST_F(UiGraphicTest, DestroyedDirtyGraphicIsSkipped) {
    UiGraphic* g = AddGraphic("g", canvasNode);
    UiGraphic* other = AddGraphic("other", canvasNode);
    Tick(0.02);
    g->SetVerticesDirty();
    other->SetVerticesDirty();
    // Destroyed after being marked and before the canvas step, so the step must cope with a marked
    // graphic that is gone and still reach the other one.
    Object::DestroyImmediate(g->node());
    Tick(0.02);
    EXPECT_EQ(other->rebuildCount(), 2u);
}

}  // namespace
}  // namespace gs::test
