// A label per script drawn with real pixels against golden images: the UI
// font (the CJK test font) with the default fallback chain, so Arabic,
// Hebrew, Devanagari, Thai and the emoji come from the fallback fonts, in
// their shapes, directions and colours.
#include <gtest/gtest.h>

#include <vector>

#include "golden.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/render_components.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_rect.h"
#include "test_support.h"
#include "text_fixture.h"

namespace gs {
namespace {

// One label in front of one camera, reused for all scripts, so a case also shows that nothing of
// the previous text remains.
class ScriptLabelsRenderTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The old resolution is read before the body changes it. Screen is shared by the whole
    // process, and the destructor puts the size back for later tests.
    ScriptLabelsRenderTest() : oldW(Screen::width()), oldH(Screen::height()) {
        Screen::SetResolution(220, 48);
        RegisterRenderComponents();
        RegisterUiComponents();
        SceneNode* cam = SceneNode::Create("Main Camera");
        cam->SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->backgroundColor = {0.12f, 0.14f, 0.2f, 1};
        SceneNode* canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
        SceneNode* n = SceneNode::Create("Label", canvasNode);
        n->AddComponent<UiRect>()->SetSizeDelta({210, 46});
        label = n->AddComponent<UiText>();
        label->SetFont(test::PackedCjkFont());
        label->SetFontSize(20);
        label->SetAlignment(text::TextAnchor::MiddleLeft);
    }
    ~ScriptLabelsRenderTest() override { Screen::SetResolution(oldW, oldH); }
    // Requests a frame, ticks once to draw it and reads the pixels back. The drawn check keeps a
    // stale picture from passing for the new text.
    std::vector<uint8_t> Render() {
        FrameRenderer::Get().RequestFrame();
        Tick(1.0 / 60);
        EXPECT_TRUE(FrameRenderer::Get().DrawnThisFrame());
        int w = 0, h = 0;
        return FrameRenderer::Get().ReadFrameTopDown(w, h);
    }

    int oldW, oldH;
    UiText* label = nullptr;
};

TEST_F(ScriptLabelsRenderTest, EveryScriptDrawsInItsShapeDirectionAndColours) {
    struct Case {
        const char* golden;
        const char* text;
    };
    // The texts need shaping, not just glyph lookup: an accent no font composes, the joined lam
    // and alef, Devanagari conjuncts and a vowel sign drawn before its consonant, emoji sequences
    // that merge into one picture, and digits and Latin inside right-to-left text.
    const Case cases[] = {
        {"label_vietnamese", "Ti\u1EBFng Vi\u1EC7t q\u0301 \u0263\u0301"},
        {"label_hebrew", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05DC\u05DD"},
        {"label_arabic", "\u0644\u0627 \u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"},
        {"label_devanagari", "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0939\u093F\u0928\u094D\u0926\u0940"},
        {"label_thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"},
        {"label_cjk", "\u4ECA\u5929\u7684\u4EFB\u52A1\u5DF2\u7ECF\u5B8C\u6210"},
        {"label_emoji", "ok \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F"},
        {"label_mixed", "\u05DE\u05D7\u05D9\u05E8: 45 GameShell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        label->SetText(c.text);
        const std::vector<uint8_t> px = Render();
        // The size must equal the resolution set in the constructor. A mismatch is recorded and
        // the remaining scripts are still compared.
        EXPECT_TRUE(test::MatchesGolden(c.golden, px, 220, 48));
    }
}

}  // namespace
}  // namespace gs
