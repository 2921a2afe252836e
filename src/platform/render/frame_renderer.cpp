/*
 * Draws the frame in layers: cameras with their meshes and sprites, then UI canvases, overlays and
 * development lines. The engine's render hook calls OnRenderPhase, which draws when a frame was
 * requested or drawing is continuous; the two read-back functions draw it themselves if it is
 * still missing. Geometry goes through GpuDraw, which has to be flushed before the render target
 * or viewport changes, so the order of calls matters. There is one renderer per engine run,
 * deleted by a shutdown hook. Two helpers at the end write and read PNG files.
 */
#include "platform/render/frame_renderer.h"
#include "platform/core/profile_zone.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/bundle/decode.h"
#include "platform/render/camera.h"
#include "platform/render/dev_lines.h"
#include "platform/render/gpu_device.h"
#include "platform/render/gpu_draw.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_raw_image.h"
#include "platform/ui/ui_system.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace gs {

namespace {

FrameRenderer* g_renderer = nullptr;
// The engine g_renderer was made for. Find compares it with the current engine, so a renderer is
// not handed to another one.
Engine* g_rendererEngine = nullptr;

DrawVertex MakeVertex(Vector3 p, Color32 c, Vector2 uv0, Vector2 uv1 = {}) {
    return {p.x, p.y, p.z, c.r, c.g, c.b, c.a, uv0.x, uv0.y, uv1.x, uv1.y};
}

// Multiplies on a 0..1 scale, clamps and rounds back to bytes. alpha affects the alpha channel
// alone: 255 with a tint of 1 and an alpha of 0.5 gives 127.5, stored as 128.
Color32 Multiply(Color32 c, const Color& tint, float alpha) {
    auto ch = [](float v) {
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return static_cast<uint8_t>(std::nearbyint(v * 255.0f));
    };
    return {ch(c.r / 255.0f * tint.r), ch(c.g / 255.0f * tint.g), ch(c.b / 255.0f * tint.b),
            ch(c.a / 255.0f * tint.a * alpha)};
}

// A mesh renderer's mesh of this frame: its vertices in world space.
struct MeshData {
    MeshDrawer* renderer;
    const Mesh* mesh;
    std::vector<DrawVertex> verts;
    Bounds bounds;
};

// What a camera may draw, with its drawing keys: a sprite, or one sub-mesh
// of a mesh renderer.
struct SpriteItem {
    // Set for sprites and meshes alike, since the sort reads sortingOrder through it.
    Renderer* renderer;
    SpriteRenderer* sprite;
    const SpriteRenderer::WorldQuadCache* quad;
    // Tells the two kinds apart: null for a sprite, which uses sprite and quad; otherwise sub and
    // material apply as well.
    const MeshData* mesh;
    int sub;
    Material* material;
    int layer;
    // Camera-space z, so larger means farther away.
    float distance;
    uint64_t order;  // hierarchy order (RendererLists::OrderOf)
};

// The clip rect (world space of the canvas) as a scissor in frame pixels.
ScissorRect ScissorOf(const Rect& clip, const Matrix4x4& vp, int fw, int fh) {
    // Two opposite corners go to clip space (-1..1) and from there to pixels. With x from -0.5 to
    // 0.5 and a frame 800 wide, the scissor starts at 200 and is 400 wide. The min and max keep
    // the edges in order when the projection mirrors an axis.
    Vector3 a = vp.MultiplyPoint({clip.xMin(), clip.yMin(), 0});
    Vector3 b = vp.MultiplyPoint({clip.xMax(), clip.yMax(), 0});
    float x0 = (std::min(a.x, b.x) * 0.5f + 0.5f) * static_cast<float>(fw);
    float x1 = (std::max(a.x, b.x) * 0.5f + 0.5f) * static_cast<float>(fw);
    float y0 = (std::min(a.y, b.y) * 0.5f + 0.5f) * static_cast<float>(fh);
    float y1 = (std::max(a.y, b.y) * 0.5f + 0.5f) * static_cast<float>(fh);
    // Edges are rounded rather than sizes, so two rects that share an edge meet at the same pixel.
    // An empty result has size 0, which DrawCanvases skips.
    int ix0 = static_cast<int>(std::floor(x0 + 0.5f)), iy0 = static_cast<int>(std::floor(y0 + 0.5f));
    int ix1 = static_cast<int>(std::floor(x1 + 0.5f)), iy1 = static_cast<int>(std::floor(y1 + 0.5f));
    return {ix0, iy0, std::max(0, ix1 - ix0), std::max(0, iy1 - iy0)};
}

}  // namespace

