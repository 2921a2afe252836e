#pragma once
// The vertex and triangle list a UI graphic fills when its geometry is
// rebuilt, then handed to the mesh effects of its node.
//
// Triangles are index triples in the order they were added. The stream
// forms (GetUiVertexStream / AddUiVertexTriangleStream) expand triangles
// into three vertices each, for effects that rework every triangle.
#include <cstdint>
#include <vector>

#include "platform/ui/ui_vertex.h"

namespace gs {

class MeshBuilder {
public:
    void Clear() {
        m_vertices.clear();
        m_indices.clear();
    }
    int currentVertCount() const { return static_cast<int>(m_vertices.size()); }
    int currentIndexCount() const { return static_cast<int>(m_indices.size()); }

    void AddVert(const UiVertex& v) { m_vertices.push_back(v); }
    // A vertex with zero normal, tangent and uv1.
    void AddVert(Vector3 position, Color32 color, Vector2 uv0);
    void AddTriangle(int a, int b, int c);
    // Four vertices and the triangles (0, 1, 2), (2, 3, 0) over them.
    void AddUiVertexQuad(const UiVertex (&quad)[4]);
    // Vertices plus an index list that refers to them (0-based in `verts`).
    void AddUiVertexStream(const std::vector<UiVertex>& verts, const std::vector<int>& indices);
    // Every three vertices make one triangle.
    void AddUiVertexTriangleStream(const std::vector<UiVertex>& verts);
    // Replaces `out` with three vertices per triangle, in triangle order.
    void GetUiVertexStream(std::vector<UiVertex>& out) const;

    // Read and write vertex i (out of range: throws std::out_of_range).
    UiVertex PopulateUiVertex(int i) const;
    void SetUiVertex(const UiVertex& v, int i);

    const std::vector<UiVertex>& vertices() const { return m_vertices; }
    const std::vector<int>& indices() const { return m_indices; }
    std::vector<UiVertex>& mutableVertices() { return m_vertices; }

private:
    std::vector<UiVertex> m_vertices;
    std::vector<int> m_indices;
};

}  // namespace gs
