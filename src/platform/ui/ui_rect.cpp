/*
 * Computes rects on demand from anchors, pivot, size delta and the parent rect, and moves nodes so
 * that anchored positions survive a change of shape. Readers go through Recompute, which reuses
 * its cache while the global generation and the parent node are unchanged. The shape setters go
 * through ChangeShape, which records dependent rects, applies the change, raises the generation,
 * restores positions and only then notifies. Hit tests take a screen point to world space, then to
 * local space, and compare it with the rect.
 */
#include "platform/ui/ui_rect.h"

#include <cmath>
#include <vector>

#include "platform/render/camera.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_behaviour.h"

namespace gs {

namespace {
// Starts above the zero in m_cachedGeneration, so a new rect never mistakes its empty cache for a
// valid one.
uint64_t g_generation = 1;

bool Stretched(const UiRect& r) {
    return r.anchorMin().x != r.anchorMax().x || r.anchorMin().y != r.anchorMax().y;
}

// Tells the behaviours on this node first, then queues the parent, whose layout may depend on this
// size.
void NotifyDimensions(UiRect& r) {
    SceneNode* node = r.node();
    if (!node) return;
    for (UiBehaviour* b : node->GetComponents<UiBehaviour>()) b->OnRectTransformDimensionsChange();
    if (SceneNode* parent = node->parent()) layout::MarkForRebuild(*parent);
}

// Holds raw pointers, so it is valid only within one ChangeShape call.
struct ChildState {
    UiRect* rect;
    Vector2 anchored;
    float width, height;
};

// Anchored positions and sizes of the rects that depend on `r` (children,
// and grandchildren through stretched children), parents first.
void Snapshot(const UiRect& r, std::vector<ChildState>& out) {
    SceneNode* node = r.node();
    if (!node) return;
    for (size_t i = 0; i < node->childCount(); ++i) {
        UiRect* c = node->GetChild(i)->GetComponent<UiRect>();
        if (!c) continue;
        out.push_back({c, c->anchoredPosition(), c->width(), c->height()});
        // An unstretched child keeps its size whatever the parent does, so nothing below it can
        // shift and the walk stops there.
        if (Stretched(*c)) Snapshot(*c, out);
    }
}
}  // namespace

uint64_t UiRect::generation() { return g_generation; }

// A new or destroyed rect may be some child's cached parent, so both raise the generation and
// force that pointer to be looked up again.
UiRect::UiRect() { ++g_generation; }
UiRect::~UiRect() { ++g_generation; }

UiRect* UiBehaviour::uiRect() const { return node() ? node()->GetComponent<UiRect>() : nullptr; }

void UiRect::Recompute() const {
    const SceneNode* parentNode = node() ? node()->parent() : nullptr;
    // Moving the node to another parent does not raise the generation here, hence the separate
    // parent check.
    if (m_cachedGeneration == g_generation && m_cachedParentNode == parentNode) return;
    m_parentRect = parentNode ? parentNode->GetComponent<UiRect>() : nullptr;
    Rect parent = m_parentRect ? m_parentRect->rect() : Rect();
    // With a parent 200 wide, anchors 0 to 1 and a size delta of -20, the width is 180; a pivot of
    // 0.5 then puts the left edge at -90.
    float w = parent.width * (m_anchorMax.x - m_anchorMin.x) + m_sizeDelta.x;
    float h = parent.height * (m_anchorMax.y - m_anchorMin.y) + m_sizeDelta.y;
    m_rect = Rect(-m_pivot.x * w, -m_pivot.y * h, w, h);
    m_cachedParentNode = parentNode;
    m_cachedGeneration = g_generation;
}

const Rect& UiRect::rect() const {
    Recompute();
    return m_rect;
}

UiRect* UiRect::parentRect() const {
    Recompute();
    return m_parentRect;
}

Vector2 UiRect::AnchorReference() const {
    Recompute();
    Rect parent = m_parentRect ? m_parentRect->rect() : Rect();
    float ax = m_anchorMin.x + (m_anchorMax.x - m_anchorMin.x) * m_pivot.x;
    float ay = m_anchorMin.y + (m_anchorMax.y - m_anchorMin.y) * m_pivot.y;
    return {parent.x + parent.width * ax, parent.y + parent.height * ay};
}

Vector2 UiRect::anchoredPosition() const {
    if (!node()) return {};
    Vector3 p = node()->localPosition();
    Vector2 ref = AnchorReference();
    return {p.x - ref.x, p.y - ref.y};
}

void UiRect::SetAnchoredPosition(Vector2 v) {
    if (!node()) return;
    Vector2 ref = AnchorReference();
    Vector3 p = node()->localPosition();
    node()->SetLocalPosition({ref.x + v.x, ref.y + v.y, p.z});
}

// Runs `change` between a snapshot and a restore. Everything read before it must stay before it,
// because the old values cannot be recovered afterwards.
template <class F>
void UiRect::ChangeShape(F&& change) {
    float oldW = width(), oldH = height();
    const Vector2 oldPivot = m_pivot;
    Vector2 own = anchoredPosition();
    std::vector<ChildState> children;
    Snapshot(*this, children);
    change();
    ++g_generation;
    // The anchor reference point may have moved, so the node is moved to keep the same anchored
    // position.
    SetAnchoredPosition(own);
    for (const ChildState& c : children) c.rect->SetAnchoredPosition(c.anchored);
    // A new pivot moves the rect's local coordinates: graphics on it redraw.
    if (width() != oldW || height() != oldH || m_pivot != oldPivot) NotifyDimensions(*this);
    // Only dependents whose size really changed are notified; a mere move is not reported.
    for (const ChildState& c : children)
        if (c.rect->width() != c.width || c.rect->height() != c.height) NotifyDimensions(*c.rect);
}

void UiRect::SetAnchorMin(Vector2 v) {
    if (v == m_anchorMin) return;
    ChangeShape([&] { m_anchorMin = v; });
}
void UiRect::SetAnchorMax(Vector2 v) {
    if (v == m_anchorMax) return;
    ChangeShape([&] { m_anchorMax = v; });
}
void UiRect::SetPivot(Vector2 v) {
    if (v == m_pivot) return;
    ChangeShape([&] { m_pivot = v; });
}
void UiRect::SetSizeDelta(Vector2 v) {
    if (v == m_sizeDelta) return;
    ChangeShape([&] { m_sizeDelta = v; });
}

Vector2 UiRect::offsetMin() const {
    Vector2 ap = anchoredPosition();
    return {ap.x - m_sizeDelta.x * m_pivot.x, ap.y - m_sizeDelta.y * m_pivot.y};
}
Vector2 UiRect::offsetMax() const {
    Vector2 ap = anchoredPosition();
    return {ap.x + m_sizeDelta.x * (1 - m_pivot.x), ap.y + m_sizeDelta.y * (1 - m_pivot.y)};
}
// Moves one corner and leaves the opposite one. With pivot 0.5, size 100 and position 0, going
// from -50 to -30 gives size 80 and position 10, so the upper corner stays at 50.
void UiRect::SetOffsetMin(Vector2 v) {
    Vector2 off = v - offsetMin();
    Vector2 ap = anchoredPosition();
    SetSizeDelta(m_sizeDelta - off);
    SetAnchoredPosition({ap.x + off.x * (1 - m_pivot.x), ap.y + off.y * (1 - m_pivot.y)});
}
void UiRect::SetOffsetMax(Vector2 v) {
    Vector2 off = v - offsetMax();
    Vector2 ap = anchoredPosition();
    SetSizeDelta(m_sizeDelta + off);
    SetAnchoredPosition({ap.x + off.x * m_pivot.x, ap.y + off.y * m_pivot.y});
}

// Solves the size formula for the size delta: 150 wide in a 200-wide parent with anchors 0 to 1
// needs -50.
void UiRect::SetSizeWithCurrentAnchors(Axis axis, float size) {
    Recompute();
    Rect parent = m_parentRect ? m_parentRect->rect() : Rect();
    Vector2 sd = m_sizeDelta;
    if (axis == Axis::Horizontal)
        sd.x = size - parent.width * (m_anchorMax.x - m_anchorMin.x);
    else
        sd.y = size - parent.height * (m_anchorMax.y - m_anchorMin.y);
    SetSizeDelta(sd);
}

void UiRect::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    bool end = edge == Edge::Top || edge == Edge::Right;
    float anchor = end ? 1.0f : 0.0f;
    Vector2 amin = m_anchorMin, amax = m_anchorMax, sd = m_sizeDelta;
    Vector2 ap = anchoredPosition();
    (axis == 0 ? amin.x : amin.y) = anchor;
    (axis == 0 ? amax.x : amax.y) = anchor;
    (axis == 0 ? sd.x : sd.y) = size;
    float piv = axis == 0 ? m_pivot.x : m_pivot.y;
    // Right edge, inset 10, size 40 and pivot 0.5 give -30, so the rect's right side ends 10
    // inside the parent.
    float pos = end ? -inset - size * (1 - piv) : inset + size * piv;
    (axis == 0 ? ap.x : ap.y) = pos;
    ChangeShape([&] {
        m_anchorMin = amin;
        m_anchorMax = amax;
        m_sizeDelta = sd;
    });
    // Must follow ChangeShape, which has just restored the previous anchored position.
    SetAnchoredPosition(ap);
}