FrameRenderer* FrameRenderer::Find() {
    Engine* e = Engine::Current();
    return (g_renderer && e && g_rendererEngine == e) ? g_renderer : nullptr;
}

// Creates the renderer on first use within an engine run and throws std::logic_error when no
// engine is running.
FrameRenderer& FrameRenderer::Get() {
    if (FrameRenderer* r = Find()) return *r;
    Engine* e = Engine::Current();
    if (!e) throw std::logic_error("Renderer: no engine is running");
    auto* r = new FrameRenderer;
    g_renderer = r;
    g_rendererEngine = e;
    e->AddRenderHook([r] {
        // The check keeps the hook from using a renderer that is no longer the current one.
        if (g_renderer == r) r->OnRenderPhase();
    });
    Engine::AddShutdownHook([r] {
        // The globals are cleared only while they still point to r, so a later renderer would not
        // be lost; r itself is deleted in either case.
        if (g_renderer == r) {
            g_renderer = nullptr;
            g_rendererEngine = nullptr;
        }
        delete r;
    });
    return *r;
}

uint64_t FrameRenderer::AddOverlay(Overlay fn) {
    // Ids come from a counter and are not reused after a removal, so an old id cannot hit a newer
    // overlay.
    uint64_t id = m_nextOverlay++;
    m_overlays.emplace_back(id, std::move(fn));
    return id;
}

// An unknown id is ignored, so removing an overlay twice does no harm.
void FrameRenderer::RemoveOverlay(uint64_t id) {
    for (auto it = m_overlays.begin(); it != m_overlays.end(); ++it) {
        if (it->first == id) {
            m_overlays.erase(it);
            return;
        }
    }
}

void FrameRenderer::OnRenderPhase() {
    if (!m_requested && !m_continuous) return;
    // Cleared before drawing, so a request made while the frame is drawn counts for the next
    // render phase.
    m_requested = false;
    GS_ZONE_NAMED(zone, "Render");
    DrawFrame();
    zone.Arg("drawCalls", m_stats.drawCalls);
    zone.Arg("triangles", m_stats.trianglesDrawn);
}

bool FrameRenderer::DrawnThisFrame() const {
    Engine* e = Engine::Current();
    // The device is part of the test because the read-back functions use GpuDevice::Existing()
    // unchecked once this returns true.
    return e && m_stats.frame == e->frameCount() && GpuDevice::Existing();
}

void FrameRenderer::DrawFrame() {
    // The passes below use GpuDevice::Existing() without a check, so the device must be acquired
    // before them.
    GpuDevice& device = GpuDevice::Acquire();
    GpuDraw& draw = GpuDraw::Get();
    Engine* e = Engine::Current();
    device.BeginFrame(Screen::width(), Screen::height());
    draw.BeginFrame(e ? e->time() : 0.0);
    m_stats = {};
    // Set before the passes run: with an engine, an overlay that captures the frame finds it
    // marked as drawn and does not start DrawFrame again. Without an engine the value is -1.
    m_stats.frame = e ? e->frameCount() : -1;
    // What no camera covers is black.
    glViewport(0, 0, device.FrameWidth(), device.FrameHeight());
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glClearStencil(0);
    // glClear obeys the depth mask; with writes off the old depth values would remain.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    DrawCameras();
    DrawCanvases();
    // Sends out what the cameras and canvases queued, so that overlays land on top of it.
    draw.Flush();
    if (!m_overlays.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, device.FrameTarget());
        glViewport(0, 0, device.FrameWidth(), device.FrameHeight());
        // The copy also means that an overlay removed by another one during this loop still runs
        // in this frame.
        auto overlays = m_overlays;  // an overlay may remove itself
        for (auto& [id, fn] : overlays) fn();
    }
    if (DevLines::visible()) DrawDevLines();
    // Read after the last pass, so that development lines and overlays drawn through GpuDraw can
    // be counted too.
    m_stats.drawCalls = draw.drawCalls();
    m_stats.trianglesDrawn = draw.drawnTriangles();
    // A window presents when the host's frame is over (GpuDevice::EndFrame),
    // so that end-of-frame captures still read this frame.
}

