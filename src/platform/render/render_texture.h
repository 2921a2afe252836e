#pragma once
// Temporary render textures: render targets (Texture2D::isRenderTarget)
// lent out by description and taken back for reuse, as an engine's pool of
// them does. GetTemporary returns a released texture of the same size,
// depth buffer and format when there is one, else a new one; the pool owns
// every texture it made and frees the ones still held when the engine shuts
// down.
//
// A render target is drawn into with a colour buffer of RGBA8 and a depth
// and stencil buffer (24 + 8 bits) whatever depth the description asks; the
// description is kept with the texture so that callers can read what was
// asked for. An antiAliasing above 1 makes the renderer draw into a
// multisampled buffer of that many samples and resolve it into the texture.
#include "platform/bundle/assets.h"

namespace gs {

// Formats by their numbers; both are RGBA8 here.
enum class RenderTextureFormat { ARGB32 = 0, Default = 7 };

struct RenderTextureDescriptor {
    int width = 0;
    int height = 0;
    int depthBufferBits = 0;  // 0, 16, 24 or 32
    RenderTextureFormat format = RenderTextureFormat::ARGB32;
    bool useMipMap = false;
    int antiAliasing = 1;  // 1, 2, 4 or 8 samples
    bool created = false;  // Create() was called
};

class RenderTexture {
public:
    // A render target of that size (each side at least 1), depth buffer bits
    // and format number. Throws std::invalid_argument for a format number
    // other than 0 or 7, a depth other than 0, 16, 24 or 32, or a side below 1.
    static Texture2D* GetTemporary(int width, int height, int depthBuffer = 0, int format = 0);
    // Hands a texture from GetTemporary back to the pool (it stays alive for
    // the next GetTemporary of its description). Others and null are ignored.
    static void ReleaseTemporary(Texture2D* texture);
    // The description of a pooled texture; null for any other texture.
    static RenderTextureDescriptor* DescriptorOf(const Texture2D* texture);
    // Marks the texture's GPU side as wanted now (it is made at the first
    // drawing either way). Throws std::invalid_argument for an antiAliasing
    // other than 1, 2, 4 or 8. Returns false for a texture not from the pool.
    static bool Create(Texture2D* texture);

    // Pooled textures: all, and those lent out.
    static size_t PoolSize();
    static size_t InUseCount();
};

}  // namespace gs
