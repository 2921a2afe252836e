#include "platform/ui/ui_components.h"

#include "platform/scene/component_registry.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
template <class T>
void GraphicFields(scene::ComponentRegistry::Builder<T>& b) {
    b.template Property<Color>(
         "color", [](const T& g) { return g.color(); }, [](T& g, const Color& c) { g.SetColor(c); })
        .template Property<Handle<Material>>(
            "material", [](const T& g) { return Handle<Material>(g.material()); },
            [](T& g, const Handle<Material>& m) { g.SetMaterial(m.Get()); })
        .template Property<bool>(
            "raycastTarget", [](const T& g) { return g.raycastTarget(); },
            [](T& g, const bool& v) { g.SetRaycastTarget(v); });
}
}  // namespace

void RegisterUiComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<UiRect>("UiRect")
        .Property<Vector2>(
            "anchorMin", [](const UiRect& r) { return r.anchorMin(); }, [](UiRect& r, const Vector2& v) { r.SetAnchorMin(v); })
        .Property<Vector2>(
            "anchorMax", [](const UiRect& r) { return r.anchorMax(); }, [](UiRect& r, const Vector2& v) { r.SetAnchorMax(v); })
        .Property<Vector2>(
            "pivot", [](const UiRect& r) { return r.pivot(); }, [](UiRect& r, const Vector2& v) { r.SetPivot(v); })
        .Property<Vector2>(
            "sizeDelta", [](const UiRect& r) { return r.sizeDelta(); }, [](UiRect& r, const Vector2& v) { r.SetSizeDelta(v); })
        .Property<Vector2>(
            "anchoredPosition", [](const UiRect& r) { return r.anchoredPosition(); },
            [](UiRect& r, const Vector2& v) { r.SetAnchoredPosition(v); });
    registry.Register<Canvas>("Canvas")
        .Field("renderMode", &Canvas::renderMode)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("sortingLayerName", &Canvas::sortingLayerName)
        .Field("overrideSorting", &Canvas::overrideSorting);
    registry.Register<RectMask2D>("RectMask2D");
    auto g = registry.Register<UiGraphic>("UiGraphic");
    GraphicFields(g);
    registry.Register<Shadow>("Shadow")
        .Field("effectColor", &Shadow::effectColor)
        .Field("effectDistance", &Shadow::effectDistance)
        .Field("useGraphicAlpha", &Shadow::useGraphicAlpha);
}

}  // namespace gs
