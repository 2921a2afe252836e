// `gamepack stubs`: annotation files and a luacheck configuration written
// from the shell's registration; the stubs load in LuaJIT, name every
// registered class, and the demo's scripts pass luacheck with the
// configuration.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamepack/gamepack.h"
#include "luahost/lua_manager.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/surface_info.h"

#ifndef GS_SOURCE_DIR
#error "GS_SOURCE_DIR must name the source tree"
#endif

namespace gs {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so line ends reach the searches unchanged. A file that
// can't be opened yields an empty string, not an exception.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Exit status and output of a shell command.
std::pair<int, std::string> Shell(const std::string& command) {
    // The redirection puts stderr into the same pipe, so a tool's error text ends up in `out` and
    // in the failure messages of the tests.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the child and returns a wait status, not an exit code. A child that ended
    // by a signal is reported as -1, the same value as a failed popen.
    int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// kBaseScript below is built from this constant. Dynamic initialisation within one source file
// runs from top to bottom, so the two must stay in this order.
const std::string kDemoScripts = std::string(GS_SOURCE_DIR) + "/demo/assets/encodelua";
const std::string kBaseScript = kDemoScripts + "/luabase/luabase.lua";

// Runs `gamepack stubs` once for the whole suite and shares the output folder, exit status and
// error text through static members. Tests that depend on the command assert `status` first,
// because the suite setup only records the result.
class StubsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // folders. The remove_all below clears what an earlier process with the same id may have
        // left.
        dir = new fs::path(fs::temp_directory_path() / ("gs_stubs_" + std::to_string(::getpid())));
        fs::remove_all(*dir);
        std::ostringstream out, err;
        // argv holds a pointer into this string, so it has to be a named variable that lives until
        // Main returns. A temporary would leave the pointer dangling.
        const std::string d = dir->string();
        const char* argv[] = {"gamepack", "stubs", d.c_str(), "--base", kBaseScript.c_str(), "--quiet"};
        // Main is called in this process. The 6 counts argv including the program name and must
        // change with the array.
        status = gamepack::Main(6, argv, out, err);
        errors = new std::string(err.str());
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir);
        delete dir;
        delete errors;
    }
    // Returns one generated file by its name in the output folder.
    static std::string Stub(const std::string& name) { return ReadAll(*dir / name); }
    // Joins the Lua files in whatever order the directory iterator gives, so callers may search
    // the result but not rely on the order of files. `.luacheckrc` is left out: a name whose only
    // dot comes first has no extension.
    static std::string AllStubs() {
        std::string all;
        for (const auto& e : fs::directory_iterator(*dir))
            if (e.path().extension() == ".lua") all += ReadAll(e.path());
        return all;
    }
    // Runs luacheck with the generated configuration. `paths` goes into the command as it is, so
    // callers put their own quotes around it. The plain, colourless format keeps escape codes out
    // of the text that the tests search.
    static std::pair<int, std::string> Luacheck(const std::string& paths) {
        return Shell("luacheck --no-color --codes --formatter plain --config '" + (*dir / ".luacheckrc").string() + "' " +
                     paths);
    }
    // Null until the suite setup runs; the pointed-to path and error string belong to the suite
    // and are freed in TearDownTestSuite.
    static inline fs::path* dir = nullptr;
    static inline int status = -1;
    static inline std::string* errors = nullptr;
};

TEST_F(StubsTest, TheCommandWritesTheStubsAndTheConfiguration) {
    ASSERT_EQ(status, 0) << *errors;
    for (const char* f : {"Global.lua", "Engine.lua", "System.lua", "Tweening.lua", "ValueTypes.lua", ".luacheckrc"})
        EXPECT_TRUE(fs::is_regular_file(*dir / f)) << f;
    std::ostringstream out, err;
    const char* bad[] = {"gamepack", "stubs"};
    // A command line without an output folder gives exit status 2, while a well-formed one that
    // names a base script which doesn't exist gives 1.
    EXPECT_EQ(gamepack::Main(2, bad, out, err), 2);
    const char* noBase[] = {"gamepack", "stubs", "/tmp/x", "--base", "/nonexistent/luabase.lua"};
    EXPECT_EQ(gamepack::Main(5, noBase, out, err), 1);
    EXPECT_NE(err.str().find("no base script"), std::string::npos) << err.str();
}

