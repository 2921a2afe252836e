// Lua registration of meshes, materials, mesh filters and renderers, lights
// and render textures (Engine module).
#include "platform/render/mesh_lua.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lua/lua_state.h"
#include "platform/render/render_texture.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/runtime_objects.h"

namespace gs {

namespace {

// Narrows an Object from Lua to the class a setter needs. Null passes through as null, so a
// reference can be cleared, while an object of another class throws with both type names. The
// setters call it before they store anything, so a wrong type leaves the old value in place.
template <class T>
T* As(Object* value, const char* type) {
    auto* t = dynamic_cast<T*>(value);
    if (value && !t) throw std::invalid_argument(std::string(type) + " expected, got " + value->TypeName());
    return t;
}

// --- Mesh
Mesh* NewMesh() { return KeepUntilShutdown(new Mesh); }
// The list getters of a mesh return copies, so editing the list changes nothing until it is
// assigned back to the property.
std::vector<Vector3> Vertices(const Mesh& m) { return m.vertices; }
// Goes through Mesh::SetVertices rather than assigning the public array, because that call also
// recalculates the bounds. The setters for normals, UVs and colours assign directly. They don't
// compare lengths, so the caller keeps each list empty or at one entry per vertex.
void SetVertices(Mesh& m, std::vector<Vector3> v) {
    m.SetVertices(std::move(v));
}
std::vector<Vector3> Normals(const Mesh& m) { return m.normals; }
void SetNormals(Mesh& m, std::vector<Vector3> v) { m.normals = std::move(v); }
std::vector<Vector2> Uv(const Mesh& m) { return m.uv; }
void SetUv(Mesh& m, std::vector<Vector2> v) { m.uv = std::move(v); }
std::vector<Vector2> Uv2(const Mesh& m) { return m.uv2; }
void SetUv2(Mesh& m, std::vector<Vector2> v) { m.uv2 = std::move(v); }
std::vector<Color> Colors(const Mesh& m) { return m.colors; }
void SetColors(Mesh& m, std::vector<Color> v) { m.colors = std::move(v); }
// Indices travel as doubles, which hold every 32-bit index exactly. The sub-meshes are joined in
// order, and their borders are lost in the list.
std::vector<double> Triangles(const Mesh& m) {
    std::vector<double> out;
    for (uint32_t i : m.triangles()) out.push_back(i);
    return out;
}
std::vector<uint32_t> Indices(const std::vector<double>& in) {
    std::vector<uint32_t> out;
    out.reserve(in.size());
    for (double d : in) {
        // The range test is written as a negated "inside" so that NaN fails it too, and it comes
        // first because casting an out-of-range double to uint32_t is undefined. The second half
        // rejects fractions: 2.5 casts to 2, which differs from 2.5, while 4294967295 survives the
        // round trip.
        if (!(d >= 0 && d < 4294967296.0) || d != static_cast<double>(static_cast<uint32_t>(d)))
            throw std::invalid_argument("indices must be whole numbers from 0");
        out.push_back(static_cast<uint32_t>(d));
    }
    return out;
}
// The indices are converted before the mesh is called, so a bad number throws with the old
// triangles still there.
void SetAllTriangles(Mesh& m, const std::vector<double>& t) { m.SetAllTriangles(Indices(t)); }
void SetTriangles(Mesh& m, const std::vector<double>& t, int sub) {
    // Sub-meshes count from 0 here. Only negative numbers are refused, since a number past the end
    // grows the mesh: setting sub-mesh 3 of a mesh that has one leaves it with four, those in
    // between empty.
    if (sub < 0) throw std::invalid_argument("sub-mesh index must not be negative");
    m.SetTriangles(Indices(t), sub);
}
std::vector<double> GetTriangles(const Mesh& m, int sub) {
    std::vector<double> out;
    for (uint32_t i : m.GetTriangles(sub)) out.push_back(i);
    return out;
}
// Bone weights as two lists of four entries per vertex: bone indices and
// weights (slots of no bone have weight 0).
void SetBoneWeights(Mesh& m, const std::vector<int>& bones, const std::vector<float>& weights) {
    // Equal lengths in multiples of four are what keep the reads of b[0] to b[3] and w[0] to w[3]
    // below inside both lists. Two lists of 8 describe two vertices, and two empty lists remove
    // the weights. The number of vertices is not compared with the mesh's, so the caller matches
    // them.
    if (bones.size() != weights.size() || bones.size() % 4 != 0)
        throw std::invalid_argument("bone indices and weights must be two lists of four per vertex");
    std::vector<BoneWeight> out(bones.size() / 4);
    for (size_t v = 0; v < out.size(); ++v) {
        const int* b = &bones[v * 4];
        const float* w = &weights[v * 4];
        // The order follows the fields of BoneWeight: four indices, then four weights. Vertex 1
        // takes entries 4 to 7 of each list.
        out[v] = {b[0], b[1], b[2], b[3], w[0], w[1], w[2], w[3]};
    }
    m.boneWeights = std::move(out);
}
// The bind poses of `bones` for a mesh drawn by `meshNode`, as they stand
// now: bone's world-to-local x the mesh node's local-to-world.
void SetBindposesFromBones(Mesh& m, const std::vector<SceneNode*>& bones, SceneNode& meshNode) {
    std::vector<Matrix4x4> poses;
    const Matrix4x4 place = LocalToWorldMatrix(meshNode);
    // The product applies right to left: mesh space to world, then world to the bone's space. With
    // the mesh node at x = 2 and a bone at x = 5, both unrotated and unscaled, a vertex at x = 0
    // gets -3 in the bone's space; once the bone moves to 6 it skins to 3. A null bone still takes
    // a slot, because bindposes[i] pairs with bone i and skipping one would shift all after it.
    for (SceneNode* b : bones) poses.push_back(b ? WorldToLocalMatrix(*b) * place : Matrix4x4());
    m.bindposes = std::move(poses);
}
int BindposeCount(const Mesh& m) { return static_cast<int>(m.bindposes.size()); }
Vector3 BoundsCenter(const Mesh& m) { return m.bounds().center; }
Vector3 BoundsSize(const Mesh& m) { return m.bounds().size(); }

// --- Material
Material* NewMaterial(const std::string& shader) { return KeepUntilShutdown(new Material(shader)); }
// The overload of Material.New that takes a material. The name is set on the copy in a step of its
// own.
Material* CopyMaterial(Material& other) {
    Material* m = KeepUntilShutdown(Material::CopyOf(other));
    m->SetName(other.GetName());
    return m;
}
Object* GetTexture(const Material& m, const std::string& name) { return m.GetTexture(name); }
void SetTexture(Material& m, const std::string& name, Object* t) { m.SetTexture(name, As<Texture2D>(t, "Texture2D")); }
Object* MainTexture(const Material& m) { return m.mainTexture(); }
void SetMainTexture(Material& m, Object* t) { m.SetMainTexture(As<Texture2D>(t, "Texture2D")); }
void CopyProperties(Material& m, Material& other) { m.CopyPropertiesFrom(other); }

// --- Filters and renderers
Object* FilterSharedMesh(const MeshFilter& f) { return f.GetMesh(); }
void SetFilterMesh(MeshFilter& f, Object* m) { f.SetMesh(As<Mesh>(m, "Mesh")); }
// Reading this property can change the filter: the first read puts a copy in place of the held
// mesh, so sharedMesh then returns that copy as well.
Object* FilterOwnMesh(MeshFilter& f) { return f.OwnMesh(); }
// A mesh drawer with a materials list answers with its first entry, even when that entry is null;
// the single material counts only while the list is empty. MeshDrawer::MaterialFor chooses by the
// same rule.
Object* SharedMaterial(const Renderer& r) {
    if (auto* d = dynamic_cast<const MeshDrawer*>(&r); d && !d->materials.empty()) return d->materials[0].Get();
    return r.sharedMaterial();
}
void SetSharedMaterial(Renderer& r, Object* m) {
    Material* mat = As<Material>(m, "Material");
    // The same test as in SharedMaterial, so a read returns what was written. Entries after the
    // first stay as they are, and an empty list is not grown: the material then goes to the
    // renderer itself.
    if (auto* d = dynamic_cast<MeshDrawer*>(&r); d && !d->materials.empty())
        d->materials[0] = Handle<Material>(mat);
    else
        r.SetSharedMaterial(mat);
}
Object* OwnMaterial(Renderer& r) { return r.OwnMaterial(); }
bool RendererEnabled(const Renderer& r) { return r.enabled(); }
void SetRendererEnabled(Renderer& r, bool on) { r.SetEnabled(on); }
int ShadowCasting(const Renderer& r) { return static_cast<int>(r.shadowCastingMode); }
void SetShadowCasting(Renderer& r, int v) {
    // Checked before the cast, since static_cast would accept numbers that the enum has no name
    // for.
    if (v < 0 || v > 3) throw std::invalid_argument("shadowCastingMode must be 0 to 3");
    r.shadowCastingMode = static_cast<Renderer::ShadowCastingMode>(v);
}
Object* SkinMesh(const SkinnedMeshRenderer& r) { return r.sharedMesh.Get(); }
void SetSkinMesh(SkinnedMeshRenderer& r, Object* m) { r.sharedMesh = Handle<Mesh>(As<Mesh>(m, "Mesh")); }
std::vector<Object*> Bones(const SkinnedMeshRenderer& r) {
    std::vector<Object*> out;
    // Null bones are kept in the list, so that positions still match the mesh's bind poses.
    for (const auto& b : r.bones) out.push_back(b.Get());
    return out;
}
// Counts null slots too, and spares the caller building the whole list.
int BoneCount(const SkinnedMeshRenderer& r) { return static_cast<int>(r.bones.size()); }
void SetBones(SkinnedMeshRenderer& r, const std::vector<SceneNode*>& bones) {
    r.bones.clear();
    // Order and null entries are kept as given, because bones[i] is paired with bindposes[i].
    for (SceneNode* b : bones) r.bones.emplace_back(b);
}
Object* RootBone(const SkinnedMeshRenderer& r) { return r.rootBone.Get(); }
void SetRootBone(SkinnedMeshRenderer& r, Object* n) { r.rootBone = Handle<SceneNode>(As<SceneNode>(n, "SceneNode")); }

// --- Render textures and cameras
Texture2D* NewRenderTexture(int width, int height) {
    // Tested before anything is allocated, so a refused size leaves no texture behind.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        throw std::invalid_argument("size must be 1 to 8192 on each side");
    // This texture does not come from the pool of RenderTexture, so handing it to ReleaseTemporary
    // has no effect.
    auto* t = KeepUntilShutdown(new Texture2D(width, height));
    t->MakeRenderTarget();
    return t;
}
Object* TargetTexture(const Camera& c) { return c.targetTexture.Get(); }
void SetTargetTexture(Camera& c, Object* t) { c.targetTexture = Handle<Texture2D>(As<Texture2D>(t, "Texture2D")); }
int ClearFlagsOf(const Camera& c) { return static_cast<int>(c.clearFlags); }
void SetClearFlags(Camera& c, int v) {
    // The valid numbers begin at 1, so 0 is refused as well.
    if (v < 1 || v > 4) throw std::invalid_argument("clearFlags must be 1 to 4");
    c.clearFlags = static_cast<Camera::ClearFlags>(v);
}

// Static functions of render textures live on a class of their own.
struct RenderTextureClass {};

// A depth or format left out becomes 0: no depth bits asked for, and ARGB32. Numbers the pool does
// not know, such as format 3, throw from RenderTexture::GetTemporary.
Texture2D* GetTemporary(int width, int height, std::optional<int> depthBuffer, std::optional<int> format) {
    return RenderTexture::GetTemporary(width, height, depthBuffer.value_or(0), format.value_or(0));
}
void ReleaseTemporary(Object* texture) {
    auto* t = dynamic_cast<Texture2D*>(texture);
    // Only an object that is not a Texture2D is an error. Null and textures from elsewhere go on
    // to the pool, which ignores them.
    if (texture && !t) throw std::invalid_argument(std::string("Texture2D expected, got ") + texture->TypeName());
    RenderTexture::ReleaseTemporary(t);
}

// On the preload list: registered the first time a script reads it.
void RegisterRenderTexture(lua_State* L) {
    // Runs later than RegisterMeshLua and receives only the lua_State, so it finds the Engine
    // table again through the globals.
    lua::Module::Global(L)
        .Sub("Engine")
        .Class<RenderTextureClass>("RenderTexture")
        .Static<&NewRenderTexture>("New", {"width", "height"})
        .Static<&GetTemporary>("GetTemporary", {"width", "height", "depthBuffer", "format"})
        .Static<&ReleaseTemporary>("ReleaseTemporary", {"texture"});
}

}  // namespace

// Adds to Renderer and Camera, which RegisterRenderLua registers with their names and bases, so
// that function goes first. Within this one, a base class comes before the classes derived from
// it.
void RegisterMeshLua(lua::LuaState& state) {
    lua::Module engine = state.ModuleNamed("Engine");
    engine.Class<Mesh, Object>("Mesh")
        .Static<&NewMesh>("New")
        .Property<&Vertices, &SetVertices>("vertices")
        .Property<&Normals, &SetNormals>("normals")
        .Property<&Uv, &SetUv>("uv")
        .Property<&Uv2, &SetUv2>("uv2")
        .Property<&Colors, &SetColors>("colors")
        .Property<&Triangles, &SetAllTriangles>("triangles")
        .Property<&Mesh::vertexCount>("vertexCount")
        .Property<&Mesh::subMeshCount, &Mesh::SetSubMeshCount>("subMeshCount")
        .Property<&BindposeCount>("bindposeCount")
        .Property<&BoundsCenter>("boundsCenter")
        .Property<&BoundsSize>("boundsSize")
        .Method<&SetTriangles>("SetTriangles", {"triangles", "submesh"})
        .Method<&GetTriangles>("GetTriangles", {"submesh"})
        .Method<&SetBoneWeights>("SetBoneWeights", {"bones", "weights"})
        .Method<&SetBindposesFromBones>("SetBindposesFromBones", {"bones", "meshNode"})
        .Method<&Mesh::RecalculateBounds>("RecalculateBounds")
        .Method<&Mesh::Clear>("Clear");
    // "New" has two overloads: a shader name makes a fresh material, and another material makes a
    // copy of it.
    engine.Class<Material, Object>("Material")
        .Static<&NewMaterial, &CopyMaterial>("New", {"shader"})
        .Field<&Material::shaderName>("shaderName")
        .Field<&Material::color>("color")
        .Property<&MainTexture, &SetMainTexture>("mainTexture")
        .Method<&GetTexture>("GetTexture", {"name"})
        .Method<&SetTexture>("SetTexture", {"name", "texture"})
        .Method<&Material::GetColor>("GetColor", {"name"})
        .Method<&Material::SetColor>("SetColor", {"name", "color"})
        .Method<&Material::GetFloat>("GetFloat", {"name"})
        .Method<&Material::SetFloat>("SetFloat", {"name", "value"})
        .Method<&Material::GetVector>("GetVector", {"name"})
        .Method<&Material::SetVector>("SetVector", {"name", "value"})
        .Method<&Material::HasProperty>("HasProperty", {"name"})
        .Method<&Material::EnableKeyword>("EnableKeyword", {"keyword"})
        .Method<&Material::DisableKeyword>("DisableKeyword", {"keyword"})
        .Method<&Material::IsKeywordEnabled>("IsKeywordEnabled", {"keyword"})
        .Method<&CopyProperties>("CopyPropertiesFromMaterial", {"other"});
    // Both properties share one setter and differ in reading: sharedMesh returns the mesh held,
    // mesh makes the filter's own copy first.
    engine.Class<MeshFilter, Component>("MeshFilter")
        .Property<&FilterSharedMesh, &SetFilterMesh>("sharedMesh")
        .Property<&FilterOwnMesh, &SetFilterMesh>("mesh");  // the filter's own instance
    // Has no members of its own in Lua. It stands between Renderer and the two mesh renderers
    // below, which name it as their base.
    engine.Class<MeshDrawer, Renderer>("MeshDrawer");
    // Opens the existing Renderer class, so these properties reach sprite renderers too;
    // SharedMaterial and its setter sort out the mesh drawers at run time.
    lua::ClassBuilder<Renderer>(state.L())
        .Property<&SharedMaterial, &SetSharedMaterial>("sharedMaterial")
        .Property<&OwnMaterial, &SetSharedMaterial>("material")  // the renderer's own instance
        .Property<&RendererEnabled, &SetRendererEnabled>("enabled")
        .Property<&ShadowCasting, &SetShadowCasting>("shadowCastingMode")
        .Field<&Renderer::receiveShadows>("receiveShadows");
    engine.Class<MeshRenderer, MeshDrawer>("MeshRenderer");
    engine.Class<SkinnedMeshRenderer, MeshDrawer>("SkinnedMeshRenderer")
        .Property<&SkinMesh, &SetSkinMesh>("sharedMesh")
        .Property<&Bones, &SetBones>("bones")
        .Property<&BoneCount>("boneCount")
        .Property<&RootBone, &SetRootBone>("rootBone");
    engine.Class<Light, Component>("Light")
        .Property<&Light::forward>("forward")
        .Field<&Light::color>("color")
        .Field<&Light::intensity>("intensity");
    engine.Preload("RenderTexture", &RegisterRenderTexture);
    lua::ClassBuilder<Camera>(state.L())
        .Property<&TargetTexture, &SetTargetTexture>("targetTexture")
        .Property<&ClearFlagsOf, &SetClearFlags>("clearFlags")
        .Field<&Camera::rect>("rect")
        .Field<&Camera::depth>("depth");
}

}  // namespace gs
