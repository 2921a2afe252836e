// Mesh and texture combining: groups by shader in order of first
// occurrence, merged meshes in world space, atlas materials and UVs from the
// packer, the "Common" rule, and the skinned parts merged into one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/mesh.h"
#include "platform/render/texture_atlas.h"
#include "render/combine.h"
#include "test_support.h"

namespace gs {
namespace {

// Each axis is checked on its own with a tolerance of 1e-4, which absorbs the float rounding of
// chained matrix products. The checks are non-fatal, so one bad vertex doesn't hide the ones after
// it.
void ExpectNear(Vector3 a, Vector3 b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// The child named `name` (shader names hold slashes, which FindChild reads
// as a path).
SceneNode* ChildNamed(SceneNode* parent, const std::string& name) {
    // Looks at direct children and returns the first match in sibling order, or null, so the tests
    // assert on the result before using it.
    for (size_t i = 0; i < parent->childCount(); ++i)
        if (parent->GetChild(i)->GetName() == name) return parent->GetChild(i);
    return nullptr;
}

// Builds small node trees whose quads, textures and materials have values easy to work out by
// hand. Objects made through Own are released when the test ends; scene nodes are not in that
// list. The destructor body runs before the EngineFixture base is torn down, so the engine is
// still up while the objects are destroyed.
class CombineTest : public ::testing::Test, public test::EngineFixture {
protected:
    ~CombineTest() override {
        // The list holds raw pointers, so a test must not destroy an owned object itself: the
        // entry would dangle and be destroyed a second time here.
        for (Object* o : owned)
            if (o) Object::DestroyImmediate(o);
    }
    template <class T>
    T* Own(T* o) {
        owned.push_back(o);
        return o;
    }
    // Fills the texture with one solid colour. Different colours per texture let a comparison of
    // atlas pixels show a texture that is missing or in the wrong place.
    Texture2D* Tex(int w, int h, Rgba8 c) {
        auto* t = Own(new Texture2D(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) t->SetPixel(x, y, c);
        t->Apply();
        return t;
    }
    // Each call makes a new Material, so two calls with the same shader name give two objects that
    // differ by identity but belong to one shader group.
    Material* Mat(const char* shader, Texture2D* tex = nullptr) {
        auto* m = Own(new Material(shader));
        if (tex) m->SetMainTexture(tex);
        return m;
    }
    // A unit quad (4 vertices, UVs over [0, 1]) with `mat`.
    Mesh* QuadMesh() {
        // Vertex 2 is the (1, 1) corner in both position and UV. The tests read index 2 of a quad
        // to see scale and offset together, since vertex 0 would show the offset alone.
        auto* m = Own(new Mesh);
        m->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        m->uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        m->SetTriangles({0, 1, 2, 2, 3, 0});
        return m;
    }
    // The position is local to the parent. Without a mesh argument the node gets a quad of its
    // own; passing one lets several filters start from the same mesh.
    SceneNode* MeshNode(const char* name, SceneNode* parent, Vector3 pos, Material* mat, Mesh* mesh = nullptr) {
        SceneNode* n = SceneNode::Create(name, parent);
        n->SetLocalPosition(pos);
        n->AddComponent<MeshFilter>()->SetMesh(mesh ? mesh : QuadMesh());
        n->AddComponent<MeshRenderer>()->SetSharedMaterial(mat);
        return n;
    }
    std::vector<Object*> owned;
};

TEST_F(CombineTest, MeshesMergePerShaderInOrderOfFirstOccurrenceInWorldSpace) {
    SceneNode* root = SceneNode::Create("Corner");
    // Moves the root off the origin so that world and local positions differ: A at local (1, 0, 0)
    // is at (1, 0, 5) in the world.
    root->SetPosition({0, 0, 5});
    Material* grey = Mat("Custom/UI-Gray");
    Material* tex1 = Mat("Unlit/Texture");
    Material* tex2 = Mat("Unlit/Texture");
    SceneNode* a = MeshNode("A", root, {1, 0, 0}, grey);
    a->SetLayer(4);
    SceneNode* b = MeshNode("B", root, {2, 0, 0}, tex1);
    SceneNode* c = MeshNode("C", a, {0, 3, 0}, tex2);  // child of A: after A, before B
    c->SetLocalScale({2, 2, 2});
    SceneNode* d = MeshNode("D", root, {4, 0, 0}, grey);
    SceneNode* off = MeshNode("Off", root, {9, 9, 9}, grey);
    // Had this node been merged, the grey group would hold 12 vertices instead of the 8 checked
    // below.
    off->SetActive(false);

    MeshCombining::CombineTransformMesh(root);

    // Two new children after the sources, named after the shaders.
    ASSERT_EQ(root->childCount(), 6u);
    // Children 0 to 3 are A, B, D and Off, as C sits under A. The merged nodes therefore land at 4
    // and 5, grey first because A is visited first.
    SceneNode* first = root->GetChild(4);
    SceneNode* second = root->GetChild(5);
    EXPECT_EQ(first->GetName(), "Custom/UI-Gray");
    EXPECT_EQ(second->GetName(), "Unlit/Texture");
    for (SceneNode* s : {a, b, c, d}) EXPECT_FALSE(s->activeSelf()) << s->GetName() << " is deactivated";
    EXPECT_EQ(first->layer(), 4) << "the first entry's layer";
    ExpectNear(first->position(), {0, 0, 0}, "the merged node stays at the world origin");
    EXPECT_EQ(first->GetComponent<MeshRenderer>()->sharedMaterial(), grey);
    // The walk is depth-first: A, C, B, D. The first "Unlit/Texture" entry is thus C, although B
    // was created before it.
    EXPECT_EQ(second->GetComponent<MeshRenderer>()->sharedMaterial(), tex2) << "the first entry's (C, before B)";

    const Mesh* g = first->GetComponent<MeshFilter>()->GetMesh();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->vertexCount(), 8) << "A and D; the inactive node is left out";
    EXPECT_EQ(g->subMeshCount(), 1);
    EXPECT_EQ(g->GetTriangles(0).size(), 12u);
    ExpectNear(g->vertices[0], {1, 0, 5}, "A's first vertex in world space");
    // Index 6 is the second quad's vertex 2: local (1, 1, 0), plus D's (4, 0, 0), plus the root's
    // (0, 0, 5), gives (5, 1, 5).
    ExpectNear(g->vertices[6], {5, 1, 5}, "D's third vertex");
    const Mesh* t = second->GetComponent<MeshFilter>()->GetMesh();
    EXPECT_EQ(t->vertexCount(), 8);
    // C's corner (1, 1, 0) doubled is (2, 2, 0); adding C's (0, 3, 0), A's (1, 0, 0) and the
    // root's (0, 0, 5) gives (3, 5, 5). A merge that dropped a parent or the scale would miss this
    // point.
    ExpectNear(t->vertices[2], {3, 5, 5}, "C's vertex: A's place, C's offset and scale");
    ExpectNear(t->vertices[6], {3, 1, 5}, "then B's");
    EXPECT_TRUE(off->GetComponent<MeshFilter>()->GetMesh() != nullptr);
    // A node added after the merge is active in the hierarchy, which shows that the sources were
    // switched off one by one and the root was left on.
    EXPECT_TRUE(MeshNode("later", root, {}, grey)->activeInHierarchy());
}

TEST_F(CombineTest, MeshCombineTakesEachFiltersOwnInstanceAndSubMeshZero) {
    SceneNode* root = SceneNode::Create("R");
    Mesh* shared = QuadMesh();
    // Gives the mesh a second sub-mesh of one triangle. Were it merged too, the index count below
    // would be 2 * (6 + 3) = 18 instead of 12.
    shared->SetTriangles({0, 1, 3}, 1);
    Material* m = Mat("Unlit/Color");
    SceneNode* a = MeshNode("A", root, {0, 0, 0}, m, shared);
    SceneNode* b = MeshNode("B", root, {5, 0, 0}, m, shared);
    CombineMeshs* comp = root->AddComponent<CombineMeshs>();
    // The component does its merge when it starts, so a tick has to pass before the merged node
    // can be looked up.
    Tick(1.0 / 30);  // starts
    EXPECT_NE(a->GetComponent<MeshFilter>()->GetMesh(), shared) << "each filter gets its own instance";
    EXPECT_NE(a->GetComponent<MeshFilter>()->GetMesh(), b->GetComponent<MeshFilter>()->GetMesh());
    SceneNode* merged = ChildNamed(root, "Unlit/Color");
    ASSERT_NE(merged, nullptr);
    const Mesh* mm = merged->GetComponent<MeshFilter>()->GetMesh();
    EXPECT_EQ(mm->GetTriangles(0).size(), 12u) << "sub-mesh 0 of each, merged into one";
    EXPECT_EQ(shared->subMeshCount(), 2) << "the shared mesh is untouched";

    // Empty lists and absent nodes change nothing.
    size_t children = root->childCount();
    // An empty list must not leave an empty node called "none" behind, and a null root must return
    // without touching anything; the child count taken just before shows both.
    comp->CombineMesh(root, {}, "none");
    comp->CombineTransformMesh(nullptr);
    EXPECT_EQ(root->childCount(), children);
}

TEST_F(CombineTest, TexturesShareOneAtlasMaterialWithUvsInThePackersRectangles) {
    SceneNode* root = SceneNode::Create("R");
    // The two textures differ in size as well as colour, so their rectangles in the atlas differ
    // too and swapped UVs can't pass by chance.
    Texture2D* A = Tex(64, 32, {255, 0, 0, 255});
    Texture2D* B = Tex(16, 16, {0, 255, 0, 255});
    Material* ma = Mat("Unlit/Texture", A);
    ma->SetFloat("_Glow", 0.25f);
    ma->SetColor("_Tint", {0.5f, 0.5f, 1, 1});
    SceneNode* n1 = MeshNode("1", root, {}, ma);
    SceneNode* n2 = MeshNode("2", root, {}, Mat("Unlit/Texture", B));
    // A second material with the same texture A. It must reuse A's place in the atlas instead of
    // adding a third entry.
    SceneNode* n3 = MeshNode("3", root, {}, Mat("Unlit/Texture", A));
    SceneNode* other = MeshNode("Other", root, {}, Mat("Unlit/Color", B));

    MeshCombining::CombineTransformTexture(root);

    Material* shared = n1->GetComponent<MeshRenderer>()->sharedMaterial();
    ASSERT_NE(shared, ma);
    EXPECT_EQ(n2->GetComponent<MeshRenderer>()->sharedMaterial(), shared);
    EXPECT_EQ(n3->GetComponent<MeshRenderer>()->sharedMaterial(), shared);
    EXPECT_EQ(shared->shaderName, "Unlit/Texture");
    EXPECT_EQ(shared->GetFloat("_Glow"), 0.25f) << "the first material's properties are copied";
    EXPECT_EQ(shared->GetColor("_Tint").b, 1);
    Texture2D* atlas = shared->mainTexture();
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(atlas, A);

    // The packer's rectangles for the two distinct textures, A first.
    Texture2D expectAtlas(1024, 1024);
    // Repeats the packing with the distinct textures in order of first use. The order and the two
    // numbers have to agree with what the combiner passes, or the size, pixels and rectangles
    // would no longer match.
    std::vector<Rect> rects = PackTextures(expectAtlas, {A, B}, 10, 1024);
    EXPECT_EQ(atlas->GetWidth(), expectAtlas.GetWidth());
    EXPECT_EQ(atlas->GetPixels(), expectAtlas.GetPixels()) << "two entries: A and B";
    struct Want {
        SceneNode* node;
        Rect r;
    };
    // A UV of (0, 0) must land on the rectangle's origin and (1, 1) on its origin plus size, so
    // each UV is scaled by the rectangle and then shifted. Node 3 expects the same rectangle as
    // node 1.
    for (const Want& w : {Want{n1, rects[0]}, Want{n2, rects[1]}, Want{n3, rects[0]}}) {
        const Mesh* m = w.node->GetComponent<MeshFilter>()->GetMesh();
        ASSERT_EQ(m->uv.size(), 4u);
        EXPECT_FLOAT_EQ(m->uv[0].x, w.r.x) << w.node->GetName();
        EXPECT_FLOAT_EQ(m->uv[0].y, w.r.y) << w.node->GetName();
        EXPECT_FLOAT_EQ(m->uv[2].x, w.r.x + w.r.width) << w.node->GetName();
        EXPECT_FLOAT_EQ(m->uv[2].y, w.r.y + w.r.height) << w.node->GetName();
    }
    // The other shader is its own group with its own atlas.
    Material* om = other->GetComponent<MeshRenderer>()->sharedMaterial();
    EXPECT_NE(om, shared);
    EXPECT_EQ(om->shaderName, "Unlit/Color");
    // Texture B is used under both shaders, yet each shader group packs its own atlas, so the two
    // materials can't share one.
    EXPECT_NE(om->mainTexture(), atlas);
    EXPECT_FLOAT_EQ(other->GetComponent<MeshFilter>()->GetMesh()->uv[2].x, 1.0f) << "one texture fills its atlas";
}

TEST_F(CombineTest, ChildrenOfCommonKeepTheirMaterialInTheTextureCombineButStillMerge) {
    SceneNode* root = SceneNode::Create("R");
    Texture2D* A = Tex(8, 8, {255, 0, 0, 255});
    Texture2D* B = Tex(8, 8, {0, 0, 255, 255});
    Material* mb = Mat("Unlit/Texture", B);
    SceneNode* plain = MeshNode("Plain", root, {}, Mat("Unlit/Texture", A));
    SceneNode* common = SceneNode::Create("Common", root);
    SceneNode* kept = MeshNode("Kept", common, {3, 0, 0}, mb);
    // Sits two levels below "Common" and uses the same texture as Kept, so any difference in
    // treatment comes from its depth alone.
    SceneNode* grandchild = MeshNode("Deeper", kept, {0, 1, 0}, Mat("Unlit/Texture", B));

    auto* both = root->AddComponent<CombineMeshAndMaterials>();
    // Unlike CombineMeshs, this component leaves the scene alone when it starts; both steps below
    // are explicit calls.
    Tick(1.0 / 30);
    EXPECT_TRUE(plain->activeSelf()) << "does nothing by itself";
    // Textures are combined before meshes because the mesh merge copies the UVs and keeps one
    // material per shader. By then Plain and Deeper must already share the atlas material and have
    // UVs that point into it.
    both->CombineTransformTexture(root);
    EXPECT_EQ(kept->GetComponent<MeshRenderer>()->sharedMaterial(), mb);
    EXPECT_EQ(kept->GetComponent<MeshFilter>()->GetMesh()->uv[2].x, 1.0f) << "UVs untouched";
    EXPECT_NE(grandchild->GetComponent<MeshRenderer>()->sharedMaterial()->mainTexture(), B)
        << "only the direct children of \"Common\" are left alone";
    Material* atlasMat = plain->GetComponent<MeshRenderer>()->sharedMaterial();
    EXPECT_EQ(grandchild->GetComponent<MeshRenderer>()->sharedMaterial(), atlasMat);

    both->CombineTransformMesh(root);
    SceneNode* merged = ChildNamed(root, "Unlit/Texture");
    ASSERT_NE(merged, nullptr);
    EXPECT_FALSE(kept->activeSelf()) << "still merged by the mesh combine";
    // Plain, Kept and Deeper give 4 vertices each; the "Common" node has no mesh of its own.
    EXPECT_EQ(merged->GetComponent<MeshFilter>()->GetMesh()->vertexCount(), 12);
    EXPECT_EQ(merged->GetComponent<MeshRenderer>()->sharedMaterial(), atlasMat);
}

// A skinned part: a quad on one bone under `parent`, textured `tex`.
struct Part {
    SceneNode* node;
    SceneNode* bone;
};

TEST_F(CombineTest, SkinnedPartsMergeIntoOneRendererWithTheirBonesConcatenated) {
    SceneNode* body = SceneNode::Create("Body");
    // Puts the body away from the origin, so a merged skin that mixed up local and world space
    // would be off by 10 in the vertex comparison.
    body->SetPosition({10, 0, 0});
    SceneNode* root = SceneNode::Create("root", body);
    Texture2D* texs[3] = {Tex(32, 32, {255, 0, 0, 255}), Tex(16, 16, {0, 255, 0, 255}), Tex(8, 8, {0, 0, 255, 255})};
    std::vector<SceneNode*> partNodes, bonesInOrder;
    Material* firstMat = nullptr;
    // Adds a quad skinned wholly to the last of its bones and records its node and bones in call
    // order. The calls below follow the depth-first order of the tree, so the recorded lists can
    // be compared directly with the merged ones.
    auto addPart = [&](const char* name, SceneNode* parent, Vector3 pos, int tex, int boneCount) {
        SceneNode* n = SceneNode::Create(name, parent);
        n->SetLocalPosition(pos);
        auto* r = n->AddComponent<SkinnedMeshRenderer>();
        Mesh* m = QuadMesh();
        BoneWeight w;
        // With two bones every vertex uses index 1, so a merge that forgot to shift the bone
        // indices, or assumed one bone per part, would show.
        w.boneIndex0 = boneCount - 1;
        w.weight0 = 1;
        m->boneWeights.assign(4, w);
        for (int b = 0; b < boneCount; ++b) {
            // Bones hang under the root and not under the part, so they outlive the part's node
            // when the merge destroys it.
            SceneNode* bone = SceneNode::Create(std::string(name) + "Bone" + std::to_string(b), root);
            bone->SetLocalPosition({0, static_cast<float>(b), 0});
            r->bones.emplace_back(bone);
            bonesInOrder.push_back(bone);
            // The bind pose takes a vertex from the part's space to the bone's. While the bone is
            // at rest, its world matrix times this one equals the part's own world matrix, so the
            // skinned quad is drawn where its node stands.
            m->bindposes.push_back(WorldToLocalMatrix(*bone) * LocalToWorldMatrix(*n));
        }
        r->sharedMesh = Handle<Mesh>(m);
        Material* mat = Mat("Unlit/Texture", texs[tex]);
        if (!firstMat) firstMat = mat;
        r->SetSharedMaterial(mat);
        partNodes.push_back(n);
        return n;
    };
    SceneNode* head = addPart("Head", body, {0, 2, 0}, 0, 1);
    // Handles turn false once their node is destroyed, whereas the raw pointers would dangle;
    // after the tick the parts are checked through handles and paths.
    Handle<SceneNode> headHandle(head), legsHandle;
    SceneNode* arm = addPart("Arm", head, {1, 0, 0}, 1, 2);  // under the head: after it
    legsHandle = Handle<SceneNode>(addPart("Legs", body, {0, -2, 0}, 2, 1));
    // What the parts draw before the merge, in world space.
    std::vector<Vector3> before;
    // The world positions have to be taken before the tick, since it destroys the part nodes and
    // their renderers.
    for (SceneNode* n : partNodes) {
        std::vector<Vector3> v;
        n->GetComponent<SkinnedMeshRenderer>()->WorldVertices(v);
        before.insert(before.end(), v.begin(), v.end());
    }

    auto* comp = body->AddComponent<CombineSkinMeshRenderAndMaterials>();
    Tick(1.0 / 30);

    SceneNode* merged = comp->combineMeshNode();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetName(), "combineMesh");
    EXPECT_EQ(merged->parent(), body);
    ExpectNear(merged->localPosition(), {0, 0, 0}, "reset under its node");
    EXPECT_EQ(comp->rootBoneNode(), root);
    auto* r = merged->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shadowCastingMode, Renderer::ShadowCastingMode::Off);
    EXPECT_FALSE(r->receiveShadows);
    EXPECT_EQ(r->rootBone.Get(), root);
    // A fatal check, because the loop below indexes the merged bones by the expected count.
    ASSERT_EQ(r->bones.size(), bonesInOrder.size());
    for (size_t i = 0; i < bonesInOrder.size(); ++i) EXPECT_EQ(r->bones[i].Get(), bonesInOrder[i]) << i;
    const Mesh* m = r->sharedMesh.Get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertexCount(), 12);
    ASSERT_EQ(m->bindposes.size(), 4u);
    // Vertex 4 is the arm's first, after the head's four. Its own index 1 moves up by the head's
    // single bone: 1 + 1 = 2.
    EXPECT_EQ(m->boneWeights[4].boneIndex0, 2) << "the arm's second bone is third in the list";
    // Vertex 8 is the first of the legs: index 0 plus one head bone and two arm bones gives 3.
    EXPECT_EQ(m->boneWeights[8].boneIndex0, 3);
    // Every part's node is gone after the frame; the bones are not.
    (void)arm;
    EXPECT_FALSE(headHandle) << "the parts' nodes are destroyed";
    EXPECT_FALSE(legsHandle);
    for (const char* path : {"Body/Head", "Body/Head/Arm", "Body/Legs"}) EXPECT_EQ(SceneNode::Find(path), nullptr) << path;
    EXPECT_EQ(body->childCount(), 2u) << "root and combineMesh";
    EXPECT_NE(SceneNode::Find("Body/root/HeadBone0"), nullptr);
    // The merged skin draws where the parts did.
    std::vector<Vector3> after;
    r->WorldVertices(after);
    ASSERT_EQ(after.size(), before.size());
    // This ties indices, weights and bind poses together: an error in any one of them that matters
    // to the drawing moves a vertex away from its place before the merge.
    for (size_t i = 0; i < after.size(); ++i) ExpectNear(after[i], before[i], "vertex " + std::to_string(i));
    // One material: the first's copy, with an atlas of the three textures.
    Material* mat = r->sharedMaterial();
    ASSERT_NE(mat, firstMat);
    Texture2D atlas(1024, 1024);
    std::vector<Rect> rects = PackTextures(atlas, {texs[0], texs[1], texs[2]}, 10, 1024);
    EXPECT_EQ(mat->mainTexture()->GetPixels(), atlas.GetPixels());
    // uv[5] is the arm's vertex 1 with UV (1, 0), so its x is the right edge of the second
    // rectangle; uv[10] is the legs' vertex 2 with UV (1, 1), so its y is the top of the third.
    EXPECT_FLOAT_EQ(m->uv[5].x, rects[1].x + rects[1].width) << "the arm's UVs in its rectangle";
    EXPECT_FLOAT_EQ(m->uv[10].y, rects[2].y + rects[2].height);
}

