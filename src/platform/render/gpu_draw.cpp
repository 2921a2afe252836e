/*
 * Turns queued triangles into GL draw calls and keeps the GL objects they need. Add resolves a
 * shader program and gathers vertices; Flush uploads the gathered batch, sets the uniforms and the
 * scissor and depth state, and draws. The setters and Add flush before changing anything the
 * queued batch depends on, so a batch is drawn with the state it was queued under. Programs are
 * cached by shader name and textures by instance id, both filled on first use. BeginFrame comes
 * first in a frame, and BindRenderTarget is paired with ResolveRenderTarget once drawing into the
 * target is done.
 */
#include "platform/render/gpu_draw.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/core/log.h"
#include "platform/render/gpu_device.h"
#include "platform/render/render_texture.h"
#include "platform/render/shader.h"

namespace gs {

namespace {

// Holds the one instance in a function-local static, so that both Get and the shutdown callback
// can reach it and the callback can empty it.
std::unique_ptr<GpuDraw>& Instance() {
    static std::unique_ptr<GpuDraw> draw;
    return draw;
}

// Returns a compiled shader object that the caller must delete. On failure the info log is read
// before the shader is deleted, since the log goes with it, and GpuError is thrown.
unsigned CompileStage(GLenum kind, const char* source, const std::string& name) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw GpuError("shader '" + name + "' does not compile: " + log);
    }
    return s;
}

// Mipmap filters are valid in GL only for minification, so a magnifying lookup gets plain NEAREST
// or LINEAR. With mipmaps and minifying, Trilinear gives LINEAR_MIPMAP_LINEAR, blending two
// levels, while Bilinear gives LINEAR_MIPMAP_NEAREST, sampling within one level.
GLint FilterOf(FilterMode f, bool mipmaps, bool minifying) {
    if (f == FilterMode::Point) return mipmaps && minifying ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (!mipmaps || !minifying) return GL_LINEAR;
    return f == FilterMode::Trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
}

}  // namespace

GpuDraw& GpuDraw::Get() {
    auto& d = Instance();
    if (!d) {
        // The constructor issues GL calls at once, so the device has to be acquired before it
        // runs.
        GpuDevice::Acquire();
        d.reset(new GpuDraw());
        // Dropping the instance through the device's shutdown hook ties the destructor's GL
        // deletes to the device rather than to static destruction. A later Get finds the pointer
        // empty and builds a new instance.
        GpuDevice::OnShutdown([] { Instance().reset(); });
    }
    return *d;
}

// Creates the white pixel that stands in for a missing texture (sampling it leaves a multiplied
// colour unchanged) and the vertex array that both Flush and DrawLines use.
GpuDraw::GpuDraw() {
    glGenTextures(1, &m_white);
    glBindTexture(GL_TEXTURE_2D, m_white);
    const uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_vbo);
    glGenBuffers(1, &m_ibo);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    // The vertex array records the element buffer binding along with the attribute layout, so this
    // must happen while m_vao is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
    const GLsizei stride = sizeof(DrawVertex);
    glEnableVertexAttribArray(0);
    // Locations 0 to 3 are position, colour, first and second texture coordinates. The vertex
    // shader's inputs and the fields of DrawVertex must agree with them.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DrawVertex, x)));
    glEnableVertexAttribArray(1);
    // GL_TRUE normalises the colour bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(DrawVertex, r)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DrawVertex, u0)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DrawVertex, u1)));
    glBindVertexArray(0);
}

// The framebuffer and renderbuffer names are non-zero only for textures that were used as render
// targets, hence the checks.
GpuDraw::~GpuDraw() {
    for (auto& [id, p] : m_programs) glDeleteProgram(p.id);
    for (auto& [id, t] : m_textures) {
        glDeleteTextures(1, &t.id);
        if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
        DeleteMultisampled(t);
    }
    glDeleteTextures(1, &m_white);
    glDeleteBuffers(1, &m_vbo);
    glDeleteBuffers(1, &m_ibo);
    glDeleteVertexArrays(1, &m_vao);
}

