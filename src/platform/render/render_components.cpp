/*
 * Works out where a sprite's quad lies in the world, and tells the component registry which fields
 * prefab and scene data may set on the rendering components. WorldQuad builds the corners from the
 * sprite's size and pivot, CachedWorldQuad keeps them with their box until the node's transform or
 * the sprite changes, and bounds() reads that cache. Texture coordinates stay out of the cache
 * because flipping changes them without moving a corner.
 */
#include "platform/render/render_components.h"

#include <utility>

#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"
#include "platform/scene/component_registry.h"

namespace gs {

// Returns false without a sprite or node and leaves the outputs untouched. Corners run from (x0,
// y0) along x first and then around, the order QuadUvs uses.
bool SpriteRenderer::WorldQuad(Vector3 (&corners)[4], Vector2 (&uvs)[4], Vector3* origin) const {
    const Sprite* s = sprite.Get();
    const SceneNode* n = node();
    if (!s || !n) return false;
    const SpriteRect& r = s->GetRect();
    float w = r.width / kPixelsPerUnit, h = r.height / kPixelsPerUnit;
    // The pivot is a fraction of the size and lands on the node's origin: a 2 by 1 quad with pivot
    // (0.5, 0.5) spans -1 to 1 and -0.5 to 0.5.
    float x0 = -s->GetPivotX() * w, y0 = -s->GetPivotY() * h;
    // The fifth point is the node's origin, transformed only when the caller asks for it.
    const Vector3 local[5] = {{x0, y0, 0}, {x0 + w, y0, 0}, {x0 + w, y0 + h, 0}, {x0, y0 + h, 0}, {0, 0, 0}};
    Vector3 world[5];
    n->TransformPoints(local, world, origin ? 5 : 4);
    for (int i = 0; i < 4; ++i) corners[i] = world[i];
    if (origin) *origin = world[4];
    QuadUvs(*s, uvs);
    return true;
}

void SpriteRenderer::QuadUvs(const Sprite& s, Vector2 (&uvs)[4]) const {
    float u0 = s.UMin(), u1 = s.UMax(), v0 = s.VMin(), v1 = s.VMax();
    // Flipping swaps texture coordinates, not corners, so the quad stays put even with a pivot off
    // centre.
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    uvs[0] = {u0, v0};
    uvs[1] = {u1, v0};
    uvs[2] = {u1, v1};
    uvs[3] = {u0, v1};
}

const SpriteRenderer::WorldQuadCache* SpriteRenderer::CachedWorldQuad() const {
    const Sprite* s = sprite.Get();
    const SceneNode* n = node();
    if (!s || !n) return nullptr;
    // Taken before the corners are computed, so the stored stamp never claims a transform newer
    // than the one used.
    const uint64_t read = SceneNode::TransformReadStamp();
    // With a stored stamp of 40, a node stamped 37 reuses the cache and one stamped 41 rebuilds
    // it. The pointer returned leads to the member itself, which the next rebuild overwrites.
    if (m_cacheValid && m_cacheSprite == s->GetInstanceID() && n->transformStamp() <= m_cacheStamp) return &m_cache;
    Vector2 uv[4];
    WorldQuad(m_cache.corners, uv, &m_cache.origin);
    // Starts at a corner, not at an empty box, which would pull the world's origin in.
    Bounds b(m_cache.corners[0], Vector3());
    for (int i = 1; i < 4; ++i) b.Encapsulate(m_cache.corners[i]);
    m_cache.bounds = b;
    m_cacheStamp = read;
    m_cacheSprite = s->GetInstanceID();
    m_cacheValid = true;
    return &m_cache;
}

Bounds SpriteRenderer::bounds() const {
    if (const WorldQuadCache* c = CachedWorldQuad()) return c->bounds;
    return Bounds(node() ? node()->position() : Vector3(), Vector3());
}

void RegisterRenderComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<SpriteRenderer>("SpriteRenderer")
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("sortingOrder", &SpriteRenderer::sortingOrder)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY)
        .Field("sortingLayerName", &SpriteRenderer::sortingLayerName);
    registry.Register<MeshFilter>("MeshFilter").Field("mesh", &MeshFilter::mesh);
    // Inherited fields are listed again for each renderer. The strings are the keys in stored
    // data, so renaming one cuts off data already written.
    registry.Register<MeshRenderer>("MeshRenderer")
        .Field("materials", &MeshRenderer::materials)
        .Field("material", &MeshRenderer::material)
        .Field("sortingOrder", &MeshRenderer::sortingOrder)
        .Field("sortingLayerName", &MeshRenderer::sortingLayerName)
        .Field("shadowCastingMode", &MeshRenderer::shadowCastingMode)
        .Field("receiveShadows", &MeshRenderer::receiveShadows);
    registry.Register<SkinnedMeshRenderer>("SkinnedMeshRenderer")
        .Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh)
        .Field("bones", &SkinnedMeshRenderer::bones)
        .Field("materials", &SkinnedMeshRenderer::materials)
        .Field("material", &SkinnedMeshRenderer::material)
        .Field("sortingOrder", &SkinnedMeshRenderer::sortingOrder)
        .Field("sortingLayerName", &SkinnedMeshRenderer::sortingLayerName)
        .Field("rootBone", &SkinnedMeshRenderer::rootBone)
        .Field("shadowCastingMode", &SkinnedMeshRenderer::shadowCastingMode)
        .Field("receiveShadows", &SkinnedMeshRenderer::receiveShadows);
    registry.Register<Light>("Light")
        .Field("type", &Light::type)
        .Field("color", &Light::color)
        .Field("intensity", &Light::intensity);
    registry.Register<Camera>("Camera")
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("depth", &Camera::depth)
        .Field("orthographic", &Camera::orthographic)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("cullingMask", &Camera::cullingMask);
}

}  // namespace gs
