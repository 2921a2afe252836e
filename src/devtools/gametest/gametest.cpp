/*
 * Runs Lua spec files inside the live game and ends with a status, an error text and optional
 * coverage. Install finds the specs and sets two callbacks: one for when the Lua state is ready,
 * where coverage starts, and one for when the game's start is held, where a node with a driver
 * component is created. That component calls Frame on each Update. The first Frame runs Begin,
 * which hands the Lua driver its functions and options and keeps the coroutine it returns; each
 * Frame then resumes it once, until it returns its counts or fails. Finish closes the run, and
 * WriteReports can write the coverage afterwards.
 */
#include "devtools/gametest/gametest.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "boot/game_main.h"
#include "luahost/lua_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_node.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/userdata.h"
#include "platform/render/frame_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_rect.h"

namespace gs::devtools {

namespace {

// An array, not a pointer, so that Begin can take the length from sizeof, less the terminating
// zero.
constexpr const char kDriver[] =
#include "driver_lua.inc"
    ;

constexpr const char* kBeforeStartMark = "-- gameshell-test: before-start";

// Resumes the test run once per frame.
class GameTestDriver : public Component {
public:
    const char* TypeName() const override { return "GameTestDriver"; }
    // Not owned. OnStartHeld sets it only after AddComponent has returned, hence the null check in
    // Update.
    GameTest* test = nullptr;
    void Update() override {
        if (test) test->Frame();
    }
};

// Begin registers its functions as closures with the GameTest as their first upvalue, which is
// where this reads it.
GameTest* Self(lua_State* L) { return static_cast<GameTest*>(lua_touserdata(L, lua_upvalueindex(1))); }

SceneNode* NodeArg(lua_State* L, const char* fn) {
    SceneNode* node = lua::ToObject<SceneNode>(L, 1);
    // luaL_error does not return, so callers always get a non-null node.
    if (!node) luaL_error(L, "GameTest.%s: a SceneNode expected", fn);
    return node;
}

// x, y, width, height of a UI node's rectangle on the screen; nothing for a
// node without a UiRect.
int ScreenRectFn(lua_State* L) {
    SceneNode* node = NodeArg(L, "ScreenRect");
    UiRect* rect = node->GetComponent<UiRect>();
    if (!rect) return 0;
    Canvas* canvas = node->GetComponentInParent<Canvas>();
    const Camera* camera = canvas ? canvas->eventCamera() : nullptr;
    // The box starts inside out, so the first corner sets all four bounds. Corners from (10, 20)
    // to (110, 70) give 10, 20, 100, 50.
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Vector3& corner : rect->GetWorldCorners()) {
        Vector2 p = UiRect::WorldToScreenPoint(camera, corner);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    lua_pushnumber(L, minX);
    lua_pushnumber(L, minY);
    lua_pushnumber(L, maxX - minX);
    lua_pushnumber(L, maxY - minY);
    return 4;
}

int LabelTextFn(lua_State* L) {
    SceneNode* node = NodeArg(L, "LabelText");
    UiText* text = node->GetComponent<UiText>();
    // The node's own text wins over one found among its children. With neither, no value is
    // returned and Lua sees nil.
    if (!text) text = node->GetComponentInChildren<UiText>();
    if (!text) return 0;
    lua_pushlstring(L, text->text().data(), text->text().size());
    return 1;
}

int RequestFrameFn(lua_State*) {
    FrameRenderer::Get().RequestFrame();
    return 0;
}

std::vector<uint8_t> ReadScreen(int& w, int& h) {
    std::vector<uint8_t> pixels = FrameRenderer::Get().ReadFrameTopDown(w, h);
    // The screen is opaque, whatever alpha the cameras cleared to.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return pixels;
}

// A failure as (false, message) for the Lua side; exceptions stop here.
template <class F>
int Guarded(lua_State* L, F&& f) {
    std::string error;
    bool ok = false;
    try {
        // A throw skips the assignment and leaves ok false, so exceptions and ordinary failures
        // reach Lua in the same form.
        ok = f(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    lua_pushboolean(L, ok);
    if (ok) return 1;
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

int WriteScreenFn(lua_State* L) {
    std::string file = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string& error) {
        int w = 0, h = 0;
        std::vector<uint8_t> pixels = ReadScreen(w, h);
        return WritePng(file, pixels, w, h, error);
    });
}

std::string Sibling(const std::string& png, const char* suffix) {
    std::string base = png;
    // "shots/menu.png" with ".diff.png" gives "shots/menu.diff.png". A name without the extension
    // just gets the suffix added.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    return base + suffix;
}

// Compares the current frame with a golden PNG, allowing a difference of 2 per channel unless the
// script gives another tolerance. The checks run from an unreadable golden to a different size to
// differing pixels, and each failure tries to save the frame beside the golden for inspection.
int CompareScreenFn(lua_State* L) {
    GameTest* self = Self(L);
    std::string golden = luaL_checkstring(L, 1);
    int tolerance = static_cast<int>(luaL_optinteger(L, 2, 2));
    if (tolerance < 0 || tolerance > 255) return luaL_error(L, "GameTest.CompareScreen: a tolerance from 0 to 255 expected");
    return Guarded(L, [&](std::string& error) {
        int w = 0, h = 0;
        std::vector<uint8_t> actual = ReadScreen(w, h);
        // In update mode nothing is compared: the frame replaces the golden. The result of
        // creating the folder is not looked at, so the outcome is that of WritePng.
        if (self->options().updateGolden) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(golden).parent_path(), ec);
            return WritePng(golden, actual, w, h, error);
        }
        const std::string actualFile = Sibling(golden, ".actual.png");
        std::vector<uint8_t> expected;
        int gw = 0, gh = 0;
        std::string readError;
        if (!ReadPng(golden, expected, gw, gh, readError)) {
            // The error of this extra write goes to a separate string, so that the message stays
            // about the comparison.
            std::string ignored;
            WritePng(actualFile, actual, w, h, ignored);
            error = "cannot read golden " + golden + " (" + readError + "); the frame is in " + actualFile +
                    " (run with --update-golden to make it the golden)";
            return false;
        }
        // CompareImages takes one width and height for both buffers, so the sizes have to agree
        // before it is called.
        if (gw != w || gh != h) {
            std::string ignored;
            WritePng(actualFile, actual, w, h, ignored);
            error = "the frame is " + std::to_string(w) + "x" + std::to_string(h) + ", golden " + golden + " is " +
                    std::to_string(gw) + "x" + std::to_string(gh) + "; the frame is in " + actualFile;
            return false;
        }
        ImageCompare c = CompareImages(actual, expected, w, h, tolerance);
        if (c.same) return true;
        const std::string diffFile = Sibling(golden, ".diff.png");
        std::string ignored;
        WritePng(actualFile, actual, w, h, ignored);
        WritePng(diffFile, c.diff, w, h, ignored);
        // The cast makes the pixel count a 64-bit product.
        error = std::to_string(c.differing) + " of " + std::to_string(static_cast<long long>(w) * h) +
                " pixels differ from " + golden + " by more than " + std::to_string(tolerance) + " (up to " +
                std::to_string(c.largest) + "); the frame is in " + actualFile + ", the difference in " + diffFile;
        return false;
    });
}

int StartGameFn(lua_State* L) {
    lua_pushboolean(L, CGameMain::StartGame());
    return 1;
}

}  // namespace

