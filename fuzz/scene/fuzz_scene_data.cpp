// Scene and prefab data fed arbitrary JSON text: parse errors and malformed
// documents are SceneDataError, never a crash, and a failed load leaves
// nothing in the scene.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/scene/component_registry.h"
#include "platform/scene/scene_data.h"

namespace {

// Has one field of each kind, from plain numbers to a list, a vector, a colour and handles to a
// node and a component, so that fuzzed JSON can reach the conversion of each. TypeName() returns
// the same name that TheEngine() registers.
struct Probe : gs::Component {
    const char* TypeName() const override { return "Probe"; }
    int n = 0;
    float f = 0;
    std::string s;
    std::vector<std::string> list;
    gs::Vector3 v;
    gs::Color c;
    gs::Handle<gs::SceneNode> node;
    gs::Handle<gs::Component> other;
};

// Registration happens inside the static initialiser, so Probe is registered once and before the
// first document is read. The clock is fixed at 0.0, which keeps runs independent of real time.
gs::Engine& TheEngine() {
    static std::unique_ptr<gs::Engine> engine = [] {
        gs::Log::Subscribe([](gs::LogLevel, const std::string&) {});
        gs::scene::ComponentRegistry::Instance()
            .Register<Probe>("Probe")
            .Field("n", &Probe::n)
            .Field("f", &Probe::f)
            .Field("s", &Probe::s)
            .Field("list", &Probe::list)
            .Field("v", &Probe::v)
            .Field("c", &Probe::c)
            .Field("node", &Probe::node)
            .Field("other", &Probe::other);
        gs::EngineConfig cfg;
        cfg.realClock = [] { return 0.0; };
        return std::make_unique<gs::Engine>(cfg);
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gs::Engine& engine = TheEngine();
    const std::string text(reinterpret_cast<const char*>(data), size);
    gs::scene::LoadOptions options;
    options.sourceName = "fuzz";
    try {
        // Only an object with a "root" key is tried as a prefab. Everything else, even a bare
        // number or string, goes to InstantiateNodes, so documents of the wrong shape are tested
        // too.
        gs::scene::Json doc = gs::scene::ParseJson(text, "fuzz");
        if (doc.is_object() && doc.contains("root"))
            gs::scene::InstantiatePrefab(doc, nullptr, options);
        else
            gs::scene::InstantiateNodes(doc, nullptr, options);
    } catch (const gs::scene::SceneDataError&) {
        // A count of zero proves the cleanup only because the scene was empty on entry, which the
        // LoadEmptyScene call at the end of the previous input provides.
        if (engine.activeScene()->rootCount() != 0) std::abort();  // a failed load leaves nothing
    }
    // Runs after a failed load as well, so whatever a load left behind has to survive a frame.
    engine.Tick(0.02);
    engine.LoadEmptyScene("fuzz");
    return 0;
}
