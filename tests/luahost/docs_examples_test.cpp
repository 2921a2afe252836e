// The Lua examples of docs/: every one compiles, and those that need no
// device, server or art run in a booted shell (with a few lines of set-up
// for the names the example takes from its surroundings), so the docs stay
// right as the API moves.
#include <filesystem>
#include <map>
#include <regex>

#include "lua_fixture.h"
#include "luahost/luahost.h"

namespace gs {
namespace {

// Takes the Lua blocks out of the pages directly under docs/ and holds each to one of two tables:
// Runs says how to run it and what must be true afterwards, CompileOnly says why it is only
// compiled. DocExamples supplies the blocks page by page under ids such as "tween.md#1", and those
// ids are the keys of both tables. One test walks them in a single booted shell, so globals left
// by one example or its set-up are still there for the next. A block listed in neither table fails
// the test.
struct Example {
    std::string id;  // "luabase.md#3"
    std::string code;
};

// Blocks are numbered from 1 within their page, so a block inserted in the middle shifts the id of
// each later one, and the keys in Runs and CompileOnly must shift with it. The iterator does not
// descend into subfolders.
std::vector<Example> DocExamples() {
    std::vector<Example> out;
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(std::string(GS_SOURCE_DIR) + "/docs"))
        if (e.path().extension() == ".md") files.push_back(e.path());
    // Directory order is unspecified. Sorting fixes the order in which the examples run, which
    // matters because they share one Lua state.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        std::istringstream in(test::ReadSource("docs/" + f.filename().string()));
        std::string line, code;
        bool inside = false;
        int n = 0;
        while (std::getline(in, line)) {
            // Only the start of the line is compared, so more text may follow the language.
            // Outside a Lua block, the fences and lines of other languages match no branch and are
            // dropped.
            if (!inside && line.rfind("```lua", 0) == 0) {
                inside = true;
                // The buffer still holds the previous block of the page.
                code.clear();
            } else if (inside && line.rfind("```", 0) == 0) {
                inside = false;
                // A block is stored when its closing fence is met, with the counter raised first:
                // the first one of luabase.md becomes "luabase.md#1".
                out.push_back({f.filename().string() + "#" + std::to_string(++n), code});
            } else if (inside) {
                // getline strips the newline. Without putting it back, a Lua line comment would
                // swallow the code after it, and the line numbers in error messages would be
                // wrong.
                code += line + "\n";
            }
        }
    }
    return out;
}

// What an example needs around it. `setup` runs first; `frames` frames run
// after it; `expect` must then be true (a Lua expression).
struct Run {
    // Runs as a chunk of its own, so only the globals it sets reach the example; its locals are
    // out of scope by then.
    std::string setup;
    // A frame advances 0.02 s: 160 frames make 3.2 s, enough to outlast an example of 3 s. With 0,
    // `expect` is read right after the example.
    int frames = 0;
    // Has to yield the boolean itself, because its text is compared with "true"; that is why
    // entries write `~= nil` instead of relying on a truthy value. The default leaves only the
    // checks for raised and logged errors.
    std::string expect = "true";
};

