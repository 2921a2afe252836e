// Hot paths of the list family beside the recycling list's scroll event.
//
// Carousel glide frame: a ScrollRectExtend of 10,000 items (200 wide, step
// 170, a 500-unit viewport) whose content moves by one glide step of 7
// units per iteration and then handles the value-changed event: the range
// test over every item, and now and then a cell recycled and bound with
// its callback. The baseline is the range test alone over the same 10,000
// x positions in a packed float array, without branches (as for the
// recycling list).
//
// Wrap-around scroll event: a CInfinityLoopComponent showing 10,000 items
// with five children; per iteration the content moves by 7 units and the
// wrap check runs (the two extreme children, the edge test in world space
// rounded to two decimals, at most one child moved and reported). The
// baseline does the same check on five packed floats in the content's own
// space: no transforms, no nodes, no event.
#include <cmath>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/ui_components.h"
#include "ui/lists/infinity_loop_component.h"
#include "ui/lists/scroll_rect_extend.h"

namespace {

constexpr int kItems = 10000;

gs::SceneNode* Rect(const char* name, gs::SceneNode* parent, gs::Vector2 amin, gs::Vector2 amax, gs::Vector2 pivot,
                    gs::Vector2 size, gs::Vector2 pos = {}) {
    gs::SceneNode* n = gs::SceneNode::Create(name, parent);
    auto* r = n->AddComponent<gs::UiRect>();
    r->SetAnchorMin(amin);
    r->SetAnchorMax(amax);
    r->SetPivot(pivot);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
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

struct CarouselFixture : EngineHolder {
    gs::ScrollRectExtend* carousel = nullptr;
    gs::UiRect* content = nullptr;
    long long bound = 0;
    CarouselFixture() {
        gs::SceneNode* view = Rect("Carousel", canvas, {.5f, .5f}, {.5f, .5f}, {0, 1}, {500, 320});
        carousel = view->AddComponent<gs::ScrollRectExtend>();
        carousel->vertical = false;
        content = Rect("Content", view, {0, 1}, {0, 1}, {0, 1}, {0, 320})->GetComponent<gs::UiRect>();
        carousel->content = gs::Handle<gs::UiRect>(content);
        gs::SceneNode* item = Rect("Item", canvas, {0, 1}, {0, 1}, {0, 1}, {200, 300});
        carousel->Init(item, [this](gs::SceneNode*, int) { ++bound; });
        carousel->ShowList(kItems);
    }
};

void BM_CarouselGlideFrame(benchmark::State& state) {
    CarouselFixture f;
    float x = 0, step = -7;
    for (auto _ : state) {
        x += step;
        if (x < -5000 || x > 0) step = -step;
        f.content->SetAnchoredPosition({x, 0});
        f.carousel->ScrollRectListener({0, 0});
    }
    benchmark::DoNotOptimize(f.bound);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CarouselGlideFrame)->Unit(benchmark::kMicrosecond);

void BM_CarouselRangeBaseline(benchmark::State& state) {
    std::vector<float> pos(kItems);
    for (int i = 0; i < kItems; ++i) pos[static_cast<size_t>(i)] = 106.0f + 170.0f * static_cast<float>(i);
    const float itemWidth = 200, viewWidth = 500;
    float x = 0, step = -7;
    for (auto _ : state) {
        x += step;
        if (x < -5000 || x > 0) step = -step;
        benchmark::DoNotOptimize(x);
        unsigned inRange = 0;
        for (float p : pos) {
            const float at = x + p;
            inRange += static_cast<unsigned>(!(at < -itemWidth) & !(at > viewWidth));
        }
        benchmark::DoNotOptimize(inRange);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CarouselRangeBaseline)->Unit(benchmark::kMicrosecond);

struct LoopFixture : EngineHolder {
    gs::CInfinityLoopComponent* loop = nullptr;
    gs::UiRect* content = nullptr;
    long long moved = 0;
    LoopFixture() {
        gs::SceneNode* scrollNode = Rect("Scroll", canvas, {.5f, .5f}, {.5f, .5f}, {0, 1}, {300, 400});
        auto* scroll = scrollNode->AddComponent<gs::ScrollArea>();
        scroll->horizontal = false;
        gs::SceneNode* viewport = Rect("View", scrollNode, {0, 0}, {1, 1}, {0, 1}, {0, 0});
        gs::SceneNode* c = Rect("Content", viewport, {0, 1}, {1, 1}, {0, 1}, {0, 550});
        content = c->GetComponent<gs::UiRect>();
        scroll->content = gs::Handle<gs::UiRect>(content);
        auto* grid = c->AddComponent<gs::GridLayoutGroup>();
        grid->cellSize = {300, 100};
        grid->spacing = {0, 10};
        grid->constraint = gs::GridLayoutGroup::Constraint::FixedColumnCount;
        grid->constraintCount = 1;
        c->AddComponent<gs::ContentSizeFitter>();
        for (int i = 0; i < 5; ++i) Rect("c", c, {0, 1}, {0, 1}, {0, 1}, {300, 100}, {0, -110.0f * i});
        loop = c->AddComponent<gs::CInfinityLoopComponent>();
        loop->onDragMove.AddListener([this](int, int) { ++moved; });
        loop->SetAmount(kItems);
    }
};

void BM_WrapAroundScrollEvent(benchmark::State& state) {
    LoopFixture f;
    float y = 0, step = 7;
    for (auto _ : state) {
        y += step;
        if (y > 5000 || y < 0) step = -step;
        f.content->SetAnchoredPosition({0, y});
        f.loop->UpdateChildren();
    }
    benchmark::DoNotOptimize(f.moved);
}
BENCHMARK(BM_WrapAroundScrollEvent)->Unit(benchmark::kNanosecond);

float Round2(float v) { return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0); }

void BM_WrapAroundBaseline(benchmark::State& state) {
    float ys[5] = {0, -110, -220, -330, -440};
    int realIndex = 4;
    long long moved = 0;
    float y = 0, start = 0, step = 7;
    for (auto _ : state) {
        y += step;
        if (y > 5000 || y < 0) step = -step;
        benchmark::DoNotOptimize(y);
        int up = 0, down = 0;
        for (int i = 1; i < 5; ++i) {
            if (ys[i] > ys[up]) up = i;
            if (ys[i] < ys[down]) down = i;
        }
        if (y - start > 0) {
            if (realIndex < kItems - 1 && Round2(y + ys[up] - 100) >= Round2(0)) {
                ys[up] = ys[down] - 110;
                ++realIndex;
                ++moved;
            }
        } else if (5 < realIndex + 1 && Round2(y + ys[down]) < Round2(-410)) {
            ys[down] = ys[up] + 110;
            --realIndex;
            ++moved;
        }
        start = y;
    }
    benchmark::DoNotOptimize(moved);
}
BENCHMARK(BM_WrapAroundBaseline)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_CarouselGlideFrame", "BM_CarouselRangeBaseline", "reported"},
                                     {"BM_WrapAroundScrollEvent", "BM_WrapAroundBaseline", "reported"}});
}