void FrameRenderer::DrawCameras() {
    Engine* e = Engine::Current();
    if (!e) return;
    GpuDevice& device = *GpuDevice::Existing();
    GpuDraw& draw = GpuDraw::Get();
    std::vector<Camera*> cameras = Camera::allCameras();
    // Cameras that draw into render textures go first, so that the screen's
    // cameras see what they drew; each group by depth.
    auto toTexture = [](const Camera* c) {
        // A target that is no render texture, or has no size, makes the camera draw to the screen.
        // The same test picks the framebuffer in the camera loop.
        const Texture2D* t = c->targetTexture.Get();
        return t && t->isRenderTarget() && t->GetWidth() > 0 && t->GetHeight() > 0;
    };
    // The sort is stable, so cameras of equal depth keep their creation order. A texture camera of
    // depth 5 still comes before screen cameras of depth 0 and 1.
    std::stable_sort(cameras.begin(), cameras.end(), [&](Camera* a, Camera* b) {
        if (toTexture(a) != toTexture(b)) return toTexture(a);
        return a->depth < b->depth;
    });

    // The enabled renderers come from the renderer lists (no walk of the
    // scene): every listed sprite's world quad (kept by the renderer until
    // its node or sprite changes) and every mesh renderer's mesh in world
    // space, once for all cameras (skinned meshes are deformed here, before
    // drawing).
    RendererLists& lists = RendererLists::Get();
    lists.Refresh();
    // SpriteItem keeps pointers to these elements, so the vector must not grow once the camera
    // loop has started.
    std::vector<MeshData> meshes;
    for (int layer = 0; layer < RendererLists::kLists; ++layer) {
        for (Renderer* base : lists.List(RendererLists::kMesh, layer)) {
            auto* r = static_cast<MeshDrawer*>(base);
            const Mesh* m = r->drawnMesh();
            // Empty meshes are left out because world[0] is read below.
            if (!m || m->vertices.empty()) continue;
            MeshData& d = meshes.emplace_back();
            d.renderer = r;
            d.mesh = m;
            std::vector<Vector3> world;
            r->WorldVertices(world);
            // Starts as a point at the first vertex; starting from a default box could pull in the
            // world origin.
            d.bounds = Bounds(world[0], Vector3());
            d.verts.reserve(world.size());
            for (size_t i = 0; i < world.size(); ++i) {
                d.bounds.Encapsulate(world[i]);
                // Vertex attributes may be missing or shorter than the vertex list; the rest get
                // white and zero texture coordinates.
                Color32 c = i < m->colors.size() ? Color32::From(m->colors[i]) : Color32{255, 255, 255, 255};
                Vector2 uv0 = i < m->uv.size() ? m->uv[i] : Vector2{};
                Vector2 uv1 = i < m->uv2.size() ? m->uv2[i] : Vector2{};
                d.verts.push_back(MakeVertex(world[i], c, uv0, uv1));
            }
        }
    }

    const float fw = static_cast<float>(device.FrameWidth()), fh = static_cast<float>(device.FrameHeight());
    // At least 1, because the viewport scale divides by these.
    const float sw = static_cast<float>(std::max(1, Screen::width())), sh = static_cast<float>(std::max(1, Screen::height()));
    for (Camera* cam : cameras) {
        // The previous camera's geometry must be drawn before the target and viewport change under
        // it.
        draw.Flush();
        draw.ResolveRenderTarget();  // the previous camera's anti-aliased texture
        Rect px = cam->pixelRect();
        // The viewport in target pixels (a window may differ from the screen size).
        float xs = fw / sw, ys = fh / sh;
        if (toTexture(cam)) {
            draw.BindRenderTarget(cam->targetTexture.Get());
            // For a texture the rect is already taken in the texture's own pixels, so the ratio of
            // window to screen does not apply.
            xs = ys = 1;
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, device.FrameTarget());
        }
        // Scales the rect to the target. With a screen 1920 wide and a frame 1280 wide, a viewport
        // of 960 becomes 640 pixels.
        int vx = static_cast<int>(std::lround(px.x * xs)), vy = static_cast<int>(std::lround(px.y * ys));
        int vw = static_cast<int>(std::lround(px.width * xs)), vh = static_cast<int>(std::lround(px.height * ys));
        if (vw <= 0 || vh <= 0) continue;
        draw.SetScissor(ScissorRect{vx, vy, vw, vh});
        glViewport(vx, vy, vw, vh);
        if (cam->clearFlags == Camera::ClearFlags::SolidColor || cam->clearFlags == Camera::ClearFlags::Skybox ||
            cam->clearFlags == Camera::ClearFlags::Depth) {
            // glClear ignores the viewport but obeys the scissor, so this limits the clear to the
            // camera's own part of the target and leaves other cameras' areas intact.
            glEnable(GL_SCISSOR_TEST);
            glScissor(vx, vy, vw, vh);
            GLbitfield bits = GL_DEPTH_BUFFER_BIT;
            // Depth keeps the colours drawn by earlier cameras. Skybox is treated like SolidColor
            // and clears to backgroundColor; Nothing does not get into this block at all.
            if (cam->clearFlags != Camera::ClearFlags::Depth) {
                const Color& c = cam->backgroundColor;
                glClearColor(c.r, c.g, c.b, c.a);
                bits |= GL_COLOR_BUFFER_BIT;
            }
            glDepthMask(GL_TRUE);
            glClear(bits);
        }
        Matrix4x4 vp = cam->viewProjectionMatrix();
        Matrix4x4 view = cam->worldToCameraMatrix();
        auto planes = GeometryUtility::CalculateFrustumPlanes(vp);
        std::vector<SpriteItem> items;
        // Counts the upper limit of sprites first, so that items can reserve room for them at
        // once.
        size_t listed = 0;
        for (int layer = 0; layer < 32; ++layer)
            if (cam->SeesLayer(layer)) listed += lists.List(RendererLists::kSprite, layer).size();
        items.reserve(listed);
        for (int layer = 0; layer < 32; ++layer) {
            if (!cam->SeesLayer(layer)) continue;
            for (Renderer* base : lists.List(RendererLists::kSprite, layer)) {
                auto* r = static_cast<SpriteRenderer*>(base);
                const SpriteRenderer::WorldQuadCache* quad = r->CachedWorldQuad();
                // The quad is in world space and shared by all cameras; the frustum test is what
                // differs for each of them.
                if (!quad || !GeometryUtility::TestPlanesAABB(planes, quad->bounds)) continue;
                SpriteItem& it = items.emplace_back();
                it.renderer = r;
                it.sprite = r;
                it.quad = quad;
                it.mesh = nullptr;
                it.sub = 0;
                it.material = nullptr;
                it.layer = SortingLayers::OrderOf(r->sortingLayerName);
                it.distance = view.MultiplyPoint(quad->origin).z;
                it.order = RendererLists::OrderOf(r);
            }
        }
        // Sub-meshes: opaque ones go first, front to back, writing depth;
        // transparent ones sort with the sprites.
        std::vector<SpriteItem> opaque;
        for (size_t i = 0; i < meshes.size(); ++i) {
            const MeshData& d = meshes[i];
            MeshDrawer* r = d.renderer;
            // The mesh list was built for all layers, so the camera's culling mask is applied
            // here.
            if (!cam->SeesLayer(r->node()->layer()) || !GeometryUtility::TestPlanesAABB(planes, d.bounds)) continue;
            for (int sub = 0; sub < d.mesh->subMeshCount(); ++sub) {
                Material* mat = r->MaterialFor(sub);
                // A sub-mesh without a material or triangles is dropped, and the others are still
                // drawn.
                if (!mat || d.mesh->GetTriangles(sub).empty()) continue;
                SpriteItem it{};
                it.renderer = r;
                it.mesh = &d;
                it.sub = sub;
                it.material = mat;
                it.layer = SortingLayers::OrderOf(r->sortingLayerName);
                // Sub-meshes of one renderer share the centre of the whole mesh and thus the
                // distance, which is why both sorts end with sub.
                it.distance = view.MultiplyPoint(d.bounds.center).z;
                it.order = RendererLists::OrderOf(r);
                (MeshDrawer::IsOpaque(mat) ? opaque : items).push_back(it);
            }
        }
        // Near meshes fill the depth buffer first, so hidden pixels of farther ones can be
        // rejected. Sorting layers play no part here, as the depth test decides what is visible.
        std::sort(opaque.begin(), opaque.end(), [](const SpriteItem& a, const SpriteItem& b) {
            if (a.distance != b.distance) return a.distance < b.distance;
            if (a.order != b.order) return a.order < b.order;
            return a.sub < b.sub;
        });
        // Transparent: back to front within a layer and order (the order in
        // the scene breaks ties, so the sort need not be stable). Sorting
        // pointers keeps the moves small.
        std::vector<const SpriteItem*> order;
        order.reserve(items.size());
        for (const SpriteItem& it : items) order.push_back(&it);
        // Layer comes first, then sortingOrder, then distance: order 5 in layer 0 is drawn before
        // order -3 in layer 1, and with both equal an item at distance 10 is drawn before one at
        // 4.
        std::sort(order.begin(), order.end(), [](const SpriteItem* a, const SpriteItem* b) {
            if (a->layer != b->layer) return a->layer < b->layer;
            if (a->renderer->sortingOrder != b->renderer->sortingOrder)
                return a->renderer->sortingOrder < b->renderer->sortingOrder;
            if (a->distance != b->distance) return a->distance > b->distance;
            if (a->order != b->order) return a->order < b->order;
            return a->sub < b->sub;
        });
        draw.SetViewProjection(vp);
        auto addMesh = [&](const SpriteItem& it) {
            const std::vector<uint32_t>& idx = it.mesh->mesh->GetTriangles(it.sub);
            // Hands over the vertices of the whole mesh with the indices of one sub-mesh, since
            // those indices count from the start of the mesh.
            draw.Add(it.material->mainTexture(), it.material, "Unlit/Texture", it.mesh->verts.data(),
                     it.mesh->verts.size(), idx.data(), idx.size());
            // Counts sub-meshes per camera, so a mesh with two sub-meshes seen by two cameras adds
            // 4.
            ++m_stats.meshesDrawn;
        };
        draw.SetDepth(GpuDraw::DepthMode::TestWrite);
        for (const SpriteItem& it : opaque) addMesh(it);
        // Without opaque meshes nothing needs the depth buffer.
        draw.SetDepth(opaque.empty() ? GpuDraw::DepthMode::Off : GpuDraw::DepthMode::Test);
        // Two triangles that share the diagonal from corner 0 to 2; the corners must therefore run
        // around the quad in order.
        static const uint32_t kQuad[6] = {0, 1, 2, 2, 3, 0};
        for (const SpriteItem* item : order) {
            const SpriteItem& it = *item;
            if (it.mesh) {
                addMesh(it);
                continue;
            }
            Color32 tint = Color32::From(it.sprite->color);
            Sprite* s = it.sprite->GetSprite();
            Vector2 uvs[4];
            it.sprite->QuadUvs(*s, uvs);
            DrawVertex v[4];
            for (int k = 0; k < 4; ++k) v[k] = MakeVertex(it.quad->corners[k], tint, uvs[k]);
            draw.Add(s->GetTexture().Get(), it.sprite->sharedMaterial(), "Sprites/Default", v, 4, kQuad, 6);
            ++m_stats.spritesDrawn;
        }
    }
    draw.Flush();
    // The loop resolves a texture when the next camera starts, so the last camera's texture needs
    // it here.
    draw.ResolveRenderTarget();
    draw.SetDepth(GpuDraw::DepthMode::Off);
    // Puts back the state the canvases rely on: no scissor, the frame as target and a viewport
    // over all of it.
    draw.SetScissor(std::nullopt);
    glBindFramebuffer(GL_FRAMEBUFFER, device.FrameTarget());
    glViewport(0, 0, device.FrameWidth(), device.FrameHeight());
}