// Anything still queued is discarded, not drawn, so the previous frame has to end with a Flush.
// The view-projection matrix is not reset and carries over until it is set again.
void GpuDraw::BeginFrame(double time) {
    m_time = time;
    m_drawCalls = 0;
    m_drawnTriangles = 0;
    m_drawnVertices = 0;
    m_verts.clear();
    m_indices.clear();
    m_batchProgram = nullptr;
    m_scissor.reset();
    m_depth = DepthMode::Off;
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // The handle turns empty when its texture asset is destroyed; the GL objects are freed
        // here because nothing else tells this class of it.
        if (!it->second.texture) {
            glDeleteTextures(1, &it->second.id);
            if (it->second.fbo) glDeleteFramebuffers(1, &it->second.fbo);
            if (it->second.depth) glDeleteRenderbuffers(1, &it->second.depth);
            DeleteMultisampled(it->second);
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the target's alpha accumulates coverage: 0.5 drawn over
    // 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. Using the source alpha factor there too would give 0.25 +
    // 0.25 = 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The mode is only recorded here and reaches GL in Flush, so the queued batch must be drawn before
// the field changes. Setting the same mode again does not break the batch.
void GpuDraw::SetDepth(DepthMode mode) {
    if (mode == m_depth) return;
    Flush();
    m_depth = mode;
}

// Compares the sixteen values exactly; any difference, however small, ends the batch.
void GpuDraw::SetViewProjection(const Matrix4x4& vp) {
    if (vp.m == m_viewProj.m) return;
    Flush();
    m_viewProj = vp;
}

// An empty optional means no clipping. The rectangle goes to glScissor unchanged, so it is in
// framebuffer pixels from the lower-left corner.
void GpuDraw::SetScissor(std::optional<ScissorRect> rect) {
    if (rect == m_scissor) return;
    Flush();
    m_scissor = rect;
}

// Builds a program and stores it under `name`, replacing one already there. `source` records which
// content shader it came from, 0 for a built-in one, and ProgramFor compares it to tell whether
// the cached program still applies. Throws GpuError when a stage does not compile or the program
// does not link, leaving the cache as it was.
const GpuDraw::Program& GpuDraw::Compile(const std::string& name, const char* fragment, uint64_t source) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, Shader::VertexSource(), name);
    GLuint fs = 0;
    try {
        fs = CompileStage(GL_FRAGMENT_SHADER, fragment, name);
    } catch (...) {
        // The vertex stage is already compiled at this point and would leak if the fragment stage
        // threw past it.
        glDeleteShader(vs);
        throw;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    // GL only marks an attached shader for deletion, so the program keeps what it needs and the
    // stages go when it is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        glDeleteProgram(prog);
        throw GpuError("shader '" + name + "' does not link: " + log);
    }
    Program p;
    p.id = prog;
    p.source = source;
    // A location of -1 means the shader does not use the uniform; Flush and DrawLines test for
    // that.
    p.viewProj = glGetUniformLocation(prog, "u_viewProj");
    p.time = glGetUniformLocation(prog, "u_time");
    GLint count = 0;
    glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &count);
    int unit = 0;
    for (GLint i = 0; i < count; ++i) {
        char buf[128];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof buf, &len, &size, &type, buf);
        std::string uname(buf, static_cast<size_t>(len));
        // Names starting with "u_" are set by the draw code itself, so they are kept out of the
        // list that ApplyMaterial fills from a material.
        if (uname.rfind("u_", 0) == 0) continue;
        Program::Uniform u{uname, type, glGetUniformLocation(prog, buf), -1};
        // "_MainTex" gets unit 0 wherever it appears and the other samplers count up from 1.
        // Samplers listed as _A, _MainTex, _B get units 1, 0 and 2.
        if (type == GL_SAMPLER_2D) u.unit = uname == "_MainTex" ? 0 : ++unit;
        p.uniforms.push_back(std::move(u));
    }
    if (auto it = m_programs.find(name); it != m_programs.end()) {
        // A content shader came or went under this name: the old program goes.
        Flush();
        glDeleteProgram(it->second.id);
        // Assigning in place keeps the address of the entry, which m_batchProgram may hold.
        it->second = std::move(p);
        return it->second;
    }
    // An unordered_map does not move its elements when it grows, so returned references and
    // m_batchProgram stay valid as programs are added.
    return m_programs.emplace(name, std::move(p)).first->second;
}