std::array<Vector3, 4> UiRect::GetLocalCorners() const {
    const Rect& r = rect();
    return {Vector3(r.xMin(), r.yMin(), 0), Vector3(r.xMin(), r.yMax(), 0), Vector3(r.xMax(), r.yMax(), 0),
            Vector3(r.xMax(), r.yMin(), 0)};
}

std::array<Vector3, 4> UiRect::GetWorldCorners() const {
    auto c = GetLocalCorners();
    if (node())
        for (Vector3& v : c) v = node()->TransformPoint(v);
    return c;
}

bool UiRect::ScreenPointToWorldPoint(Vector2 screen, const Camera* camera, Vector3& world) const {
    if (!node()) return false;
    if (!camera) {
        world = {screen.x, screen.y, 0};
        return true;
    }
    world = camera->ScreenToWorldPoint({screen.x, screen.y, 0});
    return true;
}

bool UiRect::ScreenPointToLocalPoint(Vector2 screen, const Camera* camera, Vector2& local) const {
    Vector3 world;
    if (!ScreenPointToWorldPoint(screen, camera, world)) return false;
    Vector3 l = node()->InverseTransformPoint(world);
    // A transform that cannot be inverted may give infinite or NaN results; these count as a miss
    // and leave `local` untouched.
    if (!std::isfinite(l.x) || !std::isfinite(l.y)) return false;
    local = {l.x, l.y};
    return true;
}

Vector2 UiRect::WorldToScreenPoint(const Camera* camera, Vector3 world) {
    if (!camera) return {world.x, world.y};
    Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

bool UiRect::ContainsScreenPoint(Vector2 screen, const Camera* camera) const {
    Vector2 local;
    if (!ScreenPointToLocalPoint(screen, camera, local)) return false;
    const Rect& r = rect();
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

}  // namespace gs
