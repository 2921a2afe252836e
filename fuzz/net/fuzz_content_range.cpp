// The Content-Range value of a download's 206 answer, from arbitrary bytes:
// never a crash, and whatever is accepted is a consistent range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gs::ContentRange r;
    if (gs::ParseContentRange(std::string_view(reinterpret_cast<const char*>(data), size), r)) {
        if (r.first < 0 || r.last < r.first || (r.size != -1 && r.size <= r.last)) std::abort();
    }
    return 0;
}
