// Drawing the 3D corner of the demo (37 static meshes, a character of three
// skinned parts; see tests/render/corner_scene.h) in a 320 x 260 frame (its
// window in the demo), before and after combining.
//
// Baseline: the corner as built, every renderer with a material of its own:
// 40 sub-meshes, 40 draw calls (no two neighbours share a material).
//
// Subject: the same corner after CombineTransformTexture and
// CombineTransformMesh on its static meshes and the skinned combiner on the
// character: one mesh per shader and one skinned mesh, 3 draw calls, the
// same pixels. Both draw a whole frame through the frame renderer (gather,
// cull, sort, skin on the CPU, upload, draw) and wait for the GPU
// (glFinish). The two scenes live in one engine; each side activates its
// own and deactivates the other's before its timed loop.
#include <GLES3/gl3.h>

#include <memory>

#include "bench_ratio.h"
#include "corner_scene.h"
#include "platform/core/engine.h"
#include "platform/render/frame_renderer.h"
#include "render/combine.h"

namespace {

struct Scenes {
    std::unique_ptr<gs::Engine> engine;
    std::unique_ptr<gs::test::CornerScene> plain, merged;
    Scenes() {
        gs::Screen::SetResolution(320, 260);  // the size of the corner's window in the demo
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        engine = std::make_unique<gs::Engine>(cfg);
        plain = std::make_unique<gs::test::CornerScene>();
        merged = std::make_unique<gs::test::CornerScene>();
        merged->camera->SetEnabled(false);
        auto* both = merged->corner->AddComponent<gs::CombineMeshAndMaterials>();
        both->CombineTransformTexture(merged->corner);
        both->CombineTransformMesh(merged->corner);
        merged->character->AddComponent<gs::CombineSkinMeshRenderAndMaterials>();
        engine->Tick(1.0 / 60);  // the skinned combiner starts; its parts go
        engine->Tick(1.0 / 60);
    }
    void Show(bool combined) {
        plain->corner->SetActive(!combined);
        plain->character->SetActive(!combined);
        merged->corner->SetActive(combined);
        merged->character->SetActive(combined);
    }
};

Scenes& TheScenes() {
    static Scenes scenes;
    return scenes;
}

void DrawCorner(benchmark::State& state, bool combined) {
    Scenes& s = TheScenes();
    s.Show(combined);
    gs::FrameRenderer& r = gs::FrameRenderer::Get();
    for (auto _ : state) {
        r.DrawFrame();
        glFinish();
    }
    state.counters["draw_calls"] = r.stats().drawCalls;
    state.counters["sub_meshes"] = r.stats().meshesDrawn;
}

void BM_CornerCombined(benchmark::State& state) { DrawCorner(state, true); }
BENCHMARK(BM_CornerCombined)->Unit(benchmark::kMillisecond);

void BM_CornerAsBuilt(benchmark::State& state) { DrawCorner(state, false); }
BENCHMARK(BM_CornerAsBuilt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(argc, argv, {{"BM_CornerCombined", "BM_CornerAsBuilt", "<= 1 (draw calls 40 -> 3)"}});
}
