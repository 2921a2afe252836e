// LoadXmlForText of a 1 MB configuration XML against pugixml's parse of the
// same text alone (the parse is the first step of the conversion; the
// conversion then writes Lua source at least the size of the input).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <string>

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

void BM_PugixmlParse(benchmark::State& state) {
    const std::string& xml = ConfigXml();
    for (auto _ : state) {
        pugi::xml_document doc;
        // The options the converter parses with.
        pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(),
                                                   pugi::parse_default | pugi::parse_comments | pugi::parse_pi,
                                                   pugi::encoding_utf8);
        benchmark::DoNotOptimize(r.status);
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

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
                                    {{"BM_LoadXmlForText", "BM_PugixmlParse", "<= 2.5 (throughput ratio >= 0.4)"}});
}
