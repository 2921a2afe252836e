// UI screens from content fed arbitrary JSON: a prefab of canvases, rects,
// graphics, scroll areas, grids, fitters, lists and shape images is built,
// laid out and drawn (meshes rebuilt), then dragged across. Bad values are
// errors or odd layouts, never a crash or undefined behaviour.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_components.h"
#include "ui/graphics/shape_images.h"
#include "ui/lists/lists_components.h"
#include "ui/lists/ui_loop_scroll_view.h"

namespace {

// Never destroyed: the engine's shutdown hooks live in function statics that
// may be gone by the time a static engine would be torn down at exit.
gs::Engine& TheEngine() {
    static gs::Engine* engine = [] {
        gs::Log::Subscribe([](gs::LogLevel, const std::string&) {});
        gs::RegisterUiComponents();
        gs::RegisterListComponents();
        gs::RegisterShapeImageComponents();
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        return new gs::Engine(cfg);
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gs::Engine& engine = TheEngine();
    const std::string text(reinterpret_cast<const char*>(data), size);
    gs::scene::LoadOptions options;
    options.sourceName = "fuzz";
    gs::SceneNode* root = nullptr;
    try {
        gs::scene::Json doc = gs::scene::ParseJson(text, "fuzz");
        if (doc.is_object() && doc.contains("root")) root = gs::scene::InstantiatePrefab(doc, nullptr, options);
    } catch (const gs::scene::SceneDataError&) {
    }
    if (root) {
        // Lists in the screen show a few items, as a script would.
        root->Walk([](gs::SceneNode* n) {
            for (auto* list : n->GetComponents<gs::UILoopScrollView>()) {
                try {
                    list->Init([](gs::SceneNode*, int) {});
                    list->ShowList(50);
                } catch (const std::exception&) {
                }
            }
        });
    }
    engine.Tick(0.02);
    gs::Input::InjectPointerDown({640, 200});
    engine.Tick(0.02);
    gs::Input::InjectPointerMove({640, 320});
    engine.Tick(0.02);
    gs::Input::InjectPointerUp({630, 500});
    engine.Tick(0.02);
    engine.LoadEmptyScene("fuzz");
    return 0;
}
