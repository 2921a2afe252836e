// The relation-data reader fed arbitrary text: every line shape, separators
// and bytes; it must never crash, and every entry it keeps is non-empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unordered_map>

#include "assets/relate_data.h"
#include "platform/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        gs::Log::Subscribe([](gs::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;
    std::unordered_map<std::string, std::string> dict;
    gs::ParseRelateDataInto(std::string(reinterpret_cast<const char*>(data), size), dict);
    for (auto& [path, bundle] : dict)
        if (path.empty() || path.find(',') != std::string::npos || path.find('\n') != std::string::npos) std::abort();
    return 0;
}
