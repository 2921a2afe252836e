/*
 * Generates the meshes of four image shapes. Each rebuild empties the builder, gathers the rect
 * size, pivot and UV scale in a ShapeFrame, refuses vertex counts that are too large, then places
 * vertices with Add and joins them by index. The disc, rounded rectangle and polygon are fans
 * around vertex 0, so their centre must be added first. The line chart has no centre and is filled
 * as a strip of quads between its points and the axis. The polygon and the chart draw as a plain
 * image while they have no points.
 */
#include "ui/graphics/shape_images.h"

#include <algorithm>
#include <cmath>

#include <string>

#include "platform/core/log.h"
#include "platform/scene/component_registry.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
constexpr float kFullTurn = 6.2831855f;
// A UI mesh holds at most this many vertices; a shape that would need more
// logs an error and draws nothing.
constexpr long long kMaxVertices = 65000;

// Truncation toward zero of a float that may be out of range or NaN
// (scene data and scripts set these values).
long long Trunc(float v) {
    // NaN is the only value unequal to itself. The limits below lie just inside the 64-bit range
    // of about 9.22e18, because casting a float beyond it is undefined.
    if (!(v == v)) return 0;
    if (v >= 9.0e18f) return 9000000000000000000ll;
    if (v <= -9.0e18f) return -9000000000000000000ll;
    return static_cast<long long>(v);
}

// Takes the count in 64 bits so that callers can test it before they narrow it to int.
bool TooBig(const UiImage& img, long long vertices) {
    if (vertices <= kMaxVertices) return false;
    Log::Error(std::string(img.TypeName()) + ": " + std::to_string(vertices) + " vertices exceed the " +
               std::to_string(kMaxVertices) + " a UI mesh can hold; nothing is drawn");
    return true;
}

ShapeFrame Frame(const UiImage& img) {
    ShapeFrame f;
    if (UiRect* r = img.uiRect()) {
        f.W = r->width();
        f.H = r->height();
        f.px = r->pivot().x;
        f.py = r->pivot().y;
    }
    // The centre relative to the pivot, which is the local origin: a width of 100 gives x = 50 for
    // pivot 0 and x = 0 for pivot 0.5.
    f.C = {f.W * (0.5f - f.px), f.H * (0.5f - f.py)};
    f.uv = img.outerUV();
    // A rect of zero size maps no UVs (instead of dividing by zero).
    f.R = {f.W != 0 ? (f.uv.z - f.uv.x) / f.W : 0.0f, f.H != 0 ? (f.uv.w - f.uv.y) / f.H : 0.0f};
    return f;
}

void Add(MeshBuilder& vh, const UiImage& img, const ShapeFrame& f, Vector2 origin, Vector2 p, Vector2 uvOrigin) {
    vh.AddVert({origin.x + p.x, origin.y + p.y, 0}, Color32::From(img.color()),
               {uvOrigin.x + f.R.x * p.x, uvOrigin.y + f.R.y * p.y});
}

// Joins outline vertices 1 to n with vertex 0 in n - 1 triangles. The closing triangle is left to
// the caller, since a partly filled shape has to stay open.
void Fan(MeshBuilder& vh, int n) {
    for (int k = 1; k <= n - 1; ++k) vh.AddTriangle(k, 0, k + 1);
}
}  // namespace

void CircleImage::OnPopulateMesh(MeshBuilder& vh) {
    vh.Clear();
    ShapeFrame f = Frame(*this);
    const int S = segements;
    const float r = std::min(f.W, f.H) * 0.5f;
    // With 40 segments, a fill of 0.5 gives 20 rim vertices and 19 triangles. Zero segments give n
    // = 0, so the infinite delta below is never used.
    const long long wanted = Trunc(fillPercent * static_cast<float>(S));
    if (TooBig(*this, wanted + 1)) return;
    const int n = static_cast<int>(wanted);
    const float delta = kFullTurn / static_cast<float>(S);
    Vector2 uvC{(f.uv.x + f.uv.z) * 0.5f, (f.uv.y + f.uv.w) * 0.5f};
    Add(vh, *this, f, f.C, {0, 0}, uvC);
    if (n >= 1) {
        float a = 0;
        for (int i = 0; i < n; ++i) {
            Add(vh, *this, f, f.C, {r * std::cos(a), r * std::sin(a)}, uvC);
            a += delta;
        }
    }
    Fan(vh, n);
    if (fillPercent == 1.0f && n >= 1) vh.AddTriangle(n, 0, 1);
}

