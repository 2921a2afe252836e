// The combiners and the mesh, material and renderer API as scripts use
// them: a corner built in Lua, its textures then its meshes combined.
#include "lua2d_fixture.h"
#include "platform/bundle/bundle_lua.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_lua.h"
#include "platform/render/render_components.h"
#include "platform/render/render_lua.h"
#include "render/visibility.h"
#include "render/render_lua.h"
#include "util/util_lua.h"

namespace gs {
namespace {

// Gives each test a Lua state that has the render components, the bundle, mesh and render bindings
// and a global `quad` function. What a test's scripts define stays global, so a later Run, Num,
// Str or Bool call can name a node made by an earlier one.
class CombineLuaTest : public test::Lua2DTest {
protected:
    CombineLuaTest() {
        RegisterRenderComponents();
        RegisterSceneRenderComponents();
        lua::RegisterBundleLua(*lua);
        RegisterRenderLua(*lua);
        RegisterMeshLua(*lua);
        RegisterSceneRenderLua(*lua);
        RegisterUtilLua(*lua);  // GetOrAddComponent
        StartLua();
        // Defines `quad`, which makes a unit square of 4 vertices and 6 indices under `parent`.
        // The x offset goes on the node, not into the vertices, so a merge shows its world
        // positions only if it applies the node transforms.
        Run(R"(
            function quad(parent, name, x, material)
                local n = Engine.SceneNode.New(name, parent)
                n.localPosition = Vector3.New(x, 0, 0)
                local mesh = Engine.Mesh.New()
                mesh.vertices = { Vector3.New(0, 0, 0), Vector3.New(1, 0, 0), Vector3.New(1, 1, 0), Vector3.New(0, 1, 0) }
                mesh.uv = { Vector2.New(0, 0), Vector2.New(1, 0), Vector2.New(1, 1), Vector2.New(0, 1) }
                mesh.triangles = { 0, 1, 2, 2, 3, 0 }
                n:GetOrAddComponent('MeshFilter').sharedMesh = mesh
                n:GetOrAddComponent('MeshRenderer').sharedMaterial = material
                return n
            end
        )");
    }
};

// A and C use one shader through two separate materials, and B uses another shader. Combining the
// textures first gives the sources the materials that the mesh step then finds; A's is kept in
// `shared` in between for comparison. The sources are children 0 to 2 of the root, so the merged
// nodes are children 3 and 4.
TEST_F(CombineLuaTest, TextureThenMeshCombineFromAScript) {
    Run(R"(
        root = Engine.SceneNode.New('Corner')
        grey = Engine.Material.New('Custom/UI-Gray')
        tex = Engine.Material.New('Unlit/Texture')
        tex:SetFloat('_Glow', 0.5)
        tex:EnableKeyword('GLOW_ON')
        quad(root, 'A', 0, tex)
        quad(root, 'B', 2, grey)
        quad(root, 'C', 4, Engine.Material.New(tex))
        combiner = root:GetOrAddComponent('CombineMeshAndMaterials')
        combiner:CombineTransformTexture(root)
        shared = root:Find('A'):GetComponent('MeshRenderer').sharedMaterial
        combiner:CombineTransformMesh(root)
        first = root:GetChild(3)
        second = root:GetChild(4)
    )");
    // Each merged node is named after its shader, and A's shader comes before B's.
    EXPECT_EQ(Str("first.name"), "Unlit/Texture");
    EXPECT_EQ(Str("second.name"), "Custom/UI-Gray");
    // A and C merge: 2 quads of 4 vertices make 8, and 2 lists of 6 indices make 12.
    EXPECT_EQ(Num("first:GetComponent('MeshFilter').sharedMesh.vertexCount"), 8);
    EXPECT_EQ(Num("#first:GetComponent('MeshFilter').sharedMesh:GetTriangles(0)"), 12);
    // Lua counts from 1, so vertices 1 to 4 are A's and 5 to 8 are C's. Number 6 is C's corner (1,
    // 0, 0), and its node stands at x 4, hence 5.
    EXPECT_NEAR(Num("first:GetComponent('MeshFilter').sharedMesh.vertices[6].x"), 5, 1e-5) << "C in world space";
    EXPECT_TRUE(Bool("first:GetComponent('MeshRenderer').sharedMaterial == shared"));
    // The combined material is a new object, yet it carries over the float and the keyword set on
    // `tex`.
    EXPECT_TRUE(Bool("shared ~= tex and shared:GetFloat('_Glow') == 0.5 and shared:IsKeywordEnabled('GLOW_ON')"));
    EXPECT_TRUE(Bool("shared.mainTexture ~= nil and shared.mainTexture.width > 0"));
    // The source is switched off, not removed: Find still returns it.
    EXPECT_FALSE(Bool("root:Find('A').activeSelf"));
    EXPECT_TRUE(Bool("CombineMeshs ~= nil and CombineTextures ~= nil and CombineSkinMeshRenderAndMaterials ~= nil"));
}

TEST_F(CombineLuaTest, ListsAndMisuseFromScripts) {
    Run(R"(
        root = Engine.SceneNode.New('R')
        m = Engine.Material.New('Unlit/Color')
        a = quad(root, 'A', 0, m)
        b = quad(root, 'B', 3, m)
        c = root:GetOrAddComponent('CombineMeshs')
        c:CombineMesh(root, { a:GetComponent('MeshFilter'), b:GetComponent('MeshFilter') }, 'Merged')
        merged = root:Find('Merged')
        t = root:GetOrAddComponent('CombineTextures')
        t:CombineTexture({})
    )");
    EXPECT_EQ(Num("merged:GetComponent('MeshFilter').sharedMesh.vertexCount"), 8);
    // The colon call passes `c` as argument 1 and `root` as 2, so the list is argument 3. The
    // message also names the element at fault and its type.
    EXPECT_NE(ErrorOf("c:CombineMesh(root, { root }, 'X')")
                  .find("CombineMeshs.CombineMesh: bad argument #3 (table of MeshFilters expected, element 1 is SceneNode)"),
              std::string::npos)
        << ErrorOf("c:CombineMesh(root, { root }, 'X')");
    // No node to merge under, or nothing to merge: the call changes nothing.
    for (const char* call : {"c:CombineMesh(nil, {}, 'X')", "c:CombineMesh(nil, { a2:GetComponent('MeshFilter') }, 'X')",
                             "c:CombineMesh(root, {}, 'X')"}) {
        // Every pass adds a fresh A2 and counts the children again, so each call is compared with
        // the state just before it. The second call also needs `a2` to exist.
        Run("a2 = quad(root, 'A2', 6, m); children = root.childCount");
        EXPECT_EQ(ErrorOf(call), "") << call;
        EXPECT_TRUE(Bool("root.childCount == children and a2.activeSelf and root:Find('X') == nil")) << call;
    }
    EXPECT_NE(ErrorOf("c:CombineTexture({})").find("CombineTexture"), std::string::npos) << "not a member of CombineMeshs";
    EXPECT_NE(ErrorOf("Engine.Mesh.New().triangles = { 0, 1.5 }").find("whole numbers"), std::string::npos);
    // One index and one weight cannot fill the four slots of a vertex.
    EXPECT_NE(ErrorOf("Engine.Mesh.New():SetBoneWeights({ 0 }, { 1 })").find("four per vertex"), std::string::npos);
    EXPECT_NE(ErrorOf("Engine.RenderTexture.New(0, 4)").find("New"), std::string::npos);
}

// Each part is one triangle bound fully to index 0 of its own one-bone list. The merged renderer
// has to keep the two bones apart although both parts call theirs 0.
TEST_F(CombineLuaTest, SkinnedPartsBuiltInLuaMergeWhenTheCombinerStarts) {
    Run(R"(
        body = Engine.SceneNode.New('Body')
        rootBone = Engine.SceneNode.New('root', body)
        for i = 1, 2 do
            local part = Engine.SceneNode.New('Part' .. i, body)
            local bone = Engine.SceneNode.New('Bone' .. i, rootBone)
            bone.localPosition = Vector3.New(i, 0, 0)
            local mesh = Engine.Mesh.New()
            mesh.vertices = { Vector3.New(0, 0, 0), Vector3.New(1, 0, 0), Vector3.New(0, 1, 0) }
            mesh.triangles = { 0, 1, 2 }
            mesh:SetBoneWeights({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 })
            mesh:SetBindposesFromBones({ bone }, part)
            local r = part:GetOrAddComponent('SkinnedMeshRenderer')
            r.sharedMesh = mesh
            r.bones = { bone }
            r.sharedMaterial = Engine.Material.New('Unlit/Texture')
        end
        combiner = body:GetOrAddComponent('CombineSkinMeshRenderAndMaterials')
    )");
    // Adding the component merges nothing yet; the work is done in the frame where it starts, so
    // `combineMesh` is looked up after this tick.
    Tick(1.0 / 30);
    Run("merged = body:Find('combineMesh'):GetComponent('SkinnedMeshRenderer')");
    EXPECT_EQ(Num("merged.boneCount"), 2);
    // The bone list counts from 1 in Lua, so entry 2 is the bone that came with the second part.
    EXPECT_TRUE(Bool("merged.bones[2] == rootBone:Find('Bone2') and merged.rootBone == rootBone"));
    EXPECT_EQ(Num("merged.sharedMesh.vertexCount"), 6);
    EXPECT_EQ(Num("merged.sharedMesh.bindposeCount"), 2);
    EXPECT_EQ(Num("merged.shadowCastingMode"), 0);
    // Unlike the static sources, which stay in the tree switched off, the skinned parts are gone
    // once the frame has ended.
    EXPECT_TRUE(Bool("body:Find('Part1') == nil and body:Find('Part2') == nil"));
}

}  // namespace
}  // namespace gs
