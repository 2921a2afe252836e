/*
 * Builds a fixed 3D scene in the engine as soon as a CornerScene is constructed: a camera, a set
 * of static tiles, boxes and posters, and a small skinned figure. The textures are made first,
 * because the helpers that add static nodes and skinned parts pick them by index when they create
 * a material. The bones are placed before the parts bound to them, and the pose changes only after
 * that. Meshes, materials and textures belong to the object while nodes hold plain references to
 * them, so it has to stay alive as long as the scene is drawn.
 */
#pragma once
// A small 3D corner for the combining tests and benchmarks: a floor and two
// walls of tiles, crates and grey posters (static meshes, each renderer
// with a material of its own, two shaders), and a character of three
// skinned parts on a skeleton, seen by a perspective camera.
#include <memory>
#include <string>
#include <vector>

#include "platform/render/camera.h"
#include "platform/render/mesh.h"

namespace gs::test {

// Nothing here destroys the nodes; they live in the engine's scene. Each static renderer and part
// gets a mesh and a material of its own, so no sharing exists until something combines them.
class CornerScene {
public:
    SceneNode* corner = nullptr;     // the static meshes
    SceneNode* character = nullptr;  // the skinned parts, with a "root" bone
    Camera* camera = nullptr;

    CornerScene() {
        SceneNode* camNode = SceneNode::Create("Main Camera");
        camNode->SetTag("MainCamera");
        camNode->SetPosition({0.4f, 2.3f, -1.9f});
        camNode->SetLocalEulerAngles({30, -12, 0});
        camera = camNode->AddComponent<Camera>();
        camera->orthographic = false;
        camera->fieldOfView = 60;
        camera->nearClipPlane = 0.3f;
        camera->farClipPlane = 50;
        camera->backgroundColor = {0.15f, 0.18f, 0.22f, 1};

        // The row number is the texture index passed to Static and Part, so inserting a row shifts
        // every index after it.
        const Rgba8 palette[][2] = {
            {{200, 180, 140, 255}, {150, 130, 100, 255}},  // floor tiles
            {{120, 160, 200, 255}, {90, 120, 160, 255}},
            {{170, 90, 80, 255}, {130, 60, 55, 255}},
            {{220, 220, 210, 255}, {190, 185, 170, 255}},  // walls
            {{140, 180, 120, 255}, {100, 140, 90, 255}},
            {{160, 110, 60, 255}, {120, 80, 40, 255}},     // crates
            {{240, 200, 60, 255}, {40, 120, 200, 255}},    // posters
            {{220, 60, 60, 255}, {60, 200, 90, 255}},
            {{230, 180, 150, 255}, {200, 140, 110, 255}},  // character
            {{60, 80, 170, 255}, {40, 50, 120, 255}},
            {{240, 210, 90, 255}, {200, 160, 40, 255}},
        };
        // The bound 11 has to equal the number of palette rows. The cell size cycles through 2, 3
        // and 4 texels, so neighbouring rows differ in pattern as well as colour.
        for (int i = 0; i < 11; ++i) textures.push_back(Checker(16, palette[i][0], palette[i][1], 2 + i % 3));

        corner = SceneNode::Create("Corner");
        // Sixteen unit tiles cover x from -2 to 2 and z from 0 to 4. The texture cycles along the
        // diagonals: x = 2, z = 3 gives 5 % 3 = 2.
        for (int x = 0; x < 4; ++x)
            for (int z = 0; z < 4; ++z)
                Static("Floor", Plane({-2.0f + x, 0, 0.0f + z}, {1, 0, 0}, {0, 0, 1}), "Unlit/Texture", (x + z) % 3);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 2; ++y)
                Static("BackWall", Plane({-2.0f + x, 0.0f + y, 4}, {1, 0, 0}, {0, 1, 0}), "Unlit/Texture", 3 + (x + y) % 2);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 2; ++y)
                Static("LeftWall", Plane({-2, 0.0f + y, 0.0f + z}, {0, 0, 1}, {0, 1, 0}), "Unlit/Texture", 3 + (z + y + 1) % 2);
        Static("Crate", Box({1.0f, 0, 2.6f}, 0.7f), "Unlit/Texture", 5);
        // The y of 0.7 is the side of the crate before it, so this one rests on top.
        Static("Crate", Box({1.1f, 0.7f, 2.7f}, 0.5f), "Unlit/Texture", 5);
        Static("Crate", Box({-1.6f, 0, 0.6f}, 0.6f), "Unlit/Texture", 5);
        // The posters hang at z = 3.95, just in front of the back wall at z = 4; in the same plane
        // the two would fight for depth. Their shader differs from the rest, which makes a second
        // group for the combiners.
        Static("Poster", Plane({-1.4f, 0.8f, 3.95f}, {0.8f, 0, 0}, {0, 0.9f, 0}), "Custom/UI-Gray", 6);
        Static("Poster", Plane({0.4f, 0.7f, 3.95f}, {0.7f, 0, 0}, {0, 1.0f, 0}), "Custom/UI-Gray", 7);

