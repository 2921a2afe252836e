/*
 * Common ground for the UI tests: the constructor registers the component types, creates the
 * canvas and lays it out once, after which AddRect and AddGraphic hang nodes under it.
 */
#pragma once
// An engine on temporary folders with a screen of a known size and a root
// canvas; helpers to add UI nodes.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "test_support.h"

namespace gs::test {

// Filled by position in the tests' brace lists, so the order of these members matters. The
// defaults give a centred 100 x 100 rect.
struct RectSpec {
    Vector2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f}, sizeDelta{100, 100}, anchored{0, 0};
};

class UiTest : public ::testing::Test, public EngineFixture {
protected:
    UiTest() : screen(800, 600) {
        RegisterUiComponents();
        canvasNode = SceneNode::Create("Canvas");
        canvas = canvasNode->AddComponent<Canvas>();
        // Sizes the canvas to the screen before children are added; tests read child rects
        // straight after AddRect.
        Canvas::ForceUpdateCanvases();
    }

    SceneNode* AddRect(const char* name, SceneNode* parent, const RectSpec& s = {}) {
        SceneNode* n = SceneNode::Create(name, parent);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetAnchorMin(s.anchorMin);
        r->SetAnchorMax(s.anchorMax);
        r->SetPivot(s.pivot);
        r->SetSizeDelta(s.sizeDelta);
        r->SetAnchoredPosition(s.anchored);
        return n;
    }
    template <class G = UiGraphic>
    G* AddGraphic(const char* name, SceneNode* parent, const RectSpec& s = {}) {
        return AddRect(name, parent, s)->template AddComponent<G>();
    }
    static UiRect* R(SceneNode* n) { return n->GetComponent<UiRect>(); }

    // Initialised before the constructor body runs, so the canvas is created with the 800 x 600
    // size in place.
    ScreenSize screen;
    SceneNode* canvasNode = nullptr;
    Canvas* canvas = nullptr;
};

// Compares each component within `eps`; `what` names the case, because failures are reported at
// these lines and not at the caller's.
inline void ExpectNear(Vector3 a, Vector3 b, const char* what, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

}  // namespace gs::test
