// Base64 decoding, text-encoding conversion and the display-width functions
// over arbitrary bytes: errors are exceptions, never crashes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "util/misc_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each encoding has its own try block, so a refusal by one does not keep the others from
    // running.
    for (const char* encoding : {"utf-8", "unicode", "gbk"}) {
        try {
            gs::MiscUtils::DecodeBase64(encoding, text);
        } catch (const std::invalid_argument&) {
        }
    }
    try {
        auto bytes = gs::MiscUtils::DecodeBase64ToBytes(text);
        auto again = gs::MiscUtils::EncodeBase64(bytes);
        // Compares the decoded bytes rather than the text, because different Base64 texts can
        // decode to the same bytes. The result of encoding is dereferenced only when there were
        // bytes to encode.
        if (!bytes.empty() && gs::MiscUtils::DecodeBase64ToBytes(*again) != bytes) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
    gs::MiscUtils::GetStringLengthByGBK(text);
    // The limit runs from 2, the length of the suffix, to 41; a size of 45 gives 7.
    gs::MiscUtils::ReduceStringToLength(text, static_cast<int32_t>(size % 40) + 2, "..");
    gs::MiscUtils::EncodeBase64("gbk", text);
    return 0;
}