        // The character: body, head and an arm, each a box on its own bone.
        character = SceneNode::Create("Character");
        character->SetPosition({-0.2f, 0, 1.6f});
        character->SetLocalEulerAngles({0, 25, 0});
        // The bones form a tree beside the parts: root, then spine, with neck and shoulder both
        // under the spine. Part positions are in the character's space, not a bone's.
        SceneNode* root = SceneNode::Create("root", character);
        SceneNode* spine = SceneNode::Create("Spine", root);
        spine->SetLocalPosition({0, 0.5f, 0});
        SceneNode* neck = SceneNode::Create("Neck", spine);
        neck->SetLocalPosition({0, 0.55f, 0});
        SceneNode* shoulder = SceneNode::Create("Shoulder", spine);
        shoulder->SetLocalPosition({0.25f, 0.38f, 0});
        Part("Body", {0, 0.1f, 0}, Box({-0.25f, 0, -0.15f}, {0.5f, 0.8f, 0.3f}), spine, 8);
        Part("Head", {0, 0.95f, 0}, Box({-0.18f, 0, -0.18f}, {0.36f, 0.36f, 0.36f}), neck, 9);
        Part("Arm", {0.25f, 0.8f, 0}, Box({0, -0.08f, -0.08f}, {0.5f, 0.16f, 0.16f}), shoulder, 10);
        // A pose away from the bind pose: the arm raised.
        shoulder->SetLocalEulerAngles({0, 0, 35});
    }

    // Counts the Static calls: 16 floor, 8 back wall, 8 left wall, 3 crates and 2 posters make 37.
    int staticRenderers() const { return m_static; }

    // Members are destroyed in reverse order, so meshes and materials go before the textures that
    // the materials point to.
    std::vector<std::unique_ptr<Texture2D>> textures;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Mesh>> meshes;

private:
    // Integer division gives the cell of a texel, and the parity of the two cell numbers picks the
    // colour: with cell 3, texel (3, 0) is 1 + 0, odd, so colour a.
    static std::unique_ptr<Texture2D> Checker(int size, Rgba8 a, Rgba8 b, int cell) {
        auto t = std::make_unique<Texture2D>(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) t->SetPixel(x, y, ((x / cell + y / cell) % 2) ? a : b);
        t->Apply();
        return t;
    }
    // The edge vectors carry the size as well as the direction. The returned pointer stays valid
    // when the list grows, since only the unique_ptr moves.
    Mesh* Plane(Vector3 origin, Vector3 u, Vector3 v) {
        auto m = std::make_unique<Mesh>();
        m->SetVertices({origin, origin + u, origin + u + v, origin + v});
        m->uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        m->SetTriangles({0, 1, 2, 2, 3, 0});
        meshes.push_back(std::move(m));
        return meshes.back().get();
    }
    Mesh* Box(Vector3 min, float side) { return Box(min, {side, side, side}); }
    // Gives each of the six faces its own four vertices, 24 in all, because a corner shared
    // between faces would need a different UV for each.
    Mesh* Box(Vector3 min, Vector3 size) {
        auto m = std::make_unique<Mesh>();
        std::vector<Vector3> v;
        std::vector<Vector2> uv;
        std::vector<uint32_t> idx;
        const Vector3 X{size.x, 0, 0}, Y{0, size.y, 0}, Z{0, 0, size.z};
        struct Face {
            Vector3 o, u, w;
        };
        const Face faces[] = {{min, X, Y},          {min + Z + X, X * -1.0f, Y}, {min + Z, Z * -1.0f, Y},
                              {min + X, Z, Y},      {min + Y, X, Z},             {min + Z, X, Z * -1.0f}};
        for (const Face& f : faces) {
            // Read before the insert, so it is the index of the face's first vertex: the second
            // face gets 4 and the indices 4, 5, 6, 6, 7, 4.
            uint32_t base = static_cast<uint32_t>(v.size());
            v.insert(v.end(), {f.o, f.o + f.u, f.o + f.u + f.w, f.o + f.w});
            uv.insert(uv.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
            idx.insert(idx.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
        }
        m->SetVertices(std::move(v));
        m->uv = std::move(uv);
        m->SetTriangles(std::move(idx));
        meshes.push_back(std::move(m));
        return meshes.back().get();
    }
    Material* NewMaterial(const char* shader, int texture) {
        auto m = std::make_unique<Material>(shader);
        m->SetMainTexture(textures[static_cast<size_t>(texture)].get());
        materials.push_back(std::move(m));
        return materials.back().get();
    }
    void Static(const char* name, Mesh* mesh, const char* shader, int texture) {
        // The counter both numbers the nodes (Floor0 to Floor15, then BackWall16) and gives
        // staticRenderers() its result.
        SceneNode* n = SceneNode::Create(name + std::to_string(m_static++), corner);
        n->AddComponent<MeshFilter>()->SetMesh(mesh);
        n->AddComponent<MeshRenderer>()->SetSharedMaterial(NewMaterial(shader, texture));
    }
    // Binds the whole box rigidly to one bone. The bind pose is computed from where the node and
    // bone stand now, so both must be in place before the call. The mesh is changed in place and
    // must not be shared between parts.
    void Part(const char* name, Vector3 at, Mesh* mesh, SceneNode* bone, int texture) {
        SceneNode* n = SceneNode::Create(name, character);
        n->SetLocalPosition(at);
        BoneWeight w;
        w.weight0 = 1;
        mesh->boneWeights.assign(mesh->vertices.size(), w);
        mesh->bindposes = {WorldToLocalMatrix(*bone) * LocalToWorldMatrix(*n)};
        auto* r = n->AddComponent<SkinnedMeshRenderer>();
        r->sharedMesh = Handle<Mesh>(mesh);
        r->bones = {Handle<SceneNode>(bone)};
        r->SetSharedMaterial(NewMaterial("Unlit/Texture", texture));
    }
    int m_static = 0;
};

}  // namespace gs::test
