// Line coverage counts what runs: every line event of a game chunk, in
// coroutines and across chunks, whatever the garbage collector does to the
// functions in between, alone or beside another client of the hook. The
// reference is a plain counting client of the same hook that asks Lua for
// each event's chunk by name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "devtools/gametest/coverage.h"
#include "devtools/hooks/lua_hook.h"
#include "platform/lua/lua_state.h"

namespace gs::devtools {
namespace {

using Counts = std::map<std::pair<std::string, int>, long long>;

// Counts line events of the game's chunks ("@Game/..."), the chunk taken by
// name each time.
struct Reference : LuaHook::Client {
    Counts counts;
    void OnLuaHook(lua_State* L, lua_Debug* ar) override {
        if (ar->event != LUA_HOOKLINE || !lua_getinfo(L, "S", ar) || !ar->source) return;
        if (std::string_view(ar->source).starts_with("@Game/")) ++counts[{ar->source, ar->currentline}];
    }
};

const char* kModuleA = R"lua(-- module A
local A = {}
function A.Sum(n)
  local s = 0
  for i = 1, n do
    s = s + i
  end
  return s
end
function A.Never()
  return 1
end
function A.Maker(k)
  return function(x)
    return x * k
  end
end
function A.Gen(n)
  for i = 1, n do
    coroutine.yield(i)
  end
  return "done"
end
return A
)lua";

const char* kModuleB = R"lua(local A = require("Game/A")
local B = {}
function B.Mix(n)
  local t = 0
  for i = 1, n do
    t = t + A.Sum(i % 3)
    local f = A.Maker(i)
    t = t + f(2)
  end
  return t
end
function B.Fail()
  error("b failed")
end
return B
)lua";

// The second version of A (a reload under the same name): other lines.
const char* kModuleA2 = R"lua(local A = {}

function A.Sum(n)
  return n * (n + 1) / 2
end
return A
)lua";

// Modules "Game/M<n>", one text under many names.
const char* kModuleM = "local M = {}\nfunction M.Run()\n  local x = 1\n  return x + 1\nend\nreturn M\n";

struct Case {
    const char* name;
    const char* before;  // run before coverage starts ("" for none)
    const char* code;    // run under coverage (a chunk that is not the game's)
    // Then this many rounds of: a tool chunk of a name of its own runs; it is
    // collected; a game module of a new name (as long as the tool's) is
    // required from C++; it is dropped and collected. So a game chunk's name
    // may take the place of the last chunk that ran, and a tool's the place
    // of a game chunk's, with no line of another chunk in between.
    int rounds = 0;
};

const Case kCases[] = {
    {"calls across two chunks", "", "local B = require('Game/B')\nassert(B.Mix(20) > 0)"},
    {"a coroutine made before coverage started requires and yields",
     "Co = coroutine.wrap(function() local A = require('Game/A') return A.Gen(3) end)",
     "for i = 1, 4 do Co() end"},
    {"coroutines of one function resumed in turn",
     "",
     "local A = require('Game/A')\n"
     "local cos = {}\n"
     "for i = 1, 5 do cos[i] = coroutine.create(A.Gen) end\n"
     "for step = 1, 4 do for i = 1, 5 do coroutine.resume(cos[i], 3) end end"},
    {"errors raised through frames", "",
     "local B = require('Game/B')\nfor i = 1, 3 do assert(not pcall(B.Fail)) end\nB.Mix(2)"},
    {"functions collected and made again between chunks", "",
     "local A = require('Game/A')\n"
     "for i = 1, 60 do\n"
     "  local g = loadstring('return function(x) return x end', '=(tool)')()\n"
     "  g(i)\n"
     "  g = nil\n"
     "  collectgarbage()\n"
     "  A.Maker(i)(1)\n"
     "  collectgarbage()\n"
     "end"},
    {"game modules loaded and dropped between tool chunks", "", "", 40},
    {"a module loaded again under the same name", "",
     "local A1 = require('Game/A')\n"
     "package.loaded['Game/A'] = nil\n"
     "local A2 = require('Game/A')\n"
     "assert(A1 ~= A2)\n"
     "for i = 1, 3 do A1.Sum(2) A2.Sum(4) end"},
};

