/*
 * Runs the current engine's Dear ImGui frame and draws its result. Get makes the context and
 * registers the callbacks: a canvas hook that calls RunPass, a renderer overlay that calls Render,
 * a pointer blocker that asks Covers, and a shutdown hook that frees it all. RunPass rebuilds the
 * font when needed, feeds the pointer, calls the drawers and leaves draw data in the context,
 * which Render submits within the same frame. Text met during a pass marks the process-wide font
 * store dirty, so new glyphs and sizes appear from a later pass.
 */
#include "platform/imgui/gui_system.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/imgui/gui_state.h"
#include "platform/input/input.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/gpu_device.h"

namespace gs {

namespace {

constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 96;
// The initial size of 20 counts towards this limit, so seven more sizes can be added.
constexpr size_t kMaxFontSizes = 8;  // sizes beyond these are scaled from the nearest

// The GUI's font for the whole process: one atlas of every glyph and pixel
// size asked for so far.
struct FontStore {
    ImFontAtlas atlas;
    std::vector<unsigned char> fileBytes;
    // Set before the first read, so a missing font file is looked for and warned about once.
    bool tried = false;
    std::set<ImWchar> glyphs;
    std::set<int> sizes;
    std::map<int, ImFont*> fonts;
    // A member and not a local, because ImGui keeps the pointer to the ranges until the atlas is
    // built.
    ImVector<ImWchar> ranges;
    bool dirty = true;
    // Goes up by one per rebuild; Render compares it with uploadedGeneration to see that its
    // texture is out of date.
    uint64_t generation = 0;

    // Starts with printable ASCII, the replacement character 0xFFFD and one size, so the first
    // Rebuild has at least one font to make.
    FontStore() {
        for (ImWchar c = 0x20; c < 0x7F; ++c) glyphs.insert(c);
        glyphs.insert(0xFFFD);
        sizes.insert(20);
    }

    void Load() {
        if (tried) return;
        tried = true;
        std::ifstream in(GS_GUI_FONT_FILE, std::ios::binary);
        if (in) fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (fileBytes.empty())
            Log::Warning(std::string("GUI font ") + GS_GUI_FONT_FILE + " cannot be read: the built-in ASCII font is used");
    }

    // Makes one font per requested size, all with the same glyph ranges. Clearing the atlas frees
    // the old ImFont objects, so a pointer from FontFor must not be kept across a rebuild. Call it
    // outside NewFrame and Render, between which ImGui does not allow the atlas to change.
    void Rebuild() {
        Load();
        atlas.Clear();
        fonts.clear();
        ImFontGlyphRangesBuilder builder;
        for (ImWchar c : glyphs) builder.AddChar(c);
        ranges.clear();
        builder.BuildRanges(&ranges);
        for (int size : sizes) {
            ImFontConfig cfg;
            ImFont* font = nullptr;
            if (!fileBytes.empty()) {
                // fileBytes keeps ownership: the same buffer serves each size and later rebuilds,
                // and an owning atlas would free it.
                cfg.FontDataOwnedByAtlas = false;
                cfg.OversampleH = 1;
                cfg.OversampleV = 1;
                cfg.PixelSnapH = true;
                font = atlas.AddFontFromMemoryTTF(fileBytes.data(), static_cast<int>(fileBytes.size()),
                                                  static_cast<float>(size), &cfg, ranges.Data);
            } else {
                cfg.SizePixels = static_cast<float>(size);
                font = atlas.AddFontDefault(&cfg);
            }
            fonts[size] = font;
        }
        atlas.Build();
        dirty = false;
        ++generation;
    }
};

FontStore& Fonts() {
    static FontStore store;
    return store;
}

// Set and cleared together with g_systemEngine; Find returns the system only while that engine is
// the current one.
GuiSystem* g_system = nullptr;
Engine* g_systemEngine = nullptr;
// Points to a Pass on RunPass's stack, so it is set just for the duration of one drawer's call.
gui_detail::Pass* g_pass = nullptr;

void SetUpStyle(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    style.WindowRounding = 4.0f;
    style.FrameRounding = 3.0f;
    style.WindowPadding = ImVec2(8, 8);
    style.FramePadding = ImVec2(8, 4);
    style.ItemSpacing = ImVec2(6, 4);
    style.Colors[ImGuiCol_WindowBg].w = 0.88f;
}

}  // namespace

struct GuiSystem::Impl {
    Engine* engine = nullptr;
    ImGuiContext* ctx = nullptr;
    struct Drawer {
        DrawerId id;
        Handle<Component> owner;
        std::function<void()> fn;
    };
    std::vector<Drawer> drawers;
    DrawerId nextDrawer = 1;
    gui_detail::Memory memory;
    long long passes = 0;
    // Engine frame of the last completed pass; Render refuses to draw a pass from another frame.
    long long passFrame = -1;
    bool drew = false;
    // The last pass reported a click that was already over, so the next one must report the
    // release.
    bool releasePending = false;
    bool backendReady = false;
    uint64_t uploadedGeneration = 0;
    uint64_t overlay = 0;
    std::vector<GuiSystem::Control> controls;

