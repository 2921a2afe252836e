#include "platform/render/runtime_objects.h"

#include <algorithm>
#include <vector>

#include "platform/core/engine.h"

namespace gs {

namespace {
std::vector<Handle<Object>>& Kept() {
    static std::vector<Handle<Object>> objects;
    return objects;
}
}  // namespace

void KeepObjectUntilShutdown(Object* obj) {
    if (!obj) return;
    auto& list = Kept();
    static bool hooked = false;  // shutdown hooks belong to one engine
    if (!hooked && Engine::Current()) {
        hooked = true;
        Engine::AddShutdownHook([] {
            // Destroying one may destroy others (their owners): take handles first.
            std::vector<Handle<Object>> all = std::move(Kept());
            Kept().clear();
            for (auto& h : all)
                if (Object* o = h.Get()) Object::DestroyImmediate(o);
            hooked = false;
        });
    }
    if (list.size() > 64 && list.size() == list.capacity())
        std::erase_if(list, [](const Handle<Object>& h) { return !h.Get(); });
    list.emplace_back(obj);
}

}  // namespace gs
