// The debugger's wire fed arbitrary bytes, in pieces of every size: framing
// never crashes, never hands out more than it was given, and every body it
// hands out parses (or is refused) without unbounded recursion.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devtools/debugger/dap_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    gs::devtools::DapFramer framer;
    size_t out = 0;
    for (size_t at = 1; at < size; at += step) {
        std::string_view piece(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
        if (!framer.Feed(piece)) break;
        while (auto body = framer.Next()) {
            out += body->size();
            (void)gs::devtools::DapFramer::ParseMessage(*body);
        }
    }
    if (out > size) std::abort();
    return 0;
}
