/*
 * Tells the component registry which fields of each UI component can be read and written as data,
 * and under what names. Every component is registered once by type and name, then its fields are
 * attached to the returned builder. Two template helpers add the fields that graphics and images
 * share, and SelectableFields does so for the controls. A field is bound either straight to a data
 * member or to a getter and setter pair, the latter where a write has to go through the
 * component's own logic. UiText is registered separately, by RegisterUiTextComponents.
 */
#include "platform/ui/ui_components.h"

#include "platform/scene/component_registry.h"
#include "platform/ui/selectable_fields.h"
#include "platform/ui/canvas.h"
#include "platform/ui/canvas_scaler.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/scroll_area.h"
#include "platform/ui/selectable.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_raw_image.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
// Adds the fields common to graphics to the builder of a concrete type. T needs the accessors of
// UiGraphic; the lambdas take T itself, so each type gets its own set. The builder type depends on
// T, which is why the calls need the template keyword.
template <class T>
void GraphicFields(scene::ComponentRegistry::Builder<T>& b) {
    // The setters do the dirty marking: a new colour rebuilds the vertices and a new material
    // marks only the material. The material travels as a handle, and an empty handle reaches
    // SetMaterial as null, which clears it.
    b.template Property<Color>(
         "color", [](const T& g) { return g.color(); }, [](T& g, const Color& c) { g.SetColor(c); })
        .template Property<Handle<Material>>(
            "material", [](const T& g) { return Handle<Material>(g.material()); },
            [](T& g, const Handle<Material>& m) { g.SetMaterial(m.Get()); })
        .template Property<bool>(
            "raycastTarget", [](const T& g) { return g.raycastTarget(); },
            [](T& g, const bool& v) { g.SetRaycastTarget(v); });
}
// Extends GraphicFields for image types, so a type registered through here must not call that
// helper as well. Enum values are stored as whole numbers, which means that renumbering
// UiImage::Type or UiImage::FillMethod changes the meaning of existing data.
template <class T>
void ImageFields(scene::ComponentRegistry::Builder<T>& b) {
    GraphicFields(b);
    b.template Property<Handle<Sprite>>(
         "sprite", [](const T& i) { return Handle<Sprite>(i.sprite()); },
         [](T& i, const Handle<Sprite>& s) { i.SetSprite(s.Get()); })
        .template Property<int>(
            "type", [](const T& i) { return static_cast<int>(i.type()); },
            [](T& i, const int& v) { i.SetType(static_cast<UiImage::Type>(v)); })
        .template Property<int>(
            "fillMethod", [](const T& i) { return static_cast<int>(i.fillMethod()); },
            [](T& i, const int& v) { i.SetFillMethod(static_cast<UiImage::FillMethod>(v)); })
        .template Property<float>(
            "fillAmount", [](const T& i) { return i.fillAmount(); }, [](T& i, const float& v) { i.SetFillAmount(v); })
        .template Property<int>(
            "fillOrigin", [](const T& i) { return i.fillOrigin(); }, [](T& i, const int& v) { i.SetFillOrigin(v); });
}

}  // namespace

