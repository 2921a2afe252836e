// The chat screen's graphics drawn with real pixels (GL ES on Mesa,
// headless) against a golden image: an outlined gradient title with letter
// spacing, a link text with an inline image, and a guide overlay whose hole
// shows the button under it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "golden.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/render_components.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "test_support.h"
#include "text_fixture.h"
#include "ui/graphics/link_image_text.h"
#include "ui/graphics/vertex_effects.h"

namespace gs {
namespace {

class ChatScreenRenderTest : public ::testing::Test, public test::EngineFixture {
protected:
    ChatScreenRenderTest() : oldW(Screen::width()), oldH(Screen::height()) {
        Screen::SetResolution(160, 120);
        RegisterRenderComponents();
        RegisterUiComponents();
        SceneNode* cam = SceneNode::Create("Main Camera");
        cam->SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->backgroundColor = {0.15f, 0.2f, 0.3f, 1};
        canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const float dx = x - 7.5f, dy = y - 7.5f;
                emojiTexture.SetPixel(x, y, dx * dx + dy * dy < 56 ? Rgba8{255, 210, 40, 255} : Rgba8{0, 0, 0, 0});
            }
        emojiTexture.Apply();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) white.SetPixel(x, y, {255, 255, 255, 255});
        white.Apply();
        LinkImageText::funLoadSprite = [this](const std::string&) { return &emoji; };
    }
    ~ChatScreenRenderTest() override {
        LinkImageText::funLoadSprite = nullptr;
        Screen::SetResolution(oldW, oldH);
    }
    SceneNode* AddRect(const char* name, Vector2 pos, Vector2 size) {
        SceneNode* n = SceneNode::Create(name, canvasNode);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetSizeDelta(size);
        r->SetAnchoredPosition(pos);
        return n;
    }
    std::vector<uint8_t> Render() {
        FrameRenderer::Get().RequestFrame();
        Tick(1.0 / 60);
        EXPECT_TRUE(FrameRenderer::Get().DrawnThisFrame());
        int w = 0, h = 0;
        return FrameRenderer::Get().ReadFrameTopDown(w, h);
    }
    // A pixel of a top-down frame, from the lower-left corner.
    static std::vector<int> At(const std::vector<uint8_t>& px, int x, int y) {
        const size_t i = (static_cast<size_t>(Screen::height() - 1 - y) * Screen::width() + x) * 4;
        return {px[i], px[i + 1], px[i + 2]};
    }

    int oldW, oldH;
    SceneNode* canvasNode = nullptr;
    Texture2D emojiTexture{16, 16};
    Texture2D white{4, 4};
    Sprite emoji{"emoji_smile", Handle<Texture2D>(&emojiTexture), SpriteRect{0, 0, 16, 16}};
    Sprite whiteSprite{"white", Handle<Texture2D>(&white), SpriteRect{0, 0, 4, 4}};
};

TEST_F(ChatScreenRenderTest, TitleLinkTextAndGuideOverlay) {
    Font* font = test::PackedCjkFont();
    SceneNode* titleNode = AddRect("Title", {0, 45}, {160, 28});
    auto* title = titleNode->AddComponent<UiText>();
    title->SetFont(font);
    title->SetFontSize(20);
    title->SetAlignment(text::TextAnchor::MiddleCenter);
    title->SetText("Chat");
    // Spacing first: it needs the text's four vertices per character, which
    // the other two turn into triangle streams.
    titleNode->AddComponent<TextSpacing>()->spacing = 3;
    auto* gradient = titleNode->AddComponent<GradientColor>();
    gradient->direction = GradientColor::DIRECTION::Vertical;
    gradient->colorTop = {1, 0.95f, 0.3f, 1};
    gradient->colorBottom = {1, 0.4f, 0.1f, 1};
    auto* outline = titleNode->AddComponent<GraphicOutline>();
    outline->effectColor = {0, 0, 0, 1};

    auto* chat = AddRect("Chat", {0, 10}, {150, 30})->AddComponent<LinkImageText>();
    chat->SetFont(font);
    chat->SetFontSize(16);
    chat->SetText("go <a href=shop>shop</a> <quad name=emoji_smile size=16 width=1 />");

    auto* button = AddRect("Button", {0, -35}, {60, 20})->AddComponent<UiImage>();
    button->SetSprite(&whiteSprite);
    button->SetColor({0.2f, 0.7f, 0.3f, 1});
    auto* mask = AddRect("Guide", {0, -35}, {160, 50})->AddComponent<HollowOutMask>();
    mask->SetColor({0, 0, 0, 0.7f});
    mask->SetTarget(button->uiRect());

    auto px = Render();
    // The hole shows the button as it is; beside it the overlay darkens it.
    const std::vector<int> hole = At(px, 80, 25), want = {51, 179, 77};
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(hole[c], want[c], 2) << "channel " << c;
    const std::vector<int> beside = At(px, 20, 25);
    EXPECT_LT(beside[0], 20);
    EXPECT_LT(beside[2], 30);
    // The inline image sits on the text line.
    int yellow = 0;
    for (int y = 60; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const auto p = At(px, x, y);
            yellow += p[0] > 240 && p[1] > 190 && p[2] < 80;
        }
    EXPECT_GT(yellow, 50) << "the emoji is drawn";
    EXPECT_TRUE(test::MatchesGolden("chat_screen", px, 160, 120));
}

}  // namespace
}  // namespace gs
