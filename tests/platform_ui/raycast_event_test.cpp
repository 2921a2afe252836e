/*
 * Checks which UI graphics a screen point hits, in what order, and which handlers then receive the
 * press, drag, release and click. Hits() asks the UI system directly, while Drag() injects a
 * pointer path and runs one frame to have it processed. Small handler components on the nodes
 * append "<node>.<event>" to one shared list, which the tests compare as a whole, so both a
 * missing event and a wrong order show up. That list has to be emptied before each path whose
 * events are checked.
 */
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/physics2d/collider2d.h"
#include "platform/ui/event_system.h"
#include "platform/ui/raycast_filter.h"
#include "platform/ui/rect_mask.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// Shared by all handler components below. The fixture clears it for each test, but a test that
// sends several paths has to clear it in between.
std::vector<std::string> g_events;

// Handles every pointer event and writes "<node>.<event>".
class Recorder : public Component,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IInitializePotentialDragHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler {
public:
    void OnPointerDown(PointerEventData&) override { Log("down"); }
    void OnPointerUp(PointerEventData&) override { Log("up"); }
    void OnPointerClick(PointerEventData&) override { Log("click"); }
    void OnInitializePotentialDrag(PointerEventData&) override { Log("init"); }
    void OnBeginDrag(PointerEventData&) override { Log("begin"); }
    void OnDrag(PointerEventData&) override { Log("drag"); }
    void OnEndDrag(PointerEventData&) override { Log("end"); }

private:
    // The node's name becomes part of the logged text, so renaming a node in a test means changing
    // its expected strings.
    void Log(const char* what) { g_events.push_back(node()->GetName() + "." + what); }
};

// Only clicks and downs/ups (a button).
class Clicker : public Component, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    // This class has no drag interfaces, so a drag starting on its node goes to an ancestor that
    // has them.
    void OnPointerDown(PointerEventData&) override { g_events.push_back(node()->GetName() + ".down"); }
    void OnPointerUp(PointerEventData&) override { g_events.push_back(node()->GetName() + ".up"); }
    void OnPointerClick(PointerEventData&) override { g_events.push_back(node()->GetName() + ".click"); }
};

// Accepts points on the left half of the screen only.
class LeftHalf : public Component, public IRaycastFilter {
public:
    // The comparison is strict: x = 400 is already rejected.
    bool IsRaycastLocationValid(Vector2 screen, const Camera*) const override { return screen.x < 400; }
};

// Logs the mouse callbacks a node gets through its collider, which are separate from the UI
// pointer events above.
class MouseLog : public Component {
public:
    void OnMouseDown() override { g_events.push_back(node()->GetName() + ".mouseDown"); }
    void OnMouseUp() override { g_events.push_back(node()->GetName() + ".mouseUp"); }
};

class RaycastEventTest : public UiTest {
protected:
    RaycastEventTest() { g_events.clear(); }
    // Names come in hit order, topmost first.
    std::vector<std::string> Hits(Vector2 p) {
        std::vector<std::string> names;
        for (const RaycastResult& r : UiSystem::Get().RaycastAll(p)) names.push_back(r.node->GetName());
        return names;
    }
    // A full-screen graphic.
    UiGraphic* Full(const char* name, SceneNode* parent) {
        return AddGraphic(name, parent, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}});
    }
    // The first point is the press, the last one only the release, and those between are moves. To
    // move to a spot and release there, list it twice. The path must not be empty. All input is
    // injected before the single Tick, so the whole gesture is handled in one frame.
    void Drag(std::vector<Vector2> path) {
        Input::InjectPointerDown(path.front());
        // Written as i + 1 < size rather than i < size - 1, which would wrap around for a size of
        // 0.
        for (size_t i = 1; i + 1 < path.size(); ++i) Input::InjectPointerMove(path[i]);
        Input::InjectPointerUp(path.back());
        Tick(0.02);
    }
};

