// The profiler through the runner: a project with a known hot and a known
// cold function, read back as a Chrome trace and as folded stacks; the
// memory report of a project that leaks, and of the demo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "devtools/profiler/profiler.h"
#include "trace_check.h"
#include "devtools/profiler/stats_line.h"
#include "gamepack/gamepack.h"
#include "gameshell/runner.h"
#include "platform/bundle/bundle.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/profile_zone.h"
#include "test_support.h"

namespace gs {
namespace {

namespace fs = std::filesystem;
using test::CheckTrace;
using nlohmann::json;

// Packs small Lua projects, or the demo, into a content folder, runs them through the game runner
// with profiling or memory reporting on, and then checks the files and the log the run left
// behind. The usual path is Pack, Options, a few changed option fields, Run, and Read with a JSON
// parse of the result. The test that checks the flags stops at parsing the arguments and runs no
// game. Projects, outputs and saved data lie in the fixture's temporary folder, and the streams
// out and err hold the text of the latest run.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ReadSource(const std::string& relative) { return Read(fs::path(GS_SOURCE_DIR) / relative); }

class ProfilerRunTest : public ::testing::Test {
protected:
    // Lays out a project with the demo's base library and the given modules, packs it and returns
    // the content folder. The keys are paths below assets/encodelua/lua, and the profiler and the
    // memory report name the scripts by that project path, so expected strings in the tests depend
    // on this layout.
    fs::path Pack(const std::map<std::string, std::string>& modules) {
        fs::path project = dir.path() / "project";
        Write(project / "assets/encodelua/luabase/luabase.lua", ReadSource("demo/assets/encodelua/luabase/luabase.lua"));
        for (const auto& [path, text] : modules) Write(project / "assets/encodelua/lua" / path, text);
        Write(project / "bundles.json", R"({"bundles": [
            {"name": "lua/base", "assets": ["encodelua/luabase/**"]},
            {"name": "lua/game", "assets": ["encodelua/lua/**"]}]})");
        // A path that hides the stream member of the same name for the rest of this method.
        fs::path out = dir.path() / "content";
        gamepack::Build(project, out);
        return out;
    }
    // Sixty fixed steps of 1/60 make one second of game time; tests that need another length set
    // frames afterwards. Data and preferences are kept inside the temporary folder.
    runner::Options Options(const fs::path& content) {
        runner::Options o;
        o.content = content.string();
        o.dataDir = (dir.path() / "data").string();
        o.prefsFile = (dir.path() / "config" / "prefs.json").string();
        o.step = 1.0 / 60;
        o.frames = 60;
        return o;
    }
    int Run(const runner::Options& o) {
        // Both streams are emptied first, so a check after a second run cannot match text from the
        // first.
        out.str("");
        err.str("");
        return runner::Run(o, out, err);
    }
    test::TempDir dir;
    std::stringstream out, err;
};

// Hot burns about ten times the CPU of Cold, every frame.
const char* kHotCold = R"(
local Work = {}
function Work.Hot()
    local x = 0
    for i = 1, 400000 do
        x = (x + i * 7) % 1000003
    end
    return x
end
function Work.Cold()
    local x = 0
    for i = 1, 40000 do
        x = (x + i * 3) % 1000003
    end
    return x
end
return Work
)";

// Calls Hot and Cold once in each update. Their results go into sink, which Destroy prints, so the
// work of both loops is used. The local Work is taken by require from the other packed module.
const char* kHotColdGame = R"(
LuaGame = {}
local Work = require("Game/Work")
local sink = 0
function LuaGame.Start()
    UpdateBeat:Add(function()
        sink = sink + Work.Hot() + Work.Cold()
    end)
end
function LuaGame.Destroy() print("sink " .. sink) end
)";