class CoverageTest : public ::testing::TestWithParam<Case> {
protected:
    struct Run {
        std::unique_ptr<lua::LuaState> state;
        std::unique_ptr<LineCoverage> coverage;
        Reference reference;
        LuaHook::Id referenceId = 0;
        int versionOfA = 0;
        ~Run() {
            if (referenceId) LuaHook::For(state->L()).Remove(referenceId);
            coverage.reset();
        }
    };
    // One run of the case: coverage alone, coverage with the reference, or
    // the reference alone.
    std::unique_ptr<Run> Start(const Case& c, bool withCoverage, bool withReference) {
        auto run = std::make_unique<Run>();
        run->state = std::make_unique<lua::LuaState>();
        Run* r = run.get();
        run->state->SetReader([r](const std::string& path) -> std::optional<std::string> {
            if (path == "Game/A") return std::string(r->versionOfA++ == 0 ? kModuleA : kModuleA2);
            if (path == "Game/B") return std::string(kModuleB);
            if (path.starts_with("Game/M")) return std::string(kModuleM);
            return std::nullopt;
        });
        if (*c.before) run->state->DoString(c.before, "=(before)");
        if (withCoverage) {
            run->coverage = std::make_unique<LineCoverage>();
            run->coverage->Start(*run->state);
        }
        if (withReference) {
            LuaHook& hook = LuaHook::For(run->state->L());
            run->referenceId = hook.Add(&run->reference);
            hook.SetMask(run->referenceId, LUA_MASKLINE);
        }
        run->state->DoString(c.code, "=(case)");
        lua_State* L = run->state->L();
        for (int i = 10; i < 10 + c.rounds; ++i) {
            const std::string n = std::to_string(i);
            run->state->DoString("local x = " + n, "=(tool" + n + ")");
            lua_gc(L, LUA_GCCOLLECT, 0);
            run->state->Require("Game/M" + n);
            run->state->DoString("package.loaded['Game/M" + n + "'] = nil", "=(drop)");
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        return run;
    }
    // Every line of the game's chunks: what the reference counted, or 0 for
    // lines that did not run (where coverage says 0 or "no code").
    static void ExpectSame(const LineCoverage& coverage, const Counts& reference) {
        std::set<std::string> chunks = {"@Game/A", "@Game/B"};
        for (const auto& [at, n] : reference) chunks.insert(at.first);
        for (const std::string& chunk : chunks) {
            for (int line = 1; line <= 30; ++line) {
                auto it = reference.find({chunk, line});
                const long long want = it == reference.end() ? 0 : it->second;
                const long long got = coverage.Hits(chunk, line);
                if (want > 0) {
                    EXPECT_EQ(got, want) << chunk << ":" << line;
                } else {
                    EXPECT_LE(got, 0) << chunk << ":" << line;
                }
            }
        }
    }
};

TEST_P(CoverageTest, CountsEveryLineEventOfTheGamesChunks) {
    const Case& c = GetParam();
    auto reference = Start(c, false, true);
    ASSERT_FALSE(reference->reference.counts.empty());
    auto alone = Start(c, true, false);
    ExpectSame(*alone->coverage, reference->reference.counts);
    auto beside = Start(c, true, true);
    EXPECT_EQ(beside->reference.counts, reference->reference.counts);
    ExpectSame(*beside->coverage, reference->reference.counts);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoverageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The figures a reader of the report relies on, in one known case.
TEST(Coverage, ReportListsLinesThatRanAndLinesThatDidNot) {
    lua::LuaState state;
    state.SetReader([](const std::string& path) -> std::optional<std::string> {
        if (path == "Game/A") return std::string(kModuleA);
        return std::nullopt;
    });
    state.DoString("Early = require('Game/A')");  // loaded before: not a file of the report
    LineCoverage coverage;
    coverage.Start(state);
    state.DoString("package.loaded['Game/A'] = nil\nlocal A = require('Game/A')\nfor i = 1, 4 do A.Sum(3) end\n"
                   "Early.Sum(1)");
    // The body of Sum's loop runs 3 times in each of the 4 calls (and once
    // more from the copy loaded before, whose lines count under the same
    // name); Never's body never runs; line 1 is a comment.
    EXPECT_EQ(coverage.Hits("@Game/A", 6), 4 * 3 + 1);
    EXPECT_EQ(coverage.Hits("@Game/A", 4), 4 + 1);
    EXPECT_EQ(coverage.Hits("@Game/A", 11), 0);
    EXPECT_EQ(coverage.Hits("@Game/A", 1), -1);
    EXPECT_EQ(coverage.Hits("@Game/B", 1), -1);
    coverage.Stop();
    state.DoString("Early.Sum(1)");  // stopped: not counted
    EXPECT_EQ(coverage.Hits("@Game/A", 6), 4 * 3 + 1);
    EXPECT_EQ(lua_gethook(state.L()), nullptr);
    coverage.Start(state);  // started again: the files known go on counting
    state.DoString("Early.Sum(1)");
    coverage.Stop();
    EXPECT_EQ(coverage.Hits("@Game/A", 6), 4 * 3 + 2);

    std::ostringstream lcov;
    coverage.WriteLcov(lcov);
    const std::string text = lcov.str();
    EXPECT_EQ(text.rfind("TN:\nSF:Game/A\n", 0), 0u) << text;
    EXPECT_NE(text.find("DA:6,14\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DA:11,0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("DA:1,"), std::string::npos) << text;
    EXPECT_NE(text.find("end_of_record\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace gs::devtools
