#include "platform/render/sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

#include "platform/core/engine.h"
#include "platform/core/utf8.h"
#include "platform/input/input.h"

namespace gs {
namespace {

// SDL2 is loaded when the first window opens, not linked: a headless run
// (gameshell run, the tests) then neither loads it nor the window-system,
// sound-server and input libraries it pulls in, which would otherwise be
// loaded and relocated at every start. The library stays loaded for the
// rest of the process.
#define GS_SDL_FUNCTIONS(X)                                                                                   \
    X(SetHint) X(InitSubSystem) X(QuitSubSystem) X(GetError) X(GL_SetAttribute) X(CreateWindow) X(DestroyWindow) \
    X(GL_CreateContext) X(GL_DeleteContext) X(GL_SetSwapInterval) X(GL_MakeCurrent) X(GL_SwapWindow)            \
    X(GL_GetDrawableSize) X(GetWindowSize) X(PollEvent) X(GetClipboardText) X(SetClipboardText) X(free)         \
    X(GetDisplayDPI) X(GetWindowDisplayIndex) X(StartTextInput) X(StopTextInput) X(SetTextInputRect)

struct SdlApi {
#define GS_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
    GS_SDL_FUNCTIONS(GS_SDL_MEMBER)
#undef GS_SDL_MEMBER
};

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

const SdlApi& Sdl() {
    static SdlApi api;
    static bool loaded = false;
    if (loaded) return api;
    void* lib = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        throw GpuError(std::string("cannot load SDL2 (") + kSdlLibrary + "): " + (why ? why : "unknown error"));
    }
    SdlApi found;
#define GS_SDL_LOAD(name)                                                                                  \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(lib, "SDL_" #name));                       \
    if (!found.name) throw GpuError(std::string(kSdlLibrary) + " has no SDL_" #name);
    GS_SDL_FUNCTIONS(GS_SDL_LOAD)
#undef GS_SDL_LOAD
    api = found;
    loaded = true;
    return api;
}

// The GL driver modules (Mesa's "/dri/" drivers) that the context loaded
// stay loaded for the rest of the process, as the headless device keeps its
// display: SDL's teardown would otherwise unload them, and the driver's own
// allocations would then read as leaks of an unknown module.
void PinGlDriverModules() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The name can be null, so it is tested before the search.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/")) {
                // RTLD_NOLOAD: only an already loaded module; RTLD_NODELETE
                // keeps it. The handle's own reference is not given back,
                // on purpose.
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Zero tells dl_iterate_phdr to go on to the next module; another value would end the
            // walk early.
            return 0;
        },
        nullptr);
}

// SDL's key code -> the engine's (KeyCode); 0 for keys it has none for.
int EngineKeyCode(SDL_Keycode k) {
    if (k >= 0 && k < 128) {
        // Capital letters fold to lower case, so 'A' (65) becomes 97, the code of 'a'.
        if (k >= 'A' && k <= 'Z') return k + 32;
        return k;  // ASCII keys: SDL and the engine agree
    }
    // Relies on F1 to F12 being numbered consecutively on both sides: SDLK_F3 is two past SDLK_F1,
    // giving KeyCode::F1 + 2.
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<int>(KeyCode::F1) + (k - SDLK_F1);
    switch (k) {
        case SDLK_UP: return static_cast<int>(KeyCode::UpArrow);
        case SDLK_DOWN: return static_cast<int>(KeyCode::DownArrow);
        case SDLK_RIGHT: return static_cast<int>(KeyCode::RightArrow);
        case SDLK_LEFT: return static_cast<int>(KeyCode::LeftArrow);
        case SDLK_INSERT: return static_cast<int>(KeyCode::Insert);
        case SDLK_HOME: return static_cast<int>(KeyCode::Home);
        case SDLK_END: return static_cast<int>(KeyCode::End);
        case SDLK_PAGEUP: return static_cast<int>(KeyCode::PageUp);
        case SDLK_PAGEDOWN: return static_cast<int>(KeyCode::PageDown);
        case SDLK_RSHIFT: return static_cast<int>(KeyCode::RightShift);
        case SDLK_LSHIFT: return static_cast<int>(KeyCode::LeftShift);
        case SDLK_RCTRL: return static_cast<int>(KeyCode::RightControl);
        case SDLK_LCTRL: return static_cast<int>(KeyCode::LeftControl);
        case SDLK_RALT: return static_cast<int>(KeyCode::RightAlt);
        case SDLK_LALT: return static_cast<int>(KeyCode::LeftAlt);
        default: return 0;
    }
}

}  // namespace