TEST_F(ProfilerRunTest, TraceHoldsTheHotAndTheColdFunctionAndEveryEventIsWellFormed) {
    runner::Options o = Options(Pack({{"game/work.lua", kHotCold}, {"update/luagame.lua", kHotColdGame}}));
    // Both outputs come from one run, so their sample counts can be compared exactly further down.
    o.profile = (dir.path() / "trace.json").string();
    o.profileFolded = (dir.path() / "stacks.txt").string();
    o.frames = 240;
    ASSERT_EQ(Run(o), 0) << err.str() << out.str();
    const json trace = json::parse(Read(o.profile));
    CheckTrace(trace);
    // A failed check inside CheckTrace does not end this test by itself. Stopping here keeps the
    // loop from indexing into a malformed trace.
    if (HasFailure()) return;

    uint64_t hot = 0, cold = 0, samples = 0, frames = 0;
    bool mainNamed = false, updateBeat = false;
    for (const json& e : trace["traceEvents"]) {
        const std::string ph = e["ph"], name = e["name"];
        if (ph == "M" && name == "thread_name" && e["args"]["name"] == "main") mainNamed = true;
        if (ph == "B" && name == "Frame") ++frames;
        if (ph == "B" && name == "UpdateBeat") updateBeat = true;
        if (ph != "i") continue;
        // One instant event can stand for several samples, so the totals add up this number and do
        // not count events. The "B" and "M" events were passed over just above.
        const uint64_t n = e["args"]["samples"];
        samples += n;
        // Function names with the script's file in the project and the
        // line the function starts at.
        if (name == "Hot (assets/encodelua/lua/game/work.lua:3)") hot += n;
        if (name == "Cold (assets/encodelua/lua/game/work.lua:10)") cold += n;
        EXPECT_NE(e["args"]["stack"].get<std::string>().find(name), std::string::npos);
    }
    EXPECT_TRUE(mainNamed);
    EXPECT_TRUE(updateBeat);
    EXPECT_EQ(frames, 240u);
    EXPECT_GT(cold, 0u) << "the cold function is sampled too";
    // Hot burns ten times Cold's CPU; it usually gets 9 to 15 times its
    // samples, but how LuaJIT compiles the two loops varies from run to run
    // (one run on a busy machine gave 104 against 36).
    EXPECT_GT(hot, 2 * cold) << "hot " << hot << ", cold " << cold;
    // Doubling hot asks for more than half of the samples without an integer division that would
    // round.
    EXPECT_GT(hot * 2, samples) << "the hot function takes most samples";
    EXPECT_EQ(trace["otherData"]["luaSamples"].get<uint64_t>(), samples);

    // The folded stacks add up to the sample count; the hot stack runs from
    // the frame driver's handler down to Hot.
    std::istringstream folded(Read(o.profileFolded));
    std::string line;
    uint64_t total = 0, hotFolded = 0;
    while (std::getline(folded, line)) {
        // The count follows the last space. Searching from the front would stop inside a frame
        // name, since "Hot (assets/..." has a space of its own.
        const size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const uint64_t n = std::stoull(line.substr(space + 1));
        total += n;
        const std::string stack = line.substr(0, space);
        // The innermost function stands last in a folded stack, so this picks samples taken in Hot
        // itself. That is also what the instant events are named by, hence the exact match with
        // hot below.
        if (stack.size() >= 41 && stack.ends_with("Hot (assets/encodelua/lua/game/work.lua:3)")) hotFolded += n;
    }
    EXPECT_EQ(total, samples);
    EXPECT_EQ(hotFolded, hot);
}

TEST_F(ProfilerRunTest, TheSamplingIntervalIsAFlag) {
    runner::Options o = Options(Pack({{"game/work.lua", kHotCold}, {"update/luagame.lua", kHotColdGame}}));
    o.profileFolded = (dir.path() / "stacks.txt").string();
    o.profileInterval = 1000;  // a second of CPU time: none in this short run
    ASSERT_EQ(Run(o), 0) << err.str();
    // No sample means an empty file of stacks. The trace must not exist at all, because this run
    // set profileFolded and left profile unset.
    EXPECT_EQ(Read(o.profileFolded), "");
    EXPECT_FALSE(fs::exists(dir.path() / "trace.json"));
}

