/*
 * Culls renderers against a camera's frustum in slices, and outlines what a camera sees at two
 * distances. A culling pass runs from SetCheck until its last slice; every slice collects the
 * renderers and computes the planes anew, so only the index of the next renderer carries over.
 * That index makes sense only while the collection order stays the same between slices.
 */
#include "render/visibility.h"

#include <cmath>
#include <limits>

#include "platform/render/dev_lines.h"

namespace gs {

namespace {

// The renderers of `root` and of its active descendants, parents first.
void CollectRenderers(SceneNode* root, std::vector<Handle<Renderer>>& out) {
    out.clear();
    std::vector<SceneNode*> stack{root};
    bool first = true;
    while (!stack.empty()) {
        SceneNode* n = stack.back();
        stack.pop_back();
        if (!first && !n->activeInHierarchy()) continue;
        first = false;
        for (Renderer* r : n->GetComponents<Renderer>()) out.emplace_back(r);
        // Pushed in reverse so that the first child is popped first. An inactive child is dropped
        // with its whole subtree, as its own children are never pushed.
        for (size_t i = n->childCount(); i-- > 0;) stack.push_back(n->GetChild(i));
    }
}

// ceil(n / total) as a 32-bit integer; out of range saturates, NaN is 0.
int PerFrame(size_t n, double total) {
    // A total of 0 gives infinity for a non-empty list, which saturates and puts the whole pass
    // into one step. The range checks come before the cast because converting an out-of-range
    // double to int is undefined.
    double v = std::ceil(static_cast<double>(n) / total);
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

void CheckInOrOutFieldView::OnEnable() { planes = {}; }

void CheckInOrOutFieldView::Start() {
    if (!CulingCamera) CulingCamera = Handle<Camera>(Camera::main());
}

void CheckInOrOutFieldView::Update() {
    if (bIsCheck) CheckSceneItemInorOutFieldview();
}

void CheckInOrOutFieldView::CheckSceneItemInorOutFieldview() {
    Camera* camera = CulingCamera.Get();
    if (!camera || !node()) return;
    CollectRenderers(node(), CullingTestObjects);
    const int n = static_cast<int>(CullingTestObjects.size());
    mPerFrame = PerFrame(CullingTestObjects.size(), mTotalFrame);
    planes = GeometryUtility::CalculateFrustumPlanes(camera->viewProjectionMatrix());
    // The list may have shrunk since the previous step; an index beyond its end starts over.
    if (mCurindex > n) mCurindex = 0;
    int j = 0;
    for (int i = mCurindex; i < n; ++i) {
        if (Renderer* r = CullingTestObjects[static_cast<size_t>(i)].Get())
            r->SetEnabled(GeometryUtility::TestPlanesAABB(planes, r->bounds()));
        ++j;
        // Tested before the slice size, so a last slice that is exactly full also ends the pass.
        // With 25 renderers and mTotalFrame 10 a slice is ceil(2.5) = 3; the ninth step starts at
        // 24, tests one renderer and finishes.
        if (j == n - mCurindex) {
            mCurindex = 0;
            bIsCheck = false;
            j = 0;
        } else if (j == mPerFrame) {
            mCurindex += j;
            break;
        }
    }
}

void CameraView::Start() {
    if (!theCamera) theCamera = Handle<Camera>(Camera::main());
    if (Camera* c = theCamera.Get()) tx = Handle<SceneNode>(c->node());
}

std::array<Vector3, 4> CameraView::Corners(const Camera& camera, float d) {
    const SceneNode* t = camera.node();
    Vector3 p = t ? t->position() : Vector3();
    Quaternion q = t ? t->rotation() : Quaternion::Identity();
    Vector3 r = q.Rotate({1, 0, 0}), u = q.Rotate({0, 1, 0}), f = q.Rotate({0, 0, 1});
    // Half the height of the view at distance d, from the vertical angle in degrees. For 60
    // degrees and d = 10 it is tan(30°) * 10, about 5.77.
    float h = std::tan(camera.fieldOfView * 0.5f * 0.017453292f) * d;
    float w = h * camera.aspect();
    return {p - r * w + u * h + f * d, p + r * w + u * h + f * d, p - r * w - u * h + f * d,
            p + r * w - u * h + f * d};
}

void CameraView::Update() {
    Camera* c = theCamera.Get();
    if (!c || !tx) return;
    const struct {
        float d;
        Color color;
    } views[2] = {{upperDistance, {1, 0.92156863f, 0.015686275f, 1}}, {lowerDistance, {1, 0, 0, 1}}};
    for (const auto& v : views) {
        auto k = Corners(*c, v.d);
        // Corners lists the points row by row, so the outline goes 0, 1, 3, 2; plain index order
        // would draw diagonals.
        DevLines::DrawLine(k[0], k[1], v.color);
        DevLines::DrawLine(k[1], k[3], v.color);
        DevLines::DrawLine(k[3], k[2], v.color);
        DevLines::DrawLine(k[2], k[0], v.color);
    }
}

}  // namespace gs
