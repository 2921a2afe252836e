/*
 * Lends out render targets from one process-wide list that pairs each texture's handle with its
 * description and a lent-out flag. GetTemporary searches the list before it makes a texture, and a
 * release merely clears the flag. The other calls find their entry by texture pointer, so a
 * texture made elsewhere has no description here. An engine shutdown hook destroys what is left
 * and empties the list.
 */
#include "platform/render/render_texture.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace gs {

namespace {

struct Entry {
    Handle<Texture2D> texture;
    RenderTextureDescriptor descriptor;
    bool inUse = false;
};

struct Pool {
    std::vector<Entry> entries;
    bool hooked = false;

    // A texture can be destroyed while the pool still lists it, and its handle then yields null.
    // Dropping such entries keeps them out of the counts and stops GetTemporary from handing out
    // null.
    void Prune() {
        std::erase_if(entries, [](const Entry& e) { return !e.texture.Get(); });
    }
    Entry* Find(const Texture2D* t) {
        // Without this check a null argument would match an entry whose texture has been
        // destroyed, as that handle also yields null.
        if (!t) return nullptr;
        for (Entry& e : entries)
            if (e.texture.Get() == t) return &e;
        return nullptr;
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

void HookShutdown(Pool& pool) {
    if (pool.hooked) return;
    pool.hooked = true;  // shutdown hooks belong to one engine
    Engine::AddShutdownHook([] {
        Pool& p = ThePool();
        for (Entry& e : p.entries)
            if (Texture2D* t = e.texture.Get()) Object::DestroyImmediate(t);
        p.entries.clear();
        // Lets the next engine in the same process register its own hook.
        p.hooked = false;
    });
}

}  // namespace

Texture2D* RenderTexture::GetTemporary(int width, int height, int depthBuffer, int format) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("GetTemporary: the size must be at least 1 x 1, got " + std::to_string(width) +
                                    " x " + std::to_string(height));
    if (format != static_cast<int>(RenderTextureFormat::ARGB32) && format != static_cast<int>(RenderTextureFormat::Default))
        throw std::invalid_argument("GetTemporary: unsupported render texture format " + std::to_string(format));
    if (depthBuffer != 0 && depthBuffer != 16 && depthBuffer != 24 && depthBuffer != 32)
        throw std::invalid_argument("GetTemporary: depth buffer bits must be 0, 16, 24 or 32, got " +
                                    std::to_string(depthBuffer));
    Pool& pool = ThePool();
    pool.Prune();
    auto fmt = static_cast<RenderTextureFormat>(format);
    for (Entry& e : pool.entries) {
        const RenderTextureDescriptor& d = e.descriptor;
        // Formats 0 and 7 are compared as different, so a released texture asked for with 0 is not
        // reused for 7. Likewise a free 256 x 256 entry with depth 24 does not serve a request for
        // depth 16.
        if (!e.inUse && d.width == width && d.height == height && d.depthBufferBits == depthBuffer && d.format == fmt) {
            e.inUse = true;
            return e.texture.Get();
        }
    }
    HookShutdown(pool);
    auto* t = new Texture2D(width, height, TextureFormat::ARGB32, false);
    t->SetName("TempBuffer " + std::to_string(width) + "x" + std::to_string(height));
    t->MakeRenderTarget();
    Entry e;
    e.texture = Handle<Texture2D>(t);
    e.descriptor.width = width;
    e.descriptor.height = height;
    e.descriptor.depthBufferBits = depthBuffer;
    e.descriptor.format = fmt;
    e.inUse = true;
    pool.entries.push_back(e);
    return t;
}

void RenderTexture::ReleaseTemporary(Texture2D* texture) {
    if (Entry* e = ThePool().Find(texture)) e->inUse = false;
}

RenderTextureDescriptor* RenderTexture::DescriptorOf(const Texture2D* texture) {
    Entry* e = ThePool().Find(texture);
    // Points into the pool's vector, so it holds only until an entry is added or erased; look it
    // up again after GetTemporary or a count.
    return e ? &e->descriptor : nullptr;
}

bool RenderTexture::Create(Texture2D* texture) {
    Entry* e = ThePool().Find(texture);
    if (!e) return false;
    int aa = e->descriptor.antiAliasing;
    // Callers write antiAliasing straight into the description, so it is checked here, before
    // created is set.
    if (aa != 1 && aa != 2 && aa != 4 && aa != 8)
        throw std::invalid_argument("Create: antiAliasing must be 1, 2, 4 or 8, got " + std::to_string(aa));
    e->descriptor.created = true;
    return true;
}

size_t RenderTexture::PoolSize() {
    ThePool().Prune();
    return ThePool().entries.size();
}

size_t RenderTexture::InUseCount() {
    Pool& p = ThePool();
    p.Prune();
    return static_cast<size_t>(std::count_if(p.entries.begin(), p.entries.end(), [](const Entry& e) { return e.inUse; }));
}

}  // namespace gs
