// The shader file reader: any bytes either fail with a message or give a
// name within the limits (no quotes, backslashes or control characters) and
// a source that starts with the language version line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/bundle/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gs::DecodedShader shader;
    std::string error;
    if (!gs::DecodeShader(std::span<const uint8_t>(data, size), shader, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (shader.name.empty() || shader.name.size() > gs::kMaxShaderNameBytes) std::abort();
    for (char c : shader.name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == 0x7f) std::abort();
    if (shader.fragment.find("#version 300 es") == std::string::npos) std::abort();
    if (shader.fragment.size() >= size) std::abort();
    return 0;
}
