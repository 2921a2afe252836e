// Drawing 10,000 sprites that share one atlas in a 1280 x 720 frame.
//
// Subject: a whole frame through the frame renderer: the camera pass
// gathers the sprite renderers, tests each against the frustum, sorts them,
// writes their quads (world transform on the CPU) and draws them in as few
// calls as the batching allows (one here), then waits for the GPU
// (glFinish) so that the rasterising is counted.
//
// Baseline: the floor for the same pixels: the same 10,000 quads already in
// a static vertex and index buffer on the GPU, drawn with one call with the
// same shader and texture, then glFinish. It gathers, sorts, transforms and
// uploads nothing.
#include <GLES3/gl3.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"
#include "platform/render/gpu_draw.h"
#include "platform/render/shader.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_rect.h"

namespace {

constexpr int kSprites = 10000;

struct Scene {
    std::unique_ptr<gs::Engine> engine;
    std::unique_ptr<gs::Texture2D> atlas;
    std::vector<std::unique_ptr<gs::Sprite>> sprites;
    Scene() {
        gs::Screen::SetResolution(1280, 720);
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        engine = std::make_unique<gs::Engine>(cfg);
        atlas = std::make_unique<gs::Texture2D>(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                atlas->SetPixel(x, y, {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
        atlas->Apply();
        for (int i = 0; i < 16; ++i)
            sprites.push_back(std::make_unique<gs::Sprite>("s", gs::Handle<gs::Texture2D>(atlas.get()),
                                                           gs::SpriteRect{float(i % 4) * 64, float(i / 4) * 64, 16, 16}));
        gs::SceneNode* cn = gs::SceneNode::Create("Camera");
        cn->SetPosition({0, 0, -10});
        cn->AddComponent<gs::Camera>()->orthographicSize = 3.6f;  // 100 pixels per unit
        for (int i = 0; i < kSprites; ++i) {
            gs::SceneNode* n = gs::SceneNode::Create("S");
            n->SetPosition({-6.4f + 0.128f * float(i % 100), -3.6f + 0.072f * float(i / 100), 0});
            n->AddComponent<gs::SpriteRenderer>()->SetSprite(sprites[static_cast<size_t>(i % 16)].get());
        }
        engine->Tick(1.0 / 60);  // starts
    }
};

// The fixtures are made on first use and destroyed at the end of main, in
// reverse order, while the statics the engine's shutdown uses still exist
// (function-local statics would be destroyed after them).
std::unique_ptr<Scene> g_scene;

Scene& TheScene() {
    if (!g_scene) g_scene = std::make_unique<Scene>();
    return *g_scene;
}

void BM_FrameOf10000Sprites(benchmark::State& state) {
    Scene& s = TheScene();
    gs::FrameRenderer& r = gs::FrameRenderer::Get();
    for (auto _ : state) {
        r.DrawFrame();
        glFinish();
    }
    state.counters["draws_per_frame"] = r.stats().drawCalls;
    state.counters["sprites_drawn"] = r.stats().spritesDrawn;
    benchmark::DoNotOptimize(s);
}
BENCHMARK(BM_FrameOf10000Sprites)->Unit(benchmark::kMillisecond);

// What idle nodes add to a drawn frame: 100,000 active nodes that draw
// nothing (1,000 roots of 100 children each) against the same frame
// without them. The frame drawn is small on purpose, so that what the
// nodes add is not lost in the noise of rasterising: 128 x 72 pixels, the
// camera sees only layer 1, where 16 sprites are (the 10,000 sprites of
// layer 0 stay listed and are skipped with their layer). The nodes are made
// before each timed loop and destroyed after it; the loops time DrawFrame +
// glFinish.
struct SmallFrame {
    std::vector<gs::SceneNode*> nodes;
    SmallFrame() {
        Scene& s = TheScene();
        for (int i = 0; i < 16; ++i) {
            gs::SceneNode* n = gs::SceneNode::Create("Small");
            n->SetLayer(1);
            n->SetPosition({-2.0f + 0.25f * float(i), 0, 0});
            n->AddComponent<gs::SpriteRenderer>()->SetSprite(s.sprites[static_cast<size_t>(i)].get());
            nodes.push_back(n);
        }
    }
};
std::unique_ptr<SmallFrame> g_small;

// The small frame's sprites are active only while its cases run, in a
// 128 x 72 frame (the same view, a tenth of the size a side), so that
// rasterising, which the idle nodes do not change, weighs little in the
// wall time.
struct SmallFrameOnly {
    SmallFrameOnly() {
        if (!g_small) g_small = std::make_unique<SmallFrame>();
        for (gs::SceneNode* n : g_small->nodes) n->SetActive(true);
        gs::Camera::main()->cullingMask = 1 << 1;
        gs::Screen::SetResolution(128, 72);
    }
    ~SmallFrameOnly() {
        for (gs::SceneNode* n : g_small->nodes) n->SetActive(false);
        gs::Camera::main()->cullingMask = -1;
        gs::Screen::SetResolution(1280, 720);
    }
};

void DrawSmallFrames(benchmark::State& state) {
    gs::FrameRenderer& r = gs::FrameRenderer::Get();
    r.DrawFrame();  // the device and uploads, outside the loop
    for (auto _ : state) {
        r.DrawFrame();
        glFinish();
    }
    state.counters["sprites_drawn"] = r.stats().spritesDrawn;
}

void BM_SmallFrame(benchmark::State& state) {
    SmallFrameOnly only;
    DrawSmallFrames(state);
}
BENCHMARK(BM_SmallFrame)->Unit(benchmark::kMillisecond);

void BM_SmallFrameWith100000IdleNodes(benchmark::State& state) {
    SmallFrameOnly only;
    std::vector<gs::SceneNode*> roots;
    for (int i = 0; i < 1000; ++i) {
        gs::SceneNode* root = gs::SceneNode::Create("Idle");
        for (int k = 0; k < 100; ++k) gs::SceneNode::Create("n", root);
        roots.push_back(root);
    }
    DrawSmallFrames(state);
    for (gs::SceneNode* root : roots) gs::Object::DestroyImmediate(root);
}
BENCHMARK(BM_SmallFrameWith100000IdleNodes)->Unit(benchmark::kMillisecond);

// The same quads prebuilt on the GPU, one draw call.
struct Prebuilt {
    GLuint vao = 0, vbo = 0, ibo = 0, program = 0;
    GLsizei indexCount = 0;
    Prebuilt() {
        Scene& s = TheScene();
        gs::FrameRenderer::Get().DrawFrame();  // the device, the texture upload
        std::vector<gs::DrawVertex> verts;
        std::vector<uint32_t> indices;
        s.engine->ForEachNode([&](gs::SceneNode* n) {
            auto* r = n->GetComponent<gs::SpriteRenderer>();
            if (!r) return;
            gs::Vector3 c[4];
            gs::Vector2 uv[4];
            r->WorldQuad(c, uv);
            uint32_t base = static_cast<uint32_t>(verts.size());
            for (int k = 0; k < 4; ++k)
                verts.push_back({c[k].x, c[k].y, c[k].z, 255, 255, 255, 255, uv[k].x, uv[k].y, 0, 0});
            for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(base + k);
        });
        indexCount = static_cast<GLsizei>(indices.size());
        auto compile = [](GLenum kind, const char* src) {
            GLuint sh = glCreateShader(kind);
            glShaderSource(sh, 1, &src, nullptr);
            glCompileShader(sh);
            return sh;
        };
        const gs::Shader* shader = gs::Shader::Find("Sprites/Default");
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, gs::Shader::VertexSource()));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, shader->fragmentSource()));
        glLinkProgram(program);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(gs::DrawVertex)), verts.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                     GL_STATIC_DRAW);
        const GLsizei stride = sizeof(gs::DrawVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(gs::DrawVertex, x)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(gs::DrawVertex, r)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(gs::DrawVertex, u0)));
        glBindVertexArray(0);
    }
};

