// Meshes without pixels: bounds, sub-meshes, combining with matrices, the
// materials of sub-meshes, CPU skinning and the scene-data fields.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/render/mesh.h"
#include "platform/render/render_components.h"
#include "platform/scene/component_registry.h"
#include "platform/scene/scene_data.h"
#include "test_support.h"

namespace gs {
namespace {

class MeshTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Once for the whole suite: the prefab and registry tests look components up by type name.
    static void SetUpTestSuite() { RegisterRenderComponents(); }
};

void ExpectNear(Vector3 a, Vector3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// at(row, column): the last column holds the translation, and a default Matrix4x4 is the identity.
Matrix4x4 Translate(Vector3 t) {
    Matrix4x4 m;
    m.at(0, 3) = t.x;
    m.at(1, 3) = t.y;
    m.at(2, 3) = t.z;
    return m;
}

// A quad (two triangles) of side 1 at the origin, in the xy plane.
Mesh* Quad() {
    // The caller owns the mesh and has to destroy it. Each triangle is a sub-mesh of its own, so
    // sub-mesh handling shows even with four vertices.
    auto* m = new Mesh;
    m->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m->normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    m->uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m->SetTriangles({0, 1, 2}, 0);
    m->SetTriangles({2, 3, 0}, 1);
    return m;
}

TEST_F(MeshTest, BoundsFollowTheVerticesAndSubMeshesHoldTheirIndices) {
    Mesh* m = Quad();
    EXPECT_EQ(m->subMeshCount(), 2);
    EXPECT_EQ(m->GetTriangles(1), (std::vector<uint32_t>{2, 3, 0}));
    // An index past the last sub-mesh gives an empty list, not an error.
    EXPECT_TRUE(m->GetTriangles(5).empty());
    EXPECT_EQ(m->triangles(), (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    ExpectNear(m->bounds().center, {0.5f, 0.5f, 0}, "centre");
    ExpectNear(m->bounds().size(), {1, 1, 0}, "size");
    // Writes to the public vector directly, unlike SetVertices, so the stored bounds go stale
    // until they are recalculated.
    m->vertices.push_back({-3, 0, 2});
    ExpectNear(m->bounds().size(), {1, 1, 0}, "a direct change waits for RecalculateBounds");
    m->RecalculateBounds();
    ExpectNear(m->bounds().min(), {-3, 0, 0}, "min");
    ExpectNear(m->bounds().max(), {1, 1, 2}, "max");
    m->SetAllTriangles({0, 1, 2});
    EXPECT_EQ(m->subMeshCount(), 1);
    m->Clear();
    EXPECT_EQ(m->vertexCount(), 0);
    EXPECT_EQ(m->subMeshCount(), 0);
    ExpectNear(m->bounds().size(), {}, "empty");
    Object::DestroyImmediate(m);
}

TEST_F(MeshTest, CombiningPlacesMeshesByTheirMatricesAndKeepsOrMergesSubMeshes) {
    Mesh* a = Quad();
    Mesh* b = Quad();
    // a has normals but no colours and b the reverse, so the combined mesh has to fill a gap from
    // each side.
    b->normals.clear();
    b->colors = {Color(1, 0, 0, 1), Color(1, 0, 0, 1), Color(1, 0, 0, 1), Color(1, 0, 0, 1)};
    Matrix4x4 turn;  // a quarter turn about y, then 5 along x
    // Maps x to -z and z to x: b's vertex (1, 0, 0) becomes (0, 0, -1) and, after the shift, (5,
    // 0, -1).
    turn.at(0, 0) = 0, turn.at(0, 2) = 1, turn.at(2, 0) = -1, turn.at(2, 2) = 0;
    turn.at(0, 3) = 5;
    struct Case {
        const char* name;
        bool merge, useMatrices;
        // -1 takes all sub-meshes, while 1 takes just the second one.
        int subIndex;  // of the second instance
        std::vector<std::vector<uint32_t>> subs;
        Vector3 vertex5;  // the second mesh's vertex 1
    };
    // The second mesh's indices move up by the first's four vertices, so {2, 3, 0} becomes {6, 7,
    // 4}. Picking one sub-mesh drops only indices: all eight vertices are still there in every
    // row.
    const Case cases[] = {
        {"merged", true, true, -1, {{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}}, {5, 0, -1}},
        {"kept", false, true, -1, {{0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {6, 7, 4}}, {5, 0, -1}},
        {"one sub-mesh of the second", false, true, 1, {{0, 1, 2}, {2, 3, 0}, {6, 7, 4}}, {5, 0, -1}},
        {"without matrices", true, false, -1, {{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Mesh out;
        out.CombineMeshes({{a, -1, Translate({0, 2, 0})}, {b, c.subIndex, turn}}, c.merge, c.useMatrices);
        ASSERT_EQ(out.vertexCount(), 8) << c.name;
        ASSERT_EQ(out.subMeshCount(), static_cast<int>(c.subs.size())) << c.name;
        for (size_t s = 0; s < c.subs.size(); ++s) EXPECT_EQ(out.GetTriangles(int(s)), c.subs[s]) << c.name << " " << s;
        ExpectNear(out.vertices[5], c.vertex5, c.name);
        // a's corner (1, 1, 0) moves up by 2 with its matrix and stays put when matrices are
        // ignored.
        ExpectNear(out.vertices[2], c.useMatrices ? Vector3{1, 3, 0} : Vector3{1, 1, 0}, c.name);
        ASSERT_EQ(out.normals.size(), 8u) << c.name;
        ExpectNear(out.normals[0], {0, 0, -1}, c.name);
        ExpectNear(out.normals[4], {}, "a mesh without normals gets zero normals");
        ASSERT_EQ(out.colors.size(), 8u) << c.name;
        EXPECT_EQ(out.colors[0], Color(1, 1, 1, 1)) << "a mesh without colours gets white";
        EXPECT_EQ(out.colors[4], Color(1, 0, 0, 1)) << c.name;
        EXPECT_EQ(out.uv[6], (Vector2{1, 1})) << c.name;
        EXPECT_TRUE(out.uv2.empty()) << c.name;
    }
    Mesh turned;
    // The same matrix on a alone sends its normal (0, 0, -1) to (-1, 0, 0), since z maps to x.
    turned.CombineMeshes({{a, -1, turn}});
    ExpectNear(turned.normals[0], {-1, 0, 0}, "normals turn with the matrix");
    ExpectNear(turned.bounds().min(), {5, 0, -1}, "bounds of the result");
    Mesh scaled;
    Matrix4x4 squash;
    // Unequal scaling tells the two ways of transforming normals apart: multiplying the slope's
    // normal by the matrix itself would point it along (-4, 1).
    squash.at(0, 0) = 4;
    Mesh slope;
    slope.SetVertices({{0, 0, 0}, {1, 1, 0}});
    slope.normals = {{-0.70710678f, 0.70710678f, 0}, {-0.70710678f, 0.70710678f, 0}};
    scaled.CombineMeshes({{&slope, -1, squash}});
    // The surface y = x scaled by 4 in x is y = x / 4: normal along (-1, 4).
    ExpectNear(scaled.normals[0], Vector3{-1, 4, 0} * (1 / std::sqrt(17.0f)), "normals by the inverse transpose");
    Object::DestroyImmediate(a);
    Object::DestroyImmediate(b);
}

TEST_F(MeshTest, RendererDrawsTheFiltersMeshWithAMaterialPerSubMesh) {
    SceneNode* n = SceneNode::Create("M");
    n->SetPosition({10, 0, 0});
    n->SetLocalScale({2, 2, 2});
    auto* r = n->AddComponent<MeshRenderer>();
    // The renderer has no mesh of its own and draws nothing until a MeshFilter on the same node
    // supplies one.
    EXPECT_EQ(r->drawnMesh(), nullptr);
    Mesh* m = Quad();
    n->AddComponent<MeshFilter>()->SetMesh(m);
    EXPECT_EQ(r->drawnMesh(), m);
    std::vector<Vector3> world;
    r->WorldVertices(world);
    ASSERT_EQ(world.size(), 4u);
    ExpectNear(world[2], {12, 2, 0}, "placed by the node");
    ExpectNear(r->bounds().center, {11, 1, 0}, "world bounds");
    Material opaque("Unlit/Texture"), see("Custom/UI-Gray"), faint("Unlit/Color");
    faint.color.a = 0.5f;
    EXPECT_EQ(r->MaterialFor(0), nullptr);
    r->SetSharedMaterial(&see);
    EXPECT_EQ(r->MaterialFor(1), &see) << "one material for every sub-mesh without a list";
    // Once the list has an entry it replaces the shared material altogether, with no fallback for
    // sub-meshes beyond its end.
    r->materials = {Handle<Material>(&opaque)};
    EXPECT_EQ(r->MaterialFor(0), &opaque);
    EXPECT_EQ(r->MaterialFor(1), nullptr) << "a sub-mesh beyond the list draws nothing";
    EXPECT_TRUE(MeshDrawer::IsOpaque(&opaque));
    EXPECT_FALSE(MeshDrawer::IsOpaque(&see));
    EXPECT_FALSE(MeshDrawer::IsOpaque(&faint));
    Object::DestroyImmediate(m);
    EXPECT_EQ(r->drawnMesh(), nullptr) << "a destroyed mesh reads as none";
}

TEST_F(MeshTest, SkinningMovesVerticesWithTheirBones) {
    // Two bones at x = 0 and x = 2; vertices at x = 0, 1, 2 (and one unweighted).
    SceneNode* root = SceneNode::Create("Body");
    SceneNode* b0 = SceneNode::Create("Bone0");
    SceneNode* b1 = SceneNode::Create("Bone1");
    b1->SetPosition({2, 0, 0});
    auto* mesh = new Mesh;
    mesh->SetVertices({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}});
    mesh->normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    mesh->SetTriangles({0, 1, 2});
    // A bind pose takes a vertex from mesh space to its bone's space at rest, so bone 1 at x = 2
    // has a shift of -2; both cancel out in the first row.
    mesh->bindposes = {Matrix4x4(), Translate({-2, 0, 0})};
    BoneWeight w0, half, w1;
    w0.weight0 = 1;
    half.boneIndex0 = 0, half.weight0 = 0.5f, half.boneIndex1 = 1, half.weight1 = 0.5f;
    w1.boneIndex0 = 1, w1.weight0 = 1;
    // The last vertex has zero weights, so it follows no bone.
    mesh->boneWeights = {w0, half, w1, BoneWeight{}};
    auto* r = root->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = Handle<Mesh>(mesh);
    r->bones = {Handle<SceneNode>(b0), Handle<SceneNode>(b1)};
    // Tells the two kinds of vertices apart: weighted ones go by their bones alone and keep z = 0,
    // the unweighted one moves to z = 7 with the renderer's node.
    root->SetPosition({0, 0, 7});

    struct Step {
        const char* what;
        Vector3 bone1Position;
        Vector3 bone1Euler;
        std::vector<Vector3> want;
    };
    // Bone 1 raised by 2 lifts the half-weighted vertex by 0.5 * 2 = 1. With the quarter turn,
    // vertex (1, 1, 0) is (-1, 1, 0) relative to bone 1, turns to (-1, -1, 0) and lands at (1, -1,
    // 0); averaged with bone 0's (1, 1, 0) that makes (1, 0, 0). The fully weighted one goes from
    // (0, 1, 0) to (-1, 0, 0), so it lands at (1, 0, 0) as well.
    const Step steps[] = {
        {"bind pose", {2, 0, 0}, {}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 7}}},
        {"bone 1 up by 2", {2, 2, 0}, {}, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 0, 7}}},
        {"bone 1 turned a quarter about z", {2, 0, 0}, {0, 0, 90}, {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 7}}},
    };
    for (const Step& s : steps) {
        b1->SetPosition(s.bone1Position);
        b1->SetLocalEulerAngles(s.bone1Euler);
        std::vector<Vector3> got;
        r->WorldVertices(got);
        ASSERT_EQ(got.size(), s.want.size()) << s.what;
        for (size_t i = 0; i < got.size(); ++i) ExpectNear(got[i], s.want[i], s.what);
    }
    // Bone 1 still has the quarter turn from the last row, which the normal and the bounds below
    // rely on.
    std::vector<Vector3> normals;
    r->WorldNormals(normals);
    ExpectNear(normals[2], {-1, 0, 0}, "normals turn with their bone");
    ExpectNear(r->bounds().max(), {3, 1, 7}, "bounds of the skinned vertices");
    // Its handle in bones now reads as none, and the vertex falls back to the node's placement:
    // (2, 1, 0) plus z = 7.
    Object::DestroyImmediate(b1);
    std::vector<Vector3> got;
    r->WorldVertices(got);
    ExpectNear(got[2], {2, 1, 7}, "a vertex whose bone is gone stays with the renderer's node");
    Object::DestroyImmediate(mesh);
}

TEST_F(MeshTest, CombiningSkinnedMeshesConcatenatesBonesAndKeepsWhereVerticesSkin) {
    // Two one-bone parts placed by different matrices; the merged mesh with
    // the bone lists concatenated must skin every vertex where the part did.
    SceneNode* boneA = SceneNode::Create("BoneA");
    SceneNode* boneB = SceneNode::Create("BoneB");
    SceneNode* boneC = SceneNode::Create("BoneC");
    boneA->SetPosition({1, 0, 0});
    boneB->SetPosition({0, 3, 0});
    boneC->SetPosition({0, 0, 2});
    boneB->SetLocalEulerAngles({0, 0, 30});
    // Each part owns its mesh through the unique_ptr, while the renderers only hold handles to it.
    auto part = [](std::vector<Vector3> v, std::vector<Matrix4x4> bindposes, std::vector<BoneWeight> w) {
        auto m = std::make_unique<Mesh>();
        m->SetVertices(std::move(v));
        m->SetTriangles({0, 1, 2});
        m->bindposes = std::move(bindposes);
        m->boneWeights = std::move(w);
        return m;
    };
    BoneWeight only0, split;
    only0.weight0 = 1;
    // Uneven weights, so that exchanging the two bones would change the result.
    split.boneIndex0 = 0, split.weight0 = 0.25f, split.boneIndex1 = 1, split.weight1 = 0.75f;
    auto a = part({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Translate({-1, 0, 0})}, {only0, only0, only0});
    auto b = part({{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {Translate({0, -3, 0}), Translate({0, 0, -2})},
                  {only0, split, BoneWeight{}});
    const Matrix4x4 placeA = Translate({5, 0, 0}), placeB = Translate({0, -4, 1});

    // Where the parts skin on their own (renderers at the placing matrices'
    // translations, identity rotation).
    SceneNode* na = SceneNode::Create("A");
    na->SetPosition({5, 0, 0});
    auto* ra = na->AddComponent<SkinnedMeshRenderer>();
    ra->sharedMesh = Handle<Mesh>(a.get());
    ra->bones = {Handle<SceneNode>(boneA)};
    SceneNode* nb = SceneNode::Create("B");
    nb->SetPosition({0, -4, 1});
    auto* rb = nb->AddComponent<SkinnedMeshRenderer>();
    rb->sharedMesh = Handle<Mesh>(b.get());
    rb->bones = {Handle<SceneNode>(boneB), Handle<SceneNode>(boneC)};
    std::vector<Vector3> want, got;
    ra->WorldVertices(want);
    rb->WorldVertices(got);
    // a's three vertices, then b's: the order in which CombineMeshes stores them.
    want.insert(want.end(), got.begin(), got.end());

    Mesh merged;
    // Placing moves the vertices, so each bind pose has to undo that move for the skinned result
    // to stay the same. For part a that is -1 for the bone and -5 for the placement, -6 in x
    // together.
    merged.CombineMeshes({{a.get(), -1, placeA}, {b.get(), -1, placeB}});
    ASSERT_EQ(merged.vertexCount(), 6);
    ASSERT_EQ(merged.bindposes.size(), 3u);
    ASSERT_EQ(merged.boneWeights.size(), 6u);
    // The first part has one bone, so the second part's indices 0 and 1 become 1 and 2.
    EXPECT_EQ(merged.boneWeights[3].boneIndex0, 1) << "the second part's bones follow the first's";
    EXPECT_EQ(merged.boneWeights[4].boneIndex1, 2);
    EXPECT_EQ(merged.boneWeights[5].weight0, 0) << "an unweighted vertex stays unweighted";
    ExpectNear(merged.vertices[4], {1, -3, 1}, "vertices placed by their matrices");
    SceneNode* nm = SceneNode::Create("Merged");
    auto* rm = nm->AddComponent<SkinnedMeshRenderer>();
    rm->sharedMesh = Handle<Mesh>(&merged);
    // Must list the bones in the order the parts were combined, since the shifted indices point
    // into this list.
    rm->bones = {Handle<SceneNode>(boneA), Handle<SceneNode>(boneB), Handle<SceneNode>(boneC)};
    rm->WorldVertices(got);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (i == 5) continue;  // unweighted: follows its renderer's node, which differs
        ExpectNear(got[i], want[i], "skinned where the part skinned");
    }
    // (2, 0, 1) was placed by (0, -4, 1), and the merged renderer's node sits at the origin.
    ExpectNear(got[5], {2, -4, 2}, "the unweighted vertex in the merged mesh's space");
    Object::DestroyImmediate(nm);
}

TEST_F(MeshTest, OwnInstancesAreCopiesMadeOnceAndFreedWithTheirComponent) {
    Mesh* shared = Quad();
    auto* mat = new Material("Unlit/Texture");
    mat->SetFloat("_Glow", 2);
    SceneNode* n = SceneNode::Create("N");
    auto* f = n->AddComponent<MeshFilter>();
    auto* r = n->AddComponent<MeshRenderer>();
    f->SetMesh(shared);
    r->SetSharedMaterial(mat);
    // The first call makes a copy and puts it in the filter, so GetMesh returns the copy from then
    // on.
    Mesh* own = f->OwnMesh();
    ASSERT_NE(own, shared);
    EXPECT_EQ(f->OwnMesh(), own) << "made once";
    EXPECT_EQ(f->GetMesh(), own);
    EXPECT_EQ(own->vertices, shared->vertices);
    EXPECT_EQ(own->GetTriangles(1), shared->GetTriangles(1));
    own->uv[0] = {9, 9};
    EXPECT_EQ(shared->uv[0].x, 0) << "the shared mesh is not touched";
    Material* ownMat = r->OwnMaterial();
    ASSERT_NE(ownMat, mat);
    EXPECT_EQ(r->OwnMaterial(), ownMat);
    EXPECT_EQ(ownMat->GetFloat("_Glow"), 2);
    EXPECT_EQ(ownMat->shaderName, "Unlit/Texture");
    // Handles read as empty once their object is destroyed, so they can be tested after the node
    // is gone; the raw pointers own and ownMat cannot.
    Handle<Mesh> ownMesh(own);
    Handle<Material> ownMaterial(ownMat);
    Object::DestroyImmediate(n);
    EXPECT_FALSE(ownMesh) << "the copies go with their components";
    EXPECT_FALSE(ownMaterial);
    // The shared originals outlive the components and are the test's to free.
    Object::DestroyImmediate(shared);
    Object::DestroyImmediate(mat);
}

TEST_F(MeshTest, PrefabFieldsOfMeshAndSkinnedRenderers) {
    Mesh* mesh = Quad();
    auto* a = new Material("Unlit/Texture");
    auto* b = new Material("Custom/UI-Gray");
    // The bones are listed as Bone1, Bone0, against the order of the children, so a loader that
    // sorted them would be caught.
    const char* doc = R"({"root": {"name": "Body", "children": [{"name": "Bone0"}, {"name": "Bone1"}],
        "components": [
        {"type": "MeshFilter", "fields": {"mesh": {"$asset": "Models/Quad.asset", "type": "Mesh"}}},
        {"type": "MeshRenderer", "fields": {"sortingOrder": 3, "materials": [
            {"$asset": "Materials/A.mat", "type": "Material"}, {"$asset": "Materials/B.mat", "type": "Material"}]}},
        {"type": "SkinnedMeshRenderer", "fields": {"sharedMesh": {"$asset": "Models/Quad.asset", "type": "Mesh"},
            "bones": [{"$node": "Body/Bone1"}, {"$node": "Body/Bone0"}]}}]}})";
    scene::LoadOptions options;
    options.sourceName = "body.prefab";
    // Replaces asset loading by mapping paths to the objects made above; an unknown path gives
    // null.
    options.resolveAsset = [&](const scene::AssetRef& ref) -> Object* {
        if (ref.path == "Models/Quad.asset") return mesh;
        if (ref.path == "Materials/A.mat") return a;
        if (ref.path == "Materials/B.mat") return b;
        return nullptr;
    };
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(doc, "body.prefab"), nullptr, options);
    auto* mr = root->GetComponent<MeshRenderer>();
    ASSERT_NE(mr, nullptr);
    EXPECT_EQ(mr->drawnMesh(), mesh);
    EXPECT_EQ(mr->sortingOrder, 3);
    EXPECT_EQ(mr->MaterialFor(0), a);
    EXPECT_EQ(mr->MaterialFor(1), b);
    auto* sk = root->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(sk->drawnMesh(), mesh);
    ASSERT_EQ(sk->bones.size(), 2u);
    EXPECT_EQ(sk->bones[0].Get(), root->FindChild("Bone1"));
    EXPECT_EQ(sk->bones[1].Get(), root->FindChild("Bone0"));
    SceneNode* copy = root->Clone();
    EXPECT_EQ(copy->GetComponent<MeshRenderer>()->MaterialFor(1), b);
    // Cloning copies the reference and not the asset: both nodes share one mesh.
    EXPECT_EQ(copy->GetComponent<MeshFilter>()->GetMesh(), mesh);
    Object::DestroyImmediate(mesh);
    Object::DestroyImmediate(a);
    Object::DestroyImmediate(b);
}

TEST_F(MeshTest, ComponentsAreInTheRegistry) {
    auto& reg = scene::ComponentRegistry::Instance();
    struct Want {
        const char* type;
        std::vector<const char*> fields;
    };
    const Want wants[] = {
        {"MeshFilter", {"mesh"}},
        {"MeshRenderer", {"materials", "material", "sortingOrder", "sortingLayerName"}},
        {"SkinnedMeshRenderer", {"sharedMesh", "bones", "materials", "material"}},
    };
    for (const Want& w : wants) {
        const auto* t = reg.Find(w.type);
        ASSERT_NE(t, nullptr) << w.type;
        // Only the listed fields are required; further ones do not fail the test.
        for (const char* f : w.fields) EXPECT_NE(t->FindField(f), nullptr) << w.type << "." << f;
    }
}

}  // namespace
}  // namespace gs
