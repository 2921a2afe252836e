// The XML-to-Lua converter on a 1 MB configuration XML, against expat
// (the parser it reads with) doing the least the same result needs:
//
//   LoadXmlForText      against  expat's parse alone (handlers that take
//                                the elements, attributes and text and do
//                                nothing with them)
//   LoadXmlTableForText against  expat's parse plus a hand-written build
//                                of the same table with the Lua C API
//   the text, loaded    against  LoadXmlTableForText (reported: what a
//                                script paid for the table before)
#include <benchmark/benchmark.h>
#include <expat.h>
#include <lua.hpp>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "luahost/lua_xml.h"

namespace {

// A configuration table as games ship them: rows of attributes, some text.
const std::string& ConfigXml() {
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            s += "  <item id=\"" + std::to_string(10000 + i) + "\" name=\"Item " + std::to_string(i) +
                 "\" type=\"" + std::to_string(i % 7) + "\" price=\"" + std::to_string(i * 13 % 997) +
                 "\" icon=\"ui/icons/item_" + std::to_string(i % 50) + "\">\n";
            s += "    <effect kind=\"attack\" value=\"" + std::to_string(i % 100) + "\"/>\n";
            s += "    <desc>A fine thing, number " + std::to_string(i) + ", \xE7\x89\xA9\xE5\x93\x81.</desc>\n";
            s += "  </item>\n";
        }
        s += "</config>\n";
        return s;
    }();
    return xml;
}

// ------------------------------------------------------------ expat alone

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char** atts) { benchmark::DoNotOptimize(atts); }
void XMLCALL NoEnd(void*, const XML_Char* name) { benchmark::DoNotOptimize(name); }
void XMLCALL NoText(void*, const XML_Char* s, int len) {
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(len);
}

void BM_ExpatParse(benchmark::State& state) {
    const std::string& xml = ConfigXml();
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, NoStart, NoEnd);
        XML_SetCharacterDataHandler(p, NoText);
        const XML_Status status = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ExpatParse)->Unit(benchmark::kMillisecond);