// Examples that are run. Every other example must be listed in kCompileOnly
// with the reason, so a new example is a decision, not an accident.
const std::map<std::string, Run>& Runs() {
    // Built once and returned by reference, so the iterator from find() and the end() it is
    // compared with belong to the same map.
    static const std::map<std::string, Run> runs = {
        {"luabase.md#1",
         {"panel = {}; function panel.OnScore(self, p) scored = (scored or 0) + p end", 0, "scored == 10"}},
        {"luabase.md#2",
         {"moved = 0; hero = {Move = function(self, dt) moved = moved + 1 end}; Game = {Update = function() end}", 2,
          "moved == 2"}},
        {"luabase.md#3", {"", 40, "true"}},  // the log line is checked below
        {"platform-2d.md#1", {"", 3, "jumps == 1"}},
        {"debug-console.md#1", {"", 3, "true"}},  // runs without an error
        {"script-utils.md#2",
         {"LoginLogo = {OnPlayPressed = function() end}", 0, "true"}},
        {"tween.md#1",
         {"local ui = Engine.SceneNode.New('UI'); Engine.SceneNode.New('Panel'):SetParent(ui); label = {}", 120,
          "label.alpha == 0"}},
        {"text.md#1", {"node = Engine.SceneNode.New('T'); node:GetOrAddComponent('UiText')", 1, "true"}},
        {"ui.md#3", {"node = Engine.SceneNode.New('R'); node:GetOrAddComponent('CircleImage')", 1, "true"}},
        {"ui-graphics.md#1", {"node = Engine.SceneNode.New('Title'); node:GetOrAddComponent('UiRect')", 1,
                              "node:GetComponent('TextSpacing').Spacing == 4"}},
        {"ui-graphics.md#2",
         {"local n = Engine.SceneNode.New('G'); n:GetOrAddComponent('UiRect'); n:GetOrAddComponent('UiImage');"
          "gradient = n:GetOrAddComponent('GradientColor')",
          0, "true"}},
        {"utilities.md#1",
         {"local c = Engine.SceneNode.New('C'); c:GetOrAddComponent('UiRect'); canvas = c:GetOrAddComponent('Canvas');"
          "button = Engine.SceneNode.New('B', c); button:GetOrAddComponent('UiRect'); button:GetOrAddComponent('UiImage')",
          1,
          "button:GetComponent('UiImage').material ~= nil and "
          "#CLuaFunction.ReadByteFile(Engine.Application.persistentDataPath .. '/screen_capture.png') > 100"}},
        {"lua-surface.md#1", {"", 160, "Timer.Count == 0"}},  // blinks for 3 s of 0.02 s frames, then stops
        {"lua-surface.md#2", {"", 0, "true"}},  // registers a log callback
        {"lua-surface.md#3", {"", 0, "true"}},  // prints dates
        {"lua-surface.md#4", {"", 0, "type(LoginPanel) == 'table'"}},
        {"lists.md#3",
         {"screen = Engine.SceneNode.New('Screen'); screen:GetOrAddComponent('Canvas'); screen:GetOrAddComponent('UiRect');"
          "local h = Engine.SceneNode.New('Heroes', screen); local hr = h:GetOrAddComponent('UiRect');"
          "hr.pivot = Vector2.New(0, 1); hr.sizeDelta = Vector2.New(500, 320);"
          "local c = Engine.SceneNode.New('Content', h); local cr = c:GetOrAddComponent('UiRect');"
          "cr.anchorMin = Vector2.New(0, 1); cr.anchorMax = Vector2.New(0, 1); cr.pivot = Vector2.New(0, 1);"
          "local s = h:GetOrAddComponent('ScrollRectExtend'); s.content = cr; s.vertical = false;"
          "local item = Engine.SceneNode.New('HeroItem', screen); item:GetOrAddComponent('UiRect').sizeDelta ="
          " Vector2.New(200, 300); item:SetActive(false);"
          "heroes = {[7] = {name = 'Ayla'}, [9] = {name = 'Brom'}, [12] = {name = 'Cato'}, [15] = {name = 'Dun'}};"
          "heroIds = {7, 9, 12, 15}; filled = {};"
          "function fillHero(cell, hero) filled[#filled + 1] = hero.name end",
          1, "table.concat(filled, ' ', 1, 3) == 'Ayla Brom Cato'"}},
        {"ui.md#4",
         {"canvasNode = Engine.SceneNode.New('C'); canvasNode:GetOrAddComponent('Canvas');"
          "canvasNode:GetOrAddComponent('UiCanvasScaler'); hud = Engine.SceneNode.New('HUD', canvasNode);"
          "hud:GetOrAddComponent('UiRect')",
          1, "canvasNode:GetComponent('UiRect').width == Engine.Screen.width / (Engine.Screen.width / 1280) ^ 0.5 "
             "/ (Engine.Screen.height / 720) ^ 0.5 and hud:GetComponent('UiRect').anchorMax.x == 1"}},
        {"ui.md#5",
         {"settings = {}; volumeNode = Engine.SceneNode.New('V'); volumeNode:GetOrAddComponent('UiRect');"
          "volumeNode:GetOrAddComponent('Slider'); levelNode = Engine.SceneNode.New('L');"
          "levelNode:GetOrAddComponent('UiRect'); levelNode:GetOrAddComponent('Dropdown')",
          0, "levelNode:GetComponent('Dropdown').options[3] == 'Hard'"}},
        {"ui.md#6",
         {"function Login() end; node = Engine.SceneNode.New('N'); node:GetOrAddComponent('UiRect');"
          "node:GetOrAddComponent('UiInputField')",
          1, "node:GetComponent('UiInputField').text == 'Ada'"}},
        {"ui.md#1",
         {"node = Engine.SceneNode.New('B'); node:GetOrAddComponent('Button');"
          "scroll = Engine.SceneNode.New('S'):GetOrAddComponent('ScrollArea')",
          1, "true"}},
    };
    return runs;
}