void FrameRenderer::DrawCanvases() {
    UiSystem* ui = UiSystem::Find();
    if (!ui) return;
    GpuDevice& device = *GpuDevice::Existing();
    GpuDraw& draw = GpuDraw::Get();
    const int fw = device.FrameWidth(), fh = device.FrameHeight();
    // Built from the screen size, not the frame size, so overlay canvases keep screen coordinates
    // and the viewport does the scaling when a window differs.
    const Matrix4x4 overlay = Matrix4x4::ScreenOrtho(static_cast<float>(std::max(1, Screen::width())),
                                                     static_cast<float>(std::max(1, Screen::height())));
    std::vector<DrawVertex> verts;
    std::vector<uint32_t> indices;
    for (UiGraphic* g : ui->DrawList()) {
        if (!g || g->culled()) continue;
        Canvas* canvas = g->canvas();
        if (!canvas) continue;
        Canvas* root = canvas->rootCanvas();
        // The root canvas decides for its nested canvases: with a camera they are seen through it,
        // without one they use the screen projection.
        Camera* cam = root ? root->eventCamera() : nullptr;
        Matrix4x4 vp = cam ? cam->viewProjectionMatrix() : overlay;
        const MeshBuilder& mesh = g->mesh();
        if (mesh.vertices().empty() || mesh.indices().empty()) continue;
        float alpha = g->canvasAlpha();
        Color tint = g->canvasTint();
        // Fully transparent graphics are skipped before any vertices are built.
        if (alpha <= 0) continue;
        Texture2D* texture = nullptr;
        // Images without a sprite or texture go on with null and may still get the material's
        // texture below. Text without its texture is skipped.
        if (auto* img = dynamic_cast<UiImage*>(g)) {
            if (Sprite* s = img->activeSprite()) texture = s->GetTexture().Get();
        } else if (auto* text = dynamic_cast<UiText*>(g)) {
            texture = text->mainTexture();
            if (!texture) continue;
        } else if (auto* raw = dynamic_cast<UiRawImage*>(g)) {
            texture = raw->texture();
        }
        Material* material = g->material();
        if (!texture && material) texture = material->mainTexture();
        SceneNode* n = g->node();
        verts.clear();
        indices.clear();
        // Positions go from the node's space to world space, and the canvas tint and alpha are
        // worked into the vertex colours, so the material needs no values of its own for them.
        for (const UiVertex& uv : mesh.vertices())
            verts.push_back(MakeVertex(n->TransformPoint(uv.position), Multiply(uv.color, tint, alpha), uv.uv0, uv.uv1));
        for (int i : mesh.indices()) indices.push_back(static_cast<uint32_t>(i));
        draw.SetViewProjection(vp);
        // Stays empty for a graphic without a clip rect, which also removes the scissor of the
        // graphic before it.
        std::optional<ScissorRect> scissor;
        if (g->hasClipRect()) {
            ScissorRect s = ScissorOf(g->clipRect(), vp, fw, fh);
            // Clipped down to no pixels, so there is nothing to draw.
            if (s.width <= 0 || s.height <= 0) continue;
            scissor = s;
        }
        draw.SetScissor(scissor);
        draw.Add(texture, material, "UI/Default", verts.data(), verts.size(), indices.data(), indices.size());
        ++m_stats.graphicsDrawn;
    }
    // The last graphics must go out while their scissor still applies.
    draw.Flush();
    draw.SetScissor(std::nullopt);
}