std::vector<std::string> FindSpecFiles(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // A missing folder gives an empty list, which Install reports as having no spec files.
    if (!fs::is_directory(dir, ec)) return files;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         it != end && !ec; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The suffix is 9 characters long and something must stand before it: "menu_spec.lua" is
        // taken, a file named just "_spec.lua" is not.
        if (it->is_regular_file(ec) && name.size() > 9 && name.compare(name.size() - 9, 9, "_spec.lua") == 0)
            files.push_back(it->path().lexically_normal().string());
    }
    // Directory iteration has no fixed order; sorting makes the run order repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// The mark must be a whole line among the first ten. Trailing blanks and carriage returns are cut,
// so files with Windows line ends match too, but an indented mark does not. A file that cannot be
// opened counts as unmarked.
bool RunsBeforeStart(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    for (int i = 0; i < 10 && std::getline(in, line); ++i) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line == kBeforeStartMark) return true;
    }
    return false;
}

// Judges each RGBA pixel by its worst channel, alpha included. A pixel of 100, 50, 30 against 103,
// 50, 30 has a worst difference of 3: at tolerance 2 it counts as differing and turns red in the
// diff, at tolerance 3 it passes and is drawn as a dim grey of 15.
ImageCompare CompareImages(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& golden, int width,
                           int height, int tolerance) {
    ImageCompare c;
    const size_t n = static_cast<size_t>(width) * height * 4;
    // Longer buffers are accepted and their extra bytes ignored. When called from CompareScreenFn,
    // the exception becomes a failure message through Guarded.
    if (actual.size() < n || golden.size() < n) throw std::invalid_argument("CompareImages: images smaller than their size");
    c.diff.resize(n);
    for (size_t i = 0; i < n; i += 4) {
        int worst = 0;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(actual[i + k]) - int(golden[i + k])));
        // Taken before the tolerance test, so largest also covers differences that are let
        // through.
        c.largest = std::max(c.largest, worst);
        if (worst > tolerance) {
            ++c.differing;
            c.diff[i] = 255;
            c.diff[i + 1] = 0;
            c.diff[i + 2] = 0;
        } else {
            // The weights add up to 10, so dividing by 40 leaves a quarter of the brightness:
            // white becomes 2550 / 40 = 63. The red pixels stand out against that.
            const uint8_t grey = static_cast<uint8_t>((actual[i] * 3 + actual[i + 1] * 6 + actual[i + 2]) / 40);
            c.diff[i] = c.diff[i + 1] = c.diff[i + 2] = grey;
        }
        c.diff[i + 3] = 255;
    }
    c.same = c.differing == 0;
    return c;
}

