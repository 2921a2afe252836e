/*
 * Checks how a UiRect turns anchors, pivot, size delta and anchored position into a local rect,
 * world corners and a node position, and how its setters work back from a wanted result. The rects
 * are built under the fixture's canvas with AddRect and read through R. On the overlay canvas
 * world units equal screen pixels, so expected corners can be worked out by hand. After a change
 * of resolution or render mode the canvases are updated before anything is measured again.
 */
#include "platform/render/camera.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

class UiRectTest : public UiTest {};

// The local rect is measured from the pivot, so its x and y are minus the pivot times the size: a
// centred 100 x 50 rect starts at (-50, -25).
struct LayoutCase {
    const char* name;
    RectSpec spec;
    Rect rect;              // local rect
    Vector3 lowerLeft, upperRight;  // world corners
};

// The size is the anchors' span of the parent plus the size delta. For the insets case that is 800
// - 20 = 780 by 600 - 40 = 560, which leaves 10 px free at the left and right and 20 px at the top
// and bottom.
TEST_F(UiRectTest, AnchorPivotAndSizeDeltaGiveRectAndCorners) {
    // The canvas covers the 800 x 600 screen; world units are pixels.
    const LayoutCase cases[] = {
        {"centred", {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {100, 50}, {0, 0}}, {-50, -25, 100, 50}, {350, 275, 0},
         {450, 325, 0}},
        {"lower-left corner", {{0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}}, {0, 0, 100, 50}, {10, 20, 0},
         {110, 70, 0}},
        {"stretched with insets", {{0, 0}, {1, 1}, {.5f, .5f}, {-20, -40}, {0, 0}}, {-390, -280, 780, 560},
         {10, 20, 0}, {790, 580, 0}},
        {"top edge, stretched across", {{0, 1}, {1, 1}, {0, 1}, {0, 100}, {0, -10}}, {0, -100, 800, 100},
         {0, 490, 0}, {800, 590, 0}},
        {"upper-right corner", {{1, 1}, {1, 1}, {1, 1}, {50, 50}, {-5, -5}}, {-50, -50, 50, 50}, {745, 545, 0},
         {795, 595, 0}},
    };
    for (const LayoutCase& c : cases) {
        SceneNode* n = AddRect(c.name, canvasNode, c.spec);
        UiRect* r = R(n);
        EXPECT_EQ(r->rect(), c.rect) << c.name;
        // Corner 0 is the lower left and corner 2 the upper right, so these two fix the whole
        // unrotated rect.
        auto w = r->GetWorldCorners();
        ExpectNear(w[0], c.lowerLeft, c.name);
        ExpectNear(w[2], c.upperRight, c.name);
        EXPECT_EQ(r->anchoredPosition(), c.spec.anchored) << c.name;
    }
}

TEST_F(UiRectTest, NestedStretchFollowsTheScreenAndKeepsAnchoredPositions) {
    SceneNode* panel = AddRect("panel", canvasNode, {{0, 0}, {1, 1}, {.5f, .5f}, {-20, -40}, {0, 0}});
    SceneNode* inner = AddRect("inner", panel, {{0, 0}, {1, 1}, {.5f, .5f}, {-80, -60}, {0, 0}});
    SceneNode* badge = AddRect("badge", panel, {{1, 1}, {1, 1}, {1, 1}, {40, 40}, {-4, -6}});
    EXPECT_EQ(R(inner)->rect(), Rect(-350, -250, 700, 500));
    ExpectNear(R(inner)->GetWorldCorners()[0], {50, 50, 0}, "inner lower-left");

    Screen::SetResolution(1000, 800);
    // The new resolution has to reach the canvas before the rects are read; the stretched ones
    // then grow by 200 in each direction while their insets stay.
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(R(panel)->rect(), Rect(-490, -380, 980, 760));
    EXPECT_EQ(R(inner)->rect(), Rect(-450, -350, 900, 700));
    ExpectNear(R(inner)->GetWorldCorners()[0], {50, 50, 0}, "inner lower-left after resize");
    // The badge stays pinned to the panel's upper-right corner.
    EXPECT_EQ(R(badge)->anchoredPosition(), Vector2(-4, -6));
    // The panel's insets are half its size delta, 10 and 20, and the badge's own offset of 4 and 6
    // comes off after them, which gives (986, 774).
    ExpectNear(R(badge)->GetWorldCorners()[2], {1000 - 10 - 4, 800 - 20 - 6, 0}, "badge upper-right");
}

