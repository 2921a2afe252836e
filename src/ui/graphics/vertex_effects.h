#pragma once
// Mesh effects that rework the vertices of the graphic on their node:
//
//   GradientColor    tints the vertices with a vertical, horizontal or
//                    two-way colour gradient over the mesh's extent (which
//                    always includes the pivot);
//   GraphicOutline   eight shadow copies around the graphic (the diagonal
//                    ones at the full effect distance, the axis-aligned ones
//                    at bevelAngleCoefficient times it), drawn under it;
//   TextSpacing      extra horizontal space between the characters of the
//                    node's UiText, each line keeping its alignment.
//
// Setting a field only stores it; GradientColor::Refresh() (or any other
// rebuild of the graphic) applies it.
#include <cstdint>
#include <vector>

#include "platform/ui/mesh_builder.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class GradientColor : public MeshEffect {
public:
    enum class DIRECTION { Vertical = 0, Horizontal = 1, Both = 2 };

    const char* TypeName() const override { return "GradientColor"; }
    void ModifyMesh(MeshBuilder& vh) override;
    // Applies the gradient to `verts` in place (nothing while inactive).
    void ModifyVertices(std::vector<UiVertex>& verts) const;
    // Marks the graphic's vertices dirty so the next rebuild uses the
    // current settings.
    void Refresh() { MeshEffect::Refresh(); }

    DIRECTION direction = DIRECTION::Both;
    Color colorTop{1, 1, 1, 1};
    Color colorBottom{0, 0, 0, 1};
    Color colorLeft{1, 0, 0, 1};
    Color colorRight{0, 0, 1, 1};
    bool isBeAffectedBySelfColor = false;
    bool isGradientAlpha = true;
};

class GraphicOutline : public Shadow {
public:
    const char* TypeName() const override { return "GraphicOutline"; }
    void ModifyMesh(MeshBuilder& vh) override;

    float bevelAngleCoefficient = 0.7071f;
};

class TextSpacing : public MeshEffect {
public:
    enum class HorizontalAligmentType { Left = 0, Center = 1, Right = 2 };

    // The stream entries of one text line, six per character, both ends
    // inclusive.
    class Line {
    public:
        Line(int32_t startVertexIndex, int32_t length)
            : m_StartVertexIndex(startVertexIndex),
              m_EndVertexIndex(startVertexIndex + length * 6 - 1),
              m_VertexCount(length * 6) {}
        int32_t StartVertexIndex() const { return m_StartVertexIndex; }
        int32_t EndVertexIndex() const { return m_EndVertexIndex; }
        int32_t VertexCount() const { return m_VertexCount; }

    private:
        int32_t m_StartVertexIndex, m_EndVertexIndex, m_VertexCount;
    };

    const char* TypeName() const override { return "TextSpacing"; }
    void ModifyMesh(MeshBuilder& vh) override;

    float spacing = 1;
};

// Registers the three effects with the component registry.
void RegisterVertexEffectComponents();

}  // namespace gs
