/*
 * Builds UI screens from JSON and checks that they end up laid out and drawn like nodes made in
 * code. The text is parsed and instantiated into nodes whose components get their values from the
 * "fields" objects; a forced canvas update then produces the rects and meshes. The first test also
 * goes the other way, writing the panel back to JSON and cloning it. The second feeds unusable
 * values and expects an error that names the field.
 */
#include "platform/scene/scene_data.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

class UiSceneTest : public UiTest {};

// A panel stretched along the top edge of its own canvas, with a badge pinned to the panel's
// lower-right corner. The badge's graphic gives no fields at all.
const char* kPrefab = R"({"root": {"name": "Screen", "components": [
    {"type": "Canvas", "fields": {"sortingOrder": 3, "sortingLayerName": "Default"}},
    {"type": "UiRect"}],
  "children": [
    {"name": "Panel", "components": [
      {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1],
                                    "sizeDelta": [-40, 200], "anchoredPosition": [20, -10]}},
      {"type": "UiGraphic", "fields": {"color": [1, 0, 0, 1], "raycastTarget": false}},
      {"type": "Shadow", "fields": {"effectDistance": [3, -3]}}],
     "children": [
      {"name": "Badge", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
                                      "sizeDelta": [30, 30], "anchoredPosition": [-5, 5]}},
        {"type": "UiGraphic"}]}]}]}})";

TEST_F(UiSceneTest, ScreensAreFieldDataThroughTheRegistry) {
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(kPrefab, "screen"), nullptr, {});
    ASSERT_NE(root, nullptr);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(root->GetComponent<Canvas>()->sortingOrder, 3);
    SceneNode* panel = root->FindChild("Panel");
    UiRect* pr = R(panel);
    // The anchors span 800, so a size delta of -40 leaves 760; with the pivot at the upper-left
    // corner the rect reaches down to -200.
    EXPECT_EQ(pr->rect(), Rect(0, -200, 760, 200));
    EXPECT_EQ(pr->anchoredPosition(), Vector2(20, -10));
    ExpectNear(pr->GetWorldCorners()[1], {20, 590, 0}, "panel upper-left");
    auto* g = panel->GetComponent<UiGraphic>();
    EXPECT_FALSE(g->raycastTarget());
    EXPECT_EQ(g->mesh().currentVertCount(), 12) << "quad plus its shadow";
    // The shadow fills vertices 0 to 5, so 6 is the first vertex of the panel itself.
    EXPECT_EQ(g->mesh().vertices()[6].color, Color32(255, 0, 0, 255));
    SceneNode* badge = root->FindChild("Panel/Badge");
    // The panel's right edge is at 20 + 760 and its bottom at 590 - 200; the badge sits 5 units
    // inside both.
    ExpectNear(R(badge)->GetWorldCorners()[3], {20 + 760 - 5, 590 - 200 + 5, 0}, "badge lower-right");

    // Written back, the same fields come out.
    scene::Json out = scene::SerializeNode(*panel);
    const scene::Json* rectFields = nullptr;
    // The loop variable must stay a reference: `rectFields` points into `out` and is used after
    // the loop.
    for (const auto& c : out["components"])
        if (c["type"] == "UiRect") rectFields = &c["fields"];
    ASSERT_NE(rectFields, nullptr);
    EXPECT_EQ((*rectFields)["sizeDelta"], scene::Json::parse("[-40.0, 200.0]"));
    EXPECT_EQ((*rectFields)["anchoredPosition"], scene::Json::parse("[20.0, -10.0]"));

    // A copy is laid out like the original.
    SceneNode* copy = panel->Clone(root);
    // The copy's mesh is filled by this step; its 12 vertices show that the Shadow was cloned as
    // well.
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(R(copy)->rect(), pr->rect());
    EXPECT_EQ(R(copy)->anchoredPosition(), pr->anchoredPosition());
    EXPECT_EQ(copy->GetComponent<UiGraphic>()->mesh().currentVertCount(), 12);
}

TEST_F(UiSceneTest, BadFieldValuesNameTheField) {
    struct Case {
        const char* doc;
        const char* field;
    } cases[] = {
        {R"({"root": {"name": "S", "components": [{"type": "UiRect", "fields": {"pivot": [1]}}]}})", "UiRect.pivot"},
        // A whole-number field given a number no int can hold.
        {R"({"root": {"name": "S", "components": [{"type": "Canvas", "fields": {"sortingOrder": 4.4e49}}]}})",
         "Canvas.sortingOrder"},
    };
    for (const Case& c : cases) {
        try {
            scene::InstantiatePrefab(scene::ParseJson(c.doc, "bad"), nullptr, {});
            // Reached only if nothing was thrown. An exception of another type passes the catch
            // below and fails the test too.
            ADD_FAILURE() << "no error for " << c.field;
        } catch (const scene::SceneDataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace gs::test
