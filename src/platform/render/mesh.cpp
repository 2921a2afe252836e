/*
 * Stores mesh geometry, merges meshes, and works out where their vertices lie in the world. Edits
 * made through the setters refresh the stored box, while direct writes to the public arrays leave
 * it stale until RecalculateBounds runs. For drawing, a renderer finds its mesh and fills a list
 * of world positions, either through one node matrix or through a blend of bone matrices per
 * vertex, and bounds() is built from that same list. The matrix helpers serve both paths as well
 * as CombineMeshes, which uses Inverse to keep bind poses valid after vertices have been moved.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <cmath>

namespace gs {

namespace {
// GetTriangles returns a reference, so the answer for a sub-mesh that does not exist has to be an
// object that outlives the call.
const std::vector<uint32_t> kNoIndices;

// A zero vector comes back as zero instead of being divided by its length, so padded normals and
// tangents stay zero and do not turn into NaN.
Vector3 Normalised(Vector3 v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? Vector3{v.x / l, v.y / l, v.z / l} : Vector3{};
}
}  // namespace

// A negative count is taken as 0. Shrinking drops the index lists at the end; the vertices they
// used stay, so the bounds need no update.
void Mesh::SetSubMeshCount(int n) { m_subMeshes.resize(static_cast<size_t>(std::max(0, n))); }

void Mesh::SetVertices(std::vector<Vector3> v) {
    vertices = std::move(v);
    RecalculateBounds();
}

// A negative sub-mesh is ignored without an error. Writing sub-mesh 2 of a mesh that has none
// first creates 0 and 1 as empty lists.
void Mesh::SetTriangles(std::vector<uint32_t> indices, int sub) {
    if (sub < 0) return;
    if (sub >= subMeshCount()) SetSubMeshCount(sub + 1);
    m_subMeshes[static_cast<size_t>(sub)] = std::move(indices);
    RecalculateBounds();
}

const std::vector<uint32_t>& Mesh::GetTriangles(int sub) const {
    if (sub < 0 || sub >= subMeshCount()) return kNoIndices;
    return m_subMeshes[static_cast<size_t>(sub)];
}

std::vector<uint32_t> Mesh::triangles() const {
    std::vector<uint32_t> all;
    for (const auto& s : m_subMeshes) all.insert(all.end(), s.begin(), s.end());
    return all;
}

void Mesh::SetAllTriangles(std::vector<uint32_t> indices) {
    m_subMeshes.assign(1, std::move(indices));
    RecalculateBounds();
}

// Looks at the vertices alone, so a vertex that no triangle uses still widens the box.
void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        m_bounds = Bounds();
        return;
    }
    // Starts from the first vertex with no size. Starting from a default box would pull the origin
    // into the bounds of a mesh that lies away from it.
    Bounds b(vertices[0], Vector3());
    for (const Vector3& v : vertices) b.Encapsulate(v);
    m_bounds = b;
}

void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    tangents.clear();
    colors.clear();
    uv.clear();
    uv2.clear();
    boneWeights.clear();
    bindposes.clear();
    m_subMeshes.clear();
    m_bounds = Bounds();
}

void Mesh::CopyFrom(const Mesh& other) {
    if (&other == this) return;
    vertices = other.vertices;
    normals = other.normals;
    tangents = other.tangents;
    colors = other.colors;
    uv = other.uv;
    uv2 = other.uv2;
    boneWeights = other.boneWeights;
    bindposes = other.bindposes;
    m_subMeshes = other.m_subMeshes;
    m_bounds = other.m_bounds;
}

// Works in two passes: the first finds which optional arrays occur in some mesh, the second
// appends every instance to `out`, padding where a mesh lacks such an array. This mesh is
// overwritten only at the end, so it may itself be one of the instances.
void Mesh::CombineMeshes(const std::vector<CombineInstance>& instances, bool mergeSubMeshes, bool useMatrices) {
    bool hasNormals = false, hasTangents = false, hasColors = false, hasUv = false, hasUv2 = false;
    bool hasWeights = false, hasBindposes = false;
    for (const CombineInstance& ci : instances) {
        if (!ci.mesh) continue;
        hasNormals |= !ci.mesh->normals.empty();
        hasTangents |= !ci.mesh->tangents.empty();
        hasColors |= !ci.mesh->colors.empty();
        hasUv |= !ci.mesh->uv.empty();
        hasUv2 |= !ci.mesh->uv2.empty();
        hasWeights |= !ci.mesh->boneWeights.empty();
        hasBindposes |= !ci.mesh->bindposes.empty();
    }
    Mesh out;
    std::vector<std::vector<uint32_t>> subs;
    int boneBase = 0;
    for (const CombineInstance& ci : instances) {
        const Mesh* m = ci.mesh;
        if (!m) continue;
        // Indices of this instance are moved up by the number of vertices already added: after a
        // mesh of 4 vertices, index 2 of the next one becomes 6.
        const uint32_t base = static_cast<uint32_t>(out.vertices.size());
        const size_t n = m->vertices.size();
        const Matrix4x4 mat = useMatrices ? ci.transform : Matrix4x4();
        for (size_t i = 0; i < n; ++i) {
            out.vertices.push_back(mat.MultiplyPoint(m->vertices[i]));
            // The test is per vertex, so an array shorter than the vertices is padded too and the
            // result keeps one entry per vertex.
            if (hasNormals)
                out.normals.push_back(i < m->normals.size() ? TransformNormal(mat, m->normals[i]) : Vector3{});
            if (hasTangents) {
                Vector4 t = i < m->tangents.size() ? m->tangents[i] : Vector4{};
                // A tangent lies in the surface, so it is turned by the matrix itself and not by
                // the cofactors that normals need.
                Vector3 d = Normalised(TransformDirection(mat, {t.x, t.y, t.z}));
                out.tangents.push_back({d.x, d.y, d.z, t.w});
            }
            if (hasColors) out.colors.push_back(i < m->colors.size() ? m->colors[i] : Color{});
            if (hasUv) out.uv.push_back(i < m->uv.size() ? m->uv[i] : Vector2{});
            if (hasUv2) out.uv2.push_back(i < m->uv2.size() ? m->uv2[i] : Vector2{});
            if (hasWeights) {
                BoneWeight w = i < m->boneWeights.size() ? m->boneWeights[i] : BoneWeight{};
                // Slots are shifted whether used or not; an unused one has weight 0 and is skipped
                // when skinning. If the meshes before hold 3 bind poses, bone 1 of this mesh
                // becomes bone 4.
                w.boneIndex0 += boneBase, w.boneIndex1 += boneBase, w.boneIndex2 += boneBase, w.boneIndex3 += boneBase;
                out.boneWeights.push_back(w);
            }
        }
        if (hasBindposes && !m->bindposes.empty()) {
            // bindpose x inverse(matrix) x (matrix x v) = bindpose x v.
            const Matrix4x4 back = Inverse(mat);
            for (const Matrix4x4& bp : m->bindposes) out.bindposes.push_back(bp * back);
        }
        // Advances by bind poses and not by the bones in use, so the shift matches the positions
        // in the joined bind pose list.
        boneBase += static_cast<int>(m->bindposes.size());
        for (int s = 0; s < m->subMeshCount(); ++s) {
            // Picking one sub-mesh limits the indices only. All vertices of the mesh were added
            // above, and they count towards the bounds.
            if (ci.subMeshIndex >= 0 && s != ci.subMeshIndex) continue;
            // The shared list is made when the first sub-mesh is taken, so a combination that
            // takes none ends with no sub-meshes instead of an empty one.
            if (mergeSubMeshes && subs.empty()) subs.emplace_back();
            std::vector<uint32_t>& dst = mergeSubMeshes ? subs[0] : subs.emplace_back();
            for (uint32_t idx : m->GetTriangles(s)) dst.push_back(base + idx);
        }
    }
    out.m_subMeshes = std::move(subs);
    out.RecalculateBounds();
    vertices = std::move(out.vertices);
    normals = std::move(out.normals);
    tangents = std::move(out.tangents);
    colors = std::move(out.colors);
    uv = std::move(out.uv);
    uv2 = std::move(out.uv2);
    boneWeights = std::move(out.boneWeights);
    bindposes = std::move(out.bindposes);
    m_subMeshes = std::move(out.m_subMeshes);
    m_bounds = out.m_bounds;
}

// Sends the origin and the three unit points through the node; the differences from the origin are
// the matrix columns. For an unrotated node at x = 5 with scale 2, (1, 0, 0) lands on (7, 0, 0),
// giving the column (2, 0, 0) and the translation (5, 0, 0). The bottom row stays 0 0 0 1.
Matrix4x4 LocalToWorldMatrix(const SceneNode& node) {
    Vector3 o = node.TransformPoint({0, 0, 0});
    Vector3 ax[3] = {node.TransformPoint({1, 0, 0}) - o, node.TransformPoint({0, 1, 0}) - o,
                     node.TransformPoint({0, 0, 1}) - o};
    Matrix4x4 m;
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = ax[c].x;
        m.at(1, c) = ax[c].y;
        m.at(2, c) = ax[c].z;
    }
    m.at(0, 3) = o.x;
    m.at(1, 3) = o.y;
    m.at(2, 3) = o.z;
    return m;
}

Matrix4x4 WorldToLocalMatrix(const SceneNode& node) { return Inverse(LocalToWorldMatrix(node)); }

// Computed in double and narrowed to float at the end, since the differences of products below
// lose digits when the terms are close.
Matrix4x4 Inverse(const Matrix4x4& a) {
    // Cofactor expansion over the 2x2 minors of the upper and lower halves.
    auto e = [&](int r, int c) { return static_cast<double>(a.at(r, c)); };
    double s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
    double s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
    double s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
    double s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
    double s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
    double s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
    double c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
    double c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
    double c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
    double c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
    double c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
    double c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    Matrix4x4 r;
    // Only a determinant of exactly 0 counts as not invertible. Callers get no error: the zero
    // matrix sends every point to the origin, because MultiplyPoint skips the divide when w is 0.
    if (det == 0) {
        r.m.fill(0);
        return r;
    }
    double k = 1.0 / det;
    auto set = [&](int row, int col, double v) { r.at(row, col) = static_cast<float>(v * k); };
    set(0, 0, e(1, 1) * c5 - e(1, 2) * c4 + e(1, 3) * c3);
    set(0, 1, -e(0, 1) * c5 + e(0, 2) * c4 - e(0, 3) * c3);
    set(0, 2, e(3, 1) * s5 - e(3, 2) * s4 + e(3, 3) * s3);
    set(0, 3, -e(2, 1) * s5 + e(2, 2) * s4 - e(2, 3) * s3);
    set(1, 0, -e(1, 0) * c5 + e(1, 2) * c2 - e(1, 3) * c1);
    set(1, 1, e(0, 0) * c5 - e(0, 2) * c2 + e(0, 3) * c1);
    set(1, 2, -e(3, 0) * s5 + e(3, 2) * s2 - e(3, 3) * s1);
    set(1, 3, e(2, 0) * s5 - e(2, 2) * s2 + e(2, 3) * s1);
    set(2, 0, e(1, 0) * c4 - e(1, 1) * c2 + e(1, 3) * c0);
    set(2, 1, -e(0, 0) * c4 + e(0, 1) * c2 - e(0, 3) * c0);
    set(2, 2, e(3, 0) * s4 - e(3, 1) * s2 + e(3, 3) * s0);
    set(2, 3, -e(2, 0) * s4 + e(2, 1) * s2 - e(2, 3) * s0);
    set(3, 0, -e(1, 0) * c3 + e(1, 1) * c1 - e(1, 2) * c0);
    set(3, 1, e(0, 0) * c3 - e(0, 1) * c1 + e(0, 2) * c0);
    set(3, 2, -e(3, 0) * s3 + e(3, 1) * s1 - e(3, 2) * s0);
    set(3, 3, e(2, 0) * s3 - e(2, 1) * s1 + e(2, 2) * s0);
    return r;
}

// Leaves out the translation column, as a direction has no position. The length follows the scale
// of the matrix; callers normalise where they need to.
Vector3 TransformDirection(const Matrix4x4& m, Vector3 d) {
    return {m.at(0, 0) * d.x + m.at(0, 1) * d.y + m.at(0, 2) * d.z,
            m.at(1, 0) * d.x + m.at(1, 1) * d.y + m.at(1, 2) * d.z,
            m.at(2, 0) * d.x + m.at(2, 1) * d.y + m.at(2, 2) * d.z};
}

Vector3 TransformNormal(const Matrix4x4& m, Vector3 n) {
    // The cofactor matrix is the inverse transpose times the determinant;
    // its sign keeps mirrored normals pointing out.
    auto a = [&](int r, int c) { return m.at(r, c); };
    float c[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // Taking the next two rows and columns cyclically puts the alternating cofactor sign
            // into the order of the products, so no separate sign is needed.
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = a(r1, k1) * a(r2, k2) - a(r1, k2) * a(r2, k1);
        }
    float det = a(0, 0) * c[0][0] + a(0, 1) * c[0][1] + a(0, 2) * c[0][2];
    // Mirroring x gives the cofactor diagonal (1, -1, -1) and determinant -1. The normal (0, 1, 0)
    // becomes (0, -1, 0), and this sign turns it back to (0, 1, 0). Nothing is divided by the
    // determinant, so a matrix that flattens one axis still yields a normal along it.
    float s = det < 0 ? -1.0f : 1.0f;
    Vector3 v{c[0][0] * n.x + c[0][1] * n.y + c[0][2] * n.z, c[1][0] * n.x + c[1][1] * n.y + c[1][2] * n.z,
              c[2][0] * n.x + c[2][1] * n.y + c[2][2] * n.z};
    return Normalised(v * s);
}

// Destroys only the copy made by OwnMesh; the mesh given to SetMesh may be in use elsewhere.
MeshFilter::~MeshFilter() {
    if (Mesh* own = m_own.Get()) Object::DestroyImmediate(own);
}

Mesh* MeshFilter::OwnMesh() {
    Mesh* current = mesh.Get();
    if (!current) return nullptr;
    if (current == m_own.Get()) return current;
    // Reached when another mesh was set after the last copy. The old copy goes here, so a pointer
    // from an earlier call must not be kept across SetMesh and a new OwnMesh.
    if (Mesh* old = m_own.Get()) Object::DestroyImmediate(old);
    auto* copy = new Mesh;
    copy->CopyFrom(*current);
    copy->SetName(current->GetName() + " Instance");
    m_own = Handle<Mesh>(copy);
    mesh = m_own;
    return copy;
}

Material* MeshDrawer::MaterialFor(int sub) const {
    // `material` serves every sub-mesh only while the list is empty; a null entry in a filled list
    // does not fall back to it.
    if (materials.empty()) return material.Get();
    if (sub < 0 || sub >= static_cast<int>(materials.size())) return nullptr;
    return materials[static_cast<size_t>(sub)].Get();
}

bool MeshDrawer::IsOpaque(const Material* m) {
    // rfind from position 0 is a prefix test: "Unlit/Color" passes, "Custom/Unlit/Color" does not.
    return m && m->shaderName.rfind("Unlit/", 0) == 0 && m->color.a >= 1.0f;
}

// Goes over every world vertex on each call instead of turning the mesh's own box, so the result
// fits tightly under rotation and follows the bones, at a cost that grows with the mesh.
Bounds MeshDrawer::bounds() const {
    std::vector<Vector3> world;
    WorldVertices(world);
    if (world.empty()) return Bounds(node() ? node()->position() : Vector3(), Vector3());
    Bounds b(world[0], Vector3());
    for (const Vector3& v : world) b.Encapsulate(v);
    return b;
}

// The filter is looked up on each call, so a mesh swapped on it is seen at once.
const Mesh* MeshRenderer::drawnMesh() const {
    const SceneNode* n = node();
    const MeshFilter* f = n ? n->GetComponent<MeshFilter>() : nullptr;
    return f ? f->GetMesh() : nullptr;
}

void MeshRenderer::WorldVertices(std::vector<Vector3>& out) const {
    out.clear();
    const Mesh* m = drawnMesh();
    if (!m || !node()) return;
    Matrix4x4 w = LocalToWorldMatrix(*node());
    out.reserve(m->vertices.size());
    for (const Vector3& v : m->vertices) out.push_back(w.MultiplyPoint(v));
}

namespace {
// The skinning matrix of each bone (identity-free: null bones give none).
template <class F>
void Skin(const SkinnedMeshRenderer& r, const Mesh& m, F&& each) {
    std::vector<Matrix4x4> mats(r.bones.size());
    std::vector<bool> ok(r.bones.size(), false);
    for (size_t i = 0; i < r.bones.size(); ++i) {
        SceneNode* b = r.bones[i].Get();
        // A bone without a bind pose is left unusable, like a null one, and its weights are
        // skipped below.
        if (!b || i >= m.bindposes.size()) continue;
        mats[i] = LocalToWorldMatrix(*b) * m.bindposes[i];
        ok[i] = true;
    }
    const Matrix4x4 self = r.node() ? LocalToWorldMatrix(*r.node()) : Matrix4x4();
    for (size_t v = 0; v < m.vertices.size(); ++v) {
        float w[4] = {0, 0, 0, 0};
        int idx[4] = {0, 0, 0, 0};
        if (v < m.boneWeights.size()) {
            const BoneWeight& bw = m.boneWeights[v];
            idx[0] = bw.boneIndex0, idx[1] = bw.boneIndex1, idx[2] = bw.boneIndex2, idx[3] = bw.boneIndex3;
            w[0] = bw.weight0, w[1] = bw.weight1, w[2] = bw.weight2, w[3] = bw.weight3;
        }
        // Blends the bone matrices first and applies the result once, instead of moving the vertex
        // by each bone in turn.
        Matrix4x4 sum;
        sum.m.fill(0);
        float total = 0;
        for (int k = 0; k < 4; ++k) {
            if (w[k] == 0 || idx[k] < 0 || static_cast<size_t>(idx[k]) >= mats.size() || !ok[static_cast<size_t>(idx[k])])
                continue;
            const Matrix4x4& bm = mats[static_cast<size_t>(idx[k])];
            for (int e = 0; e < 16; ++e) sum.m[static_cast<size_t>(e)] += bm.m[static_cast<size_t>(e)] * w[k];
            // When a bone is skipped the weights can add up to less than 1, say 0.75. With
            // matrices whose bottom row is 0 0 0 1, the blend then has 0.75 as its w, and the
            // divide in MultiplyPoint restores the scale of the position.
            total += w[k];
        }
        each(v, total > 0 ? sum : self);
    }
}
}  // namespace

void SkinnedMeshRenderer::WorldVertices(std::vector<Vector3>& out) const {
    out.clear();
    const Mesh* m = sharedMesh.Get();
    if (!m) return;
    out.resize(m->vertices.size());
    Skin(*this, *m, [&](size_t v, const Matrix4x4& mat) { out[v] = mat.MultiplyPoint(m->vertices[v]); });
}

void SkinnedMeshRenderer::WorldNormals(std::vector<Vector3>& out) const {
    out.clear();
    const Mesh* m = sharedMesh.Get();
    // Normals are given for all vertices or for none: a count that differs from the vertices
    // yields an empty list.
    if (!m || m->normals.size() != m->vertices.size()) return;
    out.resize(m->normals.size());
    Skin(*this, *m, [&](size_t v, const Matrix4x4& mat) { out[v] = TransformNormal(mat, m->normals[v]); });
}

}  // namespace gs