// The names given here are the keys used in scene and prefab data, so renaming one breaks data
// already saved under the old name. The C++ member behind a name can be renamed freely.
void RegisterUiComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    // The rect goes through its setters rather than its members, one property for each of the five
    // values that place it against its parent.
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
    // These are bound directly to the members: no setter of Canvas is named here, so code added to
    // one later would not run through this binding.
    registry.Register<Canvas>("Canvas")
        .Field("renderMode", &Canvas::renderMode)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("sortingLayerName", &Canvas::sortingLayerName)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("scaleFactor", &Canvas::scaleFactor);
    registry.Register<UiCanvasScaler>("UiCanvasScaler")
        .Field("uiScaleMode", &UiCanvasScaler::uiScaleMode)
        .Field("scaleFactor", &UiCanvasScaler::scaleFactor)
        .Field("referenceResolution", &UiCanvasScaler::referenceResolution)
        .Field("screenMatchMode", &UiCanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &UiCanvasScaler::matchWidthOrHeight)
        .Field("fallbackScreenDPI", &UiCanvasScaler::fallbackScreenDPI)
        .Field("defaultSpriteDPI", &UiCanvasScaler::defaultSpriteDPI);
    // Has no fields of its own, yet must be registered for the type to be known by name.
    registry.Register<RectMask2D>("RectMask2D");
    // The builder is kept in a variable because the helper takes it by non-const reference and
    // returns nothing, so it cannot be part of a call chain.
    auto g = registry.Register<UiGraphic>("UiGraphic");
    GraphicFields(g);
    // Shadow::ModifyMesh reads these three members afresh each time the graphic's mesh is rebuilt.
    registry.Register<Shadow>("Shadow")
        .Field("effectColor", &Shadow::effectColor)
        .Field("effectDistance", &Shadow::effectDistance)
        .Field("useGraphicAlpha", &Shadow::useGraphicAlpha);
    auto img = registry.Register<UiImage>("UiImage");
    ImageFields(img);
    auto raw = registry.Register<UiRawImage>("UiRawImage");
    // A raw image takes only the common graphic fields and adds a texture and a UV rect; it has
    // none of the sprite, type and fill fields of UiImage.
    GraphicFields(raw);
    raw.Property<Handle<Texture2D>>(
           "texture", [](const UiRawImage& i) { return Handle<Texture2D>(i.texture()); },
           [](UiRawImage& i, const Handle<Texture2D>& t) { i.SetTexture(t.Get()); })
        .Property<Rect>(
            "uvRect", [](const UiRawImage& i) { return i.uvRect(); }, [](UiRawImage& i, const Rect& r) { i.SetUvRect(r); });
    // The content, viewport and scrollbars are part of the data along with the movement settings,
    // so a scroll area can be wired up without code.
    registry.Register<ScrollArea>("ScrollArea")
        .Field("content", &ScrollArea::content)
        .Field("viewport", &ScrollArea::viewport)
        .Field("horizontal", &ScrollArea::horizontal)
        .Field("vertical", &ScrollArea::vertical)
        .Field("movementType", &ScrollArea::movementType)
        .Field("elasticity", &ScrollArea::elasticity)
        .Field("inertia", &ScrollArea::inertia)
        .Field("decelerationRate", &ScrollArea::decelerationRate)
        .Field("horizontalScrollbar", &ScrollArea::horizontalScrollbar)
        .Field("verticalScrollbar", &ScrollArea::verticalScrollbar);
    auto sel = registry.Register<Selectable>("Selectable");
    SelectableFields(sel);
    // Adds nothing to the shared selectable fields. Click handlers are attached by code and are
    // not part of the data.
    auto button = registry.Register<Button>("Button");
    SelectableFields(button);
    auto toggle = registry.Register<Toggle>("Toggle");
    SelectableFields(toggle);
    // The graphic and the group are references to other components. They are wrapped in handles
    // for the registry and unwrapped for the setters, so an empty handle sets null.
    toggle.Property<bool>(
              "isOn", [](const Toggle& t) { return t.isOn(); }, [](Toggle& t, const bool& v) { t.SetIsOn(v, false); })
        .Property<Handle<UiGraphic>>(
            "graphic", [](const Toggle& t) { return Handle<UiGraphic>(t.graphic()); },
            [](Toggle& t, const Handle<UiGraphic>& g) { t.SetGraphic(g.Get()); })
        .Property<Handle<ToggleGroup>>(
            "group", [](const Toggle& t) { return Handle<ToggleGroup>(t.group()); },
            [](Toggle& t, const Handle<ToggleGroup>& g) { t.SetGroup(g.Get()); });
    auto slider = registry.Register<Slider>("Slider");
    SelectableFields(slider);
    // The rects and the direction are bound as members, while the range, the whole-number switch
    // and the value pass through setters that can react to each other.
    slider.Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Field("direction", &Slider::direction)
        .Property<float>(
            "minValue", [](const Slider& s) { return s.minValue(); }, [](Slider& s, const float& v) { s.SetMinValue(v); })
        .Property<float>(
            "maxValue", [](const Slider& s) { return s.maxValue(); }, [](Slider& s, const float& v) { s.SetMaxValue(v); })
        .Property<bool>(
            "wholeNumbers", [](const Slider& s) { return s.wholeNumbers(); },
            [](Slider& s, const bool& v) { s.SetWholeNumbers(v); })
        .Property<float>(
            "value", [](const Slider& s) { return s.value(); }, [](Slider& s, const float& v) { s.SetValue(v, false); });
    auto bar = registry.Register<Scrollbar>("Scrollbar");
    SelectableFields(bar);
    // Shares the handle rect, direction and value with Slider but has no range fields; it has a
    // handle size and a step count instead.
    bar.Field("handleRect", &Scrollbar::handleRect)
        .Field("direction", &Scrollbar::direction)
        .Property<float>(
            "value", [](const Scrollbar& s) { return s.value(); }, [](Scrollbar& s, const float& v) { s.SetValue(v, false); })
        .Property<float>(
            "size", [](const Scrollbar& s) { return s.size(); }, [](Scrollbar& s, const float& v) { s.SetSize(v); })
        .Property<int>(
            "numberOfSteps", [](const Scrollbar& s) { return s.numberOfSteps(); },
            [](Scrollbar& s, const int& v) { s.SetNumberOfSteps(v); });
    registry.Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    // Padding is exposed as a JSON object with four named sides instead of a bound member, which
    // allows sides to be left out and checks each one.
    registry.Register<GridLayoutGroup>("GridLayoutGroup")
        .Property<scene::Json>(
            "padding",
            [](const GridLayoutGroup& g) {
                return scene::Json{{"left", g.padding.left}, {"right", g.padding.right}, {"top", g.padding.top},
                                   {"bottom", g.padding.bottom}};
            },
            [](GridLayoutGroup& g, const scene::Json& j) {
                // Rejects arrays, numbers and null before any lookup by key.
                if (!j.is_object()) throw scene::FieldError("{left, right, top, bottom} expected");
                // Reads one side. A missing key counts as 0, not as the current value, so {"left":
                // 4, "top": 2} gives left 4, right 0, top 2, bottom 0. Keys other than the four
                // are ignored.
                auto side = [&](const char* k) {
                    auto it = j.find(k);
                    if (it == j.end()) return 0;
                    // A number written with a fraction, even 4.0, is not an integer in JSON terms
                    // and is refused; the error names the side.
                    if (!it->is_number_integer()) throw scene::FieldError(std::string(k) + ": whole number expected");
                    return it->get<int>();
                };
                // All four sides are read before the assignment happens, so an error in any of
                // them leaves the old padding in place. The order must match the members of the
                // padding struct.
                g.padding = {side("left"), side("right"), side("top"), side("bottom")};
                // The assignment above writes the member directly and notifies nobody, so the
                // layout has to be marked by hand.
                g.SetDirty();
            })
        .Field("cellSize", &GridLayoutGroup::cellSize)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("startCorner", &GridLayoutGroup::startCorner)
        .Field("startAxis", &GridLayoutGroup::startAxis)
        .Field("childAlignment", &GridLayoutGroup::childAlignment)
        .Field("constraint", &GridLayoutGroup::constraint)
        .Field("constraintCount", &GridLayoutGroup::constraintCount);
    registry.Register<ContentSizeFitter>("ContentSizeFitter")
        .Field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .Field("verticalFit", &ContentSizeFitter::verticalFit);
}

}  // namespace gs