TEST_F(CombineTest, ASkinnedRendererOnTheComponentsNodeKeepsItsNodeAndAddsNoVertices) {
    SceneNode* body = SceneNode::Create("Body");
    // Puts a renderer on the very node that holds the component. Destroying that node like the
    // other parts would take the component and the merged result with it.
    auto* own = body->AddComponent<SkinnedMeshRenderer>();
    own->sharedMesh = Handle<Mesh>(QuadMesh());
    own->SetSharedMaterial(Mat("Unlit/Texture", Tex(4, 4, {9, 9, 9, 255})));
    SceneNode* part = SceneNode::Create("Part", body);
    auto* pr = part->AddComponent<SkinnedMeshRenderer>();
    pr->sharedMesh = Handle<Mesh>(QuadMesh());
    Texture2D* partTex = Tex(4, 4, {200, 9, 9, 255});
    pr->SetSharedMaterial(Mat("Unlit/Texture", partTex));
    auto* comp = body->AddComponent<CombineSkinMeshRenderAndMaterials>();
    Tick(1.0 / 30);
    EXPECT_EQ(body->GetComponent<SkinnedMeshRenderer>(), own) << "the node and its renderer stay";
    EXPECT_EQ(comp->rootBoneNode(), nullptr) << "no child named root";
    EXPECT_EQ(SceneNode::Find("Body/Part"), nullptr);
    const Mesh* m = comp->combineMeshNode()->GetComponent<SkinnedMeshRenderer>()->sharedMesh.Get();
    EXPECT_EQ(m->vertexCount(), 4) << "the part's quad alone";
    // Both textures are packed: the part's UVs sit in the second rectangle.
    Texture2D atlas(1024, 1024);
    // The body's texture comes first and takes rects[0] although its quad is left out, so the
    // part's UVs must use index 1. Dropping the texture from the packing would shift them.
    std::vector<Rect> rects = PackTextures(atlas, {own->sharedMaterial()->mainTexture(), partTex}, 10, 1024);
    EXPECT_FLOAT_EQ(m->uv[0].x, rects[1].x);
}

}  // namespace
}  // namespace gs