TEST_F(ProfilerRunTest, ProfilingFlagsAreChecked) {
    // error is the expected start of the message; an empty one marks arguments that have to parse.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"run", "c", "--profile-interval", "0", "--profile", "t.json"}, "--profile-interval needs whole milliseconds"},
        {{"run", "c", "--profile-interval", "2.5", "--profile", "t.json"}, "--profile-interval needs whole milliseconds"},
        {{"run", "c", "--profile-interval", "5"}, "--profile-interval needs --profile"},
        {{"run", "c", "--profile"}, "--profile needs a value"},
        {{"run", "c", "--memory-report", ""}, "--memory-report needs a file name"},
        {{"run", "c", "--profile", "t.json", "--profile-interval", "5", "--stats"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"gameshell"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must be complete before this loop
        // and stay unchanged until the parse is done. data() gives the writable, zero-terminated
        // text that argv needs.
        for (auto& a : args) argv.push_back(a.data());
        runner::Options o;
        const std::string e = runner::ParseArguments(static_cast<int>(argv.size()), argv.data(), o);
        if (c.error.empty()) {
            EXPECT_EQ(e, "");
            // These values belong to the one accepted case in the table; another accepted case
            // would need its own expectations.
            EXPECT_EQ(o.profile, "t.json");
            EXPECT_EQ(o.profileInterval, 5);
            EXPECT_TRUE(o.stats);
        } else {
            // rfind from position 0 tests for a prefix, so the message may go on after the
            // expected words.
            EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
        }
    }
}

// Kept is a global, so the 10000 nodes are still held after the empty Destroy. The 500 Enemy
// tables are made between the two snapshots and are therefore what the second one shows as growth.
// Enemy and SnapshotPath come from the prelude that the tests put in front.
const char* kLeakGame = R"(
LuaGame = {}
Kept = {}
function LuaGame.Start()
    for i = 1, 10000 do
        Kept[i] = Engine.SceneNode.New("leak" .. i)
    end
    local ok = Engine.Debug.MemorySnapshot(SnapshotPath .. "/one.json")
    Grown = {}
    for i = 1, 500 do Grown[i] = setmetatable({}, Enemy) end
    local ok2 = Engine.Debug.MemorySnapshot(SnapshotPath .. "/two.json")
    print("snapshots " .. tostring(ok) .. " " .. tostring(ok2))
end
function LuaGame.Destroy() end
)";

TEST_F(ProfilerRunTest, LeakedSceneNodesAreListedWithTheLineThatMadeThem) {
    const std::string prelude = "Enemy = {}\nEnemy.__index = Enemy\nSnapshotPath = \"" + dir.path().string() + "\"\n";
    runner::Options o = Options(Pack({{"update/luagame.lua", prelude + kLeakGame}}));
    o.frames = 3;
    o.memoryReport = (dir.path() / "report.json").string();
    ASSERT_EQ(Run(o), 0) << err.str() << out.str();
    const std::string log = out.str();
    EXPECT_NE(log.find("[Log] snapshots true true"), std::string::npos) << log;
    EXPECT_NE(log.find("[Log] Memory report: 10000 engine objects held from Lua after LuaGame.Destroy (SceneNode "
                       "10000), 0 bundles still open"),
              std::string::npos)
        << log;

    json report = json::parse(Read(o.memoryReport));
    size_t leaked = 0;
    for (const json& l : report["leaks"]["objects"]) {
        if (l["class"] != "SceneNode") continue;
        ++leaked;
        // Line 9 of the module: the three lines of the prelude, an empty one, then the loop.
        EXPECT_EQ(l["createdAt"], "assets/encodelua/lua/update/luagame.lua:9") << l.dump();
        EXPECT_EQ(l["name"].get<std::string>().rfind("leak", 0), 0u);
    }
    EXPECT_EQ(leaked, 10000u);

    // The snapshots the script took are in the report, in the order taken
    // (LuaGame.Start runs in the first frame), and the second one's diff
    // from the first names what grew.
    ASSERT_EQ(report["snapshots"].size(), 4u);
    // A snapshot taken by the script is labelled with the path it was written to; the other two
    // labels belong to the snapshots taken for the report.
    EXPECT_EQ(report["snapshots"][0]["label"], (dir.path() / "one.json").string());
    EXPECT_EQ(report["snapshots"][1]["label"], (dir.path() / "two.json").string());
    EXPECT_EQ(report["snapshots"][2]["label"], "first frame");
    EXPECT_EQ(report["snapshots"][3]["label"], "exit");
    // Four snapshots have three neighbouring pairs, and the last pair ends at exit.
    ASSERT_EQ(report["diffs"].size(), 3u);
    EXPECT_EQ(report["diffs"][2]["to"], "exit");
    json two = json::parse(Read(dir.path() / "two.json"));
    ASSERT_TRUE(two.contains("diffFromPrevious"));
    bool enemies = false;
    for (const json& g : two["diffFromPrevious"]["tablesByClass"])
        if (g["class"] == "Enemy") {
            enemies = true;
            EXPECT_EQ(g["countChange"], 500);
            EXPECT_GT(g["bytesChange"].get<int64_t>(), 0);
        }
    EXPECT_TRUE(enemies) << two["diffFromPrevious"].dump();
    EXPECT_GT(two["diffFromPrevious"]["luaHeapBytes"]["change"].get<double>(), 0);
    json one = json::parse(Read(dir.path() / "one.json"));
    bool nodes = false;
    // At least 10000 and not exactly, which leaves room for other nodes bound to Lua.
    for (const json& c : one["snapshot"]["boundObjectsByClass"])
        if (c["class"] == "SceneNode") nodes = c["count"].get<uint64_t>() >= 10000;
    EXPECT_TRUE(nodes) << one["snapshot"]["boundObjectsByClass"].dump();
}