SdlWindow::SdlWindow(const std::string& title, int width, int height) {
    Sdl().SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (Sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) throw GpuError(std::string("SDL has no video: ") + Sdl().GetError());
    Sdl().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    Sdl().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    Sdl().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    Sdl().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Sdl().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Sdl().GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    m_window = Sdl().CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m_window) {
        std::string e = Sdl().GetError();
        Sdl().QuitSubSystem(SDL_INIT_VIDEO);
        throw GpuError("cannot open a window: " + e);
    }
    // The display's density, for canvases of constant physical size.
    float ddpi = 0;
    if (Sdl().GetDisplayDPI(Sdl().GetWindowDisplayIndex(m_window), &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
        Screen::SetDpi(ddpi);
    // Copy and paste go through the desktop's clipboard while the window is open.
    Input::SetClipboardBackend({[] {
                                    char* t = Sdl().GetClipboardText();
                                    std::string s = t ? t : "";
                                    Sdl().free(t);
                                    return s;
                                },
                                [](const std::string& s) { Sdl().SetClipboardText(s.c_str()); }});
    // Text input (and the input method) only while a field is edited.
    Sdl().StopTextInput();
    m_textInput = false;
    m_context = Sdl().GL_CreateContext(m_window);
    if (!m_context) {
        std::string e = Sdl().GetError();
        Sdl().DestroyWindow(m_window);
        Sdl().QuitSubSystem(SDL_INIT_VIDEO);
        throw GpuError("cannot make an OpenGL ES 3.0 context: " + e);
    }
    Sdl().GL_SetSwapInterval(1);
    PinGlDriverModules();
}

SdlWindow::~SdlWindow() {
    Input::SetClipboardBackend({});
    if (m_context) Sdl().GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    if (m_window) Sdl().DestroyWindow(m_window);
    Sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::MakeCurrent() { Sdl().GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context)); }
void SdlWindow::Present() { Sdl().GL_SwapWindow(m_window); }

int SdlWindow::Width() const {
    int w = 0, h = 0;
    Sdl().GL_GetDrawableSize(m_window, &w, &h);
    return w;
}

int SdlWindow::Height() const {
    int w = 0, h = 0;
    Sdl().GL_GetDrawableSize(m_window, &w, &h);
    return h;
}

bool SdlWindow::PumpEvents() {
    // The window's text input and input method follow the edited field.
    const bool wantText = Input::textInputActive();
    if (wantText != m_textInput) {
        m_textInput = wantText;
        if (wantText) Sdl().StartTextInput();
        else Sdl().StopTextInput();
    }
    if (wantText) {
        const Rect r = Input::textInputRect();
        int winW = 1, winH = 1;
        Sdl().GetWindowSize(m_window, &winW, &winH);
        const float sx = static_cast<float>(winW) / static_cast<float>(std::max(1, Screen::width()));
        const float sy = static_cast<float>(winH) / static_cast<float>(std::max(1, Screen::height()));
        SDL_Rect area{static_cast<int>(r.x * sx), static_cast<int>((static_cast<float>(Screen::height()) - r.yMax()) * sy),
                      static_cast<int>(r.width * sx), static_cast<int>(r.height * sy)};
        Sdl().SetTextInputRect(&area);
    }
    int winW = 1, winH = 1;
    Sdl().GetWindowSize(m_window, &winW, &winH);
    // Window coordinates (top-left origin) -> screen pixels (lower-left).
    auto toScreen = [&](int x, int y) {
        float sx = static_cast<float>(Screen::width()) / static_cast<float>(winW > 0 ? winW : 1);
        float sy = static_cast<float>(Screen::height()) / static_cast<float>(winH > 0 ? winH : 1);
        return Vector2(static_cast<float>(x) * sx, static_cast<float>(winH - y) * sy);
    };
    bool open = true;
    SDL_Event e;
    while (Sdl().PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: open = false; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    Sdl().GetWindowSize(m_window, &winW, &winH);
                    Screen::SetResolution(winW, winH);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    m_dragging = true;
                    Input::InjectPointerDown(toScreen(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                // Moves without a press only move the pointer (the GUI's
                // hover and tooltips follow it).
                Input::InjectPointerMove(toScreen(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && m_dragging) {
                    m_dragging = false;
                    Input::InjectPointerUp(toScreen(e.button.x, e.button.y));
                }
                break;
            case SDL_TEXTINPUT: Input::InjectText(utf8::Sanitize(e.text.text)); break;
            case SDL_TEXTEDITING: Input::InjectComposition(utf8::Sanitize(e.edit.text), e.edit.start); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // A held key repeats as presses (Input counts it held once;
                // the UI's text editing repeats with it).
                int code = EngineKeyCode(e.key.keysym.sym);
                if (code == 0) break;
                if (e.type == SDL_KEYDOWN) Input::InjectKeyDown(code);
                else Input::InjectKeyUp(code);
                break;
            }
            default: break;
        }
    }
    return open;
}

}  // namespace gs
