// Lua registration of the UI system (Engine.UI module).
#include "platform/ui/ui_lua.h"
#include "platform/ui/ui_lua_events.h"

#include <optional>
#include <stdexcept>

#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "platform/ui/canvas.h"
#include "platform/ui/canvas_scaler.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/scroll_area.h"
#include "platform/ui/selectable.h"
#include "platform/ui/slider.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_raw_image.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
using ui_lua::MakeEvent;
using ui_lua::RegisterEvent;

// Casts an object handed in by a script to the type a property needs. Null comes back as null, so
// a reference can be cleared; an object of another type throws and names both the expected and the
// actual type. Setters call it before they store anything, so a bad argument leaves the component
// unchanged.
template <class T>
T* As(Object* value, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    // A failed cast and a null input both give a null t, so value has to be tested as well: only a
    // non-null value that did not cast is an error.
    if (value && !t) throw std::invalid_argument(std::string(type) + " expected, got " + value->TypeName());
    return t;
}

// Turns the success flag and out parameter of ScreenPointToLocalPoint into a return value or an
// exception. Both script overloads end here; the one without a camera argument passes null.
Vector2 ScreenToLocal(const UiRect& r, Vector2 screen, Object* camera) {
    Vector2 local;
    // A false result must throw, because local would otherwise go back to the script as if it were
    // a real point.
    if (!r.ScreenPointToLocalPoint(screen, dynamic_cast<Camera*>(camera), local))
        throw std::invalid_argument("the point does not reach the rect's plane");
    return local;
}

// Returns Object* rather than Material*, so that the getter and the setter of the material
// property work with the same type.
Object* GetMaterial(const UiGraphic& g) { return g.material(); }
// Follows the same rule as As: null reaches the graphic and clears the material, while an object
// of another type throws before the graphic is touched.
void SetMaterial(UiGraphic& g, Object* value) {
    auto* m = dynamic_cast<Material*>(value);
    if (value && !m) throw std::invalid_argument(std::string("Material expected, got ") + value->TypeName());
    g.SetMaterial(m);
}

}  // namespace