void BM_PrebuiltBufferOneDraw(benchmark::State& state) {
    Scene& s = TheScene();
    static std::unique_ptr<Prebuilt> prebuilt = std::make_unique<Prebuilt>();
    Prebuilt& p = *prebuilt;
    gs::Camera* cam = gs::Camera::main();
    gs::Matrix4x4 vp = cam->viewProjectionMatrix();
    GLuint texture = gs::GpuDraw::Get().TextureName(s.atlas.get());
    gs::GpuDevice& device = gs::GpuDevice::Acquire();
    for (auto _ : state) {
        device.BeginFrame(1280, 720);
        // The whole frame: no scissor or depth test left by the frame
        // renderer's passes (the small frame's camera scissor is 128 x 72).
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glViewport(0, 0, 1280, 720);
        glClearColor(0.2f, 0.3f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(p.program);
        glUniformMatrix4fv(glGetUniformLocation(p.program, "u_viewProj"), 1, GL_FALSE, vp.m.data());
        glUniform4f(glGetUniformLocation(p.program, "_Color"), 1, 1, 1, 1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(p.program, "_MainTex"), 0);
        glBindVertexArray(p.vao);
        glDrawElements(GL_TRIANGLES, p.indexCount, GL_UNSIGNED_INT, nullptr);
        glBindVertexArray(0);
        glFinish();
    }
    state.counters["draws_per_frame"] = 1;
}
BENCHMARK(BM_PrebuiltBufferOneDraw)->Unit(benchmark::kMillisecond);

// A UI screen of 500 graphics (400 images from one atlas and 100 labels)
// in a grid on an overlay canvas, 1280 x 720. The frame's UI work split in
// three: laying the grid out again (every label's preferred size marked
// changed), rebuilding every mesh (all marked dirty), and drawing the
// frame (then glFinish).
struct UiScreen {
    gs::SceneNode* canvas = nullptr;
    std::vector<gs::UiGraphic*> graphics;
    std::unique_ptr<gs::Font> font;
    UiScreen() {
        Scene& s = TheScene();  // the engine, the camera and the atlas
        gs::RegisterUiComponents();
        canvas = gs::SceneNode::Create("Canvas");
        canvas->AddComponent<gs::Canvas>();
        gs::SceneNode* gridNode = gs::SceneNode::Create("Grid", canvas);
        auto* rect = gridNode->AddComponent<gs::UiRect>();
        rect->SetSizeDelta({1280, 720});
        auto* grid = gridNode->AddComponent<gs::GridLayoutGroup>();
        grid->cellSize = {48, 28};
        grid->spacing = {4, 4};
        std::ifstream in(GS_CJK_FONT, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        font = std::make_unique<gs::Font>(std::move(bytes));
        for (int i = 0; i < 500; ++i) {
            gs::SceneNode* n = gs::SceneNode::Create("G", gridNode);
            n->AddComponent<gs::UiRect>();
            if (i % 5 == 4) {
                auto* t = n->AddComponent<gs::UiText>();
                t->SetFont(font.get());
                t->SetFontSize(12);
                t->SetText("Item " + std::to_string(i));
                graphics.push_back(t);
            } else {
                auto* img = n->AddComponent<gs::UiImage>();
                img->SetSprite(s.sprites[static_cast<size_t>(i % 16)].get());
                graphics.push_back(img);
            }
        }
        gs::Canvas::ForceUpdateCanvases();
    }
};

std::unique_ptr<UiScreen> g_ui;

UiScreen& TheUi() {
    if (!g_ui) g_ui = std::make_unique<UiScreen>();
    return *g_ui;
}

// While a UI case runs only the UI is on screen (the sprite cases, which
// interleave with it, see no UI).
struct UiOnly {
    UiScreen& ui = TheUi();
    UiOnly() {
        ui.canvas->SetActive(true);
        gs::Camera::main()->cullingMask = 0;
        gs::Canvas::ForceUpdateCanvases();
    }
    ~UiOnly() {
        ui.canvas->SetActive(false);
        gs::Camera::main()->cullingMask = -1;
    }
};

void BM_UiScreen500_Layout(benchmark::State& state) {
    UiOnly only;
    UiScreen& ui = only.ui;
    for (auto _ : state) {
        for (gs::UiGraphic* g : ui.graphics) g->SetLayoutDirty();
        gs::Canvas::ForceUpdateCanvases();
    }
}
BENCHMARK(BM_UiScreen500_Layout)->Unit(benchmark::kMicrosecond);

void BM_UiScreen500_MeshRebuild(benchmark::State& state) {
    UiOnly only;
    UiScreen& ui = only.ui;
    for (auto _ : state) {
        for (gs::UiGraphic* g : ui.graphics) g->SetVerticesDirty();
        gs::Canvas::ForceUpdateCanvases();
    }
}
BENCHMARK(BM_UiScreen500_MeshRebuild)->Unit(benchmark::kMicrosecond);

void BM_UiScreen500_Draw(benchmark::State& state) {
    UiOnly only;
    UiScreen& ui = only.ui;
    gs::FrameRenderer& r = gs::FrameRenderer::Get();
    for (auto _ : state) {
        r.DrawFrame();
        glFinish();
    }
    state.counters["draws_per_frame"] = r.stats().drawCalls;
    state.counters["graphics_drawn"] = r.stats().graphicsDrawn;
    benchmark::DoNotOptimize(ui);
}
BENCHMARK(BM_UiScreen500_Draw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status =
        gs::bench::RunWithRatios(argc, argv,
                                 {{"BM_FrameOf10000Sprites", "BM_PrebuiltBufferOneDraw", "<= 1.3"},
                                  {"BM_SmallFrameWith100000IdleNodes", "BM_SmallFrame", "<= +0.05 ms", true}});
    g_small.reset();
    g_ui.reset();
    g_scene.reset();
    return status;
}
