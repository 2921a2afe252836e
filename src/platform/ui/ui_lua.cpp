// Lua registration of the UI system (Engine.UI module).
#include "platform/ui/ui_lua.h"

#include <stdexcept>

#include "platform/lua/lua_state.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {

Vector2 ScreenToLocal(const UiRect& r, Vector2 screen, Object* camera) {
    Vector2 local;
    if (!r.ScreenPointToLocalPoint(screen, dynamic_cast<Camera*>(camera), local))
        throw std::invalid_argument("the point does not reach the rect's plane");
    return local;
}

Object* GetMaterial(const UiGraphic& g) { return g.material(); }
void SetMaterial(UiGraphic& g, Object* value) {
    auto* m = dynamic_cast<Material*>(value);
    if (value && !m) throw std::invalid_argument(std::string("Material expected, got ") + value->TypeName());
    g.SetMaterial(m);
}

}  // namespace

void RegisterUiLua(lua::LuaState& state) {
    lua::Module ui = state.ModuleNamed("Engine").Sub("UI");

    ui.Class<UiRect, Component>("UiRect")
        .Property<&UiRect::anchorMin, &UiRect::SetAnchorMin>("anchorMin")
        .Property<&UiRect::anchorMax, &UiRect::SetAnchorMax>("anchorMax")
        .Property<&UiRect::pivot, &UiRect::SetPivot>("pivot")
        .Property<&UiRect::sizeDelta, &UiRect::SetSizeDelta>("sizeDelta")
        .Property<&UiRect::anchoredPosition, &UiRect::SetAnchoredPosition>("anchoredPosition")
        .Property<&UiRect::offsetMin, &UiRect::SetOffsetMin>("offsetMin")
        .Property<&UiRect::offsetMax, &UiRect::SetOffsetMax>("offsetMax")
        .Property<[](const UiRect& r) { return r.rect(); }>("rect")
        .Property<[](const UiRect& r) { return r.width(); }>("width")
        .Property<[](const UiRect& r) { return r.height(); }>("height")
        .Method<[](UiRect& r, int axis, float size) {
            if (axis != 0 && axis != 1) throw std::invalid_argument("axis must be 0 (horizontal) or 1 (vertical)");
            r.SetSizeWithCurrentAnchors(static_cast<UiRect::Axis>(axis), size);
        }>("SetSizeWithCurrentAnchors")
        .Method<[](const UiRect& r) {
            auto c = r.GetWorldCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        }>("GetWorldCorners")
        .Method<[](const UiRect& r) {
            auto c = r.GetLocalCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        }>("GetLocalCorners")
        .Method<[](const UiRect& r, Vector2 screen, Object* camera) { return ScreenToLocal(r, screen, camera); },
                [](const UiRect& r, Vector2 screen) { return ScreenToLocal(r, screen, nullptr); }>(
            "ScreenPointToLocalPoint")
        .Method<[](const UiRect& r, Vector2 screen) {
            Canvas* c = r.node() ? r.node()->GetComponentInParent<Canvas>() : nullptr;
            return r.ContainsScreenPoint(screen, c ? c->eventCamera() : nullptr);
        }>("ContainsScreenPoint")
        .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}});

    ui.Class<Canvas, Component>("Canvas")
        .Field<&Canvas::sortingOrder>("sortingOrder")
        .Field<&Canvas::sortingLayerName>("sortingLayerName")
        .Field<&Canvas::overrideSorting>("overrideSorting")
        .Property<[](const Canvas& c) { return static_cast<int>(c.renderMode); },
                  [](Canvas& c, int mode) {
                      if (mode != 0 && mode != 1) throw std::invalid_argument("render mode must be 0 or 1");
                      c.renderMode = static_cast<Canvas::RenderMode>(mode);
                  }>("renderMode")
        .Property<[](const Canvas& c) -> Object* { return c.worldCamera.Get(); },
                  [](Canvas& c, Object* cam) {
                      auto* camera = dynamic_cast<Camera*>(cam);
                      if (cam && !camera) throw std::invalid_argument("Camera expected");
                      c.worldCamera = Handle<Camera>(camera);
                  }>("worldCamera")
        .Property<&Canvas::isRootCanvas>("isRootCanvas")
        .Property<[](const Canvas& c) { return c.rootCanvas(); }>("rootCanvas")
        .Static<&Canvas::ForceUpdateCanvases>("ForceUpdateCanvases")
        .Enum("RenderMode", {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}});

    ui.Class<UiGraphic, Component>("UiGraphic")
        .Property<&UiGraphic::color, &UiGraphic::SetColor>("color")
        .Property<&GetMaterial, &SetMaterial>("material")
        .Property<&UiGraphic::raycastTarget, &UiGraphic::SetRaycastTarget>("raycastTarget")
        .Property<&UiGraphic::rectTransform>("rectTransform")
        .Property<&UiGraphic::canvas>("canvas")
        .Property<&UiGraphic::depth>("depth")
        .Property<[](const UiGraphic& g) { return g.mesh().currentVertCount(); }>("vertexCount")
        .Property<[](const UiGraphic& g) { return g.mesh().currentIndexCount(); }>("indexCount")
        .Method<&UiGraphic::SetVerticesDirty>("SetVerticesDirty")
        .Method<&UiGraphic::SetMaterialDirty>("SetMaterialDirty")
        .Method<&UiGraphic::SetLayoutDirty>("SetLayoutDirty")
        .Method<&UiGraphic::SetAllDirty>("SetAllDirty");

    ui.Class<MeshEffect, Component>("MeshEffect").Property<&MeshEffect::graphic>("graphic");
    ui.Class<Shadow, MeshEffect>("Shadow")
        .Field<&Shadow::effectColor>("effectColor")
        .Field<&Shadow::effectDistance>("effectDistance")
        .Field<&Shadow::useGraphicAlpha>("useGraphicAlpha");
    ui.Class<RectMask2D, Component>("RectMask2D");
}

}  // namespace gs
