#pragma once
// Combining what many small renderers under one node draw, to cut draw
// calls:
//   CombineMeshs        merges, when it starts, the meshes under its node
//                       into one mesh per shader;
//   CombineTextures     gives, when it starts, the renderers under its node
//                       that share a shader one material whose main texture
//                       is an atlas of theirs, and rewrites their UVs;
//   CombineMeshAndMaterials   both operations, called by scripts;
//   CombineSkinMeshRenderAndMaterials   merges, when it starts, the skinned
//                       parts under its node into one skinned mesh with one
//                       atlas material, and destroys the parts.
// The meshes, materials and atlases they make live until destroyed or until
// the engine shuts down.
#include <string>
#include <vector>

#include "platform/core/scene_node.h"
#include "platform/render/mesh.h"

namespace gs {

// The combining steps, shared by the components below.
struct MeshCombining {
    static constexpr int kAtlasSize = 1024;
    static constexpr int kAtlasPadding = 10;
    static constexpr int kMaxAtlasSize = 1024;
    static constexpr const char* kMainTex = "_MainTex";
    static constexpr const char* kCommon = "Common";

    // Groups the mesh renderers under `trans` (itself and its active
    // descendants) by the shader name of their shared material and merges
    // each group into a node named after the shader under `trans`, in the
    // order in which the shader names first occur. Nothing without `trans`.
    static void CombineTransformMesh(SceneNode* trans);
    // Merges the meshes of `Meshs` (sub-mesh 0 of each filter's own mesh,
    // placed in world space) into one new node `name` under `Father`, with
    // the shared material of the first entry's renderer; every entry's node
    // is deactivated. Nothing for an empty list.
    static void CombineMesh(SceneNode* Father, const std::vector<MeshFilter*>& Meshs, const std::string& name);
    // Groups the renderers under `trans` by shader name, leaving out nodes
    // whose parent is named "Common", and gives each group one atlas
    // material. Nothing without `trans`.
    static void CombineTransformTexture(SceneNode* trans);
    // One material for the renderers of the nodes `Trans`: a copy of the
    // first one's shared material whose "_MainTex" is an atlas of their
    // distinct main textures; their meshes' UVs are rewritten into it.
    // Nothing for an empty list.
    static void CombineTexture(const std::vector<SceneNode*>& Trans);
};

// Merges the meshes under its node per shader when it starts.
class CombineMeshs : public Component {
public:
    const char* TypeName() const override { return "CombineMeshs"; }
    void Start() override { CombineTransformMesh(node()); }
    void CombineTransformMesh(SceneNode* trans) { MeshCombining::CombineTransformMesh(trans); }
    void CombineMesh(SceneNode* Father, const std::vector<MeshFilter*>& Meshs, const std::string& name) {
        MeshCombining::CombineMesh(Father, Meshs, name);
    }
};

// Gives the renderers under its node one atlas material per shader when it
// starts.
class CombineTextures : public Component {
public:
    const char* TypeName() const override { return "CombineTextures"; }
    void Start() override { CombineTransformTexture(node()); }
    void CombineTransformTexture(SceneNode* trans) { MeshCombining::CombineTransformTexture(trans); }
    void CombineTexture(const std::vector<SceneNode*>& Trans) { MeshCombining::CombineTexture(Trans); }
};

// Both operations for scripts (texture first, then mesh, so that the merged
// meshes share the atlas material); does nothing by itself.
class CombineMeshAndMaterials : public Component {
public:
    const char* TypeName() const override { return "CombineMeshAndMaterials"; }
    void CombineTransformMesh(SceneNode* trans) { MeshCombining::CombineTransformMesh(trans); }
    void CombineMesh(SceneNode* Father, const std::vector<MeshFilter*>& Meshs, const std::string& name) {
        MeshCombining::CombineMesh(Father, Meshs, name);
    }
    void CombineTransformTexture(SceneNode* trans) { MeshCombining::CombineTransformTexture(trans); }
    void CombineTexture(const std::vector<SceneNode*>& Trans) { MeshCombining::CombineTexture(Trans); }
};

class CombineSkinMeshRenderAndMaterials : public Component {
public:
    const char* TypeName() const override { return "CombineSkinMeshRenderAndMaterials"; }
    void Start() override;

    SceneNode* combineMeshNode() const { return combineMesh.Get(); }
    SceneNode* rootBoneNode() const { return rootBone.Get(); }

    static constexpr const char* kCombineMeshName = "combineMesh";
    static constexpr const char* kRootName = "root";

private:
    Handle<SceneNode> combineMesh;
    Handle<SceneNode> rootBone;
};

// The UV rewrite of the atlas steps: each UV (u, v) of channel 0 becomes
// (r.x + u * r.width, r.y + v * r.height).
void RemapUvs(Mesh& mesh, const Rect& r);

}  // namespace gs
