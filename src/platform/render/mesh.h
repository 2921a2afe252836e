#pragma once
// Meshes and the renderers that draw them.
//
// A Mesh holds per-vertex positions, normals, tangents, colours, two UV
// sets and bone weights (every array but positions may be empty, else it
// has one entry per vertex), and its triangles as sub-meshes: one index
// list each. Setting vertices or triangles recalculates the bounds.
//
// MeshRenderer draws the mesh of the MeshFilter on its node, sub-mesh i
// with materials[i]; SkinnedMeshRenderer draws its own mesh deformed by
// bones. Both are drawn by the cameras: opaque ones front to back first,
// then the transparent ones back to front with the sprites (see
// docs/rendering.md).
#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_node.h"
#include "platform/render/material.h"
#include "platform/render/matrix.h"
#include "platform/render/renderer.h"

namespace gs {

// Up to four bones moving a vertex; weights of unused slots are 0.
struct BoneWeight {
    int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
    float weight0 = 0, weight1 = 0, weight2 = 0, weight3 = 0;
};

class Mesh;

// One mesh of a combination and the matrix that places it.
struct CombineInstance {
    const Mesh* mesh = nullptr;
    int subMeshIndex = -1;  // -1: every sub-mesh
    Matrix4x4 transform;
};

class Mesh final : public Object {
public:
    const char* TypeName() const override { return "Mesh"; }

    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector4> tangents;  // w: the sign of the bitangent
    std::vector<Color> colors;
    std::vector<Vector2> uv;
    std::vector<Vector2> uv2;
    std::vector<BoneWeight> boneWeights;
    std::vector<Matrix4x4> bindposes;  // per bone: mesh space -> the bone's space at bind time

    int vertexCount() const { return static_cast<int>(vertices.size()); }
    int subMeshCount() const { return static_cast<int>(m_subMeshes.size()); }
    // Grows (empty lists) or shrinks the sub-meshes.
    void SetSubMeshCount(int n);
    // Replaces the positions and recalculates the bounds.
    void SetVertices(std::vector<Vector3> v);
    // The triangle indices of sub-mesh `sub` (grown to reach it). Indices
    // outside the vertices are kept but not drawn. Recalculates the bounds.
    void SetTriangles(std::vector<uint32_t> indices, int sub = 0);
    // Sub-mesh `sub`'s indices; empty when there is no such sub-mesh.
    const std::vector<uint32_t>& GetTriangles(int sub) const;
    // Every sub-mesh's indices, in sub-mesh order.
    std::vector<uint32_t> triangles() const;
    // Replaces everything with one sub-mesh of `indices`.
    void SetAllTriangles(std::vector<uint32_t> indices);

    // The box around the vertices (an empty mesh: zero box at the origin).
    const Bounds& bounds() const { return m_bounds; }
    void RecalculateBounds();
    // Removes every vertex, index and sub-mesh.
    void Clear();

    // Makes this mesh a copy of `other` (every array, the sub-meshes and
    // the bounds; not the name).
    void CopyFrom(const Mesh& other);

    // Replaces this mesh with `instances` placed by their matrices (or as
    // they are without `useMatrices`): one sub-mesh for all with
    // `mergeSubMeshes`, else one per sub-mesh taken, in order. Normals and
    // tangents follow the matrices (normalised); arrays that some meshes
    // lack are filled with defaults (normal and tangent zero, colour white,
    // UVs zero) when another mesh has them. Instances without a mesh are
    // left out.
    //
    // Skinned meshes: when a mesh has bind poses, its bones follow those of
    // the meshes before it. The result's bind poses are every mesh's bind
    // poses in order, each times the inverse of its instance's matrix (so
    // a placed vertex skins to where it did), and bone indices are shifted
    // by the number of bind poses before their mesh: the bone list that
    // goes with the result is the meshes' bone lists concatenated. A mesh
    // without bone weights gets weights of 0 when another mesh has them.
    void CombineMeshes(const std::vector<CombineInstance>& instances, bool mergeSubMeshes = true,
                       bool useMatrices = true);

private:
    std::vector<std::vector<uint32_t>> m_subMeshes;
    Bounds m_bounds;
};

// The node's local-to-world matrix (from its position, rotation and scale).
Matrix4x4 LocalToWorldMatrix(const SceneNode& node);
// Its inverse: world to the node's local space.
Matrix4x4 WorldToLocalMatrix(const SceneNode& node);
// The inverse of `m` (zero when `m` cannot be inverted).
Matrix4x4 Inverse(const Matrix4x4& m);
// Points, and directions transformed for normals (inverse transpose), by `m`.
Vector3 TransformDirection(const Matrix4x4& m, Vector3 d);
Vector3 TransformNormal(const Matrix4x4& m, Vector3 n);

// What holds the mesh a MeshRenderer draws.
class MeshFilter : public Component {
public:
    ~MeshFilter() override;
    const char* TypeName() const override { return "MeshFilter"; }
    Mesh* GetMesh() const { return mesh.Get(); }
    void SetMesh(Mesh* m) { mesh = Handle<Mesh>(m); }
    // The filter's own mesh instance: on first use a copy of the mesh it
    // holds (which may be shared with other filters, or an asset) is made
    // and put in its place, so changing it changes this filter alone. The
    // copy belongs to the filter and goes with it. Null without a mesh.
    Mesh* OwnMesh();

    Handle<Mesh> mesh;  // "mesh"

private:
    Handle<Mesh> m_own;
};

// A renderer of a mesh: materials by sub-mesh, and the mesh's vertices in
// world space at drawing time.
class MeshDrawer : public Renderer {
public:
    // The mesh drawn (null: nothing is drawn).
    virtual const Mesh* drawnMesh() const = 0;
    // The drawn mesh's positions in world space, one per vertex.
    virtual void WorldVertices(std::vector<Vector3>& out) const = 0;
    // Sub-mesh `sub`'s material: materials[sub] (or `material` when the list
    // is empty); null when the sub-mesh has none, which is then not drawn.
    Material* MaterialFor(int sub) const;
    // Whether a material draws in the opaque pass: the "Unlit/" shaders
    // with an opaque main colour; every other shader draws transparent.
    static bool IsOpaque(const Material* m);
    Bounds bounds() const override;

    std::vector<Handle<Material>> materials;  // "materials"
};

class MeshRenderer : public MeshDrawer {
public:
    const char* TypeName() const override { return "MeshRenderer"; }
    const Mesh* drawnMesh() const override;
    void WorldVertices(std::vector<Vector3>& out) const override;
};

// A mesh deformed on the CPU each frame before drawing: every vertex is
// the sum over its bone weights of weight x (bone's local-to-world x the
// bone's bind pose) x position. A vertex whose weights are all 0, or whose
// bones are missing, stays where the renderer's node puts it.
class SkinnedMeshRenderer : public MeshDrawer {
public:
    const char* TypeName() const override { return "SkinnedMeshRenderer"; }
    const Mesh* drawnMesh() const override { return sharedMesh.Get(); }
    void WorldVertices(std::vector<Vector3>& out) const override;
    // The skinned normals in world space (normalised), one per vertex;
    // empty when the mesh has none.
    void WorldNormals(std::vector<Vector3>& out) const;

    Handle<Mesh> sharedMesh;               // "sharedMesh"
    std::vector<Handle<SceneNode>> bones;  // "bones": index i pairs with the mesh's bindposes[i]
    Handle<SceneNode> rootBone;            // "rootBone": the node the skeleton hangs from (informative)
};

}  // namespace gs