void RoundRectangleImage::OnPopulateMesh(MeshBuilder& vh) {
    vh.Clear();
    ShapeFrame f = Frame(*this);
    const int S = segements;
    // Tested in 64 bits before anything else, so that a large segment count cannot overflow the
    // int sum 4 * S + 4 below.
    if (TooBig(*this, 4 * (static_cast<long long>(S) + 1) + 1)) return;
    const float hx = f.W / 2, hy = f.H / 2;
    const float rho = static_cast<float>(roundRectangleRadius);
    // The outline has 4S + 4 vertices: a fill past 1 (an overshooting
    // progress value) fills it whole, a negative one (or NaN) not at all.
    const float fill = fillPercent >= 0.0f ? std::min(fillPercent, 1.0f) : 0.0f;
    const long long wanted = Trunc(fill * static_cast<float>(4 * S + 4));
    if (TooBig(*this, wanted + 1)) return;
    // The whole outline is added whatever the fill is; n only limits the fan. With S = 10 there
    // are 44 outline vertices, and a fill of 0.5 joins the first 22.
    const int n = static_cast<int>(wanted);
    const float delta = kFullTurn / static_cast<float>(4 * S);
    Vector2 uvC{(f.uv.x + f.uv.z) * 0.5f, (f.uv.y + f.uv.w) * 0.5f};
    Add(vh, *this, f, f.C, {0, 0}, uvC);
    float a = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j <= S; ++j) {
            float c = std::cos(a), s = std::sin(a);
            Vector2 p;
            // The corners run from top right through top left and bottom left to bottom right.
            // Each is an arc around a point rho inside both edges: with hx = 50 and rho = 10,
            // angle 0 gives x = 50 and a quarter turn gives x = 40.
            switch (i) {
                case 0: p = {hx + (c - 1) * rho, hy + (s - 1) * rho}; break;
                case 1: p = {(c + 1) * rho - hx, hy + (s - 1) * rho}; break;
                case 2: p = {(c + 1) * rho - hx, (s + 1) * rho - hy}; break;
                default: p = {hx + (c - 1) * rho, (s + 1) * rho - hy}; break;
            }
            Add(vh, *this, f, f.C, p, uvC);
            // The last vertex of a corner keeps its angle for the first of the next corner, so the
            // straight edge lies between them and 4 * S steps make one full turn.
            if (j < S) a += delta;
        }
    }
    Fan(vh, n);
    if (fill == 1.0f && n >= 1) vh.AddTriangle(n, 0, 1);
}

void CustomImage::OnPopulateMesh(MeshBuilder& vh) {
    if (allPoints.empty()) {
        UiImage::OnPopulateMesh(vh);
        return;
    }
    vh.Clear();
    if (TooBig(*this, static_cast<long long>(allPoints.size()) + 1)) return;
    ShapeFrame f = Frame(*this);
    Vector2 uvC{(f.uv.x + f.uv.z) * f.px, (f.uv.y + f.uv.w) * f.py};
    Add(vh, *this, f, f.C, {0, 0}, uvC);
    for (const Vector2& q : allPoints) Add(vh, *this, f, f.C, {f.W * q.x, f.H * q.y}, uvC);
    const int N = static_cast<int>(allPoints.size());
    Fan(vh, N);
    // The polygon is always closed, from its last point back to its first.
    vh.AddTriangle(N, 0, 1);
}

void BrokenLineImage::OnPopulateMesh(MeshBuilder& vh) {
    if (allPoints.empty()) {
        UiImage::OnPopulateMesh(vh);
        return;
    }
    vh.Clear();
    // Without both axis maxima the chart has no scale: nothing is drawn.
    if (width == 0 || height == 0 || !std::isfinite(width) || !std::isfinite(height)) return;
    if (TooBig(*this, 2 * static_cast<long long>(allPoints.size()))) return;
    ShapeFrame f = Frame(*this);
    const float hx = f.W / 2, hy = f.H / 2;
    Vector2 B{f.C.x - hx, f.C.y - hy};
    Vector2 uvB{(f.uv.x + f.uv.z) * 0.5f - 0.5f, (f.uv.y + f.uv.w) * 0.5f - 0.5f};
    const int N = static_cast<int>(allPoints.size());
    for (int k = 0; k < N; ++k) {
        const Vector2& q = allPoints[static_cast<size_t>(k)];
        Add(vh, *this, f, B, {f.W * q.x / width, f.H * q.y / height}, uvB);
    }
    // The first and last points serve as lower corners for their neighbours, so only points 2 to N
    // - 3 get an extra vertex on the axis. They are added from right to left for points listed
    // left to right, which closes the outline: N = 5 gives one extra and V = 6.
    if (N >= 5)
        for (int k = N - 3; k >= 2; --k)
            Add(vh, *this, f, B, {f.W * allPoints[static_cast<size_t>(k)].x / width, 0}, uvB);
    const int V = vh.currentVertCount();
    if (V - 2 < 2) return;
    int m = (V - 2) / 2 + 1, o = 1;
    // Walks from the far end back to the start, one quad per turn, while o widens the gap to the
    // opposite vertex. For V = 6 the quads are 3, 4, 5, 2 and then 2, 5, 0, 1, where index 6 wraps
    // to 0.
    for (int rep = 0; rep < (V - 2) / 2; ++rep) {
        int t = m + o + 1;
        if (t > V - 1) t = 0;
        vh.AddTriangle(m, m + o, t);
        vh.AddTriangle(m, t, m - 1);
        --m;
        o += 2;
    }
}

}  // namespace gs
