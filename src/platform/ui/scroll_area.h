#pragma once
// A scroll area: a content rect moved inside a viewport by dragging.
//
// The viewport is `viewport` (or the area's own rect when none is set);
// the content is `content`. Dragging moves the content on the enabled axes;
// past the edges it stops (Clamped), stretches with resistance and springs
// back (Elastic, with `elasticity` seconds) or moves freely (Unrestricted).
// Released with speed, it keeps moving (inertia) and slows down by
// decelerationRate per second. Motion runs in LateUpdate on unscaled time.
//
// normalizedPosition is 0 at the left / bottom of the content and 1 at the
// right / top; writing it moves the content. onValueChanged fires in
// LateUpdate, at most once per frame, whenever the content or the viewport
// moved or changed size, with the normalized position.
//
// The drag handlers are virtual so subclasses can extend them.
#include "platform/core/math.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_behaviour.h"
#include "platform/ui/ui_event.h"

namespace gs {

class UiRect;
class Scrollbar;

class ScrollArea : public UiBehaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
public:
    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    const char* TypeName() const override { return "ScrollArea"; }

    Handle<UiRect> content;
    Handle<UiRect> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    UiEvent<Vector2> onValueChanged;
    // Scrollbars kept in sync at each late update: their size shows the
    // viewport's share of the content and their value the normalized
    // position; a value the player (or code) gave a scrollbar moves the
    // content there.
    Handle<Scrollbar> horizontalScrollbar, verticalScrollbar;

    UiRect* viewRect() const;
    Vector2 velocity() const { return m_velocity; }
    void SetVelocity(Vector2 v) { m_velocity = v; }
    bool dragging() const { return m_dragging; }

    Vector2 normalizedPosition();
    void SetNormalizedPosition(Vector2 v);
    float horizontalNormalizedPosition();
    float verticalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float v) { SetNormalizedPositionAxis(v, 0); }
    void SetVerticalNormalizedPosition(float v) { SetNormalizedPositionAxis(v, 1); }
    void StopMovement() { m_velocity = {}; }

    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;

    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    void SetContentAnchoredPosition(Vector2 position);
    void SetNormalizedPositionAxis(float value, int axis);
    void UpdateBounds();
    Vector2 CalculateOffset(Vector2 delta) const;
    static float RubberDelta(float overStretching, float viewSize);

    struct Bounds {
        Vector2 min, max;
        Vector2 size() const { return max - min; }
        bool operator==(const Bounds&) const = default;
    };
    Bounds m_viewBounds, m_contentBounds;
    void SyncScrollbars(bool fromBars);
    float m_barValue[2] = {-1, -1};  // what the sync last gave each scrollbar

private:
    Vector2 m_velocity;
    bool m_dragging = false;
    Vector2 m_pointerStartLocalCursor;
    Vector2 m_contentStartPosition;
    Vector2 m_prevPosition;
    Bounds m_prevViewBounds, m_prevContentBounds;
    bool m_hasPrev = false;
    // The content's position when the component was enabled.
    Vector2 m_enablePosition;
    bool m_hasEnablePosition = false;
};

}  // namespace gs
