#pragma once
// The rectangle transform of a UI scene node.
//
// A UiRect places its node inside the parent's UiRect: the anchors (min,
// max) are fractions of the parent rect; the rect's size is the anchored
// span plus the size delta; the pivot (fractions of the own rect) is the
// node's origin; the anchored position is the pivot's offset from the
// anchor reference point (the anchors interpolated by the pivot). A node
// whose parent has no UiRect measures against an empty parent rect at its
// parent's origin (a root canvas sets its own size from the screen).
//
// The node's local position is the one truth for placement: the anchored
// position is derived from it, and setting the anchored position moves the
// node. When a rect's size or pivot changes, every child UiRect keeps its
// anchored position (children move with their anchors), as an engine's
// rect transforms behave.
//
// Computed rects are cached and recomputed after any size change anywhere
// (a global generation), so reading width, height or the anchored position
// in a loop costs a few compares.
#include <array>
#include <cstdint>

#include "platform/core/math.h"
#include "platform/core/scene_node.h"

namespace gs {

class Camera;

class UiRect final : public Component {
public:
    UiRect();
    ~UiRect() override;
    const char* TypeName() const override { return "UiRect"; }

    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    Vector2 anchorMin() const { return m_anchorMin; }
    Vector2 anchorMax() const { return m_anchorMax; }
    Vector2 pivot() const { return m_pivot; }
    Vector2 sizeDelta() const { return m_sizeDelta; }
    Vector2 anchoredPosition() const;
    void SetAnchorMin(Vector2 v);
    void SetAnchorMax(Vector2 v);
    void SetPivot(Vector2 v);
    void SetSizeDelta(Vector2 v);
    void SetAnchoredPosition(Vector2 v);
    // Offsets of the rect's lower-left / upper-right corners from the
    // lower-left / upper-right anchors.
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;
    void SetOffsetMin(Vector2 v);
    void SetOffsetMax(Vector2 v);
    // Changes the size on one axis, keeping the anchors (and the pivot's
    // place).
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors this rect to one parent edge with an inset and a size.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // The rect in the node's local space: x, y is the lower-left corner
    // relative to the pivot.
    const Rect& rect() const;
    float width() const { return rect().width; }
    float height() const { return rect().height; }
    // Corners (lower-left, upper-left, upper-right, lower-right).
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;

    // The parent node's UiRect, or null.
    UiRect* parentRect() const;
    // Screen <-> rect-local conversions; `camera` null means screen points
    // are world points (a screen-space overlay canvas).
    bool ScreenPointToLocalPoint(Vector2 screen, const Camera* camera, Vector2& local) const;
    bool ScreenPointToWorldPoint(Vector2 screen, const Camera* camera, Vector3& world) const;
    static Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world);
    // True when the screen point lies inside the rect (edges included).
    bool ContainsScreenPoint(Vector2 screen, const Camera* camera) const;

    // Incremented whenever any rect's size, anchors or pivot changes.
    static uint64_t generation();

private:
    template <class F>
    void ChangeShape(F&& change);
    Vector2 AnchorReference() const;
    void Recompute() const;

    Vector2 m_anchorMin{0.5f, 0.5f};
    Vector2 m_anchorMax{0.5f, 0.5f};
    Vector2 m_pivot{0.5f, 0.5f};
    Vector2 m_sizeDelta{100.0f, 100.0f};

    // Cache of the computed rect and of the parent's UiRect.
    mutable Rect m_rect;
    mutable UiRect* m_parentRect = nullptr;
    mutable const SceneNode* m_cachedParentNode = nullptr;
    mutable uint64_t m_cachedGeneration = 0;
};

}  // namespace gs