// Consulted only for an id that Runs lacks. The test uses just the keys; the reasons are for the
// reader. A key whose block has gone from the pages fails the last check of the test, so removing
// an example means editing this table as well.
const std::map<std::string, std::string>& CompileOnly() {
    static const std::map<std::string, std::string> only = {
        {"ads.md#1", "a fragment of the ad flow: needs an ad network's answers"},
        {"ads.md#2", "a fragment of the ad flow: needs an ad network's answers"},
        {"debugging.md#1", "an editor's configuration (Neovim's nvim-dap), not game code"},
        {"audio.md#1", "needs audio clips in the bundles"},
        {"component-scripts.md#1", "packed with its prefab and run by ComponentScriptDocsTest"},
        {"lua-conventions.md#1", "needs a protocol schema asset"},
        {"lua-conventions.md#2", "continues the schema example"},
        {"lua-conventions.md#3", "needs a label on screen"},
        {"net.md#1", "connects to a game server"},
        {"net.md#2", "downloads from a server"},
        {"net.md#3", "continues the download example"},
        {"profiling.md#1", "writes snapshots through the memory report the runner installs (tests/devtools/profiler_test.cpp calls it)"},
        {"script-utils.md#1", "needs an XML asset"},
        {"script-utils.md#3", "needs the language XML assets"},
        {"ui.md#2", "needs a list view with cells"},
        {"ui-graphics.md#3", "needs a chat panel with a link text"},
        {"ui-graphics.md#4", "needs a story text and a continue button"},
        {"hot-reload.md#1", "a module of a watched project"},
        {"hot-reload.md#2", "the entry module of a watched project: reloads come from --watch"},
        {"lists.md#1", "needs a screen with tabs"},
        {"lists.md#2", "needs a screen with a radio button"},
        {"lists.md#4", "needs a screen with a paged list"},
        {"lists.md#5", "needs a screen with an expandable list"},
        {"lists.md#6", "needs a screen with a tips list"},
        {"lists.md#7", "needs a screen with a wrap-around scroller"},
        {"testing.md#1", "a spec: runs under gameshell test (the starter project's spec, run by test_gametest)"},
        {"testing.md#2", "a spec file's marker line"},
        {"testing.md#3", "luacheck's configuration, not game code"},
    };
    return only;
}

class DocsExamplesTest : public test::LuaFixture {
protected:
    // The components are registered and the bundles written before Boot. If Boot fails, the fatal
    // assertion ends SetUp and GoogleTest skips the test body.
    void SetUp() override {
        LuaFixture::SetUp();
        RegisterLuaHostComponents();
        test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
        const std::string prefab = R"({"root": {"name": "Panel"}})";
        test::BundleSpec ui{"ui/panels",
                            {},
                            {},
                            {test::AssetSpec{"assets/ui/panel.prefab", bundle_format::EntryType::Prefab,
                                             std::vector<uint8_t>(prefab.begin(), prefab.end()), {}}}};
        test::WriteBundleFolder(package(), {base, ui});
        ASSERT_TRUE(Boot());
        Manager();
    }
};

TEST_F(DocsExamplesTest, EveryLuaExampleCompilesAndTheRunnableOnesRun) {
    const std::vector<Example> examples = DocExamples();
    ASSERT_FALSE(examples.empty());
    for (const Example& e : examples) {
        SCOPED_TRACE(e.id + ":\n" + e.code);
        // Compiles.
        if (luaL_loadbuffer(L(), e.code.data(), e.code.size(), ("=" + e.id).c_str()) != 0) {
            // A failed load leaves its message on the stack. It is read before the pop, since the
            // string belongs to Lua and may be collected afterwards.
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            continue;
        }
        // Loading pushes the compiled chunk without running it. It is dropped here, and DoString
        // compiles the source again for the run.
        lua_pop(L(), 1);
        auto run = Runs().find(e.id);
        if (run == Runs().end()) {
            EXPECT_TRUE(CompileOnly().count(e.id)) << "a new example: run it here, or say why it cannot run";
            continue;
        }
        // The log check below must see the lines of this example alone.
        logs.clear();
        try {
            // Inside the fixture, Run names its method, which hides the struct of the same name.
            if (!run->second.setup.empty()) Run(run->second.setup);
            // The leading "=" makes Lua show the rest of the chunk name as it is, so an error
            // reads "tween.md#1:2: ...". A LuaError thrown here fails this example only, and the
            // loop goes on to the next.
            Manager().GetLuaState()->DoString(e.code, "=" + e.id);
            for (int i = 0; i < run->second.frames; ++i) {
                // Waiting before the frame keeps the frame counts in Runs from depending on how
                // fast background work finishes.
                AsyncOperation::WaitForWorkers(2.0);
                Tick(0.02);
            }
            EXPECT_EQ(Eval(run->second.expect), "true");
        } catch (const lua::LuaError& err) {
            ADD_FAILURE() << err.what();
        }
        // Catches errors that were logged rather than thrown, which the catch block above cannot
        // see.
        for (const std::string& l : logs)
            EXPECT_TRUE(l.rfind("Error", 0) == std::string::npos && l.rfind("Exception", 0) == std::string::npos) << l;
        // The `expect` of this example is plain "true", so its output is the real check. print
        // puts a tab between its arguments.
        if (e.id == "luabase.md#3") {
            EXPECT_TRUE(Logged("hello\tworld"));
            EXPECT_TRUE(Logged("loaded\ttrue"));
        }
    }
    // Nothing listed that the docs no longer have.
    for (auto& [id, reason] : CompileOnly())
        EXPECT_TRUE(std::any_of(examples.begin(), examples.end(), [&](const Example& e) { return e.id == id; })) << id;
}

}  // namespace
}  // namespace gs