TEST_F(RaycastEventTest, RaycastOrderFollowsLayerOrderAndHierarchy) {
    SortingLayers::Set({"Default", "uiLayer"});
    Full("first", canvasNode);
    Full("second", canvasNode);  // later sibling draws on top
    SceneNode* other = SceneNode::Create("OtherCanvas");
    auto* otherCanvas = other->AddComponent<Canvas>();
    Full("otherGraphic", other);
    Canvas::ForceUpdateCanvases();
    // Neither canvas has a sorting order yet, and the one created later wins. Within a canvas,
    // later siblings come first.
    EXPECT_EQ(Hits({10, 10}), (std::vector<std::string>{"otherGraphic", "second", "first"}));

    canvas->sortingOrder = 5;  // the first canvas moves to the top
    // No update is forced after changing the order, so the raycast has to see the new value by
    // itself.
    EXPECT_EQ(Hits({10, 10}), (std::vector<std::string>{"second", "first", "otherGraphic"}));

    otherCanvas->sortingLayerName = "uiLayer";  // a later layer beats any order
    EXPECT_EQ(Hits({10, 10}).front(), "otherGraphic");

    // A nested canvas with its own sorting takes its own place.
    SceneNode* popup = AddRect("popup", canvasNode, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}});
    auto* nested = popup->AddComponent<Canvas>();
    Full("popupGraphic", popup);
    nested->overrideSorting = true;
    nested->sortingLayerName = "uiLayer";
    // Both canvases are in uiLayer now, so the order decides: 1 beats OtherCanvas, whose order was
    // never set.
    nested->sortingOrder = 1;
    EXPECT_EQ(Hits({10, 10}).front(), "popupGraphic");
    nested->overrideSorting = false;  // drawn with its parent canvas, after its siblings
    EXPECT_EQ(Hits({10, 10}), (std::vector<std::string>{"otherGraphic", "popupGraphic", "second", "first"}));
    // Sorting layers are global, so they are put back for the tests that follow.
    SortingLayers::Set({"Default"});
}

TEST_F(RaycastEventTest, TargetsFiltersAndMasksDecideWhatIsHit) {
    UiGraphic* back = Full("back", canvasNode);
    UiGraphic* front = Full("front", canvasNode);
    // A graphic that is no raycast target does not block: the hit passes through to what lies
    // behind.
    front->SetRaycastTarget(false);
    EXPECT_EQ(Hits({100, 100}), (std::vector<std::string>{"back"}));
    front->SetRaycastTarget(true);
    front->node()->AddComponent<LeftHalf>();
    EXPECT_EQ(Hits({100, 100}), (std::vector<std::string>{"front", "back"}));
    // At x = 500 the filter rejects front, and the graphic behind it is hit instead.
    EXPECT_EQ(Hits({500, 100}), (std::vector<std::string>{"back"}));
    // A filter on an ancestor counts too.
    back->node()->SetActive(false);
    SceneNode* viewport = AddRect("viewport", canvasNode, {{0, 0}, {0, 0}, {0, 0}, {200, 200}, {0, 0}});
    viewport->AddComponent<RectMask2D>();
    // The item spans x from 150 to 250 but the viewport ends at 200. The point at 180 is inside
    // both; 220 is inside the item only, so the mask has to reject it.
    UiGraphic* item = AddGraphic("item", viewport, {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {150, 0}});
    EXPECT_EQ(Hits({180, 50}).front(), "item");
    EXPECT_EQ(Hits({220, 50}), (std::vector<std::string>{"front"})) << "clipped by the viewport mask";
    UiGraphic* outside = AddGraphic("outside", viewport, {{0, 0}, {0, 0}, {0, 0}, {50, 50}, {300, 0}});
    // Called for its side effect: the culling flags and clip rects checked next are brought up to
    // date when the draw list is built.
    UiSystem::Get().DrawList();
    EXPECT_TRUE(outside->culled());
    // The item is partly visible, so it is clipped to the viewport and kept, while the other
    // graphic starts at x = 300 and is dropped entirely.
    EXPECT_FALSE(item->culled());
    EXPECT_TRUE(item->hasClipRect());
    EXPECT_EQ(item->clipRect(), Rect(0, 0, 200, 200));
}