void FrameRenderer::DrawDevLines() {
    Camera* cam = Camera::main();
    const auto& lines = DevLines::Current();
    // Without a main camera there is no view to place the lines in, so none are drawn.
    if (!cam || lines.empty()) return;
    std::vector<DrawVertex> verts;
    for (const DevLine& l : lines) {
        Color32 c = Color32::From(l.color);
        // Two vertices make one line; the texture coordinates stay zero.
        verts.push_back(MakeVertex(l.start, c, {}));
        verts.push_back(MakeVertex(l.end, c, {}));
    }
    GpuDraw& draw = GpuDraw::Get();
    draw.SetViewProjection(cam->viewProjectionMatrix());
    draw.DrawLines(verts);
}

std::unique_ptr<Texture2D> FrameRenderer::Capture(float x, float y, float width, float height, TextureFormat format) {
    // NaN, infinite, zero and negative sizes become 0, and fractions are cut off, so 100.9 gives
    // 100. The limit below applies to each side.
    int w = width > 0 && std::isfinite(width) ? static_cast<int>(width) : 0;
    int h = height > 0 && std::isfinite(height) ? static_cast<int>(height) : 0;
    w = std::min(w, 16384);
    h = std::min(h, 16384);
    auto tex = std::make_unique<Texture2D>(w, h, format, false);
    // The frame is drawn at most once here; a capture after the render phase reads what is already
    // there.
    if (!DrawnThisFrame()) DrawFrame();
    // Rounds down also below zero, so -0.5 becomes -1 and not 0.
    int ix = std::isfinite(x) ? static_cast<int>(std::floor(x)) : 0;
    int iy = std::isfinite(y) ? static_cast<int>(std::floor(y)) : 0;
    std::vector<uint8_t> px = GpuDevice::Existing()->ReadFrame(ix, iy, w, h);
    std::vector<uint8_t>& dst = tex->MutablePixels();
    // Copies no more than both buffers hold, and an empty texture skips the copy.
    if (!dst.empty()) std::memcpy(dst.data(), px.data(), std::min(dst.size(), px.size()));
    // The pixels are handled as four bytes each for this format too, so the alpha byte at 3, 7, 11
    // and so on is made opaque.
    if (format == TextureFormat::RGB24)
        for (size_t i = 3; i < dst.size(); i += 4) dst[i] = 255;
    tex->Apply();
    return tex;
}