// Tries the content shader of the name, then the built-in one, then the error shader, compiling
// whichever is chosen if it is not cached. A failing content shader is replaced by the error
// shader, but a GpuError from a built-in shader goes on to the caller.
const GpuDraw::Program& GpuDraw::ProgramFor(const Material* material, const char* defaultShader) {
    std::string name = material ? material->shaderName : defaultShader;
    // Shaders from content come first; the program of a name is kept while
    // the same source stays in force.
    const ShaderAsset* content = ShaderAsset::FindLoaded(name);
    if (content && !m_brokenShaders.count(content->GetInstanceID())) {
        if (auto it = m_programs.find(name); it != m_programs.end() && it->second.source == content->GetInstanceID())
            return it->second;
        try {
            return Compile(name, content->fragmentSource().c_str(), content->GetInstanceID());
        } catch (const GpuError& e) {
            // Remembered by instance id, so the same asset is neither compiled nor logged again on
            // later draws, while a different asset of that name gets its own attempt.
            m_brokenShaders.insert(content->GetInstanceID());
            Log::Error(std::string(e.what()) + ": drawn with the error shader");
            const Shader& error = Shader::Error();
            if (auto it = m_programs.find(error.name()); it != m_programs.end()) return it->second;
            return Compile(error.name(), error.fragmentSource());
        }
    }
    if (content) {
        const Shader& error = Shader::Error();
        if (auto it = m_programs.find(error.name()); it != m_programs.end()) return it->second;
        return Compile(error.name(), error.fragmentSource());
    }
    // A non-zero source here means that the cached program came from a content shader no longer
    // loaded, so it is passed over and the built-in shader of that name is compiled in its place.
    if (auto it = m_programs.find(name); it != m_programs.end() && it->second.source == 0) return it->second;
    const Shader* shader = Shader::Find(name);
    if (!shader) {
        // insert reports true only for a new name, which limits the warning to one per name.
        if (m_unknownShaders.insert(name).second)
            Log::Warning("Shader '" + name + "' not found: drawn with the error shader");
        shader = &Shader::Error();
        if (auto it = m_programs.find(shader->name()); it != m_programs.end()) return it->second;
    }
    return Compile(shader->name(), shader->fragmentSource());
}

// Besides returning the name, this leaves a real texture bound on the active unit; the white
// fallback is returned without being bound. Storage, pixels and sampling settings are each
// refreshed only when they differ from what the entry recorded.
unsigned GpuDraw::TextureName(Texture2D* t) {
    if (!t || t->GetWidth() <= 0 || t->GetHeight() <= 0) return m_white;
    TextureEntry& e = m_textures[t->GetInstanceID()];
    // The lookup creates a default entry for an unseen id, so a zero GL name marks a first use.
    bool fresh = e.id == 0;
    if (fresh) {
        glGenTextures(1, &e.id);
        e.texture = Handle<Texture2D>(t);
    }
    glBindTexture(GL_TEXTURE_2D, e.id);
    if (t->isRenderTarget()) {
        if (fresh || e.width != t->GetWidth() || e.height != t->GetHeight()) {
            // A null pointer allocates storage without filling it, as the contents come from
            // drawing. A change of size therefore drops what was drawn before.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->GetWidth(), t->GetHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            e.width = t->GetWidth();
            e.height = t->GetHeight();
            // The depth buffer must follow the colour size. It exists only once BindRenderTarget
            // has made it; before that there is nothing to resize.
            if (e.depth) {
                glBindRenderbuffer(GL_RENDERBUFFER, e.depth);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, e.width, e.height);
            }
            fresh = true;
        }
    } else if (fresh || e.version != t->contentVersion() || e.width != t->GetWidth() || e.height != t->GetHeight()) {
        // Rows are passed without padding, and this setting is global GL state that other code may
        // have changed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->GetWidth(), t->GetHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t->GetPixels().data());
        // The smaller levels are computed from level 0, so they have to be rebuilt after each
        // upload.
        if (t->mipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
        e.version = t->contentVersion();
        e.width = t->GetWidth();
        e.height = t->GetHeight();
        fresh = true;
    }
    // GL stores these parameters in the texture object, so they need setting only for new storage
    // or when the asset's modes change.
    if (fresh || e.filter != t->filterMode || e.wrap != t->wrapMode) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterOf(t->filterMode, t->mipmaps(), true));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, FilterOf(t->filterMode, false, false));
        GLint wrap = t->wrapMode == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        e.filter = t->filterMode;
        e.wrap = t->wrapMode;
    }
    return e.id;
}

