// UI hot paths.
//
// Scroll event: a vertical UILoopScrollView of 10,000 items (one per line,
// 100 units each, a 400-unit viewport) gets one value-changed event per
// iteration, the content having moved by 7 units (so now and then a line
// crosses an edge and a cell is recycled with its callback). The baseline
// is the range test alone over the same 10,000 positions held in a packed
// float array, written without branches so the compiler vectorises it: per
// position one add and two compares, and a count of the positions in range
// so the work cannot be dropped. It does no engine work, recycles nothing
// and calls nothing.
//
// Mesh rebuild: 1,000 images on a canvas, all marked dirty, rebuilt by the
// canvas step; reported as ns per image.
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_image.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace {

constexpr int kItems = 10000;
constexpr int kImages = 1000;

gs::SceneNode* Rect(const char* name, gs::SceneNode* parent, gs::Vector2 amin, gs::Vector2 amax, gs::Vector2 pivot,
                    gs::Vector2 size) {
    gs::SceneNode* n = gs::SceneNode::Create(name, parent);
    auto* r = n->AddComponent<gs::UiRect>();
    r->SetAnchorMin(amin);
    r->SetAnchorMax(amax);
    r->SetPivot(pivot);
    r->SetSizeDelta(size);
    return n;
}

struct EngineHolder {
    std::unique_ptr<gs::Engine> engine;
    gs::SceneNode* canvas = nullptr;
    EngineHolder() {
        gs::RegisterUiComponents();
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        engine = std::make_unique<gs::Engine>(cfg);
        canvas = gs::SceneNode::Create("Canvas");
        canvas->AddComponent<gs::Canvas>();
        gs::Canvas::ForceUpdateCanvases();
    }
};

struct ListFixture : EngineHolder {
    gs::UILoopScrollView* list = nullptr;
    gs::ScrollArea* scroll = nullptr;
    gs::UiRect* content = nullptr;
    long long bound = 0;
    ListFixture() {
        gs::SceneNode* view = Rect("List", canvas, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {300, 400});
        scroll = view->AddComponent<gs::ScrollArea>();
        gs::SceneNode* c = Rect("Content", view, {0, 1}, {1, 1}, {0, 1}, {0, 400});
        content = c->GetComponent<gs::UiRect>();
        scroll->content = gs::Handle<gs::UiRect>(content);
        gs::SceneNode* cell = Rect("Cell", c, {0, 1}, {0, 1}, {0, 1}, {300, 100});
        cell->AddComponent<gs::Button>();
        list = view->AddComponent<gs::UILoopScrollView>();
        list->m_Direction = gs::Scroll_Direction::Vertical;
        list->Init([this](gs::SceneNode*, int) { ++bound; });
        list->ShowList(kItems);
    }
};

void BM_ListScrollEvent(benchmark::State& state) {
    ListFixture f;
    float y = 0, step = 7;
    for (auto _ : state) {
        y += step;
        if (y > 5000 || y < 0) step = -step;
        f.content->SetAnchoredPosition({0, y});
        f.list->ScrollRectListener({0, 0});
    }
    benchmark::DoNotOptimize(f.bound);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListScrollEvent)->Unit(benchmark::kMicrosecond);

void BM_RangeTestBaseline(benchmark::State& state) {
    std::vector<float> pos(kItems);
    for (int i = 0; i < kItems; ++i) pos[static_cast<size_t>(i)] = -100.0f * static_cast<float>(i);
    const float cellHeight = 100, viewHeight = 400;
    float y = 0, step = 7;
    for (auto _ : state) {
        y += step;
        if (y > 5000 || y < 0) step = -step;
        benchmark::DoNotOptimize(y);
        unsigned inRange = 0;
        for (float p : pos) {
            const float at = y + p;
            inRange += static_cast<unsigned>(!(at > cellHeight) & !(at < -viewHeight));
        }
        benchmark::DoNotOptimize(inRange);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RangeTestBaseline)->Unit(benchmark::kMicrosecond);

struct ImageFixture : EngineHolder {
    std::vector<gs::UiImage*> images;
    ImageFixture() {
        for (int i = 0; i < kImages; ++i) {
            gs::SceneNode* n = Rect("img", canvas, {0, 0}, {0, 0}, {.5f, .5f}, {40, 40});
            images.push_back(n->AddComponent<gs::UiImage>());
        }
        gs::Canvas::ForceUpdateCanvases();
    }
};

void BM_MeshRebuild1000Images(benchmark::State& state) {
    ImageFixture f;
    for (auto _ : state) {
        for (gs::UiImage* img : f.images) img->SetVerticesDirty();
        gs::Canvas::ForceUpdateCanvases();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
    state.counters["ns_per_image"] = benchmark::Counter(static_cast<double>(state.iterations() * kImages),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeshRebuild1000Images)->Unit(benchmark::kMicrosecond);

// Reference: writing the same 1,000 quads (4 vertices, 6 indices each) into
// reused vectors by hand, with no graphic, rect or effect around them.
void BM_QuadFillReference(benchmark::State& state) {
    std::vector<gs::MeshBuilder> meshes(kImages);
    for (auto _ : state) {
        for (gs::MeshBuilder& m : meshes) {
            m.Clear();
            gs::Color32 c(255, 255, 255, 255);
            m.AddVert({-20, -20, 0}, c, {0, 0});
            m.AddVert({-20, 20, 0}, c, {0, 1});
            m.AddVert({20, 20, 0}, c, {1, 1});
            m.AddVert({20, -20, 0}, c, {1, 0});
            m.AddTriangle(0, 1, 2);
            m.AddTriangle(2, 3, 0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
    state.counters["ns_per_image"] = benchmark::Counter(static_cast<double>(state.iterations() * kImages),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuadFillReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_ListScrollEvent", "BM_RangeTestBaseline", "<= 1.5"},
                                     {"BM_MeshRebuild1000Images", "BM_QuadFillReference", "reported, ns per image"}});
}
