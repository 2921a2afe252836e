#pragma once
// Slider and Scrollbar: selectables that hold a value set by the pointer,
// by the arrow keys while selected, or by code.
//
// Slider: `value` from minValue to maxValue (whole numbers only when
// wholeNumbers). A press on it jumps the value to the pointer and a drag
// follows it, along `direction`, measured over the rect of the handle's
// parent (else the fill's parent, else the slider's own). The fill rect
// is anchored from the start edge to the value, the handle rect at the
// value. An arrow key along the slider's axis steps by 1 (whole numbers) or
// a tenth of the range; the other axis navigates.
//
// Scrollbar: `value` 0 to 1 with a handle of `size` (0 to 1) of the track
// (the handle's parent); numberOfSteps above 1 snaps the value to that many
// stops. Dragging the handle moves it with the pointer; a press on the
// track beside it moves the value by one handle size towards the press.
// Arrow keys along its axis step by a tenth (or one step). A ScrollArea
// with a scrollbar keeps it in sync both ways (scroll_area.h).
//
// onValueChanged fires with the new value whenever the value changes
// (SetValue with notify false does not); setting the same value does
// nothing.
#include "platform/ui/selectable.h"

namespace gs {

class UiRect;

enum class SliderDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public IInitializePotentialDragHandler, public IDragHandler {
public:
    using Direction = SliderDirection;
    const char* TypeName() const override { return "Slider"; }

    Handle<UiRect> fillRect, handleRect;
    Direction direction = Direction::LeftToRight;

    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    void SetMinValue(float v);
    void SetMaxValue(float v);
    bool wholeNumbers() const { return m_whole; }
    void SetWholeNumbers(bool on);
    float value() const { return m_value; }
    void SetValue(float v, bool notify = true);
    // 0 at minValue, 1 at maxValue.
    float normalizedValue() const;
    void SetNormalizedValue(float t, bool notify = true);

    UiEvent<float> onValueChanged;

    void OnPointerDown(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnMove(AxisEventData& e) override;
    void Start() override { UpdateVisuals(); }
    void OnEnable() override;
    void OnRectTransformDimensionsChange() override { UpdateVisuals(); }
    void UpdateVisuals();

private:
    void SetFromPointer(const PointerEventData& e);
    float Clamp(float v) const;
    float m_min = 0, m_max = 1, m_value = 0;
    bool m_whole = false;
};

class Scrollbar : public Selectable,
                  public IInitializePotentialDragHandler,
                  public IBeginDragHandler,
                  public IDragHandler {
public:
    using Direction = SliderDirection;
    const char* TypeName() const override { return "Scrollbar"; }

    Handle<UiRect> handleRect;
    Direction direction = Direction::LeftToRight;

    float value() const { return m_value; }
    void SetValue(float v, bool notify = true);
    float size() const { return m_size; }
    void SetSize(float v);
    int numberOfSteps() const { return m_steps; }
    void SetNumberOfSteps(int n);

    UiEvent<float> onValueChanged;

    void OnPointerDown(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnMove(AxisEventData& e) override;
    void Start() override { UpdateVisuals(); }
    void OnEnable() override;
    void OnRectTransformDimensionsChange() override { UpdateVisuals(); }
    void UpdateVisuals();

private:
    float Snap(float v) const;
    bool m_onHandle = false;
    float m_grabOffset = 0;  // from the handle's start to the pointer, along the axis
    float m_value = 0, m_size = 0.2f;
    int m_steps = 0;
};

}  // namespace gs