// Needs a non-null texture. Calling TextureName first makes sure that the colour storage exists at
// the current size and that the entry's width and height are up to date for the buffers made
// below.
unsigned GpuDraw::BindRenderTarget(Texture2D* t) {
    unsigned tex = TextureName(t);
    TextureEntry& e = m_textures[t->GetInstanceID()];
    if (!e.fbo) {
        glGenFramebuffers(1, &e.fbo);
        glGenRenderbuffers(1, &e.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, e.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, e.width, e.height);
        glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, e.depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw GpuError("render texture '" + t->GetName() + "' cannot be drawn into");
    }
    int samples = 1;
    if (const RenderTextureDescriptor* d = RenderTexture::DescriptorOf(t)) {
        GLint most = 1;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        // Keeps the request between 1 and the device's limit: asking for 8 where the limit is 4
        // gives 4, and 0 gives 1, which takes the single-sampled path.
        samples = std::clamp(d->antiAliasing, 1, std::max(1, static_cast<int>(most)));
    }
    if (samples <= 1) {
        glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
        return e.fbo;
    }
    // The multisampled buffers are separate from the texture, so a new sample count or size needs
    // new storage. The names are generated once and reused.
    if (!e.msFbo || e.samples != samples || e.msWidth != e.width || e.msHeight != e.height) {
        if (!e.msFbo) {
            glGenFramebuffers(1, &e.msFbo);
            glGenRenderbuffers(1, &e.msColor);
            glGenRenderbuffers(1, &e.msDepth);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, e.msColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, e.width, e.height);
        glBindRenderbuffer(GL_RENDERBUFFER, e.msDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, e.width, e.height);
        glBindFramebuffer(GL_FRAMEBUFFER, e.msFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, e.msColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, e.msDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw GpuError("render texture '" + t->GetName() + "' cannot be drawn into with " +
                           std::to_string(samples) + " samples");
        e.samples = samples;
        e.msWidth = e.width;
        e.msHeight = e.height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, e.msFbo);
    // Records whose buffer has to be copied; until ResolveRenderTarget runs, the texture itself
    // does not hold this drawing.
    m_pendingResolve = t->GetInstanceID();
    return e.msFbo;
}

// Zeroes the names after deleting them, so a second call does nothing.
void GpuDraw::DeleteMultisampled(TextureEntry& e) {
    if (e.msFbo) glDeleteFramebuffers(1, &e.msFbo);
    if (e.msColor) glDeleteRenderbuffers(1, &e.msColor);
    if (e.msDepth) glDeleteRenderbuffers(1, &e.msDepth);
    e.msFbo = e.msColor = e.msDepth = 0;
}

void GpuDraw::ResolveRenderTarget() {
    if (!m_pendingResolve) return;
    auto it = m_textures.find(m_pendingResolve);
    // Cleared before the work, so a repeated call returns at once.
    m_pendingResolve = 0;
    if (it == m_textures.end() || !it->second.msFbo) return;
    const TextureEntry& e = it->second;
    // Queued triangles belong to this target, so they must be drawn while its multisampled
    // framebuffer is still bound.
    Flush();
    glDisable(GL_SCISSOR_TEST);  // a blit is clipped by the scissor; drawing sets it again
    glBindFramebuffer(GL_READ_FRAMEBUFFER, e.msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, e.fbo);
    // Copies colour only, since depth is not needed once drawing is done. Source and destination
    // rectangles are equal because GL does not allow scaling when resolving samples.
    glBlitFramebuffer(0, 0, e.width, e.height, 0, 0, e.width, e.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
}

// Sets the uniforms that Compile collected, on the program currently in use, so glUseProgram must
// come first. Uniforms of types not handled below keep the value they have.
void GpuDraw::ApplyMaterial(const Program& p, const Material* m, Texture2D* mainTexture) {
    for (const auto& u : p.uniforms) {
        switch (u.type) {
            case GL_SAMPLER_2D: {
                // The main texture is the one given to Add, not the material's own "_MainTex".
                Texture2D* t = u.name == "_MainTex" ? mainTexture : (m ? m->GetTexture(u.name) : nullptr);
                // The unit is selected before TextureName runs, because that call binds and may
                // upload on the active unit.
                glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u.unit));
                glBindTexture(GL_TEXTURE_2D, TextureName(t));
                glUniform1i(u.location, u.unit);
                break;
            }
            case GL_FLOAT_VEC4: {
                Vector4 v;
                // "_Color" is asked for by name because the material keeps it outside the colors()
                // map. A colour takes precedence over a vector of the same name, and without a
                // material "_Color" is white.
                if (m && (u.name == "_Color" || m->colors().count(u.name))) {
                    Color c = m->GetColor(u.name);
                    v = {c.r, c.g, c.b, c.a};
                } else if (m && m->vectors().count(u.name)) {
                    v = m->GetVector(u.name);
                } else if (u.name == "_Color") {
                    v = {1, 1, 1, 1};
                }
                glUniform4f(u.location, v.x, v.y, v.z, v.w);
                break;
            }
            case GL_FLOAT: {
                float f = 0;
                // An enabled keyword reads as 1 even if a float of that name is set; otherwise the
                // float is used.
                if (m) f = m->IsKeywordEnabled(u.name) ? 1.0f : m->GetFloat(u.name);
                glUniform1f(u.location, f);
                break;
            }
            default: break;
        }
    }
    // Later texture binds elsewhere expect unit 0 to be active.
    glActiveTexture(GL_TEXTURE0);
}

