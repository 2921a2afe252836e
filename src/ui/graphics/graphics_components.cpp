/*
 * Describes the shape images to the component registry so that their values can be read and
 * written by name. Each registration first passes through one shared template for the
 * accessor-based properties, then adds the shape's own members as fields. The strings are lookup
 * keys, so they must keep their exact spelling.
 */
#include "platform/scene/component_registry.h"
#include "ui/graphics/shape_images.h"

namespace gs {

namespace {
// Material and sprite travel as handles and are unwrapped with Get() on writing, so an empty
// handle reaches the setter as a null pointer.
template <class T>
void ImageBase(scene::ComponentRegistry::Builder<T>& b) {
    b.template Property<Color>(
         "color", [](const T& g) { return g.color(); }, [](T& g, const Color& c) { g.SetColor(c); })
        .template Property<bool>(
            "raycastTarget", [](const T& g) { return g.raycastTarget(); },
            [](T& g, const bool& v) { g.SetRaycastTarget(v); })
        .template Property<Handle<Material>>(
            "material", [](const T& g) { return Handle<Material>(g.material()); },
            [](T& g, const Handle<Material>& m) { g.SetMaterial(m.Get()); })
        .template Property<Handle<Sprite>>(
            "sprite", [](const T& i) { return Handle<Sprite>(i.sprite()); },
            [](T& i, const Handle<Sprite>& s) { i.SetSprite(s.Get()); });
}
}  // namespace

void RegisterShapeImageComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    auto circle = registry.Register<CircleImage>("CircleImage");
    ImageBase(circle);
    // Field takes the member pointer itself, so these values are not routed through a setter as
    // those in ImageBase are.
    circle.Field("segements", &CircleImage::segements).Field("fillPercent", &CircleImage::fillPercent);
    auto round = registry.Register<RoundRectangleImage>("RoundRectangleImage");
    ImageBase(round);
    round.Field("segements", &RoundRectangleImage::segements)
        .Field("roundRectangleRadius", &RoundRectangleImage::roundRectangleRadius)
        .Field("fillPercent", &RoundRectangleImage::fillPercent);
    auto custom = registry.Register<CustomImage>("CustomImage");
    ImageBase(custom);
    custom.Field("allPoints", &CustomImage::allPoints);
    auto line = registry.Register<BrokenLineImage>("BrokenLineImage");
    ImageBase(line);
    line.Field("width", &BrokenLineImage::width)
        .Field("height", &BrokenLineImage::height)
        .Field("allPoints", &BrokenLineImage::allPoints);
}

}  // namespace gs