TEST_F(UiRectTest, LocalPositionIsTheAnchorPointPlusTheAnchoredPosition) {
    SceneNode* n = AddRect("cell", canvasNode, {{0, 1}, {0, 1}, {0, 1}, {100, 40}, {0, 0}});
    // Anchor reference: the canvas's upper-left corner (-400, 300).
    EXPECT_EQ(n->localPosition(), Vector3(-400, 300, 0));
    // Moving the node works back to the anchored position: (-300, 250) less the anchor point
    // (-400, 300) is (100, -50).
    n->SetLocalPosition({-300, 250, 0});
    EXPECT_EQ(R(n)->anchoredPosition(), Vector2(100, -50));
    R(n)->SetAnchoredPosition({5, -5});
    EXPECT_EQ(n->localPosition(), Vector3(-395, 295, 0));
    // A new pivot keeps the anchored position: the rect moves.
    R(n)->SetPivot({0.5f, 0.5f});
    EXPECT_EQ(R(n)->anchoredPosition(), Vector2(5, -5));
    EXPECT_EQ(R(n)->rect(), Rect(-50, -20, 100, 40));
    // The example of the UI guide: a centred 200 x 100 parent, a child
    // anchored to its lower-left corner.
    SceneNode* parent = AddRect("parent", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {200, 100}, {0, 0}});
    SceneNode* child = AddRect("child", parent, {{0, 0}, {0, 0}, {.5f, .5f}, {20, 20}, {10, 20}});
    // The parent's lower-left corner is (-100, -50) from its pivot; adding (10, 20) gives (-90,
    // -30).
    EXPECT_EQ(child->localPosition(), Vector3(-90, -30, 0));
}

TEST_F(UiRectTest, SizeWithCurrentAnchorsAndOffsets) {
    SceneNode* n = AddRect("bar", canvasNode, {{0, 0}, {1, 0}, {.5f, 0}, {0, 30}, {0, 0}});
    // The anchors span 800 px, so a width of 500 needs a size delta of 500 - 800 = -300. The
    // centred pivot splits it into 150 px at each end.
    R(n)->SetSizeWithCurrentAnchors(UiRect::Axis::Horizontal, 500);
    EXPECT_FLOAT_EQ(R(n)->width(), 500);
    EXPECT_EQ(R(n)->sizeDelta(), Vector2(-300, 30));
    EXPECT_EQ(R(n)->offsetMin(), Vector2(150, 0));
    EXPECT_EQ(R(n)->offsetMax(), Vector2(-150, 30));
    // The lower-left corner moves while the upper-right one stays, so the size changes as well:
    // 800 - 10 - 150 = 640 wide and 30 - 5 = 25 high.
    R(n)->SetOffsetMin({10, 5});
    EXPECT_EQ(R(n)->offsetMin(), Vector2(10, 5));
    EXPECT_EQ(R(n)->offsetMax(), Vector2(-150, 30));
    EXPECT_FLOAT_EQ(R(n)->width(), 640);
    EXPECT_FLOAT_EQ(R(n)->height(), 25);
}

TEST_F(UiRectTest, ScreenAndLocalPointsThroughOverlayAndCameraCanvases) {
    SceneNode* n = AddRect("box", canvasNode, {{0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}});
    Vector2 local;
    // A null camera stands for the overlay canvas. The pivot is at (10, 20) on screen, so (60, 45)
    // becomes (50, 25).
    ASSERT_TRUE(R(n)->ScreenPointToLocalPoint({60, 45}, nullptr, local));
    EXPECT_EQ(local, Vector2(50, 25));
    EXPECT_TRUE(R(n)->ContainsScreenPoint({110, 70}, nullptr));  // edge included
    EXPECT_FALSE(R(n)->ContainsScreenPoint({111, 70}, nullptr));

    // A camera 100 pixels per world unit; the canvas sits in front of it.
    SceneNode* camNode = SceneNode::Create("Camera");
    camNode->SetLocalPosition({2, 1, -10});
    auto* cam = camNode->AddComponent<Camera>();
    // The orthographic size is half the view's height, so 6 world units cover 600 pixels.
    cam->orthographicSize = 3;
    canvas->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = Handle<Camera>(cam);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(canvas->eventCamera(), cam);
    SceneNode* centred = AddRect("centred", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {100, 50}, {0, 0}});
    ASSERT_TRUE(R(centred)->ScreenPointToLocalPoint({450, 325}, cam, local));
    EXPECT_NEAR(local.x, 50, 1e-3);
    EXPECT_NEAR(local.y, 25, 1e-3);
    // The corner lies 50 and 25 pixels from the centre, which is 0.5 and 0.25 units from the
    // camera's (2, 1).
    Vector3 corner = R(centred)->GetWorldCorners()[2];
    EXPECT_NEAR(corner.x, 2.5f, 1e-4);
    EXPECT_NEAR(corner.y, 1.25f, 1e-4);
    Vector2 back = UiRect::WorldToScreenPoint(cam, corner);
    EXPECT_NEAR(back.x, 450, 1e-2);
    EXPECT_NEAR(back.y, 325, 1e-2);
}

TEST_F(UiRectTest, ReparentingMeasuresAgainstTheNewParent) {
    SceneNode* a = AddRect("a", canvasNode, {{0, 0}, {0, 0}, {.5f, .5f}, {200, 200}, {100, 100}});
    SceneNode* b = AddRect("b", canvasNode, {{0, 0}, {0, 0}, {.5f, .5f}, {400, 100}, {400, 400}});
    SceneNode* child = AddRect("child", a, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}});
    EXPECT_FLOAT_EQ(R(child)->width(), 200);
    // With false the anchors and size delta are kept rather than the place in the world, so the
    // stretched child takes its new parent's 400 x 100. No canvas update runs before the reads.
    child->SetParent(b, false);
    EXPECT_FLOAT_EQ(R(child)->width(), 400);
    EXPECT_FLOAT_EQ(R(child)->height(), 100);
}

}  // namespace
}  // namespace gs::test