// Registers the UI classes, giving each one's base as the second template argument where it has
// one. A base registered here comes before its derived classes: UiGraphic before the images,
// MeshEffect before Shadow, Selectable before Slider, Scrollbar, Button and Toggle. Keep that
// order when adding a class. Enums cross to Lua as plain integers, so each enum setter checks the
// range before its static_cast, and the numbers in the Enum tables must match the C++ enumerators.
void RegisterUiLua(lua::LuaState& state) {
    lua::Module ui = state.ModuleNamed("Engine").Sub("UI");

    // rect, width and height have getters only. Scripts change the size through the anchors,
    // offsets and sizeDelta, or through SetSizeWithCurrentAnchors.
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
            // The cast below would accept any integer; an axis of 2 would become an Axis value
            // that names neither direction, so it is refused here.
            if (axis != 0 && axis != 1) throw std::invalid_argument("axis must be 0 (horizontal) or 1 (vertical)");
            r.SetSizeWithCurrentAnchors(static_cast<UiRect::Axis>(axis), size);
        }>("SetSizeWithCurrentAnchors", {"axis", "size"})
        .Method<[](const UiRect& r) {
            // The corners are copied into a new vector, so the list a script holds does not follow
            // later moves of the rect.
            auto c = r.GetWorldCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        }>("GetWorldCorners")
        .Method<[](const UiRect& r) {
            auto c = r.GetLocalCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        }>("GetLocalCorners")
        .Method<[](const UiRect& r, Vector2 screen, Object* camera) { return ScreenToLocal(r, screen, camera); },
                [](const UiRect& r, Vector2 screen) { return ScreenToLocal(r, screen, nullptr); }>(
            "ScreenPointToLocalPoint", {"screen", "camera"})
        .Method<[](const UiRect& r, Vector2 screen) {
            // Unlike ScreenPointToLocalPoint, this takes no camera from the script: it uses the
            // event camera of the canvas found from the rect's node upwards. A rect without a node
            // or without a canvas is tested with a null camera.
            Canvas* c = r.node() ? r.node()->GetComponentInParent<Canvas>() : nullptr;
            return r.ContainsScreenPoint(screen, c ? c->eventCamera() : nullptr);
        }>("ContainsScreenPoint", {"screen"})
        .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}});

    // The sorting values and scaleFactor are bound as plain fields, so any value of the right type
    // is stored unchecked. renderMode and worldCamera go through lambdas because they need a range
    // check and a type check.
    ui.Class<Canvas, Component>("Canvas")
        .Field<&Canvas::sortingOrder>("sortingOrder")
        .Field<&Canvas::sortingLayerName>("sortingLayerName")
        .Field<&Canvas::overrideSorting>("overrideSorting")
        .Property<[](const Canvas& c) { return static_cast<int>(c.renderMode); },
                  [](Canvas& c, int mode) {
                      // Only 0 and 1 have an enumerator. A third render mode would need this
                      // check, its message and the RenderMode table below changed together.
                      if (mode != 0 && mode != 1) throw std::invalid_argument("render mode must be 0 or 1");
                      c.renderMode = static_cast<Canvas::RenderMode>(mode);
                  }>("renderMode")
        .Property<[](const Canvas& c) -> Object* { return c.worldCamera.Get(); },
                  [](Canvas& c, Object* cam) {
                      auto* camera = dynamic_cast<Camera*>(cam);
                      // Tests cam as well as camera so that null is let through; it then stores an
                      // empty handle, which is how a script removes the world camera.
                      if (cam && !camera) throw std::invalid_argument("Camera expected");
                      c.worldCamera = Handle<Camera>(camera);
                  }>("worldCamera")
        .Field<&Canvas::scaleFactor>("scaleFactor")
        .Property<&Canvas::isRootCanvas>("isRootCanvas")
        .Property<[](const Canvas& c) { return c.rootCanvas(); }>("rootCanvas")
        .Static<&Canvas::ForceUpdateCanvases>("ForceUpdateCanvases")
        .Enum("RenderMode", {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}});

    // currentScaleFactor and safeArea are results and can only be read; the other properties are
    // the inputs a script may set. Writing an input just stores it, as no setter here calls into
    // the scaler.
    ui.Class<UiCanvasScaler, Component>("UiCanvasScaler")
        .Property<[](const UiCanvasScaler& s) { return static_cast<int>(s.uiScaleMode); },
                  [](UiCanvasScaler& s, int m) {
                      // Accepts 0, 1 and 2. For -1 or 3 it throws before the assignment, so the
                      // scaler keeps its previous mode.
                      if (m < 0 || 2 < m) throw std::invalid_argument("scale mode must be 0 to 2");
                      s.uiScaleMode = static_cast<UiCanvasScaler::ScaleMode>(m);
                  }>("uiScaleMode")
        .Field<&UiCanvasScaler::scaleFactor>("scaleFactor")
        .Field<&UiCanvasScaler::referenceResolution>("referenceResolution")
        .Property<[](const UiCanvasScaler& s) { return static_cast<int>(s.screenMatchMode); },
                  [](UiCanvasScaler& s, int m) {
                      // This enum has three values of its own, so its bound has to be kept in step
                      // with the ScreenMatchMode table, not with ScaleMode.
                      if (m < 0 || 2 < m) throw std::invalid_argument("screen match mode must be 0 to 2");
                      s.screenMatchMode = static_cast<UiCanvasScaler::ScreenMatchMode>(m);
                  }>("screenMatchMode")
        .Field<&UiCanvasScaler::matchWidthOrHeight>("matchWidthOrHeight")
        .Field<&UiCanvasScaler::fallbackScreenDPI>("fallbackScreenDPI")
        .Field<&UiCanvasScaler::defaultSpriteDPI>("defaultSpriteDPI")
        .Property<&UiCanvasScaler::currentScaleFactor>("currentScaleFactor")
        .Property<&UiCanvasScaler::safeArea>("safeArea")
        .Method<[](const UiCanvasScaler& s, UiRect& r) { s.ApplySafeArea(r); }>("ApplySafeArea", {"rect"})
        .Enum("ScaleMode", {{"ConstantPixelSize", 0}, {"ScaleWithScreenSize", 1}, {"ConstantPhysicalSize", 2}})
        .Enum("ScreenMatchMode", {{"MatchWidthOrHeight", 0}, {"Expand", 1}, {"Shrink", 2}});

    // vertexCount and indexCount read the mesh as last rebuilt. After a script changes the colour
    // or calls SetVerticesDirty they still describe the old mesh until the next canvas update;
    // Canvas.ForceUpdateCanvases brings them up to date at once. SetVerticesDirty is virtual, so
    // calling it on a derived graphic runs that graphic's override.
    ui.Class<UiGraphic, Component>("UiGraphic")
        .Property<&UiGraphic::color, &UiGraphic::SetColor>("color")
        .Property<&GetMaterial, &SetMaterial>("material")
        .Property<&UiGraphic::raycastTarget, &UiGraphic::SetRaycastTarget>("raycastTarget")
        .Property<&UiGraphic::uiRect>("uiRect")
        .Property<&UiGraphic::canvas>("canvas")
        .Property<&UiGraphic::depth>("depth")
        .Property<[](const UiGraphic& g) { return g.mesh().currentVertCount(); }>("vertexCount")
        .Property<[](const UiGraphic& g) { return g.mesh().currentIndexCount(); }>("indexCount")
        .Method<&UiGraphic::SetVerticesDirty>("SetVerticesDirty")
        .Method<&UiGraphic::SetMaterialDirty>("SetMaterialDirty")
        .Method<&UiGraphic::SetLayoutDirty>("SetLayoutDirty")
        .Method<&UiGraphic::SetAllDirty>("SetAllDirty");

    // A vertex list scripts can fill and hand to a mesh effect's ModifyMesh.
    ui.Class<MeshBuilder>("MeshBuilder")
        .Constructor<>()
        .Property<&MeshBuilder::currentVertCount>("currentVertCount")
        .Property<&MeshBuilder::currentIndexCount>("currentIndexCount")
        .Method<&MeshBuilder::Clear>("Clear")
        .Method<[](MeshBuilder& m, Vector3 position, Color color, std::optional<Vector2> uv0) {
            // Colours are stored per vertex as Color32, so GetColor returns the converted value,
            // which can differ slightly from the one passed in. Without uv0 the vertex gets a
            // default Vector2.
            m.AddVert(position, Color32::From(color), uv0.value_or(Vector2{}));
        }>("AddVert", {"position", "color", "uv0"})
        .Method<[](MeshBuilder& m, int a, int b, int c) {
            // The limit is the number of vertices at the moment of the call, so vertices must be
            // added before the triangles that use them. With four vertices the indices 0 to 3 are
            // accepted and 4 throws; with an empty builder every index throws.
            const int n = m.currentVertCount();
            if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n)
                throw std::out_of_range("vertex index outside 0 to " + std::to_string(n - 1));
            m.AddTriangle(a, b, c);
        }>("AddTriangle", {"a", "b", "c"})
        .Method<[](const MeshBuilder& m, int i) { return m.PopulateUiVertex(i).position; }>("GetPosition", {"index"})
        .Method<[](const MeshBuilder& m, int i) { return m.PopulateUiVertex(i).color.ToColor(); }>("GetColor", {"index"})
        .Method<[](const MeshBuilder& m) { return m.indices(); }>("GetIndices");
    // ModifyMesh is virtual, so this one binding runs whichever effect the object really is. It
    // works on the builder passed in, which lets a script apply an effect to its own vertices
    // without going through the graphic's rebuild.
    ui.Class<MeshEffect, Component>("MeshEffect")
        .Property<&MeshEffect::graphic>("graphic")
        .Method<[](MeshEffect& e, MeshBuilder& vh) { e.ModifyMesh(vh); }>("ModifyMesh", {"vh"});
    // These are plain fields without a setter. ModifyMesh sees a new value the next time it runs,
    // and a script can ask for that with SetVerticesDirty on the effect's graphic.
    ui.Class<Shadow, MeshEffect>("Shadow")
        .Field<&Shadow::effectColor>("effectColor")
        .Field<&Shadow::effectDistance>("effectDistance")
        .Field<&Shadow::useGraphicAlpha>("useGraphicAlpha");
    // Has no members of its own here: scripts get the type itself and whatever Component offers.
    ui.Class<RectMask2D, Component>("RectMask2D");

    // One event class is registered for each argument list: none, bool and Vector2 here, float
    // further down ahead of the sliders. A widget event with a new argument type needs its own
    // RegisterEvent line.
    RegisterEvent<>(ui, "UiEvent");
    RegisterEvent<bool>(ui, "UiBoolEvent");
    RegisterEvent<Vector2>(ui, "UiVector2Event");

    // The texture passes through As, so null clears it and any other kind of object throws. The
    // getter returns Object* to match the type the setter takes.
    ui.Class<UiRawImage, UiGraphic>("UiRawImage")
        .Property<[](const UiRawImage& i) -> Object* { return i.texture(); },
                  [](UiRawImage& i, Object* t) { i.SetTexture(As<Texture2D>(t, "Texture2D")); }>("texture")
        .Property<&UiRawImage::uvRect, &UiRawImage::SetUvRect>("uvRect");

    // sprite and overrideSprite are separate slots, and sprite returns what was assigned to it
    // even while an override is drawn. Setting overrideSprite to null makes the image fall back to
    // sprite. fillAmount needs no check here because SetFillAmount clamps it: writing 1.5 reads
    // back as 1.
    ui.Class<UiImage, UiGraphic>("UiImage")
        .Property<[](const UiImage& i) -> Object* { return i.sprite(); },
                  [](UiImage& i, Object* s) { i.SetSprite(As<Sprite>(s, "Sprite")); }>("sprite")
        .Property<[](const UiImage& i) -> Object* { return i.overrideSprite(); },
                  [](UiImage& i, Object* s) { i.SetOverrideSprite(As<Sprite>(s, "Sprite")); }>("overrideSprite")
        .Property<[](const UiImage& i) { return static_cast<int>(i.type()); },
                  [](UiImage& i, int t) {
                      // Sliced (1) and Tiled (2) are valid values and read back as set, even
                      // though such images draw like Simple ones.
                      if (t < 0 || 3 < t) throw std::invalid_argument("image type must be 0 to 3");
                      i.SetType(static_cast<UiImage::Type>(t));
                  }>("type")
        .Property<[](const UiImage& i) { return static_cast<int>(i.fillMethod()); },
                  [](UiImage& i, int m) {
                      // Just two fill methods exist, so the test names both values instead of a
                      // range.
                      if (m != 0 && m != 1) throw std::invalid_argument("fill method must be 0 or 1");
                      i.SetFillMethod(static_cast<UiImage::FillMethod>(m));
                  }>("fillMethod")
        .Property<&UiImage::fillAmount, &UiImage::SetFillAmount>("fillAmount")
        .Property<&UiImage::fillOrigin, &UiImage::SetFillOrigin>("fillOrigin")
        .Method<&UiImage::SetNativeSize>("SetNativeSize")
        .Property<&UiImage::preferredWidth>("preferredWidth")
        .Property<&UiImage::preferredHeight>("preferredHeight")
        .Enum("Type", {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}})
        .Enum("FillMethod", {{"Horizontal", 0}, {"Vertical", 1}});

    // content, viewport and the scrollbars are handles written directly, and null empties them.
    // Velocity and the normalized positions go through setters of ScrollArea instead.
    ui.Class<ScrollArea, Component>("ScrollArea")
        .Property<[](const ScrollArea& s) { return s.content.Get(); },
                  [](ScrollArea& s, Object* r) { s.content = Handle<UiRect>(As<UiRect>(r, "UiRect")); }>("content")
        .Property<[](const ScrollArea& s) { return s.viewport.Get(); },
                  [](ScrollArea& s, Object* r) { s.viewport = Handle<UiRect>(As<UiRect>(r, "UiRect")); }>("viewport")
        .Field<&ScrollArea::horizontal>("horizontal")
        .Field<&ScrollArea::vertical>("vertical")
        .Property<[](const ScrollArea& s) { return static_cast<int>(s.movementType); },
                  [](ScrollArea& s, int m) {
                      // Accepts 0 to 2, the entries of the MovementType table below; anything else
                      // throws and the area keeps its current movement.
                      if (m < 0 || 2 < m) throw std::invalid_argument("movement type must be 0 to 2");
                      s.movementType = static_cast<ScrollArea::MovementType>(m);
                  }>("movementType")
        .Field<&ScrollArea::elasticity>("elasticity")
        .Field<&ScrollArea::inertia>("inertia")
        .Field<&ScrollArea::decelerationRate>("decelerationRate")
        .Property<&ScrollArea::velocity, &ScrollArea::SetVelocity>("velocity")
        .Property<&ScrollArea::normalizedPosition, &ScrollArea::SetNormalizedPosition>("normalizedPosition")
        .Property<&ScrollArea::horizontalNormalizedPosition, &ScrollArea::SetHorizontalNormalizedPosition>(
            "horizontalNormalizedPosition")
        .Property<&ScrollArea::verticalNormalizedPosition, &ScrollArea::SetVerticalNormalizedPosition>(
            "verticalNormalizedPosition")
        .Method<&ScrollArea::StopMovement>("StopMovement")
        .Property<[](const ScrollArea& s) { return s.horizontalScrollbar.Get(); },
                  [](ScrollArea& s, Object* b) {
                      // Scrollbar is registered further down, which does not matter here: As
                      // checks the C++ type with dynamic_cast and does not depend on the Lua
                      // registration.
                      s.horizontalScrollbar = Handle<Scrollbar>(As<Scrollbar>(b, "Scrollbar"));
                  }>("horizontalScrollbar")
        .Property<[](const ScrollArea& s) { return s.verticalScrollbar.Get(); },
                  [](ScrollArea& s, Object* b) { s.verticalScrollbar = Handle<Scrollbar>(As<Scrollbar>(b, "Scrollbar")); }>(
            "verticalScrollbar")
        .Property<[](ScrollArea& s) {
            // There is no setter, so scripts can use the event but not replace it. The string
            // repeats the property name and should be renamed along with it.
            return MakeEvent<&ScrollArea::onValueChanged>(s, "onValueChanged");
        }>("onValueChanged")
        .Enum("MovementType", {{"Unrestricted", 0}, {"Elastic", 1}, {"Clamped", 2}});

    // Slider, Scrollbar, Button and Toggle name this class as their base, so a change here affects
    // all four. The colours are plain fields, while interactable and targetGraphic go through
    // setters.
    ui.Class<Selectable, Component>("Selectable")
        .Property<&Selectable::interactable, &Selectable::SetInteractable>("interactable")
        .Method<&Selectable::IsInteractable>("IsInteractable")
        .Property<&Selectable::targetGraphic,
                  [](Selectable& s, Object* g) { s.SetTargetGraphic(As<UiGraphic>(g, "UiGraphic")); }>("targetGraphic")
        .Field<&Selectable::normalColor>("normalColor")
        .Field<&Selectable::pressedColor>("pressedColor")
        .Field<&Selectable::disabledColor>("disabledColor")
        .Field<&Selectable::selectedColor>("selectedColor")
        .Property<[](const Selectable& s) { return static_cast<int>(s.navigationMode); },
                  [](Selectable& s, int m) {
                      // This enum has five values, so the upper bound is 4, not the 2 or 3 of most
                      // other checks here.
                      if (m < 0 || 4 < m) throw std::invalid_argument("navigation mode must be 0 to 4");
                      s.navigationMode = static_cast<Selectable::NavigationMode>(m);
                  }>("navigationMode")
        .Property<[](const Selectable& s) { return s.selectOnUp.Get(); },
                  [](Selectable& s, Object* o) { s.selectOnUp = Handle<Selectable>(As<Selectable>(o, "Selectable")); }>(
            "selectOnUp")
        .Property<[](const Selectable& s) { return s.selectOnDown.Get(); },
                  [](Selectable& s, Object* o) { s.selectOnDown = Handle<Selectable>(As<Selectable>(o, "Selectable")); }>(
            "selectOnDown")
        .Property<[](const Selectable& s) { return s.selectOnLeft.Get(); },
                  [](Selectable& s, Object* o) { s.selectOnLeft = Handle<Selectable>(As<Selectable>(o, "Selectable")); }>(
            "selectOnLeft")
        .Property<[](const Selectable& s) { return s.selectOnRight.Get(); },
                  [](Selectable& s, Object* o) { s.selectOnRight = Handle<Selectable>(As<Selectable>(o, "Selectable")); }>(
            "selectOnRight")
        .Method<&Selectable::Select>("Select")
        .Property<&Selectable::isSelected>("isSelected")
        .Method<[](const Selectable& s, int dir) -> Object* {
            // The order is clockwise from the left: 0 Left, 1 Up, 2 Right, 3 Down. It differs from
            // the slider Direction tables, where 1 is RightToLeft, so the two sets of numbers must
            // not be mixed.
            if (dir < 0 || 3 < dir) throw std::invalid_argument("direction must be 0 to 3 (Left, Up, Right, Down)");
            return s.FindSelectable(static_cast<MoveDirection>(dir));
        }>("FindSelectable", {"direction"})
        .Enum("NavigationMode", {{"None", 0}, {"Horizontal", 1}, {"Vertical", 2}, {"Automatic", 3}, {"Explicit", 4}})
        .Enum("MoveDirection", {{"Left", 0}, {"Up", 1}, {"Right", 2}, {"Down", 3}});

    // Scripts need no instance: the selected object is a static property of the class, and both
    // accessors go to EventSystem::current().
    ui.Class<EventSystem>("EventSystem")
        .StaticProperty<[]() -> Object* { return EventSystem::current().currentSelectedGameObject(); },
                        [](Object* n) {
                            // The selection is a scene node, so passing a component such as a
                            // Button throws instead of selecting the node it sits on. Null is
                            // passed on as an empty selection.
                            EventSystem::current().SetSelectedGameObject(As<SceneNode>(n, "SceneNode"));
                        }>("currentSelectedGameObject");

    // Registered ahead of Slider and Scrollbar, whose values are floats.
    RegisterEvent<float>(ui, "UiFloatEvent");
    // Assigning value or normalizedValue passes true for the notify argument, as a user's change
    // would be reported; SetValueWithoutNotify passes false. A script that updates the slider from
    // inside its own listener should use the latter.
    ui.Class<Slider, Selectable>("Slider")
        .Property<[](const Slider& s) { return s.fillRect.Get(); },
                  [](Slider& s, Object* r) {
                      // The handle is a plain field that triggers nothing by itself. It has to be
                      // stored before UpdateVisuals runs, or the update would still work on the
                      // old rect.
                      s.fillRect = Handle<UiRect>(As<UiRect>(r, "UiRect"));
                      s.UpdateVisuals();
                  }>("fillRect")
        .Property<[](const Slider& s) { return s.handleRect.Get(); },
                  [](Slider& s, Object* r) {
                      // Same order as for fillRect: store the new handle, then update, also when
                      // the handle was cleared with null.
                      s.handleRect = Handle<UiRect>(As<UiRect>(r, "UiRect"));
                      s.UpdateVisuals();
                  }>("handleRect")
        .Property<[](const Slider& s) { return static_cast<int>(s.direction); },
                  [](Slider& s, int d) {
                      // Checked before the assignment, so a bad number neither changes the
                      // direction nor causes a visual update.
                      if (d < 0 || 3 < d) throw std::invalid_argument("direction must be 0 to 3");
                      // Slider and Scrollbar share the SliderDirection enum, so a new direction
                      // has to be added to the checks and the Direction tables of both classes.
                      s.direction = static_cast<SliderDirection>(d);
                      s.UpdateVisuals();
                  }>("direction")
        .Property<&Slider::minValue, &Slider::SetMinValue>("minValue")
        .Property<&Slider::maxValue, &Slider::SetMaxValue>("maxValue")
        .Property<&Slider::wholeNumbers, &Slider::SetWholeNumbers>("wholeNumbers")
        .Property<&Slider::value, [](Slider& s, float v) { s.SetValue(v, true); }>("value")
        .Property<&Slider::normalizedValue, [](Slider& s, float v) { s.SetNormalizedValue(v, true); }>("normalizedValue")
        .Method<[](Slider& s, float v) { s.SetValue(v, false); }>("SetValueWithoutNotify", {"value"})
        .Property<[](Slider& s) { return MakeEvent<&Slider::onValueChanged>(s, "onValueChanged"); }>("onValueChanged")
        .Enum("Direction", {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}});

    // Bound like Slider: assigning value notifies and SetValueWithoutNotify does not. size and
    // numberOfSteps go straight to the class's setters.
    ui.Class<Scrollbar, Selectable>("Scrollbar")
        .Property<[](const Scrollbar& s) { return s.handleRect.Get(); },
                  [](Scrollbar& s, Object* r) {
                      // Stored first so that UpdateVisuals places the new handle and not the
                      // previous one.
                      s.handleRect = Handle<UiRect>(As<UiRect>(r, "UiRect"));
                      s.UpdateVisuals();
                  }>("handleRect")
        .Property<[](const Scrollbar& s) { return static_cast<int>(s.direction); },
                  [](Scrollbar& s, int d) {
                      // The limits are the same as for Slider.direction, since both cast to the
                      // same enum.
                      if (d < 0 || 3 < d) throw std::invalid_argument("direction must be 0 to 3");
                      s.direction = static_cast<SliderDirection>(d);
                      s.UpdateVisuals();
                  }>("direction")
        .Property<&Scrollbar::value, [](Scrollbar& s, float v) { s.SetValue(v, true); }>("value")
        .Property<&Scrollbar::size, &Scrollbar::SetSize>("size")
        .Property<&Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps>("numberOfSteps")
        .Method<[](Scrollbar& s, float v) { s.SetValue(v, false); }>("SetValueWithoutNotify", {"value"})
        .Property<[](Scrollbar& s) { return MakeEvent<&Scrollbar::onValueChanged>(s, "onValueChanged"); }>(
            "onValueChanged")
        .Enum("Direction", {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}});

    // Adds only the click event and Press; interactable, the colours and navigation come from
    // Selectable.
    ui.Class<Button, Selectable>("Button")
        .Property<[](Button& b) { return MakeEvent<&Button::onClick>(b, "onClick"); }>("onClick")
        .Method<&Button::Press>("Press");

    // SetAllTogglesOff takes no argument in Lua, as the C++ parameter is fixed to true here.
    // allowSwitchOff is a plain field, so changing it does not by itself run EnsureValidState; a
    // script can call that afterwards.
    ui.Class<ToggleGroup, Component>("ToggleGroup")
        .Field<&ToggleGroup::allowSwitchOff>("allowSwitchOff")
        .Method<&ToggleGroup::AnyTogglesOn>("AnyTogglesOn")
        .Method<[](ToggleGroup& g) { g.SetAllTogglesOff(true); }>("SetAllTogglesOff")
        .Method<&ToggleGroup::EnsureValidState>("EnsureValidState")
        .Method<[](const ToggleGroup& g) {
            // Each Toggle pointer is converted on its own, because a vector of Toggle pointers
            // does not convert to a vector of Object pointers. The list is a snapshot: toggles
            // switched later do not change it, and a group with no active toggle gives an empty
            // one.
            std::vector<Object*> out;
            for (Toggle* t : g.ActiveToggles()) out.push_back(t);
            return out;
        }>("ActiveToggles");

    // Assigning isOn notifies, SetIsOnWithoutNotify does not, as with the slider values. graphic
    // and group accept null, which is passed on to SetGraphic and SetGroup.
    ui.Class<Toggle, Selectable>("Toggle")
        .Property<&Toggle::isOn, [](Toggle& t, bool on) { t.SetIsOn(on, true); }>("isOn")
        .Method<[](Toggle& t, bool on) { t.SetIsOn(on, false); }>("SetIsOnWithoutNotify", {"on"})
        .Property<&Toggle::graphic, [](Toggle& t, Object* g) { t.SetGraphic(As<UiGraphic>(g, "UiGraphic")); }>(
            "graphic")
        .Property<&Toggle::group, [](Toggle& t, Object* g) { t.SetGroup(As<ToggleGroup>(g, "ToggleGroup")); }>("group")
        .Property<[](Toggle& t) { return MakeEvent<&Toggle::onValueChanged>(t, "onValueChanged"); }>(
            "onValueChanged");

    // The settings are public fields, so writing one tells the layout nothing. Every setter here
    // therefore checks its value where needed, stores it and then calls SetDirty; a new property
    // should follow the same order.
    ui.Class<GridLayoutGroup, Component>("GridLayoutGroup")
        .Property<[](const GridLayoutGroup& g) { return g.cellSize; },
                  [](GridLayoutGroup& g, Vector2 v) {
                      // The getter returns a copy of the vector, so the setter, and with it
                      // SetDirty, runs when a script assigns a whole new cellSize.
                      g.cellSize = v;
                      g.SetDirty();
                  }>("cellSize")
        .Property<[](const GridLayoutGroup& g) { return g.spacing; },
                  [](GridLayoutGroup& g, Vector2 v) {
                      g.spacing = v;
                      g.SetDirty();
                  }>("spacing")
        .Property<[](const GridLayoutGroup& g) { return static_cast<int>(g.constraint); },
                  [](GridLayoutGroup& g, int v) {
                      // A value outside 0 to 2 throws before anything is stored, so the grid is
                      // not marked dirty for a rejected change.
                      if (v < 0 || 2 < v) throw std::invalid_argument("constraint must be 0 to 2");
                      g.constraint = static_cast<GridLayoutGroup::Constraint>(v);
                      g.SetDirty();
                  }>("constraint")
        .Property<[](const GridLayoutGroup& g) { return g.constraintCount; },
                  [](GridLayoutGroup& g, int v) {
                      // A fixed number of columns or rows below 1 makes no sense. The check
                      // applies under every constraint, so 0 is refused even while the grid is
                      // Flexible.
                      if (v < 1) throw std::invalid_argument("constraintCount must be at least 1");
                      g.constraintCount = v;
                      g.SetDirty();
                  }>("constraintCount")
        .Property<[](const GridLayoutGroup& g) { return static_cast<int>(g.startCorner); },
                  [](GridLayoutGroup& g, int v) {
                      // Four corners give an upper bound of 3, unlike constraint above, which
                      // stops at 2.
                      if (v < 0 || 3 < v) throw std::invalid_argument("startCorner must be 0 to 3");
                      g.startCorner = static_cast<GridLayoutGroup::Corner>(v);
                      g.SetDirty();
                  }>("startCorner")
        .Property<[](const GridLayoutGroup& g) { return static_cast<int>(g.startAxis); },
                  [](GridLayoutGroup& g, int v) {
                      // Casts to the grid's own Axis enum, which is a different type from
                      // UiRect::Axis although the Lua tables use the same numbers.
                      if (v != 0 && v != 1) throw std::invalid_argument("startAxis must be 0 or 1");
                      g.startAxis = static_cast<GridLayoutGroup::Axis>(v);
                      g.SetDirty();
                  }>("startAxis")
        .Method<&GridLayoutGroup::SetDirty>("SetDirty")
        .Enum("Constraint", {{"Flexible", 0}, {"FixedColumnCount", 1}, {"FixedRowCount", 2}})
        .Enum("Corner", {{"UpperLeft", 0}, {"UpperRight", 1}, {"LowerLeft", 2}, {"LowerRight", 3}})
        .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}});

    // The two directions are set independently but share the FitMode enum and its table. As in the
    // grid, each setter stores the mode and then calls SetDirty.
    ui.Class<ContentSizeFitter, Component>("ContentSizeFitter")
        .Property<[](const ContentSizeFitter& f) { return static_cast<int>(f.horizontalFit); },
                  [](ContentSizeFitter& f, int v) {
                      // Throws before the store, so a rejected mode leaves both the fit and the
                      // layout as they were.
                      if (v < 0 || 2 < v) throw std::invalid_argument("fit mode must be 0 to 2");
                      f.horizontalFit = static_cast<ContentSizeFitter::FitMode>(v);
                      f.SetDirty();
                  }>("horizontalFit")
        .Property<[](const ContentSizeFitter& f) { return static_cast<int>(f.verticalFit); },
                  [](ContentSizeFitter& f, int v) {
                      // Must accept the same range as horizontalFit; a new fit mode means changing
                      // both checks and the FitMode table.
                      if (v < 0 || 2 < v) throw std::invalid_argument("fit mode must be 0 to 2");
                      f.verticalFit = static_cast<ContentSizeFitter::FitMode>(v);
                      f.SetDirty();
                  }>("verticalFit")
        .Enum("FitMode", {{"Unconstrained", 0}, {"MinSize", 1}, {"PreferredSize", 2}});
}

}  // namespace gs
