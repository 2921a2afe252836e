// Frames drawn with real pixels (GL ES 3 on Mesa, headless): the sprite
// and UI passes against golden images, the shaders, batching, texture
// uploads and screen capture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "golden.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"
#include "platform/render/mesh.h"
#include "platform/render/render_components.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_rect.h"
#include "test_support.h"
#include "text_fixture.h"

namespace gs {
namespace {

// A texture of one colour. SetPixel alone does not reach the GPU, so Apply comes last. The caller
// owns the result and usually passes it to Keep.
std::unique_ptr<Texture2D> Solid(int w, int h, Rgba8 c) {
    auto t = std::make_unique<Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel(x, y, c);
    t->Apply();
    return t;
}

// Plain ints, so a channel can be compared with a tolerance without wrapping around at 0 or 255.
struct Pixel {
    int r, g, b, a;
};

// A 64 x 48 screen and helpers that fill a scene and read it back. Sprites and textures are owned
// here and outlive the scene objects' use of them within a test; the helpers hand out raw
// pointers. Members are destroyed in reverse order, so the sprites go before the textures they
// refer to, and the screen size is put back after both.
class FrameTest : public ::testing::Test, public test::EngineFixture {
protected:
    FrameTest() : screen(64, 48) {
        RegisterRenderComponents();
        RegisterUiComponents();
    }