    void RunPass();
    void Render();
    void ShutdownBackend();
    void FeedPointer(ImGuiIO& io);
};

namespace gui_detail {

Pass* CurrentPass() { return g_pass; }

Memory& CurrentMemory() {
    GuiSystem* s = GuiSystem::Find();
    if (!s) throw std::logic_error("Gui: no GUI is running");
    return s->impl().memory;
}

// Returns the exact size if the atlas has it, otherwise the nearest one with a scale that makes up
// the difference. The size is also requested, so a later pass may find it exactly. The result is
// null, with scale 1, when no fonts have been built.
ImFont* FontFor(float size, float& scale) {
    FontStore& f = Fonts();
    int px = std::clamp(static_cast<int>(std::lround(size)), kMinFontSize, kMaxFontSize);
    RequestSize(static_cast<float>(px));
    scale = 1.0f;
    if (auto it = f.fonts.find(px); it != f.fonts.end()) return it->second;
    ImFont* best = nullptr;
    int bestSize = 0;
    for (auto& [s, font] : f.fonts) {
        // Sizes come in ascending order and the comparison is strict, so a tie keeps the smaller
        // font: for 25 pixels with 20 and 30 available, 20 is chosen and scaled by 1.25.
        if (!best || std::abs(s - px) < std::abs(bestSize - px)) {
            best = font;
            bestSize = s;
        }
    }
    if (best && bestSize > 0) scale = static_cast<float>(px) / static_cast<float>(bestSize);
    return best;
}

// Adds the text's characters to the glyph set. Control characters and code points above 0xFFFF are
// skipped.
void RequestGlyphs(std::string_view text) {
    FontStore& f = Fonts();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (c < 0x20 || c > 0xFFFF) continue;
        // Only a character new to the set marks the store dirty, so repeated text causes no
        // rebuild.
        if (f.glyphs.insert(static_cast<ImWchar>(c)).second) f.dirty = true;
    }
}

void RecordControl(const char* kind, std::string_view text, const Rect& rect) {
    if (GuiSystem* s = GuiSystem::Find()) s->impl().controls.push_back({kind, std::string(text), rect});
}

// Must directly follow the ImGui call for the control, since the rectangle is that of the last
// item. ImGui gives two corners, turned here into position and size.
void RecordControl(const char* kind, std::string_view text) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    RecordControl(kind, text, Rect(a.x, a.y, b.x - a.x, b.y - a.y));
}

// Once the limit is reached, further sizes are dropped without notice and FontFor goes on scaling
// a neighbour. The set changes now, but the font itself changes at the next Rebuild.
void RequestSize(float size) {
    FontStore& f = Fonts();
    int px = std::clamp(static_cast<int>(std::lround(size)), kMinFontSize, kMaxFontSize);
    if (f.sizes.count(px) || f.sizes.size() >= kMaxFontSizes) return;
    f.sizes.insert(px);
    f.dirty = true;
}

}  // namespace gui_detail

GuiSystem* GuiSystem::Find() {
    Engine* e = Engine::Current();
    return (g_system && e && g_systemEngine == e) ? g_system : nullptr;
}