GameTest::GameTest(GameTestOptions options) : m_options(std::move(options)) {}

GameTest::~GameTest() {
    if (m_installed) {
        // Put the hook back only while it is still ours.
        if (const ReadyHook* hook = LuaManager::onStateReady.target<ReadyHook>(); hook && hook->self == this)
            LuaManager::onStateReady = m_previousReady;
        // The holder captures this object, so it must not stay behind.
        CGameMain::startHolder = nullptr;
    }
    m_coverage.reset();
    // m_state is compared with the manager's current state before it is used, so a state that has
    // been replaced is not touched here.
    if (m_routineRef >= 0 && LuaManager::IsInit() && LuaManager::instance->lua.get() == m_state && m_state->IsOpen())
        luaL_unref(m_state->L(), LUA_REGISTRYINDEX, m_routineRef);
}

bool GameTest::Install() {
    m_files = FindSpecFiles(m_options.specDir);
    if (m_files.empty()) {
        m_error = "no spec files (*_spec.lua) in " + m_options.specDir;
        return false;
    }
    // Files that run before the game's start come first.
    std::stable_partition(m_files.begin(), m_files.end(), [](const std::string& f) { return RunsBeforeStart(f); });
    // The driver gets the marked files as a list of their own besides the full one. With b marked
    // among a, b and c, the full list is b, a, c and this one is b.
    for (const auto& f : m_files)
        if (RunsBeforeStart(f)) m_beforeStart.push_back(f);
    m_previousReady = LuaManager::onStateReady;
    // A named type rather than a lambda, so that the destructor can find it with target and tell
    // whether the hook is still this object's.
    LuaManager::onStateReady = ReadyHook{this};
    CGameMain::startHolder = [this] { OnStartHeld(); };
    m_installed = true;
    return true;
}

void GameTest::ReadyHook::operator()(lua::LuaState& state) const {
    // The hook that was there before runs first, so coverage starts on the state as that hook
    // leaves it.
    if (self->m_previousReady) self->m_previousReady(state);
    self->OnStateReady(state);
}

void GameTest::OnStateReady(lua::LuaState& state) {
    m_state = &state;
    if (!m_options.coverageFile.empty()) {
        m_coverage = std::make_unique<LineCoverage>(m_options.projectDir);
        m_coverage->Start(state);
    }
}

void GameTest::OnStartHeld() {
    m_held = true;
    SceneNode* node = SceneNode::Create("GameTest");
    // The run advances only through this node's component, so the node has to outlast scene
    // changes.
    DontDestroyOnLoad(node);
    node->AddComponent<GameTestDriver>()->test = this;
}