// The vertices and indices are copied, but the texture and material are kept as plain pointers and
// read at Flush. Both must live until then, and a property changed in between also affects what is
// already queued.
void GpuDraw::Add(Texture2D* texture, const Material* material, const char* defaultShader, const DrawVertex* verts,
                  size_t vertCount, const uint32_t* indices, size_t indexCount) {
    if (vertCount == 0 || indexCount == 0) return;
    const Program& p = ProgramFor(material, defaultShader);
    if (&p != m_batchProgram || texture != m_batchTexture || material != m_batchMaterial) {
        Flush();
        m_batchProgram = &p;
        m_batchTexture = texture;
        m_batchMaterial = material;
    }
    // Indices are relative to the caller's array, so they are shifted by what the batch already
    // holds: with 4 vertices queued, 0, 1, 2 become 4, 5, 6.
    const uint32_t base = static_cast<uint32_t>(m_verts.size());
    m_verts.insert(m_verts.end(), verts, verts + vertCount);
    m_indices.reserve(m_indices.size() + indexCount);
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] < vertCount) m_indices.push_back(base + indices[i]);
}

// Applies the full scissor and depth state on each draw, because DrawLines and ResolveRenderTarget
// change it directly in GL. The batch's program, texture and material stay set afterwards, so a
// matching Add goes on without another flush.
void GpuDraw::Flush() {
    if (m_indices.empty() || !m_batchProgram) {
        m_verts.clear();
        m_indices.clear();
        return;
    }
    const Program& p = *m_batchProgram;
    glUseProgram(p.id);
    if (p.viewProj >= 0) glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, m_viewProj.m.data());
    if (p.time >= 0) glUniform1f(p.time, static_cast<float>(m_time));
    ApplyMaterial(p, m_batchMaterial, m_batchTexture);
    if (m_scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_scissor->x, m_scissor->y, m_scissor->width, m_scissor->height);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (m_depth == DepthMode::Off) {
        glDisable(GL_DEPTH_TEST);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    glDepthMask(m_depth == DepthMode::TestWrite ? GL_TRUE : GL_FALSE);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_verts.size() * sizeof(DrawVertex)), m_verts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indices.size() * sizeof(uint32_t)),
                 m_indices.data(), GL_STREAM_DRAW);
    // With an element buffer bound, the last argument is an offset into it, so null means starting
    // at the first index.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_indices.size()), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    ++m_drawCalls;
    m_drawnTriangles += static_cast<long long>(m_indices.size() / 3);
    m_drawnVertices += m_verts.size();
    m_verts.clear();
    m_indices.clear();
}

// Flushes first so that earlier triangles end up beneath the lines. The lines ignore the scissor
// and depth settings, which the next Flush applies again.
void GpuDraw::DrawLines(const std::vector<DrawVertex>& verts) {
    Flush();
    if (verts.size() < 2) return;
    const Program& p = ProgramFor(nullptr, "Sprites/Default");
    glUseProgram(p.id);
    if (p.viewProj >= 0) glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, m_viewProj.m.data());
    ApplyMaterial(p, nullptr, nullptr);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(DrawVertex)), verts.data(),
                 GL_STREAM_DRAW);
    // Clearing the lowest bit drops an unpaired last vertex: 5 vertices draw 4, as two segments.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(verts.size() & ~size_t{1}));
    glBindVertexArray(0);
    ++m_drawCalls;
    // Makes the next Add start a new batch.
    m_batchProgram = nullptr;
}

}  // namespace gs