std::vector<uint8_t> FrameRenderer::ReadFrameTopDown(int& width, int& height) {
    if (!DrawnThisFrame()) DrawFrame();
    GpuDevice& d = *GpuDevice::Existing();
    width = d.FrameWidth();
    height = d.FrameHeight();
    std::vector<uint8_t> px = d.ReadFrame(0, 0, width, height);
    const size_t row = static_cast<size_t>(width) * 4;
    // Swaps row y with row height - 1 - y to turn the bottom-up frame over. With 5 rows, 0 and 4
    // then 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(px.begin() + static_cast<ptrdiff_t>(y * row), px.begin() + static_cast<ptrdiff_t>((y + 1) * row),
                         px.begin() + static_cast<ptrdiff_t>((height - 1 - y) * row));
    return px;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error) {
    // The buffer must hold exactly four bytes per pixel: a 2 by 2 image needs 16. error is set on
    // failure only.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        error = "no pixels to write";
        return false;
    }
    // The last argument is the length of a row in bytes, with no padding between rows. The first
    // row in rgba becomes the top of the picture.
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage img;
    // On failure the decoder is given error to fill, and rgba, width and height keep their old
    // values.
    if (!DecodeImage(bytes, img, error)) return false;
    width = img.width;
    height = img.height;
    const size_t row = static_cast<size_t>(width) * 4;
    rgba.resize(img.rgba.size());
    // Copies the rows in reverse, so row 0 of rgba is the last row of the decoded image; this
    // gives the same top-down order that ReadFrameTopDown returns.
    for (int y = 0; y < height; ++y)
        std::memcpy(&rgba[static_cast<size_t>(y) * row], &img.rgba[static_cast<size_t>(height - 1 - y) * row], row);
    return true;
}

}  // namespace gs
