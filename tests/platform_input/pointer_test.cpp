/*
 * Injects pointer events in screen pixels and checks which node's mouse handlers run, and in which
 * frame. An injected event waits in a queue until the next Tick, which updates the button state,
 * finds the collider under the point through the camera and notifies its node. Handlers and the
 * Watcher component write to one shared log, and Frame returns what a single tick added to it. The
 * later tests change what a press depends on: the pressed node, the camera and the engine itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/physics2d/collider2d.h"
#include "platform/render/camera.h"
#include "test_support.h"
#include "test_support.h"

namespace gs {
namespace {

using Log = std::vector<std::string>;

// Writes "<node>:<Note>" for pointer notifications, and what Update saw.
struct Clicker : Component {
    const char* TypeName() const override { return "Clicker"; }
    Log* log = nullptr;
    std::function<void()> onDown;
    void OnMouseDown() override {
        // Logged before onDown runs, because that callback may destroy this very node.
        log->push_back(node()->GetName() + ":Down");
        if (onDown) onDown();
    }
    void OnMouseDrag() override { log->push_back(node()->GetName() + ":Drag"); }
    void OnMouseUp() override { log->push_back(node()->GetName() + ":Up"); }
};

// Writes to the same log as the buttons, so the log shows whether a handler ran before or after
// Update.
struct Watcher : Component {
    const char* TypeName() const override { return "Watcher"; }
    Log* log = nullptr;
    void Update() override {
        if (Input::GetMouseButtonDown(0)) log->push_back("update:down");
        if (Input::GetMouseButtonUp(0)) log->push_back("update:up");
    }
};

class PointerTest : public ::testing::Test, public test::EngineFixture {
protected:
    PointerTest() {
        // 800x600 screen; a camera at (0, 0, -10) seeing 2 * 5 units high,
        // so one world unit is 60 pixels and the centre is (400, 300).
        SceneNode* cam = SceneNode::Create("Camera");
        cam->SetTag("MainCamera");
        cam->SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->orthographicSize = 5;
    }
    // The engine lives in a base class and would otherwise be destroyed after this class's
    // members. Ending it here lets components go while the log they point to still exists.
    void TearDown() override { engine.reset(); }

    // A 1x1 button at a world point.
    SceneNode* Button(const char* name, Vector3 pos, Vector2 size = {1, 1}) {
        SceneNode* n = SceneNode::Create(name);
        n->SetPosition(pos);
        n->AddComponent<BoxCollider2D>()->size = size;
        // The pointer to the fixture's log must be set before any event reaches the node, since
        // the handlers use it without a check.
        n->AddComponent<Clicker>()->log = &log;
        return n;
    }
    // The inverse of the camera mapping set up above: world (2.2, 0.9) becomes pixel (532, 354).
    // It holds only while the camera stands at x 0, y 0.
    static Vector2 ScreenOf(float wx, float wy) { return {400 + wx * 60, 300 + wy * 60}; }
    // Clears the log first, so the result holds the notes of this one frame only.
    Log Frame() {
        log.clear();
        Tick(1.0 / 60);
        return log;
    }

    // Members are initialised before the constructor body, so the 800x600 size is in place when
    // the camera is made. The old size comes back when the fixture is destroyed.
    test::ScreenSize screen{800, 600};
    Log log;
};

TEST_F(PointerTest, PressDragReleaseReachThePressedNodeThroughTheCamera) {
    Button("Play", {2, 1, 0});
    Button("Quit", {-2, -1, 0});
    // Off the centre of Play but inside it: the button covers x 1.5 to 2.5 and y 0.5 to 1.5.
    Input::InjectPointerDown(ScreenOf(2.2f, 0.9f));
    EXPECT_EQ(Input::pendingEvents(), 1u);
    EXPECT_FALSE(Input::GetMouseButton(0));  // not before the next frame
    EXPECT_EQ(Frame(), (Log{"Play:Down"}));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::pressedNode(), SceneNode::Find("Play"));
    // Held: a drag every frame, moved or not.
    EXPECT_EQ(Frame(), (Log{"Play:Drag"}));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    Input::InjectPointerMove(ScreenOf(-2, -1));  // over the other button: still Play's press
    EXPECT_EQ(Frame(), (Log{"Play:Drag"}));
    EXPECT_FLOAT_EQ(Input::mousePosition().x, ScreenOf(-2, -1).x);
    EXPECT_FLOAT_EQ(Input::mousePosition().y, ScreenOf(-2, -1).y);
    // Released elsewhere: the pressed node hears it.
    Input::InjectPointerUp(ScreenOf(-2, -1));
    EXPECT_EQ(Frame(), (Log{"Play:Up"}));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    // The pressed node is forgotten on release, and the up flag lasts for that one frame.
    EXPECT_EQ(Input::pressedNode(), nullptr);
    EXPECT_EQ(Frame(), Log{});
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
}

TEST_F(PointerTest, EventsAreProcessedBeforeTheFramesUpdates) {
    Button("Play", {0, 0, 0});
    SceneNode::Create("W")->AddComponent<Watcher>()->log = &log;
    Frame();  // the watcher starts
    Input::InjectPointerDown(ScreenOf(0, 0));
    // One frame yields both notes in this order, so handlers run before Update, and Update already
    // sees the new button state.
    EXPECT_EQ(Frame(), (Log{"Play:Down", "update:down"}));
    Input::InjectPointerUp(ScreenOf(0, 0));
    EXPECT_EQ(Frame(), (Log{"Play:Up", "update:up"}));
}

// The camera stands at z -10, so a smaller z is nearer to it. At x 0.2 all three colliders overlap
// and Front, at z -1, wins. At x -0.2 the point is left of Front, which covers 0 to 1, so Middle
// comes next.
TEST_F(PointerTest, TheTopmostColliderTakesThePress) {
    Button("Back", {0, 0, 1}, {4, 4});
    Button("Front", {0.5f, 0, -1});
    Button("Middle", {0, 0, 0});
    Input::InjectPointerDown(ScreenOf(0.2f, 0));
    EXPECT_EQ(Frame(), (Log{"Front:Down"}));
    Input::InjectPointerUp(ScreenOf(0.2f, 0));
    Frame();
    Input::InjectPointerDown(ScreenOf(-0.2f, 0));  // beside Front
    EXPECT_EQ(Frame(), (Log{"Middle:Down"}));
    Input::InjectPointerUp(ScreenOf(-0.2f, 0));
    Frame();
    Input::InjectPointerDown(ScreenOf(-1.5f, 1.5f));  // only Back is there
    EXPECT_EQ(Frame(), (Log{"Back:Down"}));
}

// The button state follows the pointer even when nothing was hit. The target is chosen at the
// press, so moving onto Play later gives it neither a drag nor a release.
TEST_F(PointerTest, APressOnNothingNotifiesNoOne) {
    Button("Play", {2, 1, 0});
    Input::InjectPointerDown(ScreenOf(-3, 3));
    EXPECT_EQ(Frame(), Log{});
    EXPECT_TRUE(Input::GetMouseButton(0));
    Input::InjectPointerMove(ScreenOf(2, 1));  // moving onto a button does not press it
    EXPECT_EQ(Frame(), Log{});
    Input::InjectPointerUp(ScreenOf(2, 1));
    EXPECT_EQ(Frame(), Log{});
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
}

TEST_F(PointerTest, PressAndReleaseInOneFrame) {
    Button("Play", {0, 0, 0});
    Input::InjectPointerDown(ScreenOf(0, 0));
    Input::InjectPointerUp(ScreenOf(3, 3));
    // The release lies far from Play but still reaches it, because the press before it in the same
    // queue chose the target. No drag comes in between.
    EXPECT_EQ(Frame(), (Log{"Play:Down", "Play:Up"}));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_EQ(Frame(), Log{});
}

// A release without a press does not even set the up flag. A second press while the button is held
// moves the pointer to x 580 but does not press Other, and the release still goes to Play.
TEST_F(PointerTest, RepeatedPressesAndStrayReleasesOnlyMoveThePointer) {
    Button("Play", {0, 0, 0});
    Button("Other", {3, 0, 0});
    Input::InjectPointerUp(ScreenOf(0, 0));
    EXPECT_EQ(Frame(), Log{});
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    Input::InjectPointerDown(ScreenOf(0, 0));
    Input::InjectPointerDown(ScreenOf(3, 0));
    EXPECT_EQ(Frame(), (Log{"Play:Down"}));
    EXPECT_FLOAT_EQ(Input::mousePosition().x, ScreenOf(3, 0).x);
    Input::InjectPointerUp(ScreenOf(3, 0));
    EXPECT_EQ(Frame(), (Log{"Play:Up"}));
}

TEST_F(PointerTest, ThePressedNodeDestroyedOrDeactivatedBeforeTheRelease) {
    struct Case {
        const char* what;
        std::function<void(SceneNode*)> act;
        // What the frame after the act should log. Losing only the collider leaves the node and
        // its handlers in place, so the drag goes on; a destroyed or inactive node hears nothing.
        Log dragFrame;
    };
    const Case cases[] = {
        {"destroyed now", [](SceneNode* n) { Object::DestroyImmediate(n); }, {}},
        {"collider destroyed", [](SceneNode* n) { Object::DestroyImmediate(n->GetComponent<Collider2D>()); },
         {"Play:Drag"}},
        {"deactivated", [](SceneNode* n) { n->SetActive(false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneNode* play = Button("Play", {0, 0, 0});
        Input::InjectPointerDown(ScreenOf(0, 0));
        EXPECT_EQ(Frame(), (Log{"Play:Down"}));
        c.act(play);
        EXPECT_EQ(Frame(), c.dragFrame);
        Input::InjectPointerUp(ScreenOf(0, 0));
        Log up = Frame();
        EXPECT_TRUE(up.empty() || up == Log{"Play:Up"});
        // The release must reach the node exactly when the drag did.
        EXPECT_EQ(up.empty(), c.dragFrame.empty());
        // The button itself comes up in every case, whatever became of the node.
        EXPECT_TRUE(Input::GetMouseButtonUp(0));
        if (SceneNode* left = SceneNode::Find("Play")) Object::DestroyImmediate(left);
        // Removes any root of that name still left after the lookup above, so the next case starts
        // with a single Play.
        for (SceneNode* r : engine->activeScene()->GetRootNodes())
            if (r->GetName() == "Play") Object::DestroyImmediate(r);
    }
}

TEST_F(PointerTest, AHandlerDestroyingItsNodeOnPress) {
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "destroyed at once" : "destroyed at the end of the frame");
        SceneNode* play = Button("Play", {0, 0, 0});
        // The node is captured by value, as the handler runs later, inside Frame.
        play->GetComponent<Clicker>()->onDown = [play, immediate] {
            if (immediate)
                Object::DestroyImmediate(play);
            else
                Object::Destroy(play);
        };
        Input::InjectPointerDown(ScreenOf(0, 0));
        EXPECT_EQ(Frame(), (Log{"Play:Down"}));
        EXPECT_EQ(SceneNode::Find("Play"), nullptr);
        // Both ways of destroying must clear the pressed node by the end of the frame, so the
        // later drag and release have no stale target.
        EXPECT_EQ(Input::pressedNode(), nullptr);
        EXPECT_EQ(Frame(), Log{});
        Input::InjectPointerUp(ScreenOf(0, 0));
        EXPECT_EQ(Frame(), Log{});
        EXPECT_TRUE(Input::GetMouseButtonUp(0));
    }
}

TEST_F(PointerTest, WithoutACameraScreenPointsAreWorldPoints) {
    Object::DestroyImmediate(SceneNode::Find("Camera"));
    Button("Big", {100, 100, 0}, {10, 10});
    // The collider covers 95 to 105 on both axes, so (104, 96) hits it only if pixels are taken as
    // world units.
    Input::InjectPointerDown({104, 96});
    EXPECT_EQ(Frame(), (Log{"Big:Down"}));
}

TEST_F(PointerTest, AMovedCameraMovesTheHit) {
    SceneNode::Find("Camera")->SetPosition({10, 0, -10});
    Button("Play", {10, 0, 0});
    Button("Origin", {0, 0, 0});
    // The middle of the screen now shows world x 10. Origin is there to catch a hit test that
    // ignores the camera's position.
    Input::InjectPointerDown(ScreenOf(0, 0));
    EXPECT_EQ(Frame(), (Log{"Play:Down"}));
}

TEST_F(PointerTest, InputBelongsToTheRunningEngine) {
    Button("Play", {0, 0, 0});
    Input::InjectPointerDown(ScreenOf(0, 0));
    Frame();
    EXPECT_TRUE(Input::GetMouseButton(0));
    // Replaces the engine while the button is held; the new one starts with the button up and the
    // pointer at zero.
    Start(RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::mousePosition(), Vector3());
    engine.reset();
    // With no engine, injecting throws, while reading the state just gives false.
    EXPECT_THROW(Input::InjectPointerDown({0, 0}), std::logic_error);
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
}

TEST_F(PointerTest, OnlyTheFirstButtonExists) {
    Input::InjectPointerDown({1, 1});
    Frame();
    EXPECT_TRUE(Input::GetMouseButton(0));
    // Other button numbers, even a negative one, read as not pressed and do not throw.
    for (int button : {1, 2, -1}) {
        EXPECT_FALSE(Input::GetMouseButton(button));
        EXPECT_FALSE(Input::GetMouseButtonDown(button));
    }
}

}  // namespace
}  // namespace gs