GuiSystem& GuiSystem::Get() {
    if (GuiSystem* s = Find()) return *s;
    Engine* e = Engine::Current();
    if (!e) throw std::logic_error("GuiSystem: no engine is running");
    // Registered once per process; the callback looks up g_system when it runs, so it also serves
    // systems made for later engines.
    static bool deviceHook = false;
    if (!deviceHook) {
        deviceHook = true;
        // The GPU device may go before the engine (tests): the backend's GL
        // objects go with it and are made again on the next drawn frame.
        GpuDevice::OnShutdown([] {
            if (g_system) g_system->impl().ShutdownBackend();
        });
    }
    FrameRenderer& renderer = FrameRenderer::Get();
    auto* s = new GuiSystem;
    s->m_impl = new Impl;
    Impl* impl = s->m_impl;
    impl->engine = e;
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // Passing in the shared atlas leaves its ownership with FontStore, so destroying this context
    // does not destroy the fonts.
    impl->ctx = ImGui::CreateContext(&Fonts().atlas);
    ImGui::SetCurrentContext(impl->ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    SetUpStyle(ImGui::GetStyle());
    ImGui::SetCurrentContext(previous);
    g_system = s;
    g_systemEngine = e;
    // A press on a window the last pass drew is the GUI's: the game's UI
    // and colliders behind the window do not see it.
    Input::SetPointerBlocker([](Vector2 screen) {
        GuiSystem* g = GuiSystem::Find();
        return g && g->Covers(screen);
    });
    // The check against g_system keeps the callback from using s after the shutdown hook has
    // deleted it.
    e->AddCanvasHook([s] {
        if (g_system == s) s->m_impl->RunPass();
    });
    impl->overlay = renderer.AddOverlay([s] {
        if (g_system == s) s->m_impl->Render();
    });
    // The order matters: the overlay goes first so that it cannot draw any more, then the backend,
    // which needs the context, then the context, and last the objects the earlier steps read.
    Engine::AddShutdownHook([s] {
        Impl* impl = s->m_impl;
        if (FrameRenderer* r = FrameRenderer::Find()) r->RemoveOverlay(impl->overlay);
        impl->ShutdownBackend();
        ImGui::DestroyContext(impl->ctx);
        if (g_system == s) {
            g_system = nullptr;
            g_systemEngine = nullptr;
        }
        delete impl;
        delete s;
    });
    return *s;
}

// Ids start at 1 and are not reused within a system. A drawer added during a pass first runs in
// the next one, because the pass works on a copy of the list.
GuiSystem::DrawerId GuiSystem::AddDrawer(Component* owner, std::function<void()> fn) {
    DrawerId id = m_impl->nextDrawer++;
    m_impl->drawers.push_back({id, Handle<Component>(owner), std::move(fn)});
    return id;
}

void GuiSystem::RemoveDrawer(DrawerId id) {
    auto& d = m_impl->drawers;
    d.erase(std::remove_if(d.begin(), d.end(), [id](const Impl::Drawer& x) { return x.id == id; }), d.end());
}

const std::vector<GuiSystem::Control>& GuiSystem::lastPassControls() const { return m_impl->controls; }
long long GuiSystem::passCount() const { return m_impl->passes; }
bool GuiSystem::lastPassDrew() const { return m_impl->drew; }
bool GuiSystem::Covers(Vector2 screen) const {
    if (!m_impl->drew) return false;
    const float x = screen.x;
    // Pointer y runs up and control rectangles run down: on a screen 600 high, pointer y 580
    // becomes 20 from the top. The right and bottom edges do not count as covered.
    const float y = static_cast<float>(Screen::height()) - screen.y;
    for (const Control& c : m_impl->controls)
        if (c.kind == "Window" && x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y &&
            y < c.rect.y + c.rect.height)
            return true;
    return false;
}
std::string GuiSystem::FontFile() { return GS_GUI_FONT_FILE; }

// Turns the engine's button state into what ImGui can follow, one state per pass. A press and
// release in one frame give down without held: this pass sees the button pressed, and
// releasePending makes the next one see it released.
void GuiSystem::Impl::FeedPointer(ImGuiIO& io) {
    Vector3 m = Input::mousePosition();
    io.MousePos = ImVec2(m.x, static_cast<float>(Screen::height()) - m.y);
    const bool held = Input::GetMouseButton(0);
    const bool down = Input::GetMouseButtonDown(0);
    if (releasePending) {
        // The release of last frame's click; a press still held is seen next pass.
        releasePending = false;
        io.MouseDown[0] = false;
        return;
    }
    io.MouseDown[0] = held || down;
    if (down && !held) releasePending = true;
}

void GuiSystem::Impl::RunPass() {
    // Drop the drawers whose component is gone.
    drawers.erase(std::remove_if(drawers.begin(), drawers.end(), [](const Drawer& d) { return !d.owner.Get(); }),
                  drawers.end());
    // Cleared before the early return, so that without drawers Covers stops claiming presses and
    // Render draws nothing.
    drew = false;
    controls.clear();
    if (drawers.empty()) return;
    FontStore& fonts = Fonts();
    // Has to come before FontFor, which returns pointers into the atlas, and before NewFrame,
    // which locks it.
    if (fonts.dirty) fonts.Rebuild();

    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    float scale = 1;
    io.FontDefault = gui_detail::FontFor(memory.skin.fontSize, scale);
    io.FontGlobalScale = 1.0f;
    // At least 1 by 1, because Render divides by this size.
    io.DisplaySize = ImVec2(static_cast<float>(std::max(1, Screen::width())),
                            static_cast<float>(std::max(1, Screen::height())));
    // ImGui requires a time step above zero, so a frame in which no time passed gets a tiny one.
    io.DeltaTime = std::max(static_cast<float>(engine->unscaledDeltaTime()), 1e-4f);
    FeedPointer(io);

    ImGui::NewFrame();
    std::vector<Drawer> now = drawers;  // a GUI function may add or remove drawers
    for (const Drawer& d : now) {
        // Looked up again for each drawer, as an earlier GUI function may have destroyed or
        // disabled this component.
        Component* owner = d.owner.Get();
        if (!owner || !owner->enabled() || !owner->node() || !owner->node()->activeInHierarchy()) continue;
        gui_detail::Pass pass;
        g_pass = &pass;
        try {
            d.fn();
        } catch (const std::exception& e) {
            Log::Exception(std::string(owner->TypeName()) + ".OnGUI: " + e.what());
        } catch (...) {
            Log::Exception(std::string(owner->TypeName()) + ".OnGUI: unknown exception");
        }
        g_pass = nullptr;
        // Close whatever a failed GUI function left open.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
    }
    ImGui::Render();
    ImDrawData* dd = ImGui::GetDrawData();
    // A pass whose drawers produced no vertices counts as not drawn, and then Render and Covers do
    // nothing.
    drew = dd && dd->Valid && dd->TotalVtxCount > 0;
    passFrame = engine->frameCount();
    ++passes;
}

void GuiSystem::Impl::Render() {
    if (passFrame != engine->frameCount() || !drew) return;
    GpuDevice* device = GpuDevice::Existing();
    if (!device) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    ImDrawData* dd = ImGui::GetDrawData();
    if (dd && dd->Valid) {
        // Remembered because NewFrame below creates the font texture itself for a new backend;
        // uploading it again would be wasted work.
        const bool first = !backendReady;
        if (!backendReady) {
            ImGui_ImplOpenGL3_Init("#version 300 es");
            backendReady = true;
        }
        ImGui_ImplOpenGL3_NewFrame();  // makes the shaders and the font texture on first use
        FontStore& fonts = Fonts();
        // The atlas was rebuilt since the last upload, so the texture on the GPU no longer matches
        // the glyph positions.
        if (!first && uploadedGeneration != fonts.generation) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        uploadedGeneration = fonts.generation;
        // The GUI draws only text and shapes, all from the font texture; the
        // pass may have recorded the texture of an earlier upload.
        const ImTextureID tex = fonts.atlas.TexID;
        for (int i = 0; i < dd->CmdListsCount; ++i)
            for (ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer) cmd.TextureId = tex;
        // Maps GUI units to framebuffer pixels: a display 800 wide on a framebuffer 1600 wide
        // gives a scale of 2.
        dd->FramebufferScale = ImVec2(static_cast<float>(device->FrameWidth()) / dd->DisplaySize.x,
                                      static_cast<float>(device->FrameHeight()) / dd->DisplaySize.y);
        ImGui_ImplOpenGL3_RenderDrawData(dd);
    }
    ImGui::SetCurrentContext(previous);
}

// Called when the device shuts down and again when the engine does; backendReady makes the second
// call do nothing. The backend keeps its data in the current context, so ctx is made current
// around the call. Render sets the backend up again if it draws later.
void GuiSystem::Impl::ShutdownBackend() {
    if (!backendReady) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    if (GpuDevice::Existing()) ImGui_ImplOpenGL3_Shutdown();
    backendReady = false;
    ImGui::SetCurrentContext(previous);
}

}  // namespace gs