    // Looks along +z from z = -10, so sprites at z = 0 are in front of it. With the size below,
    // the view is 0.48 units high and a world point (x, y) lands on pixel (32 + 100x, 24 + 100y),
    // counted from the lower left. The pixels checked in the tests come from this.
    Camera* AddCamera(Color background = {0.2f, 0.2f, 0.2f, 1}) {
        SceneNode* n = SceneNode::Create("Main Camera");
        n->SetTag("MainCamera");
        n->SetPosition({0, 0, -10});
        auto* cam = n->AddComponent<Camera>();
        cam->orthographicSize = 0.24f;  // 100 pixels per world unit on a 48-pixel screen
        cam->backgroundColor = background;
        return cam;
    }
    // The sprite covers the whole texture. A 16 x 16 one is 0.16 units wide, which is 16 pixels
    // under AddCamera's camera.
    Sprite* MakeSprite(Texture2D* t, const char* name = "s") {
        sprites.push_back(std::make_unique<Sprite>(name, Handle<Texture2D>(t),
                                                   SpriteRect{0, 0, float(t->GetWidth()), float(t->GetHeight())}));
        return sprites.back().get();
    }
    SpriteRenderer* AddSprite(Sprite* s, Vector3 pos, int order = 0, Color tint = {}) {
        SceneNode* n = SceneNode::Create("Sprite");
        n->SetPosition(pos);
        auto* r = n->AddComponent<SpriteRenderer>();
        r->SetSprite(s);
        r->sortingOrder = order;
        r->color = tint;
        return r;
    }
    // Runs one frame that draws, and returns the frame top-down.
    std::vector<uint8_t> Render() {
        // A frame that nobody asks for is not drawn, so the request has to come before the tick.
        FrameRenderer::Get().RequestFrame();
        Tick(1.0 / 60);
        EXPECT_TRUE(FrameRenderer::Get().DrawnThisFrame());
        int w = 0, h = 0;
        auto px = FrameRenderer::Get().ReadFrameTopDown(w, h);
        EXPECT_EQ(w, Screen::width());
        EXPECT_EQ(h, Screen::height());
        return px;
    }
    // A pixel of a top-down frame, addressed from the lower-left corner.
    static Pixel At(const std::vector<uint8_t>& px, int x, int y) {
        // The frame's first row is the top one, so y is turned over: pixel (0, 0) is in row 47 and
        // starts at byte 47 * 64 * 4 = 12032.
        size_t i = (static_cast<size_t>(Screen::height() - 1 - y) * Screen::width() + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    test::ScreenSize screen;
    std::vector<std::unique_ptr<Texture2D>> textures;
    std::vector<std::unique_ptr<Sprite>> sprites;
    // Takes the texture over and returns a pointer that holds until the end of the test. The
    // vector may move its unique_ptrs when it grows, but not the textures behind them.
    Texture2D* Keep(std::unique_ptr<Texture2D> t) {
        textures.push_back(std::move(t));
        return textures.back().get();
    }
};

// The tolerance covers rounding: a background of 0.2 is exactly 51, but 0.1 is 25.5 and may come
// out either way. Blended and lit-by-texture checks pass a wider one.
void ExpectPixel(Pixel p, Pixel want, const char* what, int tol = 2) {
    EXPECT_NEAR(p.r, want.r, tol) << what;
    EXPECT_NEAR(p.g, want.g, tol) << what;
    EXPECT_NEAR(p.b, want.b, tol) << what;
    EXPECT_NEAR(p.a, want.a, tol) << what;
}

TEST_F(FrameTest, SpriteSceneWithTintSortingAndCamera) {
    AddCamera();
    Texture2D* red = Keep(Solid(16, 16, {255, 0, 0, 255}));
    Texture2D* blue = Keep(Solid(16, 16, {0, 0, 255, 255}));
    Texture2D* white = Keep(Solid(16, 16, {255, 255, 255, 255}));
    // The red sprite covers pixels 24..39 x 16..31 and the blue one 32..47 x 24..39. They overlap
    // at (32, 24), where the order decides, and (45, 37) is blue alone.
    AddSprite(MakeSprite(red), {0, 0, 0}, 1);
    AddSprite(MakeSprite(blue), {0.08f, 0.08f, 0}, 0);                  // under the red one: lower order
    // The tint multiplies the white texture, and half of it is blended over the background of 51:
    // green is 127.5 + 25.5 = 153, and red and blue are 25.5.
    AddSprite(MakeSprite(white), {-0.2f, -0.1f, 0}, 0, {0, 1, 0, 0.5f});  // half-transparent green
    // Centred on pixel (52, 12). It is as red as the first sprite, so if the mask let it through
    // the check there would fail.
    SpriteRenderer* hidden = AddSprite(MakeSprite(red), {0.2f, -0.12f, 0});
    hidden->node()->SetLayer(5);
    Camera::main()->cullingMask = ~(1 << 5);

    auto px = Render();
    ExpectPixel(At(px, 32, 24), {255, 0, 0, 255}, "red on top at the centre");
    ExpectPixel(At(px, 45, 37), {0, 0, 255, 255}, "blue beyond the red");
    ExpectPixel(At(px, 12, 14), {25, 153, 25, 255}, "green at half alpha over the background", 3);
    ExpectPixel(At(px, 52, 12), {51, 51, 51, 255}, "a layer outside the culling mask is not drawn");
    ExpectPixel(At(px, 2, 45), {51, 51, 51, 255}, "background");
    EXPECT_TRUE(test::MatchesGolden("sprite_scene", px, 64, 48));
}

TEST_F(FrameTest, CamerasDrawByDepthIntoTheirViewports) {
    Camera* back = AddCamera({0, 0, 1, 1});
    back->depth = 0;
    Camera* front = AddCamera({1, 1, 0, 1});
    front->depth = -1;  // drawn first, then covered where the other camera clears
    // The left half of the screen, pixels 0..31. The check at x = 10 is inside it and the one at x
    // = 50 is outside.
    back->rect = {0, 0, 0.5f, 1};
    auto px = Render();
    ExpectPixel(At(px, 10, 10), {0, 0, 255, 255}, "the higher depth draws last over its viewport");
    ExpectPixel(At(px, 50, 10), {255, 255, 0, 255}, "the lower depth shows where the other does not draw");

    // The depths and viewports stay as they were. The camera still draws last, but with nothing to
    // clear or draw it leaves the yellow.
    back->clearFlags = Camera::ClearFlags::Nothing;
    px = Render();
    ExpectPixel(At(px, 10, 10), {255, 255, 0, 255}, "a camera that clears nothing leaves what is under it");
}

TEST_F(FrameTest, SpritesSharingATextureBatchIntoOneDraw) {
    AddCamera();
    Texture2D* atlas = Keep(Solid(4, 4, {200, 100, 50, 255}));
    Texture2D* other = Keep(Solid(4, 4, {50, 100, 200, 255}));
    Sprite* a = MakeSprite(atlas);
    Sprite* b = MakeSprite(other);
    // From x = -0.3 to 0.288, so all fifty are in view. They share texture and order, so nothing
    // parts them.
    for (int i = 0; i < 50; ++i) AddSprite(a, {-0.3f + 0.012f * i, 0, 0}, 0);
    Render();
    EXPECT_EQ(FrameRenderer::Get().stats().spritesDrawn, 50);
    EXPECT_EQ(FrameRenderer::Get().stats().drawCalls, 1);

    // Alternating textures in the drawing order cannot merge.
    for (int i = 0; i < 3; ++i) AddSprite(b, {0, 0.1f, 0}, 1 + 2 * i), AddSprite(a, {0, 0.1f, 0}, 2 + 2 * i);
    Render();
    // Orders 1 to 6 go b, a, b, a, b, a on top of the fifty at order 0. Every change of texture
    // ends a batch: 1 + 6 = 7.
    EXPECT_EQ(FrameRenderer::Get().stats().drawCalls, 7);
}

// Sprites of equal sorting keys draw in hierarchy order (the later one on
// top), whatever order they were enabled in; re-ordering the hierarchy
// re-orders them. Changes to what is drawn show in the next frame.
TEST_F(FrameTest, TiesDrawInHierarchyOrderAndChangesShowInTheNextFrame) {
    AddCamera();
    Sprite* red = MakeSprite(Keep(Solid(8, 8, {255, 0, 0, 255})));
    Sprite* blue = MakeSprite(Keep(Solid(8, 8, {0, 0, 255, 255})));
    SpriteRenderer* first = AddSprite(red, {0, 0, 0});
    SpriteRenderer* second = AddSprite(blue, {0, 0, 0});
    const Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kBack{51, 51, 51, 255};
    struct Step {
        const char* what;
        std::function<void()> change;
        Pixel centre;
    };
    // Each step starts from what the one before left. In the second the extra Render draws a frame
    // while first is disabled, so it really leaves and comes back after second; blue still wins,
    // by hierarchy. When second is hidden by its layer, first is still away to the side, hence the
    // background.
    const Step steps[] = {
        {"as created", [] {}, kBlue},
        {"first enabled again after the second", [&] { first->SetEnabled(false); Render(); first->SetEnabled(true); }, kBlue},
        {"first moved last", [&] { first->node()->SetAsLastSibling(); }, kRed},
        {"first moved away", [&] { first->node()->SetPosition({0.2f, 0, 0}); }, kBlue},
        {"second on a layer the camera skips", [&] { second->node()->SetLayer(3); Camera::main()->cullingMask = ~(1 << 3); }, kBack},
        {"first back, flipped", [&] { first->node()->SetPosition({0, 0, 0}); first->flipX = true; }, kRed},
        {"first's node inactive", [&] { first->node()->SetActive(false); }, kBack},
    };
    for (const Step& s : steps) {
        s.change();
        auto px = Render();
        ExpectPixel(At(px, 32, 24), s.centre, s.what);
    }
}

TEST_F(FrameTest, PixelsChangeOnTheGpuOnlyWhenApplied) {
    AddCamera();
    Texture2D* t = Keep(Solid(16, 16, {255, 0, 0, 255}));
    AddSprite(MakeSprite(t), {0, 0, 0});
    auto px = Render();
    ExpectPixel(At(px, 32, 24), {255, 0, 0, 255}, "uploaded at first use");
    // Changes the pixels on the CPU side alone; the next frame must still show the red that was
    // uploaded.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) t->SetPixel(x, y, {0, 255, 0, 255});
    px = Render();
    ExpectPixel(At(px, 32, 24), {255, 0, 0, 255}, "set but not applied");
    // Marks the point where the new pixels may be used; the frame after it shows them.
    t->Apply();
    px = Render();
    ExpectPixel(At(px, 32, 24), {0, 255, 0, 255}, "applied");
}

TEST_F(FrameTest, ARenderTextureDrawnByOneCameraIsASpriteForAnother) {
    AddCamera({0.2f, 0.2f, 0.2f, 1});
    // A second camera far away draws a red and a green sprite into a 32 x 16
    // render texture.
    Texture2D* target = Keep(std::make_unique<Texture2D>(32, 16));
    target->MakeRenderTarget();
    SceneNode* cn = SceneNode::Create("Texture Camera");
    // A hundred units away, so neither camera sees what is meant for the other.
    cn->SetPosition({100, 0, -10});
    auto* cam = cn->AddComponent<Camera>();
    cam->orthographicSize = 0.08f;  // 100 pixels per unit over 16 pixels
    cam->backgroundColor = {0, 0, 1, 1};
    cam->targetTexture = Handle<Texture2D>(target);
    cam->depth = 5;  // above the screen camera, yet drawn before it
    Texture2D* red = Keep(Solid(8, 8, {255, 0, 0, 255}));
    Texture2D* green = Keep(Solid(8, 8, {0, 255, 0, 255}));
    // Centred 12 pixels left of the target's middle, so it fills columns 0..7 of 32. The target is
    // shown as a sprite on screen columns 16..47, which puts its column 4 at pixel 20; the green
    // one is found at pixel 44 in the same way.
    AddSprite(MakeSprite(red), {100 - 0.12f, 0, 0});
    AddSprite(MakeSprite(green), {100 + 0.12f, 0, 0});
    // The screen camera shows the render texture as a 32 x 16 sprite in the middle.
    AddSprite(MakeSprite(target), {0, 0, 0});

    // One frame holds both passes. The target has to be finished before the screen camera samples
    // it, or the sprite would show none of these colours.
    auto px = Render();
    ExpectPixel(At(px, 20, 24), {255, 0, 0, 255}, "the red sprite, seen through the render texture");
    ExpectPixel(At(px, 44, 24), {0, 255, 0, 255}, "the green sprite");
    ExpectPixel(At(px, 32, 24), {0, 0, 255, 255}, "the texture camera's background");
    ExpectPixel(At(px, 4, 4), {51, 51, 51, 255}, "the screen camera's background around it");
    EXPECT_TRUE(test::MatchesGolden("render_texture_sprite", px, 64, 48));
}

TEST_F(FrameTest, RgbTexturesAreOpaque) {
    Texture2D t(2, 2, TextureFormat::RGB24, false);
    // The alpha of 40 is dropped and reads back as 255. A pixel that was never set reads as opaque
    // black.
    t.SetPixel(0, 0, {10, 20, 30, 40});
    EXPECT_EQ(t.GetPixel(0, 0), (Rgba8{10, 20, 30, 255}));
    EXPECT_EQ(t.GetPixel(1, 1), (Rgba8{0, 0, 0, 255}));
}

// Adds a canvas to the scene. The base constructor has registered the UI components by the time
// this one runs, so Canvas can be added here.
class UiFrameTest : public FrameTest {
protected:
    UiFrameTest() {
        canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
    }
    // A rect placed from the middle of its parent, in pixels: under the canvas, position (-16, 0)
    // is centred on screen pixel (16, 24).
    SceneNode* AddRect(const char* name, SceneNode* parent, Vector2 pos, Vector2 size) {
        SceneNode* n = SceneNode::Create(name, parent);
        UiRect* r = n->AddComponent<UiRect>();
        r->SetSizeDelta(size);
        r->SetAnchoredPosition(pos);
        return n;
    }
    SceneNode* canvasNode;
};

TEST_F(UiFrameTest, UiScreenWithImagesTextAndAMaskedList) {
    AddCamera({0.1f, 0.1f, 0.3f, 1});
    Texture2D* panel = Keep(Solid(8, 8, {230, 230, 230, 255}));
    Texture2D* item = Keep(Solid(8, 8, {40, 160, 80, 255}));
    // Covers pixels 2..37 x 10..45, which leaves the strip below it free for the sliced image at
    // 2..37 x 2..9.
    auto* bg = AddRect("Panel", canvasNode, {-12, 4}, {36, 36})->AddComponent<UiImage>();
    bg->SetSprite(MakeSprite(panel));
    auto* sliced = AddRect("Sliced", canvasNode, {-12, -18}, {36, 8})->AddComponent<UiImage>();
    sliced->SetSprite(MakeSprite(panel));
    sliced->SetType(UiImage::Type::Sliced);
    // Multiplies the panel's 230: red stays 230, green becomes 115 and blue 0.
    sliced->SetColor({1, 0.5f, 0, 1});
    // A list of three items in a 20x20 viewport: the third is half outside
    // and clipped by the mask.
    SceneNode* view = AddRect("View", canvasNode, {18, 0}, {20, 20});
    view->AddComponent<RectMask2D>();
    for (int i = 0; i < 3; ++i) {
        // The view covers rows 14..33. The items are centred on rows 30, 22 and 14, so the third
        // covers 11..16: row 15 shows it and row 13 is cut off.
        auto* img = AddRect("Item", view, {0, 6.0f - 8.0f * i}, {16, 6})->AddComponent<UiImage>();
        img->SetSprite(MakeSprite(item));
    }
    // Owned by the test and passed to the text as a plain pointer, so it has to live past Render.
    auto font = std::make_unique<Font>(test::CjkFontBytes());
    auto* text = AddRect("Title", canvasNode, {-12, 4}, {36, 20})->AddComponent<UiText>();
    text->SetFont(font.get());
    text->SetFontSize(14);
    text->SetText("Hi");
    text->SetColor({0, 0, 0, 1});
    text->SetAlignment(text::TextAnchor::MiddleCenter);

    auto px = Render();
    ExpectPixel(At(px, 8, 40), {230, 230, 230, 255}, "panel image");
    ExpectPixel(At(px, 8, 6), {230, 115, 0, 255}, "tinted sliced image");
    ExpectPixel(At(px, 50, 30), {40, 160, 80, 255}, "first list item");
    ExpectPixel(At(px, 50, 15), {40, 160, 80, 255}, "third item inside the mask");
    ExpectPixel(At(px, 50, 13), {25, 25, 76, 255}, "third item clipped below the mask");
    // Which pixels a letter covers depends on the font, so dark pixels are counted in a box over
    // the title. The panel is at 230, far above the limit of 100, so only text can be counted.
    int dark = 0;
    for (int y = 22; y < 36; ++y)
        for (int x = 10; x < 30; ++x) dark += At(px, x, y).r < 100;
    EXPECT_GT(dark, 10) << "the text is drawn on the panel";
    EXPECT_TRUE(test::MatchesGolden("ui_screen", px, 64, 48));
}

TEST_F(UiFrameTest, GreyShaderAndUnknownShaders) {
    Texture2D* colours = Keep(Solid(8, 8, {200, 40, 10, 255}));
    auto* img = AddRect("Grey", canvasNode, {-16, 0}, {24, 24})->AddComponent<UiImage>();
    img->SetSprite(MakeSprite(colours));
    // On the stack, as is the unknown one below; the images keep using them until the second
    // Render. No camera is added in this test: the canvas draws without one.
    Material grey("Custom/UI-Gray");
    img->SetMaterial(&grey);
    auto* plain = AddRect("Plain", canvasNode, {16, 12}, {24, 16})->AddComponent<UiImage>();
    plain->SetSprite(MakeSprite(colours));
    // Has no sprite at all; the material decides what is drawn.
    auto* broken = AddRect("Broken", canvasNode, {16, -12}, {24, 16})->AddComponent<UiImage>();
    Material unknown("Custom/NoSuchShader");
    broken->SetMaterial(&unknown);
    std::vector<std::string> warnings;
    // Subscribed before the first frame, which is where the unknown name is met. Warnings alone
    // are kept.
    uint64_t sub = Log::Subscribe([&](LogLevel l, const std::string& m) {
        if (l == LogLevel::Warning) warnings.push_back(m);
    });

    auto px = Render();
    // The weighted sum is 59.8 + 23.48 + 1.14 = 84.42, and adding 0.5 before the cut rounds it to
    // 84.
    int g = static_cast<int>(0.299 * 200 + 0.587 * 40 + 0.114 * 10 + 0.5);
    ExpectPixel(At(px, 16, 24), {g, g, g, 255}, "grey scale of the texture");
    ExpectPixel(At(px, 48, 36), {200, 40, 10, 255}, "the same texture in the default UI shader");
    ExpectPixel(At(px, 48, 12), {255, 0, 255, 255}, "an unknown shader draws magenta");
    EXPECT_TRUE(test::MatchesGolden("grey_shader", px, 64, 48));
    // A second frame with the same unknown name must not warn again.
    Render();
    // The callback writes to a local vector, so it has to go before the test returns.
    Log::Unsubscribe(sub);
    ASSERT_EQ(warnings.size(), 1u) << "warned once per unknown name";
    EXPECT_NE(warnings[0].find("Custom/NoSuchShader"), std::string::npos);
}

// Pixel (x, y) from the lower-left where a world point lands.
Pixel AtWorld(const std::vector<uint8_t>& px, const Matrix4x4& vp, Vector3 world) {
    // Normalized coordinates run from -1 to 1 across the screen, so (0, 0) lands on pixel (32,
    // 24). The point must be in view, as nothing clamps the result.
    Vector3 ndc = vp.MultiplyPoint(world);
    int x = static_cast<int>((ndc.x * 0.5f + 0.5f) * float(Screen::width()));
    int y = static_cast<int>((ndc.y * 0.5f + 0.5f) * float(Screen::height()));
    size_t i = (static_cast<size_t>(Screen::height() - 1 - y) * Screen::width() + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST_F(FrameTest, MeshWithAMaterialAndTheGreyShaderUnderAPerspectiveCamera) {
    Camera* cam = AddCamera();
    cam->orthographic = false;
    cam->fieldOfView = 30;
    // A 2x2 texture, sampled by nearest texel: red, green / blue, yellow
    // (rows bottom to top).
    auto* checker = Keep(std::make_unique<Texture2D>(2, 2));
    // Index i goes to column i % 2 and row i / 2, so the third colour, blue, is the upper-left
    // texel.
    const Rgba8 texels[4] = {{200, 40, 10, 255}, {30, 180, 60, 255}, {20, 60, 200, 255}, {230, 210, 20, 255}};
    for (int i = 0; i < 4; ++i) checker->SetPixel(i % 2, i / 2, texels[i]);
    // Nearest-texel sampling keeps four flat squares; with blending between texels the colours
    // checked below would mix.
    checker->filterMode = FilterMode::Point;
    checker->Apply();
    Material plain("Unlit/Texture"), grey("Custom/UI-Gray"), behind("Unlit/Color");
    plain.SetMainTexture(checker);
    grey.SetMainTexture(checker);
    behind.color = {0.1f, 0.3f, 0.9f, 1};

    // A blue panel behind, made first: the opaque pass draws front to back
    // and the depth test keeps it behind the other mesh.
    Mesh back;
    back.SetVertices({{-3, -1.6f, 0}, {3, -1.6f, 0}, {3, 1.6f, 0}, {-3, 1.6f, 0}});
    back.SetTriangles({0, 1, 2, 2, 3, 0});
    SceneNode* backNode = SceneNode::Create("Back");
    backNode->SetPosition({0, 0, 3});
    backNode->AddComponent<MeshFilter>()->SetMesh(&back);
    backNode->AddComponent<MeshRenderer>()->materials = {Handle<Material>(&behind)};

    // Two quads of one mesh, turned about y: sub-mesh 0 as it is, 1 in grey.
    Mesh pair;
    pair.SetVertices({{-2.4f, -1, 0}, {-0.4f, -1, 0}, {-0.4f, 1, 0}, {-2.4f, 1, 0},
                      {0.4f, -1, 0}, {2.4f, -1, 0}, {2.4f, 1, 0}, {0.4f, 1, 0}});
    // Both quads use the whole texture, so each shows all four texels and the grey one can be
    // checked against the same colours.
    pair.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Sub-mesh 0 takes the first entry of the renderer's materials and sub-mesh 1 the second, so
    // the order of that list below matters.
    pair.SetTriangles({0, 1, 2, 2, 3, 0}, 0);
    pair.SetTriangles({4, 5, 6, 6, 7, 4}, 1);
    SceneNode* pairNode = SceneNode::Create("Pair");
    pairNode->SetLocalEulerAngles({0, 25, 0});
    pairNode->AddComponent<MeshFilter>()->SetMesh(&pair);
    pairNode->AddComponent<MeshRenderer>()->materials = {Handle<Material>(&plain), Handle<Material>(&grey)};

    auto px = Render();
    // With perspective and a turn of 25 degrees the pixels are not easily worked out by hand, so
    // the points are sent through the camera's and the node's own matrices.
    const Matrix4x4 vp = cam->viewProjectionMatrix();
    const Matrix4x4 world = LocalToWorldMatrix(*pairNode);
    auto onPair = [&](float x, float y) { return AtWorld(px, vp, world.MultiplyPoint({x, y, 0})); };
    auto grey8 = [](Rgba8 c) { return static_cast<int>(0.299 * c.r + 0.587 * c.g + 0.114 * c.b + 0.5); };
    // The left quad runs from x = -2.4 to -0.4 and y = -1 to 1, so this point has uv (0.25, 0.25),
    // the middle of the first texel. The other three points are texel centres in the same way.
    ExpectPixel(onPair(-1.9f, -0.5f), {200, 40, 10, 255}, "texture, lower-left texel", 3);
    ExpectPixel(onPair(-0.9f, 0.5f), {230, 210, 20, 255}, "texture, upper-right texel", 3);
    int g = grey8(texels[1]);
    ExpectPixel(onPair(1.9f, -0.5f), {g, g, g, 255}, "grey scale of the green texel", 3);
    g = grey8(texels[2]);
    ExpectPixel(onPair(0.9f, 0.5f), {g, g, g, 255}, "grey scale of the blue texel", 3);
    ExpectPixel(AtWorld(px, vp, {0, 1.4f, 3}), {25, 76, 229, 255}, "the panel behind", 3);
    ExpectPixel(At(px, 1, 1), {51, 51, 51, 255}, "background");
    // Counted by sub-mesh: one for the panel and two for the pair.
    EXPECT_EQ(FrameRenderer::Get().stats().meshesDrawn, 3);
    EXPECT_TRUE(test::MatchesGolden("mesh_grey_shader", px, 64, 48));
}

TEST_F(FrameTest, SkinnedMeshBendsWithItsBoneBeforeDrawing) {
    Camera* cam = AddCamera();
    cam->orthographicSize = 2.4f;  // 10 pixels per world unit
    // A strip from x = -2 to 2, 0.6 high: its left half on bone 0 at -2, its
    // right half on bone 1 at 0, the middle column shared.
    Mesh strip;
    std::vector<Vector3> v;
    std::vector<BoneWeight> w;
    // Vertices go column by column, bottom before top: 0 and 1 at the left end, 2 and 3 in the
    // middle, 4 and 5 at the right. The triangles below use these numbers.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 2; ++row) {
            v.push_back({-2.0f + 2.0f * float(col), row ? 0.3f : -0.3f, 0});
            BoneWeight bw;
            bw.boneIndex0 = col == 2 ? 1 : 0;
            bw.weight0 = 1;
            // The middle column follows both bones by half, so the strip bends there and does not
            // tear. The weights of each vertex add up to 1.
            if (col == 1) bw.boneIndex1 = 1, bw.weight0 = 0.5f, bw.weight1 = 0.5f;
            w.push_back(bw);
        }
    strip.SetVertices(v);
    strip.boneWeights = w;
    strip.SetTriangles({0, 2, 3, 3, 1, 0, 2, 4, 5, 5, 3, 2});
    Matrix4x4 bind0, bind1;
    bind0.at(0, 3) = 2;  // mesh space -> bone 0's space (bone 0 at x = -2)
    // In the same order as the renderer's bones and the indices in the weights. The second stays
    // as constructed, since bone 1 sits at the origin, where mesh space and its own space agree.
    strip.bindposes = {bind0, bind1};
    SceneNode* bone0 = SceneNode::Create("Bone0");
    bone0->SetPosition({-2, 0, 0});
    SceneNode* bone1 = SceneNode::Create("Bone1");
    Material red("Unlit/Color");
    red.color = {0.9f, 0.1f, 0.1f, 1};
    auto* r = SceneNode::Create("Strip")->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = Handle<Mesh>(&strip);
    r->bones = {Handle<SceneNode>(bone0), Handle<SceneNode>(bone1)};
    r->materials = {Handle<Material>(&red)};

    auto px = Render();
    ExpectPixel(At(px, 48, 24), {229, 25, 25, 255}, "the right end before the bone moves");
    // A quarter turn takes a point at x = 1.8 to y = 1.8, which is 18 pixels above the middle:
    // pixel (32, 42).
    bone1->SetLocalEulerAngles({0, 0, 90});  // the right end turns up about x = 0
    px = Render();
    ExpectPixel(At(px, 48, 24), {51, 51, 51, 255}, "the right end has left");
    ExpectPixel(At(px, 32, 42), {229, 25, 25, 255}, "the right end points up");
    // Pixel 14 is x = -1.8, close to the end that is held by bone 0 alone, so the bend must hardly
    // move it.
    ExpectPixel(At(px, 14, 24), {229, 25, 25, 255}, "the left end stays");
    EXPECT_TRUE(test::MatchesGolden("skinned_mesh", px, 64, 48));
}

TEST_F(FrameTest, OpaqueMeshesHideSpritesAndTransparentMeshesSortWithThem) {
    AddCamera();
    AddSprite(MakeSprite(Keep(Solid(16, 16, {0, 0, 255, 255}))), {0, 0, 0});  // pixels 24..39 x 16..31
    Material red("Unlit/Color"), green("Unlit/Color");
    red.color = {1, 0, 0, 1};
    green.color = {0, 1, 0, 0.5f};
    struct Bar {
        const char* name;
        float x0, x1, z;
        Material* material;
    };
    // Opaque covers pixels 12..31 and Transparent 32..51, both on rows 19..28, so each lies half
    // over the sprite. Both are nearer to the camera than the sprite. They use the same shader and
    // differ in the alpha of their colour.
    const Bar bars[] = {{"Opaque", -0.2f, 0, -1, &red}, {"Transparent", 0, 0.2f, -2, &green}};
    // The filters are given plain pointers, so the meshes are held by unique_ptr: the list may
    // grow without moving them.
    std::vector<std::unique_ptr<Mesh>> meshes;
    for (const Bar& b : bars) {
        auto& m = meshes.emplace_back(std::make_unique<Mesh>());
        m->SetVertices({{b.x0, -0.05f, 0}, {b.x1, -0.05f, 0}, {b.x1, 0.05f, 0}, {b.x0, 0.05f, 0}});
        m->SetTriangles({0, 1, 2, 2, 3, 0});
        SceneNode* n = SceneNode::Create(b.name);
        n->SetPosition({0, 0, b.z});
        n->AddComponent<MeshFilter>()->SetMesh(m.get());
        n->AddComponent<MeshRenderer>()->materials = {Handle<Material>(b.material)};
    }
    auto px = Render();
    ExpectPixel(At(px, 28, 24), {255, 0, 0, 255}, "the opaque mesh in front hides the sprite drawn after it");
    ExpectPixel(At(px, 28, 18), {0, 0, 255, 255}, "the sprite beside it");
    // Half of the green over full blue gives 127.5 in both channels. Drawn before the sprite, the
    // mesh would not have blue to blend with.
    ExpectPixel(At(px, 36, 24), {0, 128, 128, 255}, "the nearer transparent mesh blends over the sprite", 3);
    ExpectPixel(At(px, 48, 24), {25, 153, 25, 255}, "and over the background", 3);
    EXPECT_EQ(FrameRenderer::Get().stats().meshesDrawn, 2);
}

TEST_F(FrameTest, CaptureReadsTheFinishedFrameFromTheLowerLeft) {
    AddCamera({0, 0, 0, 1});
    Texture2D* red = Keep(Solid(16, 16, {255, 0, 0, 255}));
    AddSprite(MakeSprite(red), {-0.24f, -0.16f, 0});  // covers pixels 0..15 x 0..15
    auto frame = Render();
    auto tex = FrameRenderer::Get().Capture(0, 0, 64, 48);
    ASSERT_EQ(tex->GetWidth(), 64);
    ASSERT_EQ(tex->GetHeight(), 48);
    EXPECT_EQ(tex->format(), TextureFormat::RGB24);
    // Ties the capture to the frame read above, pixel by pixel. At turns the top-down rows over,
    // so equal coordinates mean the same place, and alpha is 255 as the capture is RGB24.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            Pixel p = At(frame, x, y);
            Rgba8 t = tex->GetPixel(x, y);
            ASSERT_EQ((Rgba8{uint8_t(p.r), uint8_t(p.g), uint8_t(p.b), 255}), t) << x << "," << y;
        }
    EXPECT_EQ(tex->GetPixel(0, 0), (Rgba8{255, 0, 0, 255}));
    // Sizes with a fraction are cut down, not rounded: 16.9 gives 16 and 10.2 gives 10. Pixel (7,
    // 7) of the part is (15, 15) of the frame, the last red one, and (8, 8) is the first beyond
    // it.
    auto part = FrameRenderer::Get().Capture(8, 8, 16.9f, 10.2f);
    EXPECT_EQ(part->GetWidth(), 16);
    EXPECT_EQ(part->GetHeight(), 10);
    EXPECT_EQ(part->GetPixel(7, 7), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(part->GetPixel(8, 8), (Rgba8{0, 0, 0, 255}));
    // Reaches over the upper-right corner: its pixel (7, 7) would be (67, 51) on a 64 x 48 frame.
    // The texture keeps the size asked for.
    auto outside = FrameRenderer::Get().Capture(60, 44, 8, 8);
    EXPECT_EQ(outside->GetPixel(7, 7), (Rgba8{0, 0, 0, 255})) << "outside the frame reads black";
}

// Shaders from content: found by name before the built-in set while their
// asset is loaded; material floats, colours and keywords reach them as
// uniforms; one that does not compile draws magenta with one error.
TEST_F(FrameTest, ContentShadersComeBeforeBuiltInOnesWhileLoaded) {
    AddCamera();
    Material mat("Unlit/Color");
    mat.color = {1, 0, 0, 1};
    SpriteRenderer* r = AddSprite(MakeSprite(Keep(Solid(16, 16, {255, 255, 255, 255}))), {0, 0, 0});
    r->SetSharedMaterial(&mat);
    ExpectPixel(At(Render(), 32, 24), {255, 0, 0, 255}, "the built-in shader");

    const char* head = "#version 300 es\nprecision mediump float;\nin vec2 v_uv0;\nout vec4 o_color;\n";
    // The shader is found from when this object is made until it is destroyed, so the unique_ptr's
    // lifetime is the switch. The material is not touched in between; the name is looked up again
    // for later frames.
    auto green = std::make_unique<ShaderAsset>("Unlit/Color", std::string(head) + "void main() { o_color = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    ExpectPixel(At(Render(), 32, 24), {0, 255, 0, 255}, "the content shader of the same name");
    green.reset();
    ExpectPixel(At(Render(), 32, 24), {255, 0, 0, 255}, "the built-in one again once the asset is gone");

    // A keyword reaches the shader as a float uniform of the same name. While it is off, TINT_ON
    // is 0 and mix gives the grey made from _Level; once it is enabled, mix gives _Tint.
    auto custom = std::make_unique<ShaderAsset>(
        "Custom/Tint", std::string(head) +
                           "uniform float _Level;\nuniform vec4 _Tint;\nuniform float TINT_ON;\n"
                           "void main() { o_color = mix(vec4(_Level, _Level, _Level, 1.0), _Tint, TINT_ON); }\n");
    mat.shaderName = "Custom/Tint";
    mat.SetFloat("_Level", 0.5f);
    mat.SetColor("_Tint", {0, 0, 1, 1});
    // _Tint is already set here, yet must not show: 0.5 gives 127.5 in each channel.
    ExpectPixel(At(Render(), 32, 24), {128, 128, 128, 255}, "a float property", 3);
    mat.EnableKeyword("TINT_ON");
    ExpectPixel(At(Render(), 32, 24), {0, 0, 255, 255}, "a keyword and a colour property");

    std::vector<std::string> errors;
    uint64_t id = Log::Subscribe([&](LogLevel level, const std::string& m) {
        if (level == LogLevel::Error) errors.push_back(m);
    });
    // Does not compile because an int cannot be assigned to a vec4.
    auto broken = std::make_unique<ShaderAsset>("Custom/Broken", std::string(head) + "void main() { o_color = 1; }\n");
    mat.shaderName = "Custom/Broken";
    ExpectPixel(At(Render(), 32, 24), {255, 0, 255, 255}, "a shader that does not compile");
    // Another frame with the broken shader, to show that the error is logged once and not per
    // frame.
    Render();
    // As above, the callback must not outlive the vector it fills.
    Log::Unsubscribe(id);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("shader 'Custom/Broken' does not compile"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace gs

namespace {
// The GL context goes when the tests are done, as at the end of a run.
struct DeviceShutdown : ::testing::Environment {
    // Called once after the last test of the program, so all the tests share one device and its
    // context.
    void TearDown() override { gs::GpuDevice::Shutdown(); }
};
// Initialized before main, so the environment is registered by the time the tests run. GoogleTest
// takes ownership of the object and deletes it; the variable is there to make the call happen.
const auto* const kDeviceShutdown = ::testing::AddGlobalTestEnvironment(new DeviceShutdown);
}  // namespace
