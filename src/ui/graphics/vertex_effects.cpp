/*
 * Changes finished meshes in three ways: tinting them along a gradient, surrounding them with
 * shifted coloured copies, and spreading the characters of a text. The first two read the mesh as
 * a triangle stream, change or extend that list and rebuild the mesh from it. The spacing instead
 * moves vertices in place and needs a text on the same node, whose layout tells which vertices
 * belong to which character. When the layout no longer matches the mesh, it falls back to counting
 * quads per line, so the order in which effects run decides which path it takes.
 */
#include "ui/graphics/vertex_effects.h"

#include <algorithm>
#include <string_view>

#include "platform/core/log.h"
#include "platform/scene/component_registry.h"
#include "platform/ui/text/ui_text.h"
#include "ui/lists/object_pool.h"

namespace gs {

namespace {

// Clamping keeps the result between the two colours even if rounding puts t slightly outside 0 to
// 1.
Color Lerp(const Color& a, const Color& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color Mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Position along an extent; a zero extent counts as its start.
float Fraction(float v, float min, float size) { return size != 0 ? (v - min) / size : 0.0f; }

}  // namespace

// ------------------------------------------------------------ GradientColor

void GradientColor::ModifyMesh(MeshBuilder& vh) {
    // In the stream a quad takes six vertices instead of four, as its two triangles list their
    // corners separately. The mesh is cleared before the changed stream goes back, or the old
    // quads would remain beneath it.
    if (!IsActive()) return;
    std::vector<UiVertex> verts;
    vh.GetUiVertexStream(verts);
    ModifyVertices(verts);
    vh.Clear();
    vh.AddUiVertexTriangleStream(verts);
}

void GradientColor::ModifyVertices(std::vector<UiVertex>& verts) const {
    if (!IsActive() || verts.empty()) return;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const UiVertex& v : verts) {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    const float W = maxX - minX, H = maxY - minY;
    for (UiVertex& v : verts) {
        // White is the neutral factor here, so without the vertex's own colour the gradient alone
        // decides the result.
        const Color base = isBeAffectedBySelfColor ? v.color.ToColor() : Color{1, 1, 1, 1};
        const Color vertical = Lerp(colorBottom, colorTop, Fraction(v.position.y, minY, H));
        const Color horizontal = Lerp(colorLeft, colorRight, Fraction(v.position.x, minX, W));
        Color32 c;
        switch (direction) {
            case DIRECTION::Vertical: c = Color32::From(Mul(base, vertical)); break;
            case DIRECTION::Horizontal: c = Color32::From(Mul(base, horizontal)); break;
            // Both gradients multiply, so a vertex at the top left gets colorTop times colorLeft
            // and darkens unless one of them is white.
            case DIRECTION::Both: c = Color32::From(Mul(Mul(base, vertical), horizontal)); break;
            default: continue;
        }
        v.color.r = c.r;
        v.color.g = c.g;
        v.color.b = c.b;
        // Otherwise the vertex keeps its own alpha, so a faded graphic stays faded. With the
        // gradient's alpha and a white base, the vertex's own alpha is dropped.
        if (isGradientAlpha) v.color.a = c.a;
    }
}

// ----------------------------------------------------------- GraphicOutline

void GraphicOutline::ModifyMesh(MeshBuilder& vh) {
    if (!IsActive() || (effectDistance.x == 0 && effectDistance.y == 0)) return;
    // The list is borrowed from a pool, so each path from here on has to reach the Release at the
    // end.
    std::vector<UiVertex>* verts = ListPool<UiVertex>::Get();
    vh.GetUiVertexStream(*verts);
    const size_t n = verts->size();
    verts->reserve(n * 9);  // the passes append without reallocating
    const float dx = effectDistance.x, dy = effectDistance.y, k = bevelAngleCoefficient;
    const Color32 c = Color32::From(effectColor);
    // The coefficient scales only the four offsets along the axes. With a distance of (2, 2) and k
    // = 1.5 the diagonal copies move by (2, 2) and the sideways ones by 3. A k of about 1.414 puts
    // all eight equally far away when dx equals dy.
    const float offsets[8][2] = {{dx, dy},  {dx * k, 0},  {dx, -dy},  {0, dy * k},
                                 {-dx, dy}, {-dx * k, 0}, {-dx, -dy}, {0, -dy * k}};
    // Each pass appends n vertices, and the next pass works on that new block. For n = 6 the
    // ranges are 0 to 6, 6 to 12 and so on up to 42 to 48, leaving 54 vertices, the reserved n *
    // 9. The passes therefore depend on running in this order.
    for (size_t p = 0; p < 8; ++p) ApplyShadow(*verts, c, p * n, (p + 1) * n, offsets[p][0], offsets[p][1]);
    vh.Clear();
    vh.AddUiVertexTriangleStream(*verts);
    ListPool<UiVertex>::Release(verts);
}

// -------------------------------------------------------------- TextSpacing

void TextSpacing::ModifyMesh(MeshBuilder& vh) {
    if (!IsActive() || vh.currentVertCount() == 0) return;
    UiText* text = node() ? node()->GetComponent<UiText>() : nullptr;
    if (!text) {
        Log::Info("Missing Text component");
        return;
    }
    // Right is the starting value because the three right-hand anchors have no case of their own
    // and end in the default.
    HorizontalAligmentType align = HorizontalAligmentType::Right;
    switch (text->alignment()) {
        case UiText::TextAnchor::UpperLeft:
        case UiText::TextAnchor::MiddleLeft:
        case UiText::TextAnchor::LowerLeft: align = HorizontalAligmentType::Left; break;
        case UiText::TextAnchor::UpperCenter:
        case UiText::TextAnchor::MiddleCenter:
        case UiText::TextAnchor::LowerCenter: align = HorizontalAligmentType::Center; break;
        default: break;
    }
    // Characters are the text's grapheme clusters: every quad of one moves
    // with it. The line's characters are counted without its line feed.
    const text::TextLayout& laid = text->layout();
    // Cluster indices point into the mesh only while it has as many vertices as the layout.
    if (static_cast<int>(laid.vertices.size()) == vh.currentVertCount() && !laid.clusters.empty()) {
        size_t c = 0;
        while (c < laid.clusters.size()) {
            size_t end = c;
            int n = 0;
            // Finds one line: end moves past the line feed while n leaves it out. For "ab", a line
            // feed and "cd", the first line has end = 3 and n = 2, and the second starts at
            // cluster 3.
            for (; end < laid.clusters.size(); ++end) {
                if (laid.clusters[end].lineFeed) {
                    ++end;
                    break;
                }
                ++n;
            }
            for (size_t k = c; k < end; ++k) {
                const int index = static_cast<int>(k - c);
                float offset = 0;
                // The anchored side stays put. Left shifts by 0, 1, 2 spacings; right, for three
                // characters, by -2, -1, 0; centred, by -1, 0, 1. An even count needs the extra
                // half to be symmetric: four characters move by -1.5, -0.5, 0.5 and 1.5.
                switch (align) {
                    case HorizontalAligmentType::Left: offset = spacing * static_cast<float>(index); break;
                    case HorizontalAligmentType::Center: {
                        const float h = n % 2 == 0 ? 0.5f : 0.0f;
                        offset = spacing * (static_cast<float>(index - n / 2) + h);
                        break;
                    }
                    case HorizontalAligmentType::Right: offset = spacing * static_cast<float>(index - n + 1); break;
                }
                const auto& cl = laid.clusters[k];
                for (int j = cl.firstVertex; j < cl.firstVertex + cl.vertexCount; ++j) {
                    UiVertex v = vh.PopulateUiVertex(j);
                    v.position.x += offset;
                    vh.SetUiVertex(v, j);
                }
            }
            c = end;
        }
        return;
    }

    std::vector<UiVertex> verts;
    vh.GetUiVertexStream(verts);

    // A mesh another effect changed: one quad per code point.
    const std::string& str = text->text();
    auto codePoints = [](std::string_view s) {
        int n = 0;
        // In UTF-8 the continuation bytes have 10 as their top two bits, so counting the others
        // counts code points: a two-byte letter counts once.
        for (unsigned char ch : s)
            if ((ch & 0xC0) != 0x80) ++n;
        return n;
    };
    std::vector<std::pair<Line, int>> lines;  // line, characters without its line feed
    int32_t start = 0;
    size_t from = 0;
    // Splits the text at its line feeds. Each line but the last spans its line feed too, hence n +
    // 1, so that the next line starts behind it, while n alone is kept for the alignment.
    for (;;) {
        const size_t lf = str.find('\n', from);
        const int n = codePoints(std::string_view(str).substr(from, lf == std::string::npos ? std::string::npos : lf - from));
        if (lf == std::string::npos) {
            lines.emplace_back(Line(start, n), n);
            break;
        }
        lines.emplace_back(Line(start, n + 1), n);
        start = lines.back().first.EndVertexIndex() + 1;
        from = lf + 1;
    }

    const int64_t count = static_cast<int64_t>(verts.size());
    for (const auto& [line, n] : lines) {
        const int32_t s = line.StartVertexIndex();
        for (int32_t j = s; j <= line.EndVertexIndex(); ++j) {
            // The text can hold more characters than the mesh has quads, so indices past the
            // stream are skipped.
            if (j < 0 || j >= count) continue;
            // Six stream vertices make one quad, so this is the character's index within its line.
            const int k = (j - s) / 6;
            float offset = 0;
            switch (align) {
                case HorizontalAligmentType::Left: offset = spacing * k; break;
                case HorizontalAligmentType::Center: {
                    const float h = n % 2 == 0 ? 0.5f : 0.0f;
                    offset = spacing * (static_cast<float>(k - n / 2) + h);
                    break;
                }
                case HorizontalAligmentType::Right: offset = spacing * static_cast<float>(k - n + 1); break;
            }
            UiVertex& v = verts[static_cast<size_t>(j)];
            v.position.x += offset;
            // Writes the stream vertex back to its mesh corner. Of the six, 0 to 2 and 4 are the
            // four distinct corners, while 3 and 5 repeat corners already written. For example, j
            // = 10 gives q = 1 and r = 4, which is mesh vertex 7.
            const int q = j / 6, r = j % 6;
            if (r <= 2) vh.SetUiVertex(v, 4 * q + r);
            else if (r == 4) vh.SetUiVertex(v, 4 * q + 3);
        }
    }
}

// ---------------------------------------------------------------- registry

void RegisterVertexEffectComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<GradientColor>("GradientColor")
        .Property<int>(
            "direction", [](const GradientColor& g) { return static_cast<int>(g.direction); },
            [](GradientColor& g, const int& v) {
                // Checked before the cast, so that scene data cannot store a direction without an
                // enumerator.
                if (v < 0 || v > 2) throw scene::FieldError("direction 0 (Vertical), 1 (Horizontal) or 2 (Both) expected");
                g.direction = static_cast<GradientColor::DIRECTION>(v);
            })
        .Field("colorTop", &GradientColor::colorTop)
        .Field("colorBottom", &GradientColor::colorBottom)
        .Field("colorLeft", &GradientColor::colorLeft)
        .Field("colorRight", &GradientColor::colorRight)
        .Field("isBeAffectedBySelfColor", &GradientColor::isBeAffectedBySelfColor)
        .Field("isGradientAlpha", &GradientColor::isGradientAlpha);
    registry.Register<GraphicOutline>("GraphicOutline")
        .Field("effectColor", &GraphicOutline::effectColor)
        .Field("effectDistance", &GraphicOutline::effectDistance)
        .Field("useGraphicAlpha", &GraphicOutline::useGraphicAlpha)
        .Field("bevelAngleCoefficient", &GraphicOutline::bevelAngleCoefficient);
    registry.Register<TextSpacing>("TextSpacing").Field("spacing", &TextSpacing::spacing);
}

}  // namespace gs