// Loads the Lua driver and calls it with two tables, the GameTest functions and the options. It
// must return a coroutine; anything else finishes the run with status 1. Each path puts the stack
// back to its starting height.
void GameTest::Begin() {
    m_begun = true;
    lua_State* L = m_state->L();
    int top = lua_gettop(L);
    if (luaL_loadbuffer(L, kDriver, sizeof kDriver - 1, "=gameshell test") != 0) {
        // The message is copied into a std::string before settop drops the Lua string it points
        // to.
        Finish(1, std::string("the test driver does not compile: ") + lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    lua_newtable(L);  // GameTest
    const std::pair<const char*, lua_CFunction> fns[] = {
        {"ScreenRect", ScreenRectFn},   {"LabelText", LabelTextFn},         {"RequestFrame", RequestFrameFn},
        {"WriteScreen", WriteScreenFn}, {"CompareScreen", CompareScreenFn}, {"StartGame", StartGameFn},
    };
    for (const auto& [name, fn] : fns) {
        // The closures hold a bare pointer to this object, so it must live as long as scripts can
        // call them.
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, fn, 1);
        lua_setfield(L, -2, name);
    }
    lua_newtable(L);  // options
    // Both helpers expect the options table on top of the stack and leave it there; with the value
    // pushed, the table is at -2.
    auto setString = [&](const char* key, const std::string& value) {
        lua_pushlstring(L, value.data(), value.size());
        lua_setfield(L, -2, key);
    };
    auto setList = [&](const char* key, const std::vector<std::string>& values) {
        lua_createtable(L, static_cast<int>(values.size()), 0);
        for (size_t i = 0; i < values.size(); ++i) {
            lua_pushlstring(L, values[i].data(), values[i].size());
            // Lua lists start at 1, so values[0] goes to index 1.
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_setfield(L, -2, key);
    };
    setString("projectDir", m_options.projectDir);
    setString("filter", m_options.filter);
    setString("junit", m_options.junitFile);
    setString("output", m_options.output);
    setString("lpath", m_options.lpath);
    setString("cpath", m_options.cpath);
    setList("files", m_files);
    setList("beforeStart", m_beforeStart);
    lua_pushnumber(L, m_options.seed);
    lua_setfield(L, -2, "seed");
    lua_pushboolean(L, m_options.verbose);
    lua_setfield(L, -2, "verbose");
    if (lua_pcall(L, 2, 1, 0) != 0 || !lua_isthread(L, -1)) {
        Finish(1, std::string("the test driver failed: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "no routine"));
        lua_settop(L, top);
        return;
    }
    // The registry reference keeps the coroutine from being collected between frames. luaL_ref
    // also pops it.
    m_routineRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);
}

// One step of the run. It does nothing until the start is held and the state is open, nor after
// the run has finished. The frame that runs Begin also makes the first resume.
void GameTest::Frame() {
    if (m_finished || !m_held || !m_state || !m_state->IsOpen()) return;
    if (!m_begun) {
        Begin();
        if (m_finished) return;
    }
    lua_State* L = m_state->L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_routineRef);
    lua_State* co = lua_tothread(L, -1);
    // The pointer stays good after the pop because the registry still holds the thread.
    lua_pop(L, 1);
    int status = lua_resume(co, 0);
    if (status == LUA_YIELD) {
        // Values given to yield are not used; dropping them keeps them from piling up on the
        // coroutine's stack.
        lua_settop(co, 0);
        return;
    }
    if (status != 0) {
        std::string message = lua_isstring(co, -1) ? lua_tostring(co, -1) : "(error object)";
        // A coroutine that failed keeps its stack as it was at the error, so the traceback is read
        // from co, while the text is built on L.
        luaL_traceback(L, co, message.c_str(), 0);
        std::string full = lua_tostring(L, -1);
        lua_pop(L, 1);
        Finish(1, "the test run stopped: " + full);
        return;
    }
    // A normal return leaves the failure count at index 1 and the error count at index 2. Counts
    // of 2 and 0 give status 1, and only two zeros give 0.
    m_failures = static_cast<long long>(lua_tonumber(co, 1));
    m_errors = static_cast<long long>(lua_tonumber(co, 2));
    lua_settop(co, 0);
    Finish(m_failures + m_errors > 0 ? 1 : 0, {});
}

void GameTest::Abort(const std::string& why) {
    // The first ending stands: an abort after the run has finished changes neither status nor
    // error.
    if (!m_finished) Finish(1, why);
}

void GameTest::Finish(int status, const std::string& error) {
    m_finished = true;
    m_status = status;
    m_error = error;
    // Stops the counting but keeps the LineCoverage object, whose counts WriteReports still needs.
    if (m_coverage) m_coverage->Stop();
}

bool GameTest::WriteReports() {
    // Not having asked for coverage, or never having reached a ready state, is a success with
    // nothing written.
    if (m_options.coverageFile.empty() || !m_coverage) return true;
    std::ofstream out(m_options.coverageFile, std::ios::binary | std::ios::trunc);
    if (out) m_coverage->WriteLcov(out);
    if (!out) {
        m_error = "cannot write coverage to " + m_options.coverageFile;
        return false;
    }
    return true;
}

}  // namespace gs::devtools