TEST_F(RaycastEventTest, PointerEventOrder) {
    // The distance from the press decides whether a drag begins. A move by (5, 6) is about 7.8
    // long and stays a tap; one by (6, 8) is 10 long and starts a drag. That first long move gives
    // both begin and drag, the second only drag. In the last case the release at (700, 500) is
    // outside the 300 x 300 panel, so the panel still gets its up but no click.
    struct Case {
        const char* name;
        std::vector<Vector2> path;
        std::vector<std::string> events;
    } cases[] = {
        {"tap", {{100, 100}, {100, 100}}, {"panel.down", "panel.init", "panel.up", "panel.click"}},
        {"move below the threshold",
         {{100, 100}, {105, 106}, {105, 106}},
         {"panel.down", "panel.init", "panel.up", "panel.click"}},
        {"drag",
         {{100, 100}, {106, 108}, {120, 130}, {120, 130}},
         // The node that was dragged handled the press too: it keeps the click.
         {"panel.down", "panel.init", "panel.begin", "panel.drag", "panel.drag", "panel.up", "panel.click",
          "panel.end"}},
        {"release elsewhere", {{100, 100}, {700, 500}}, {"panel.down", "panel.init", "panel.up"}},
    };
    SceneNode* panel = AddRect("panel", canvasNode, {{0, 0}, {0, 0}, {0, 0}, {300, 300}, {0, 0}});
    panel->AddComponent<UiGraphic>();
    panel->AddComponent<Recorder>();
    // Covers the whole screen in front of the panel but is no raycast target, so every press must
    // still reach the panel.
    Full("backdrop", canvasNode)->SetRaycastTarget(false);
    for (const Case& c : cases) {
        g_events.clear();
        Drag(c.path);
        EXPECT_EQ(g_events, c.events) << c.name;
    }
}

TEST_F(RaycastEventTest, ButtonInsideADraggedParentLosesItsClickWhenTheDragBegins) {
    SceneNode* list = AddRect("list", canvasNode, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}});
    list->AddComponent<UiGraphic>();
    list->AddComponent<Recorder>();
    SceneNode* cell = AddRect("cell", list, {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0}});
    cell->AddComponent<UiGraphic>();
    cell->AddComponent<Clicker>();
    // The press belongs to the cell, but only the list handles drags. The first move is 20 long,
    // so the list's drag begins and the cell gets its up at that moment instead of at the release,
    // with no click afterwards.
    Drag({{50, 50}, {50, 70}, {50, 90}, {50, 90}});
    EXPECT_EQ(g_events, (std::vector<std::string>{"cell.down", "list.init", "list.begin", "cell.up", "list.drag",
                                                  "list.drag", "list.end"}));
    g_events.clear();
    // Without movement the list is only told of a potential drag, and the cell keeps its click.
    Drag({{50, 50}, {50, 50}});
    EXPECT_EQ(g_events, (std::vector<std::string>{"cell.down", "list.init", "cell.up", "cell.click"}));
}

TEST_F(RaycastEventTest, UiTakesThePressBeforeColliders) {
    SceneNode* sprite = SceneNode::Create("sprite");
    auto* box = sprite->AddComponent<BoxCollider2D>();
    // Large enough to lie under the button and under the empty area alike, so only the UI can keep
    // a press from it.
    box->size = {2000, 2000};
    sprite->AddComponent<MouseLog>();
    SceneNode* button = AddRect("button", canvasNode, {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0}});
    button->AddComponent<UiGraphic>();
    button->AddComponent<Clicker>();
    Drag({{50, 50}, {50, 50}});
    EXPECT_EQ(g_events, (std::vector<std::string>{"button.down", "button.up", "button.click"}));
    g_events.clear();
    // This point is outside the 100 x 100 button, so no UI takes the press and the collider's node
    // gets it.
    Drag({{500, 500}, {500, 500}});
    EXPECT_EQ(g_events, (std::vector<std::string>{"sprite.mouseDown", "sprite.mouseUp"}));
}

}  // namespace
}  // namespace gs::test
