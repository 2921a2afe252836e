#pragma once
// The drawing path shared by every pass and by the headless and window
// devices: textures uploaded on demand, shader programs by name, and a
// batcher that merges consecutive draws of the same texture, material,
// shader, matrix and scissor into one draw call.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/render/material.h"
#include "platform/render/matrix.h"

namespace gs {

struct DrawVertex {
    float x, y, z;
    uint8_t r, g, b, a;
    float u0, v0, u1, v1;
};

struct ScissorRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorRect&) const = default;
};

class GpuDraw {
public:
    // The drawing path of the current device (Acquire()s it).
    static GpuDraw& Get();

    // Starts a frame: statistics reset, textures of destroyed assets freed.
    void BeginFrame(double time);
    void SetViewProjection(const Matrix4x4& vp);
    void SetScissor(std::optional<ScissorRect> rect);
    // Depth testing of what follows: none (sprites alone, UI), test and
    // write (opaque meshes), test only (transparent things among meshes).
    enum class DepthMode { Off, TestWrite, Test };
    void SetDepth(DepthMode mode);
    // Queues vertices and triangle indices (0-based in `verts`) drawn with
    // `texture` (null: white) and `material` (null: `defaultShader` with no
    // properties).
    void Add(Texture2D* texture, const Material* material, const char* defaultShader, const DrawVertex* verts,
             size_t vertCount, const uint32_t* indices, size_t indexCount);
    // Draws whatever is queued.
    void Flush();
    // Draws line segments (two vertices each) in vertex colours, now.
    void DrawLines(const std::vector<DrawVertex>& verts);

    int drawCalls() const { return m_drawCalls; }
    long long drawnTriangles() const { return m_drawnTriangles; }
    size_t drawnVertices() const { return m_drawnVertices; }

    // The GL texture of `t`, uploaded now if new or changed since (a render
    // target gets storage of its size and is never uploaded).
    unsigned TextureName(Texture2D* t);
    // Binds a framebuffer that draws into the render target `t` (made on
    // first use, with a depth buffer) and returns it. A temporary render
    // texture that asks for anti-aliasing (RenderTexture's description) is
    // drawn into a multisampled buffer of as many samples (at most the
    // device's), which ResolveRenderTarget copies into the texture.
    unsigned BindRenderTarget(Texture2D* t);
    // Resolves the multisampled buffer bound by the last BindRenderTarget
    // into its texture (nothing for a single-sampled one). Call it when the
    // drawing into the target is done, before the texture is sampled.
    void ResolveRenderTarget();
    // Unknown shader names seen so far (each warned about once).
    const std::unordered_set<std::string>& unknownShaders() const { return m_unknownShaders; }

    ~GpuDraw();

private:
    GpuDraw();
    struct Program {
        unsigned id = 0;
        uint64_t source = 0;  // instance id of the content shader compiled (0: built-in)
        int viewProj = -1, time = -1;
        struct Uniform {
            std::string name;
            unsigned type;
            int location;
            int unit;  // texture unit for samplers
        };
        std::vector<Uniform> uniforms;
    };
    struct TextureEntry {
        Handle<Texture2D> texture;
        unsigned id = 0;
        uint64_t version = 0;
        int width = 0, height = 0;
        FilterMode filter = FilterMode::Bilinear;
        TextureWrapMode wrap = TextureWrapMode::Clamp;
        unsigned fbo = 0, depth = 0;  // render targets
        unsigned msFbo = 0, msColor = 0, msDepth = 0;  // multisampled render targets
        int samples = 1, msWidth = 0, msHeight = 0;
    };
    static void DeleteMultisampled(TextureEntry& e);
    const Program& ProgramFor(const Material* material, const char* defaultShader);
    const Program& Compile(const std::string& name, const char* fragment, uint64_t source = 0);
    void ApplyMaterial(const Program& p, const Material* material, Texture2D* mainTexture);

    std::unordered_map<std::string, Program> m_programs;
    std::unordered_map<uint64_t, TextureEntry> m_textures;
    std::unordered_set<std::string> m_unknownShaders;
    std::unordered_set<uint64_t> m_brokenShaders;  // content shaders that do not compile (warned once)
    unsigned m_white = 0, m_vao = 0, m_vbo = 0, m_ibo = 0;

    // The batch being gathered.
    std::vector<DrawVertex> m_verts;
    std::vector<uint32_t> m_indices;
    const Program* m_batchProgram = nullptr;
    Texture2D* m_batchTexture = nullptr;
    const Material* m_batchMaterial = nullptr;
    Matrix4x4 m_viewProj;
    std::optional<ScissorRect> m_scissor;
    uint64_t m_pendingResolve = 0;  // texture id whose multisampled buffer is bound
    DepthMode m_depth = DepthMode::Off;
    double m_time = 0;
    int m_drawCalls = 0;
    long long m_drawnTriangles = 0;
    size_t m_drawnVertices = 0;
};

}  // namespace gs