void BM_LoadXmlForText(benchmark::State& state) {
    const std::string& xml = ConfigXml();
    size_t outSize = 0;
    for (auto _ : state) {
        std::string lua = gs::LuaXml::LoadXmlForText(xml);
        outSize = lua.size();
        benchmark::DoNotOptimize(lua.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    state.counters["out/in"] = static_cast<double>(outSize) / static_cast<double>(xml.size());
}
BENCHMARK(BM_LoadXmlForText)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the table

// A Lua state whose collector runs between iterations, outside the timed
// part, the same for every side: the sides build tables of the same size.
struct BenchState {
    lua_State* L = luaL_newstate();
    BenchState() { lua_gc(L, LUA_GCSTOP, 0); }
    ~BenchState() { lua_close(L); }
    void Between(benchmark::State& state) {
        state.PauseTiming();
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
        state.ResumeTiming();
    }
};

// The same table as the converter's, built by hand with the C API while
// expat reads: the keys interned once and kept on the stack, each element
// a table of four fields, its ChildNodes an array; the last text run of an
// element that is not only blanks and line breaks is its InnerText,
// without line breaks.
struct HandBuild {
    lua_State* L = nullptr;
    int base = 0;
    int depth = 0;
    std::vector<int> entries = std::vector<int>(80);
    std::vector<std::string> texts = std::vector<std::string>(80);
    std::string run;
    bool significant = false;

    void EndRun() {
        if (significant) texts[static_cast<size_t>(depth)].swap(run);
        run.clear();
        significant = false;
    }
    static void XMLCALL Start(void* ud, const XML_Char* name, const XML_Char** atts) {
        HandBuild& b = *static_cast<HandBuild*>(ud);
        lua_State* L = b.L;
        b.EndRun();
        ++b.depth;
        b.entries[static_cast<size_t>(b.depth)] = 0;
        b.texts[static_cast<size_t>(b.depth)].clear();
        lua_createtable(L, 0, 4);
        lua_pushvalue(L, b.base + 1);
        lua_pushstring(L, name);
        lua_rawset(L, -3);
        int n = 0;
        while (atts[2 * n]) ++n;
        lua_pushvalue(L, b.base + 2);
        lua_createtable(L, 0, n);
        for (const XML_Char** a = atts; *a; a += 2) {
            lua_pushstring(L, a[0]);
            lua_pushstring(L, a[1]);
            lua_rawset(L, -3);
        }
        lua_rawset(L, -3);
        lua_pushvalue(L, b.base + 3);
        lua_createtable(L, 0, 0);
        lua_pushvalue(L, -1);
        lua_insert(L, -3);
        lua_rawset(L, -4);
    }
    static void XMLCALL End(void* ud, const XML_Char*) {
        HandBuild& b = *static_cast<HandBuild*>(ud);
        lua_State* L = b.L;
        b.EndRun();
        lua_pop(L, 1);
        lua_pushvalue(L, b.base + 4);
        const std::string& t = b.texts[static_cast<size_t>(b.depth)];
        lua_pushlstring(L, t.data(), t.size());
        lua_rawset(L, -3);
        if (b.depth > 1) lua_rawseti(L, -2, ++b.entries[static_cast<size_t>(b.depth - 1)]);
        --b.depth;
    }
    static void XMLCALL Text(void* ud, const XML_Char* s, int len) {
        HandBuild& b = *static_cast<HandBuild*>(ud);
        if (len == 1 && (*s == '\n' || *s == '\r')) return;
        for (int i = 0; i < len; ++i) {
            const char c = s[i];
            if (c == '\n' || c == '\r') continue;
            if (c != ' ' && c != '\t') b.significant = true;
            b.run += c;
        }
    }
};

void BM_ExpatLuaBuild(benchmark::State& state) {
    const std::string& xml = ConfigXml();
    BenchState s;
    for (auto _ : state) {
        lua_State* L = s.L;
        HandBuild b;
        b.L = L;
        b.base = lua_gettop(L);
        lua_pushliteral(L, "Name");
        lua_pushliteral(L, "Attributes");
        lua_pushliteral(L, "ChildNodes");
        lua_pushliteral(L, "InnerText");
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &b);
        XML_SetElementHandler(p, HandBuild::Start, HandBuild::End);
        XML_SetCharacterDataHandler(p, HandBuild::Text);
        const XML_Status status = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
        XML_ParserFree(p);
        if (status != XML_STATUS_OK) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(lua_topointer(L, -1));
        s.Between(state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ExpatLuaBuild)->Unit(benchmark::kMillisecond);

void BM_LoadXmlTable(benchmark::State& state) {
    const std::string& xml = ConfigXml();
    BenchState s;
    for (auto _ : state) {
        gs::LuaXml::LoadXmlTableForText(s.L, xml);
        benchmark::DoNotOptimize(lua_topointer(s.L, -1));
        s.Between(state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_LoadXmlTable)->Unit(benchmark::kMillisecond);

// The table as scripts got it from the text: convert, load the source
// (LuaJIT compiles it), run it.
void BM_LoadXmlTextAndLoad(benchmark::State& state) {
    const std::string& xml = ConfigXml();
    BenchState s;
    for (auto _ : state) {
        const std::string lua = "return " + gs::LuaXml::LoadXmlForText(xml);
        if (luaL_loadbuffer(s.L, lua.data(), lua.size(), "=xml") != 0 || lua_pcall(s.L, 0, 1, 0) != 0)
            state.SkipWithError("the text did not load");
        benchmark::DoNotOptimize(lua_topointer(s.L, -1));
        s.Between(state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_LoadXmlTextAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process: neither side pays the kernel's
    // page faults again for the megabytes the previous iteration freed.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Subject and baseline alternate: repetitions are interleaved at random.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int n = static_cast<int>(args.size());
    return gs::bench::RunWithRatios(n, args.data(),
                                    {{"BM_LoadXmlForText", "BM_ExpatParse", "<= 2.5"},
                                     {"BM_LoadXmlTable", "BM_ExpatLuaBuild", "<= 1.3"},
                                     {"BM_LoadXmlTextAndLoad", "BM_LoadXmlTable", "reported"}});
}
