/*
 * Cuts the number of separate draws under a node by merging meshes per shader, by packing main
 * textures per shader into an atlas, and by fusing skinned parts into one skinned mesh. The first
 * two collect the active tree into groups keyed by shader name and pass each group to a worker
 * that can also be called directly. The atlas paths pack first, because packing yields the rects
 * into which RemapUvs then moves the UVs. Throughout, lists are kept parallel, so that an entry's
 * position leads to its texture, rect or mesh.
 */
#include "render/combine.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/render/runtime_objects.h"
#include "platform/render/texture_atlas.h"

namespace gs {

namespace {

// `root` and its active descendants, a node before its children, children
// in order (without recursion: trees may be deep).
std::vector<SceneNode*> NodesUnder(SceneNode* root) {
    // The list is complete before the caller acts on it, so nodes can be added or deactivated
    // while going through it. The root is included even when it is inactive itself.
    std::vector<SceneNode*> out;
    std::vector<SceneNode*> stack{root};
    while (!stack.empty()) {
        SceneNode* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        // Pushed in reverse so that the first child is popped first: for children A and B, A and
        // everything below it come out before B. The loop form also copes with zero children,
        // where an unsigned index could not go below 0.
        for (size_t i = n->childCount(); i-- > 0;) {
            SceneNode* c = n->GetChild(i);
            if (c->activeSelf()) stack.push_back(c);
        }
    }
    return out;
}

// A renderer's shared material: the first of its per-sub-mesh list, else
// its single material.
Material* SharedMaterialOf(const MeshDrawer& r) {
    return r.materials.empty() ? r.material.Get() : r.materials[0].Get();
}

// Writes the slot that SharedMaterialOf reads; further entries of the per-sub-mesh list stay as
// they are.
void SetSharedMaterialOf(MeshDrawer& r, Material* m) {
    if (r.materials.empty())
        r.material = Handle<Material>(m);
    else
        r.materials[0] = Handle<Material>(m);
}

// Groups in the order of their shader name's first occurrence.
template <class T>
struct Groups {
    // The map iterates by name, so the order of first occurrence needs a list of its own.
    std::vector<std::string> order;
    std::map<std::string, std::vector<T>> lists;
    void Add(const std::string& shader, T item) {
        auto [it, fresh] = lists.try_emplace(shader);
        if (fresh) order.push_back(shader);
        it->second.push_back(item);
    }
};

}  // namespace

// With r = (0.5, 0, 0.5, 0.25) the UV (1, 1) becomes (1, 0.25). Only UVs within 0..1 end up inside
// the rect, and a second call would map the mesh a second time.
void RemapUvs(Mesh& mesh, const Rect& r) {
    for (Vector2& uv : mesh.uv) uv = {r.x + uv.x * r.width, r.y + uv.y * r.height};
}

void MeshCombining::CombineTransformMesh(SceneNode* trans) {
    if (!trans) return;
    // All groups are gathered before the first merge, since CombineMesh adds nodes under `trans`
    // and deactivates the sources, which would change what the walk finds.
    Groups<MeshFilter*> groups;
    for (SceneNode* n : NodesUnder(trans)) {
        auto* r = n->GetComponent<MeshRenderer>();
        if (!r) continue;
        // Without a material there is no shader to group by, and without a
        // filter nothing to merge: such nodes are left as they are.
        Material* m = SharedMaterialOf(*r);
        auto* f = n->GetComponent<MeshFilter>();
        if (!m || !f) continue;
        groups.Add(m->shaderName, f);
    }
    for (const std::string& shader : groups.order) CombineMesh(trans, groups.lists[shader], shader);
}

void MeshCombining::CombineMesh(SceneNode* Father, const std::vector<MeshFilter*>& Meshs, const std::string& name) {
    std::vector<MeshFilter*> filters;
    for (MeshFilter* f : Meshs)
        if (f && f->node()) filters.push_back(f);
    if (filters.empty()) return;
    // Taken after null entries are filtered out: the first usable entry supplies both the layer
    // and the material.
    SceneNode* first = filters[0]->node();
    SceneNode* merged = SceneNode::Create(name);
    merged->SetParent(Father, true);
    merged->SetLayer(first->layer());
    auto* renderer = merged->AddComponent<MeshRenderer>();
    auto* filter = merged->AddComponent<MeshFilter>();

    std::vector<CombineInstance> instances;
    instances.reserve(filters.size());
    for (MeshFilter* f : filters) {
        CombineInstance ci;
        ci.mesh = f->OwnMesh();
        ci.subMeshIndex = 0;
        // The vertices are baked in world space, so the merged node draws them in place only while
        // its own world transform is the identity.
        ci.transform = LocalToWorldMatrix(*f->node());
        instances.push_back(ci);
        // The source is deactivated, not destroyed: its mesh must still exist when CombineMeshes
        // reads it below.
        f->node()->SetActive(false);
    }
    auto* mesh = KeepUntilShutdown(new Mesh);
    mesh->SetName(name);
    mesh->CombineMeshes(instances, true, true);
    filter->SetMesh(mesh);
    auto* firstRenderer = first->GetComponent<MeshRenderer>();
    // Entries that share a shader may still have different materials; the first one's is used for
    // the whole merged mesh.
    renderer->SetSharedMaterial(firstRenderer ? SharedMaterialOf(*firstRenderer) : nullptr);
}

void MeshCombining::CombineTransformTexture(SceneNode* trans) {
    if (!trans) return;
    Groups<SceneNode*> groups;
    for (SceneNode* n : NodesUnder(trans)) {
        // Only the direct parent's name counts: deeper descendants of such a node still take part.
        if (n->parent() && n->parent()->GetName() == kCommon) continue;
        auto* r = n->GetComponent<MeshRenderer>();
        if (!r) continue;
        Material* m = SharedMaterialOf(*r);
        if (!m) continue;  // no shader to group by: left as it is
        groups.Add(m->shaderName, n);
    }
    for (const std::string& shader : groups.order) CombineTexture(groups.lists[shader]);
}

void MeshCombining::CombineTexture(const std::vector<SceneNode*>& Trans) {
    std::vector<MeshFilter*> filters;
    std::vector<MeshRenderer*> renderers;
    for (SceneNode* n : Trans) {
        auto* r = n ? n->GetComponent<MeshRenderer>() : nullptr;
        if (!r) continue;  // nothing to give a material to
        renderers.push_back(r);
        // May be null, but is pushed all the same so that filters, renderers and index stay
        // parallel.
        filters.push_back(n->GetComponent<MeshFilter>());
    }
    if (renderers.empty()) return;

    // Each distinct main texture enters the atlas once.
    std::vector<Texture2D*> textures;
    // For each renderer, the position of its texture in `textures`: main textures A, B, A give
    // textures {A, B} and index {0, 1, 0}. Renderers without a texture share one null entry.
    std::vector<size_t> index;
    for (MeshRenderer* r : renderers) {
        Material* m = SharedMaterialOf(*r);
        Texture2D* t = m ? m->GetTexture(kMainTex) : nullptr;
        auto it = std::find(textures.begin(), textures.end(), t);
        // Computed before the push: for a new texture the search ends at the end, which is exactly
        // the position it is about to take, and the push may invalidate the iterator.
        index.push_back(static_cast<size_t>(it - textures.begin()));
        if (it == textures.end()) textures.push_back(t);
    }

    // Copied, so the original material stays unchanged for other users. The textures had to be
    // read before the loop below, after which every renderer reports the new material.
    Material* source = SharedMaterialOf(*renderers[0]);
    Material* material = KeepUntilShutdown(source ? Material::CopyOf(*source) : new Material("Unlit/Texture"));
    material->SetName("CombinedMaterial");
    for (MeshRenderer* r : renderers) SetSharedMaterialOf(*r, material);

    auto* atlas = KeepUntilShutdown(new Texture2D(kAtlasSize, kAtlasSize));
    atlas->SetName("CombinedAtlas");
    material->SetTexture(kMainTex, atlas);
    std::vector<Rect> rects = PackTextures(*atlas, textures, kAtlasPadding, kMaxAtlasSize);

    for (size_t j = 0; j < filters.size(); ++j) {
        // A renderer without a filter or mesh still gets the material; there are just no UVs to
        // move.
        Mesh* mesh = filters[j] ? filters[j]->OwnMesh() : nullptr;
        if (mesh) RemapUvs(*mesh, rects[index[j]]);
    }
}

void CombineSkinMeshRenderAndMaterials::Start() {
    SceneNode* self = node();
    SceneNode* merged = SceneNode::Create(kCombineMeshName);
    // With an identity local transform the merged node's space equals that of this node, which is
    // why the parts are brought into this node's space below.
    merged->SetParent(self, true);
    merged->SetLocalRotation(Quaternion());
    merged->SetLocalScale(Vector3::One());
    merged->SetLocalPosition(Vector3());
    combineMesh = Handle<SceneNode>(merged);
    rootBone = Handle<SceneNode>(self->FindChild(kRootName));

    // Collected before the merged node gets its renderer: that node already hangs under this one,
    // and its renderer would otherwise be taken for a part.
    std::vector<SkinnedMeshRenderer*> parts;
    for (SceneNode* n : NodesUnder(self))
        for (SkinnedMeshRenderer* r : n->GetComponents<SkinnedMeshRenderer>()) parts.push_back(r);
    auto* renderer = merged->AddComponent<SkinnedMeshRenderer>();
    renderer->shadowCastingMode = Renderer::ShadowCastingMode::Off;
    renderer->receiveShadows = false;

    // Readable copies of the parts' main textures (the copies are only
    // needed while packing).
    std::vector<std::unique_ptr<Texture2D>> copies;
    // One entry per part, null included, so rects[i] belongs to parts[i]. Textures used by several
    // parts are not shared here, unlike in CombineTexture.
    std::vector<Texture2D*> textures;
    for (SkinnedMeshRenderer* r : parts) {
        Material* m = SharedMaterialOf(*r);
        Texture2D* src = m ? m->GetTexture(MeshCombining::kMainTex) : nullptr;
        if (!src) {
            // Packed as white, as an absent texture draws.
            textures.push_back(nullptr);
            continue;
        }
        auto copy = std::make_unique<Texture2D>(src->GetWidth(), src->GetHeight(), TextureFormat::ARGB32, false);
        for (int y = 0; y < src->GetHeight(); ++y)
            for (int x = 0; x < src->GetWidth(); ++x) copy->SetPixel(x, y, src->GetPixel(x, y));
        copy->Apply();
        textures.push_back(copy.get());
        copies.push_back(std::move(copy));
    }

    Material* first = parts.empty() ? nullptr : SharedMaterialOf(*parts[0]);
    Material* material = KeepUntilShutdown(first ? Material::CopyOf(*first) : new Material("Unlit/Texture"));
    material->SetName("CombinedSkinMaterial");
    auto* atlas = KeepUntilShutdown(new Texture2D(MeshCombining::kAtlasSize, MeshCombining::kAtlasSize));
    atlas->SetName("CombinedSkinAtlas");
    std::vector<Rect> rects;
    if (!textures.empty())
        rects = PackTextures(*atlas, textures, MeshCombining::kAtlasPadding, MeshCombining::kMaxAtlasSize);
    material->SetTexture(MeshCombining::kMainTex, atlas);
    // From here on the pointers in `textures` refer to freed copies and must not be read.
    copies.clear();

    const Matrix4x4 toSelf = WorldToLocalMatrix(*self);
    std::vector<std::unique_ptr<Mesh>> meshes;  // the parts' copies, only needed while merging
    std::vector<CombineInstance> entries;
    std::vector<Handle<SceneNode>> bones;
    for (size_t i = 0; i < parts.size(); ++i) {
        SkinnedMeshRenderer* r = parts[i];
        SceneNode* n = r->node();
        if (n == self) continue;  // keeps its node; its entry stays empty
        auto copy = std::make_unique<Mesh>();
        if (const Mesh* shared = r->sharedMesh.Get()) {
            copy->CopyFrom(*shared);
            copy->SetName(shared->GetName());
        }
        RemapUvs(*copy, rects[i]);
        // One bind pose per bone, so that the bones of the parts after this
        // one keep their indices in the concatenated list.
        copy->bindposes.resize(std::max(copy->bindposes.size(), r->bones.size()));
        bones.insert(bones.end(), r->bones.begin(), r->bones.end());
        // Pads with empty handles when there are more bind poses than bones: 4 poses and 3 bones
        // add one handle, so the next part's bones start at 4. With fewer poses, the resize above
        // has already evened them out and nothing is added.
        bones.resize(bones.size() + (copy->bindposes.size() - r->bones.size()));
        CombineInstance ci;
        ci.mesh = copy.get();
        ci.subMeshIndex = -1;
        // Part space to world, then world to this node: for a part 2 units along x from an
        // unrotated, unscaled node, the part's origin lands at (2, 0, 0) wherever the node stands.
        ci.transform = toSelf * LocalToWorldMatrix(*n);
        entries.push_back(ci);
        // Moving the owner does not move the mesh, so the pointer in the entry stays valid until
        // CombineMeshes has run.
        meshes.push_back(std::move(copy));
        Object::Destroy(n);
    }
    auto* mesh = KeepUntilShutdown(new Mesh);
    mesh->SetName(kCombineMeshName);
    mesh->CombineMeshes(entries, true, true);
    // The bones are in the same part order as the merged meshes, which the bone indices of the
    // merged mesh rely on.
    renderer->bones = std::move(bones);
    renderer->rootBone = rootBone;
    renderer->sharedMesh = Handle<Mesh>(mesh);
    renderer->SetSharedMaterial(material);
}

}  // namespace gs
