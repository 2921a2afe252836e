/*
 * Collects vertices and triangle indices in two growing lists and reads them back. Every add
 * method appends, and those that take several vertices first note the current vertex count, so the
 * new indices point at their own vertices and not at earlier ones. Indices are checked only on
 * reading.
 */
#include "platform/ui/mesh_builder.h"

#include <stdexcept>
#include <string>

namespace gs {

void MeshBuilder::AddVert(Vector3 position, Color32 color, Vector2 uv0) {
    UiVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    m_vertices.push_back(v);
}

// Stores the indices unchecked, so a triangle may be added before its vertices; a bad index
// surfaces in GetUiVertexStream.
void MeshBuilder::AddTriangle(int a, int b, int c) {
    m_indices.push_back(a);
    m_indices.push_back(b);
    m_indices.push_back(c);
}

void MeshBuilder::AddUiVertexQuad(const UiVertex (&quad)[4]) {
    int start = currentVertCount();
    for (const UiVertex& v : quad) m_vertices.push_back(v);
    // With 4 vertices already present, start is 4 and the triangles are (4, 5, 6) and (6, 7, 4).
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

void MeshBuilder::AddUiVertexStream(const std::vector<UiVertex>& verts, const std::vector<int>& indices) {
    int start = currentVertCount();
    m_vertices.insert(m_vertices.end(), verts.begin(), verts.end());
    for (int i : indices) m_indices.push_back(start + i);
}

void MeshBuilder::AddUiVertexTriangleStream(const std::vector<UiVertex>& verts) {
    int start = currentVertCount();
    m_vertices.insert(m_vertices.end(), verts.begin(), verts.end());
    // Integer division drops an incomplete triangle: 7 vertices give 6 indices, and the seventh
    // vertex is stored but unused.
    int whole = static_cast<int>(verts.size()) / 3 * 3;
    for (int i = 0; i < whole; ++i) m_indices.push_back(start + i);
}

void MeshBuilder::GetUiVertexStream(std::vector<UiVertex>& out) const {
    out.clear();
    out.reserve(m_indices.size());
    for (int i : m_indices) {
        // A throw here leaves `out` holding the vertices copied so far.
        if (i < 0 || i >= currentVertCount())
            throw std::out_of_range("MeshBuilder.GetUiVertexStream: index " + std::to_string(i) + " out of range");
        out.push_back(m_vertices[static_cast<size_t>(i)]);
    }
}

UiVertex MeshBuilder::PopulateUiVertex(int i) const {
    if (i < 0 || i >= currentVertCount())
        throw std::out_of_range("MeshBuilder.PopulateUiVertex: index " + std::to_string(i) + " out of range");
    return m_vertices[static_cast<size_t>(i)];
}

void MeshBuilder::SetUiVertex(const UiVertex& v, int i) {
    if (i < 0 || i >= currentVertCount())
        throw std::out_of_range("MeshBuilder.SetUiVertex: index " + std::to_string(i) + " out of range");
    m_vertices[static_cast<size_t>(i)] = v;
}

}  // namespace gs