// Each file gets its own fresh state with just the standard libraries, so a stub must load and run
// without any other stub loaded before it.
TEST_F(StubsTest, EveryStubFileLoadsAndRunsInLuaJIT) {
    ASSERT_EQ(status, 0) << *errors;
    int files = 0;
    for (const auto& e : fs::directory_iterator(*dir)) {
        if (e.path().extension() != ".lua") continue;
        ++files;
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        // luaL_loadfile only compiles the file; lua_pcall then runs it. Either failure leaves its
        // message on top of the stack, which is why the message is read before lua_close.
        int rc = luaL_loadfile(L, e.path().c_str());
        if (rc == 0) rc = lua_pcall(L, 0, 0, 0);
        EXPECT_EQ(rc, 0) << e.path().filename() << ": " << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_close(L);
    }
    // Without a minimum, an empty folder would pass, since the loop would check nothing.
    EXPECT_GE(files, 4);
}

TEST_F(StubsTest, EveryRegisteredClassCallbackAndEnumIsAnnotated) {
    ASSERT_EQ(status, 0) << *errors;
    const std::string all = AllStubs();
    // The same registration, walked here directly.
    lua::LuaState state;
    // Builds the expected names from the live registration, so a newly registered class is checked
    // without a list to maintain here.
    LuaManager::OpenSurface(state);
    lua::detail::RunAllPreloads(state.L());  // the preload list is in the stubs too
    const lua::SurfaceInfo& s = lua::Surface(state.L());
    // Keeps the loops below from passing on an empty or barely filled registration.
    ASSERT_GT(s.classes.size(), 50u);
    for (const lua::ClassRecord& c : s.classes) {
        if (!c.named) continue;
        const std::string full = lua::JoinPath(c.module, c.name);
        // The expected line carries the base class when there is one. The newline added in the
        // search ends the name, so a longer class name with the same beginning doesn't match, nor
        // does an unexpected base.
        std::string head = "---@class " + full;
        if (c.parent) head += " : " + s.ClassName(c.parent);
        EXPECT_NE(all.find(head + "\n"), std::string::npos) << head;
    }
    // Callback types are annotated as classes derived from LuaCallback; the ` : ` after the name
    // does the work of the newline above.
    for (const lua::CallbackRecord& cb : s.callbacks)
        EXPECT_NE(all.find("---@class " + lua::JoinPath(cb.module, cb.name) + " : LuaCallback"), std::string::npos)
            << cb.name;
    for (const lua::EnumInfo& e : s.enums)
        EXPECT_NE(all.find("---@enum " + lua::JoinPath(e.module, e.name) + "\n"), std::string::npos) << e.name;
}

// The stubs and the editor show each parameter's name: every function the
// surface registers names all the parameters of each of its overloads.
TEST_F(StubsTest, EveryRegisteredFunctionNamesItsParameters) {
    lua::LuaState state;
    LuaManager::OpenSurface(state);
    lua::detail::RunAllPreloads(state.L());
    const lua::SurfaceInfo& s = lua::Surface(state.L());
    // Collects the offenders instead of failing at the first, so one run lists each function that
    // needs names.
    std::vector<std::string> unnamed;
    // The overloads of a function share one list of names, matched by position. With names
    // {"data"} and overloads of one and three parameters, the first passes and the second stops at
    // i = 1, recorded as "#2". The return limits each function to one entry.
    auto check = [&](const std::string& name, const std::vector<lua::SignatureInfo>& overloads,
                     const std::vector<std::string>& names) {
        for (const lua::SignatureInfo& sig : overloads)
            for (size_t i = 0; i < sig.params.size(); ++i)
                if (i >= names.size() || names[i].empty()) {
                    unnamed.push_back(name + " #" + std::to_string(i + 1));
                    return;
                }
    };
    size_t functions = 0;
    // Only methods and static functions are checked among the members; other roles are skipped and
    // not counted.
    for (const lua::ClassRecord& c : s.classes)
        for (const lua::MemberInfo& m : c.members)
            if (m.role == lua::MemberRole::Method || m.role == lua::MemberRole::Static) {
                check(lua::JoinPath(c.module, c.name) + "." + m.name, m.overloads, m.paramNames);
                ++functions;
            }
    for (const lua::FunctionRecord& f : s.functions) {
        check(lua::JoinPath(f.module, f.name), f.overloads, f.paramNames);
        ++functions;
    }
    ASSERT_GT(functions, 300u);
    std::string list;
    for (const std::string& u : unnamed) list += u + "\n";
    EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " functions with unnamed parameters:\n" << list;
    // `a1` may still appear inside a callback's `fun(a1: ...)` type, so the search is for a whole
    // `---@param` line start. The trailing space keeps a name such as a10 from matching.
    EXPECT_EQ(Stub("Engine.lua").find("---@param a1 "), std::string::npos);
    EXPECT_EQ(Stub("Global.lua").find("---@param a1 "), std::string::npos);
}

