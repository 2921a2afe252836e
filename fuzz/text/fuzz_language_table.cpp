// The language-table reader fed arbitrary text for each table shape: it
// either fills the table or raises its error, and reading the same text
// again after a success adds nothing (the first entry of an id wins).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "text/language_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    struct Shape {
        const char* path;
        const char* attr;
        bool firstWins;
    };
    static const Shape shapes[] = {{"/root/data", "str", false}, {"/errorcode", "text", true}, {"/data", "str", true}};
    for (const Shape& s : shapes) {
        std::unordered_map<std::string, std::string> map;
        try {
            gs::CLanguageData::LoadTable(map, text, s.path, s.attr, s.firstWins, "fuzz");
        } catch (const std::runtime_error&) {
            continue;
        }
        const auto before = map;
        gs::CLanguageData::LoadTable(map, text, s.path, s.attr, true, "fuzz");
        if (map != before) std::abort();
    }
    return 0;
}
