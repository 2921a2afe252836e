/*
 * Checks the mesh effects that recolour, outline or space out a graphic, mostly by handing them
 * small hand-made quads and comparing the vertices that come back. An effect sits on a node with a
 * graphic and takes the rect, the text or the alignment from there, while the mesh to change is
 * passed in by the test. Two tests go through a full canvas update instead, to show an effect at
 * work in the real rebuild. Gradient and outline turn quads into a triangle stream, so their
 * counts are in sixes, but spacing keeps four vertices per quad.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_rect.h"
#include "text_fixture.h"
#include "test_support.h"
#include "ui/graphics/vertex_effects.h"

namespace gs::test {
namespace {

class VertexEffectTest : public ::testing::Test, public EngineFixture {
protected:
    VertexEffectTest() {
        RegisterUiComponents();
        RegisterVertexEffectComponents();
        canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
    }
    // The pivot is the origin of the local coordinates: with {0, 0} the rect covers positive x and
    // y, with {.5f, .5f} it lies evenly around zero.
    SceneNode* Node(Vector2 size, Vector2 pivot) {
        SceneNode* n = SceneNode::Create("graphic", canvasNode);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetSizeDelta(size);
        r->SetPivot(pivot);
        return n;
    }
    // One quad per character at x = 10 * i, in the text mesh's corner order.
    static MeshBuilder Quads(int count, Color32 color = {255, 255, 255, 255}) {
        // Corners run top left, top right, bottom right, bottom left. Quads are 8 wide and start
        // 10 apart, so a shift of one quad cannot be mistaken for its neighbour.
        MeshBuilder vh;
        for (int i = 0; i < count; ++i) {
            const float x = 10.0f * i;
            UiVertex q[4];
            q[0].position = {x, 10, 0};
            q[1].position = {x + 8, 10, 0};
            q[2].position = {x + 8, 0, 0};
            q[3].position = {x, 0, 0};
            for (UiVertex& v : q) v.color = color;
            vh.AddUiVertexQuad(q);
        }
        return vh;
    }
    // Expands the indices into one vertex per triangle corner, 6 per quad, the form in which input
    // and output can be compared one to one.
    static std::vector<UiVertex> Stream(const MeshBuilder& vh) {
        std::vector<UiVertex> s;
        vh.GetUiVertexStream(s);
        return s;
    }
    SceneNode* canvasNode = nullptr;
};

// ---------------------------------------------------------------- gradient

TEST_F(VertexEffectTest, GradientDefaultsOnACentredRect) {
    SceneNode* n = Node({100, 50}, {.5f, .5f});
    auto* img = n->AddComponent<UiImage>();
    n->AddComponent<GradientColor>();
    img->SetVerticesDirty();
    Canvas::ForceUpdateCanvases();
    // The default quad becomes a triangle stream of six records.
    const MeshBuilder& m = img->mesh();
    ASSERT_EQ(m.currentVertCount(), 6);
    EXPECT_EQ(m.indices(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // By default both directions apply and multiply: red to blue across, black to white upwards.
    // The bottom is black at either side for that reason.
    struct Case {
        Vector2 at;
        Color32 color;
    } cases[] = {
        {{-50, 25}, {255, 0, 0, 255}},  // top-left: red
        {{50, 25}, {0, 0, 255, 255}},   // top-right: blue
        {{-50, -25}, {0, 0, 0, 255}},   // bottom: black
        {{50, -25}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases)
        for (const UiVertex& v : m.vertices())
            if (v.position.x == c.at.x && v.position.y == c.at.y) {
                EXPECT_EQ(v.color, c.color) << c.at.x << "," << c.at.y;
            }
}

TEST_F(VertexEffectTest, GradientDirectionsSelfColourAndAlpha) {
    SceneNode* n = Node({10, 10}, {0, 0});
    n->AddComponent<UiImage>();
    auto* g = n->AddComponent<GradientColor>();
    // Vertices at positive x and y: the extent still starts at the pivot.
    auto verts = [] {
        std::vector<UiVertex> v(3);
        v[0].position = {0, 0, 0};
        v[1].position = {10, 5, 0};
        v[2].position = {5, 10, 0};
        for (UiVertex& x : v) x.color = {200, 100, 50, 128};
        return v;
    };
    // In a 10 by 10 rect, y = 5 is halfway up: 0.5 * 255 = 127.5, rounded to 128. Both directions
    // multiply, so (10, 5) is blue at half strength. With self the gradient also scales the vertex
    // colour, 200 to 100, and without alpha the vertex keeps its own 128.
    struct Case {
        GradientColor::DIRECTION dir;
        bool self, alpha;
        std::vector<Color32> want;
    } cases[] = {
        {GradientColor::DIRECTION::Vertical, false, true, {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}},
        {GradientColor::DIRECTION::Horizontal, false, true, {{255, 0, 0, 255}, {0, 0, 255, 255}, {128, 0, 128, 255}}},
        {GradientColor::DIRECTION::Both, false, false, {{0, 0, 0, 128}, {0, 0, 128, 128}, {128, 0, 128, 128}}},
        {GradientColor::DIRECTION::Vertical, true, true, {{0, 0, 0, 128}, {100, 50, 25, 128}, {200, 100, 50, 128}}},
        {static_cast<GradientColor::DIRECTION>(7), false, true,
         {{200, 100, 50, 128}, {200, 100, 50, 128}, {200, 100, 50, 128}}},
    };
    for (const Case& c : cases) {
        g->direction = c.dir;
        g->isBeAffectedBySelfColor = c.self;
        g->isGradientAlpha = c.alpha;
        // Calls the vertex step directly, without a mesh, so the three vertices can lie anywhere
        // in the rect.
        auto v = verts();
        g->ModifyVertices(v);
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].color, c.want[i]) << static_cast<int>(c.dir) << " vertex " << i;
            EXPECT_EQ(v[i].position, verts()[i].position);
        }
    }
}

TEST_F(VertexEffectTest, GradientOnGlyphsAboveThePivotAndOnNothing) {
    SceneNode* n = Node({10, 10}, {0, 0});
    n->AddComponent<UiImage>();
    auto* g = n->AddComponent<GradientColor>();
    g->direction = GradientColor::DIRECTION::Vertical;
    std::vector<UiVertex> v(2);
    v[0].position = {0, 5, 0};   // the lowest glyph edge, above the pivot
    v[1].position = {0, 10, 0};
    // The extent runs from the pivot at 0 to the highest vertex at 10, so y = 5 counts as half.
    // Measured from the lowest vertex it would have been black.
    g->ModifyVertices(v);
    EXPECT_EQ(v[0].color, Color32(128, 128, 128, 255));  // not the pure bottom colour
    EXPECT_EQ(v[1].color, Color32(255, 255, 255, 255));

    MeshBuilder empty;
    g->ModifyMesh(empty);
    EXPECT_EQ(empty.currentVertCount(), 0);
    EXPECT_EQ(empty.currentIndexCount(), 0);

    // Disabled: the mesh and the list stay as they are.
    g->SetEnabled(false);
    MeshBuilder quad = Quads(1, {1, 2, 3, 4});
    g->ModifyMesh(quad);
    // Still four vertices: a disabled effect does not even convert the quad to a triangle stream.
    EXPECT_EQ(quad.currentVertCount(), 4);
    std::vector<UiVertex> w = v;
    g->ModifyVertices(w);
    EXPECT_EQ(w[0].color, v[0].color);
}

// ----------------------------------------------------------------- outline

TEST_F(VertexEffectTest, OutlineMakesEightCopiesUnderTheGraphic) {
    SceneNode* n = Node({10, 10}, {.5f, .5f});
    n->AddComponent<UiImage>();
    auto* o = n->AddComponent<GraphicOutline>();
    o->effectDistance = {2, 3};
    o->effectColor = {1, 0, 0, 1};
    MeshBuilder vh = Quads(2, {10, 20, 30, 100});
    const std::vector<UiVertex> in = Stream(vh);
    // Two quads give 12 records, so the result has 9 * 12 = 108: eight shifted copies and the
    // input.
    const size_t N = in.size();
    o->ModifyMesh(vh);
    ASSERT_EQ(static_cast<size_t>(vh.currentVertCount()), 9 * N);
    const std::vector<UiVertex> out = Stream(vh);
    const float k = 0.7071f;
    // The passes go round the graphic. Diagonal ones use the full distance and the ones along an
    // axis 0.7071 of it, here about 1.41 across and 2.12 up or down.
    const float offsets[8][2] = {{2, 3}, {2 * k, 0}, {2, -3}, {0, 3 * k}, {-2, 3}, {-2 * k, 0}, {-2, -3}, {0, -3 * k}};
    for (size_t p = 0; p < 8; ++p)
        for (size_t i = 0; i < N; ++i) {
            const UiVertex& v = out[p * N + i];
            EXPECT_FLOAT_EQ(v.position.x, in[i].position.x + offsets[p][0]) << "pass " << p + 1;
            EXPECT_FLOAT_EQ(v.position.y, in[i].position.y + offsets[p][1]) << "pass " << p + 1;
            // Alpha: floor(255 * 100 / 255) with the graphic's alpha.
            EXPECT_EQ(v.color, Color32(255, 0, 0, 100));
            EXPECT_EQ(v.uv0, in[i].uv0);
        }
    // The input comes last and unchanged. Triangles draw in index order, so this is what puts the
    // graphic on top of its outline.
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(out[8 * N + i], in[i]) << i;
    // Triangles in the order the records were added.
    for (int i = 0; i < vh.currentIndexCount(); ++i) EXPECT_EQ(vh.indices()[static_cast<size_t>(i)], i);
}

TEST_F(VertexEffectTest, OutlineDistanceEdgeCases) {
    SceneNode* n = Node({10, 10}, {.5f, .5f});
    n->AddComponent<UiImage>();
    auto* o = n->AddComponent<GraphicOutline>();
    o->useGraphicAlpha = false;

    // A distance of zero in both axes skips the effect altogether, so the mesh keeps its shared
    // corners and 6 indices.
    o->effectDistance = {0, 0};
    MeshBuilder untouched = Quads(1);
    o->ModifyMesh(untouched);
    EXPECT_EQ(untouched.currentVertCount(), 4);
    EXPECT_EQ(untouched.currentIndexCount(), 6);

    // One axis at zero is not enough to skip it: all eight copies are still made, some of them
    // without an offset.
    o->effectDistance = {2, 0};
    MeshBuilder vh = Quads(1);
    const std::vector<UiVertex> in = Stream(vh);
    const size_t N = in.size();
    o->ModifyMesh(vh);
    const std::vector<UiVertex> out = Stream(vh);
    ASSERT_EQ(out.size(), 9 * N);
    for (size_t i = 0; i < N; ++i) {
        // Passes 4 and 8 sit exactly under the input geometry.
        EXPECT_EQ(out[3 * N + i].position, in[i].position);
        EXPECT_EQ(out[7 * N + i].position, in[i].position);
        EXPECT_EQ(out[3 * N + i].color, Color32(0, 0, 0, 128));  // the effect colour's own alpha
    }
}

// ----------------------------------------------------------------- spacing

class TextSpacingTest : public VertexEffectTest {
protected:
    // The text and its alignment only tell the effect where lines start and how long they are. The
    // mesh comes from Quads, so no font or layout affects the numbers.
    TextSpacing* Make(const std::string& str, UiText::TextAnchor align, float spacing) {
        SceneNode* n = Node({200, 50}, {.5f, .5f});
        auto* t = n->AddComponent<UiText>();
        t->SetText(str);
        t->SetAlignment(align);
        auto* s = n->AddComponent<TextSpacing>();
        s->spacing = spacing;
        return s;
    }
    // x offset of every quad's first corner after the effect.
    static std::vector<float> Moves(TextSpacing* s, int quads) {
        MeshBuilder vh = Quads(quads);
        s->ModifyMesh(vh);
        std::vector<float> out;
        for (int q = 0; q < quads; ++q) {
            const UiVertex& first = vh.vertices()[static_cast<size_t>(4 * q)];
            out.push_back(first.position.x - 10.0f * q);
            // Every corner of the quad moves alike.
            for (int c = 1; c < 4; ++c) {
                // Corners 1 and 2 are the right edge, 8 further along.
                const float base = (c == 1 || c == 2) ? 10.0f * q + 8 : 10.0f * q;
                EXPECT_FLOAT_EQ(vh.vertices()[static_cast<size_t>(4 * q + c)].position.x - base, out.back())
                    << "quad " << q << " corner " << c;
            }
        }
        return out;
    }
};

TEST_F(TextSpacingTest, OneLinePerAlignment) {
    using A = UiText::TextAnchor;
    // Character k of n moves by spacing times k for left, k - (n - 1) / 2 for centre and k - (n -
    // 1) for right alignment. With "abcd" centred and a spacing of 2, the first moves by (0 - 1.5)
    // * 2 = -3. The vertical part of the alignment makes no difference.
    struct Case {
        std::string text;
        A align;
        std::vector<float> moves;
    } cases[] = {
        {"abc", A::UpperLeft, {0, 2, 4}},
        {"abc", A::MiddleLeft, {0, 2, 4}},
        {"abc", A::MiddleCenter, {-2, 0, 2}},
        {"abc", A::LowerCenter, {-2, 0, 2}},
        {"abc", A::UpperRight, {-4, -2, 0}},
        {"abc", A::LowerRight, {-4, -2, 0}},
        {"abcd", A::UpperCenter, {-3, -1, 1, 3}},
    };
    for (const Case& c : cases) {
        TextSpacing* s = Make(c.text, c.align, 2);
        EXPECT_EQ(Moves(s, static_cast<int>(c.text.size())), c.moves) << c.text << " " << static_cast<int>(c.align);
    }
}

// A character of several glyphs (q and a combining accent no font
// composes) moves as one: its accent stays over it.
TEST_F(TextSpacingTest, ACharacterMovesWithAllOfItsGlyphs) {
    // Two labels that differ only in the effect, so subtracting their meshes leaves the spacing
    // alone, whatever the font's own advances are.
    auto make = [&](bool spaced) {
        SceneNode* n = Node({200, 50}, {.5f, .5f});
        auto* t = n->AddComponent<UiText>();
        t->SetFont(test::PackedCjkFont());
        t->SetFontSize(20);
        t->SetText("q\u0301a");
        if (spaced) n->AddComponent<TextSpacing>()->spacing = 3;
        return t;
    };
    UiText* plain = make(false);
    UiText* spaced = make(true);
    // Here the effect runs inside the rebuild, on glyphs from a real layout.
    Canvas::ForceUpdateCanvases();
    const auto& l = spaced->layout();
    ASSERT_EQ(l.clusters.size(), 2u);
    ASSERT_EQ(l.clusters[0].vertexCount, 8) << "q and its accent";
    const auto& a = plain->mesh().vertices();
    const auto& b = spaced->mesh().vertices();
    ASSERT_EQ(a.size(), b.size());
    // The first 8 vertices are the q and its accent, character 0, which stays put. The "a" is
    // character 1 and moves by one spacing, not by two as the third quad.
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_FLOAT_EQ(b[i].position.x - a[i].position.x, i < 8 ? 0.0f : 3.0f) << "vertex " << i;
}

TEST_F(TextSpacingTest, EachLineAlignedOnItsOwn) {
    using A = UiText::TextAnchor;
    // The line feed takes a quad of its own, so the six characters match six quads, but it does
    // not count towards its line's length. The count k restarts after it. Right aligned, "ab"
    // moves by (k - 1) * 2 and "cde" by (k - 2) * 2.
    struct Case {
        A align;
        std::vector<float> moves;  // "ab", its line feed, then "cde"
    } cases[] = {
        {A::UpperLeft, {0, 2, 4, 0, 2, 4}},
        // n = 2: k - 1 + 0.5; the line feed is k = 2.
        {A::UpperCenter, {-1, 1, 3, -2, 0, 2}},
        {A::UpperRight, {-2, 0, 2, -4, -2, 0}},
    };
    for (const Case& c : cases) {
        TextSpacing* s = Make("ab\ncde", c.align, 2);
        EXPECT_EQ(Moves(s, 6), c.moves) << static_cast<int>(c.align);
    }
}

TEST_F(TextSpacingTest, MissingQuadsAreSkippedAndMissingTextLogged) {
    // Four characters in the text, two quads in the mesh (cut off).
    TextSpacing* s = Make("abcd", UiText::TextAnchor::UpperLeft, 3);
    // The quads that exist move as usual, and the characters beyond them must not lead to writes
    // past the end of the mesh.
    EXPECT_EQ(Moves(s, 2), (std::vector<float>{0, 3}));

    SceneNode* bare = Node({10, 10}, {.5f, .5f});
    bare->AddComponent<UiImage>();
    auto* lone = bare->AddComponent<TextSpacing>();
    std::vector<std::string> lines;
    const uint64_t id = Log::Subscribe([&](LogLevel, const std::string& m) { lines.push_back(m); });
    MeshBuilder vh = Quads(2);
    const std::vector<UiVertex> before = vh.vertices();
    // Run twice because the message is logged on each call, not just the first time.
    lone->ModifyMesh(vh);
    lone->ModifyMesh(vh);
    // Ends the subscription while the vector it fills still exists.
    Log::Unsubscribe(id);
    // Without a text there are no lines to align, so the mesh is left as it was.
    EXPECT_EQ(vh.vertices(), before);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Missing Text component"), 2);
}

}  // namespace
}  // namespace gs::test