TEST_F(StubsTest, SignaturesComeFromTheBoundFunctions) {
    ASSERT_EQ(status, 0) << *errors;
    const std::string global = Stub("Global.lua");
    const std::string engine = Stub("Engine.lua");
    // Each entry pairs a stub file's text with a literal piece of it. The pieces span several
    // lines, so they also fix the order of the annotations and allow no line between them and the
    // function.
    const std::pair<const std::string*, const char*> expected[] = {
        // Parameter and result types of a method.
        {&global, "---@param ip string\n---@param port string\n---@return boolean\nfunction CNetManager:ConnectServer(ip, port) end"},
        // The names registration gives.
        {&global, "---@param v integer\nfunction ByteBuffer:WriteInt(v) end"},
        {&global, "---@param url string\n---@return Engine.Object|nil\n"
                  "---@overload fun(url: string, typeName: string): Engine.Object|nil\nfunction CAssetManager.GetAsset(url) end"},
        // Overloads by count, optional parameters, nullable objects.
        {&global, "---@return ByteBuffer\n---@overload fun(data?: string): ByteBuffer\n"
                  "---@overload fun(data?: string, index: integer, count: integer): ByteBuffer\nfunction ByteBuffer.New() end"},
        {&engine, "---@param parent Engine.SceneNode|nil\n---@param worldPositionStays? boolean\n---@return boolean\n"
                  "function Engine.SceneNode:SetParent(parent, worldPositionStays) end"},
        // Properties as fields, read-only ones marked; bases.
        {&engine, "---@class Engine.UI.UiImage : Engine.UI.UiGraphic\n"},
        {&engine, "---@field preferredWidth number read-only\n"},
        {&global, "---@field BgmVolume number static property\n"},
        {&engine, "---@class Engine.Animation : Engine.Component\n"},
        // Enums with their numbers.
        {&global, "---@enum UnpackMode\nUnpackMode = {\n    Debug = 0,\n    Release = 1,\n    Tap = 2,\n    HaoYou = 3,\n"
                  "    SiShan = 4,\n    Ios = 5,\n}"},
        // A callback type with what its function receives.
        {&global, "---@param fn (fun(a1: ByteBuffer))|(fun(self: any, a1: ByteBuffer))\n---@param self? any\n"
                  "---@return OnServerMessage\nfunction OnServerMessage(fn, self) end"},
        // A hand-written function with its declared type.
        {&global, "---@param value any\n---@return boolean\nfunction IsNull(value) end"},
    };
    for (auto& [text, snippet] : expected) EXPECT_NE(text->find(snippet), std::string::npos) << snippet;
}

TEST_F(StubsTest, TheDemoScriptsPassLuacheckWithTheConfiguration) {
    ASSERT_EQ(status, 0) << *errors;
    // Checked first so that a machine without luacheck fails with this message and not with a
    // puzzling status from the real run.
    ASSERT_EQ(Shell("luacheck --version").first, 0) << "luacheck is missing (scripts/install-deps installs lua-check)";
    auto [rc, out] = Luacheck("'" + kDemoScripts + "'");
    // luacheck exits with 0 only when it has no warnings or errors, so a single warning in the
    // demo fails the test and is printed.
    EXPECT_EQ(rc, 0) << out;
}

TEST_F(StubsTest, TheConfigurationCatchesUnknownGlobalsMisspeltMembersAndUnusedArguments) {
    ASSERT_EQ(status, 0) << *errors;
    const fs::path script = *dir / "bad.lua";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before luacheck reads it. The first three Lua lines hold the mistakes: an unused
    // argument, two misspelt members and an undefined global. The last two are correct code.
    std::ofstream(script) << "local function f(unused) return CAssetManager.GetAset('x') end\n"
                             "f(Engine.SceneNod)\n"
                             "UndefinedThing = 1\n"
                             "local function g(_marked) return ProjectSetting.instance.packageVersion end\n"
                             "g(Engine.UI.UiImage.Type.Simple)\n";
    auto [rc, out] = Luacheck("'" + script.string() + "'");
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("unused argument 'unused'"), std::string::npos) << out;
    EXPECT_NE(out.find("GetAset"), std::string::npos) << out;
    EXPECT_NE(out.find("SceneNod"), std::string::npos) << out;
    EXPECT_NE(out.find("UndefinedThing"), std::string::npos) << out;
    // The other half of the check: an argument with a leading underscore, a member reached through
    // `instance` and a nested enum value must not be reported.
    EXPECT_EQ(out.find("_marked"), std::string::npos) << out;
    EXPECT_EQ(out.find("packageVersion"), std::string::npos) << out;
    EXPECT_EQ(out.find("Simple"), std::string::npos) << out;
}

}  // namespace
}  // namespace gs