TEST_F(ProfilerRunTest, CreationSitesAreRecordedOnlyWhileAReportIsAskedFor) {
    const std::string prelude = "Enemy = {}\nSnapshotPath = \"" + dir.path().string() + "\"\n";
    runner::Options o = Options(Pack({{"update/luagame.lua", prelude + kLeakGame}}));
    o.frames = 2;
    ASSERT_EQ(Run(o), 0) << err.str() << out.str();
    // The script's own snapshots work without a report; no leak list.
    EXPECT_NE(out.str().find("[Log] snapshots true true"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Memory report:"), std::string::npos);
    // one.json is the first snapshot of the run, so there is nothing before it to compare with.
    EXPECT_FALSE(json::parse(Read(dir.path() / "one.json")).contains("diffFromPrevious"));
}

// The report of the demo names every bundle open at the end with its
// users, and the start snapshot lists the demo's open bundles with their
// assets.
TEST_F(ProfilerRunTest, TheReportOfTheDemoNamesEveryOpenBundle) {
    const fs::path content = dir.path() / "demo-content";
    gamepack::Build(fs::path(GS_SOURCE_DIR) / "demo", content);
    runner::Options o = Options(content);
    o.settingsFile = (fs::path(GS_SOURCE_DIR) / "demo/settings.json").string();
    o.frames = 30;
    o.memoryReport = (dir.path() / "demo-report.json").string();
    std::set<std::string> openAtExit;
    // The open bundles are collected at the moment the report line is logged, while the run is
    // still going. A look after Run would show another moment than the one the exit snapshot
    // describes.
    const uint64_t sub = Log::Subscribe([&](LogLevel, const std::string& m) {
        if (m.rfind("Memory report:", 0) == 0)
            for (Bundle* b : Bundle::GetAllLoadedBundles()) openAtExit.insert(b->GetBundleName());
    });
    const int status = Run(o);
    // Comes before the check of the status: a failed ASSERT returns at once and would leave a
    // subscription whose lambda refers to local variables that are gone.
    Log::Unsubscribe(sub);
    ASSERT_EQ(status, 0) << err.str();
    json report = json::parse(Read(o.memoryReport));
    std::set<std::string> listed;
    for (const json& b : report["snapshots"].back()["bundles"]) listed.insert(b["name"]);
    // Without this, two empty sets would pass the comparison below.
    EXPECT_FALSE(openAtExit.empty());
    EXPECT_EQ(listed, openAtExit);
    std::set<std::string> atStart;
    for (const json& b : report["snapshots"][0]["bundles"]) {
        atStart.insert(b["name"]);
        for (const json& a : b["assets"]) EXPECT_TRUE(a.contains("bytes") && a.contains("type")) << a.dump();
    }
    for (const char* name : {"lua/base", "lua/game", "config", "textures/ui", "ui/login"})
        EXPECT_TRUE(atStart.count(name)) << name << " in " << report["snapshots"][0]["bundles"].dump();
    EXPECT_GT(report["snapshots"][0]["luaHeapKB"].get<double>(), 0);
    EXPECT_FALSE(report["snapshots"][0]["tablesByClassTopCount"].empty());
}

}  // namespace
}  // namespace gs
