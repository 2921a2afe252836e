// ByteBuffer reads of arbitrary bytes: the first byte picks a sequence of
// read operations, the rest is the data. Reads may fail with ByteBufferError,
// never crash; strings read back are valid UTF-8 and round-trip through a
// writable buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "net/byte_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t opsLen = std::min<size_t>(data[0] % 32 + 1, size - 1);
    const uint8_t* ops = data + 1;
    auto bytes = std::make_shared<std::vector<uint8_t>>(data + 1 + opsLen, data + size);
    const int32_t index = bytes->empty() ? 0 : ops[0] % static_cast<int32_t>(bytes->size() + 1);
    gs::ByteBuffer reader(bytes, index, static_cast<int32_t>(bytes->size()) - index);
    for (size_t i = 0; i < opsLen; ++i) {
        try {
            switch (ops[i] % 10) {
                case 0: reader.ReadByte(); break;
                case 1: reader.ReadShort(); break;
                case 2: reader.ReadInt(); break;
                case 3: reader.ReadLong(); break;
                case 4: reader.ReadFloat(); break;
                case 5: reader.ReadDouble(); break;
                case 6: {
                    const std::string s = reader.ReadString();
                    if (gs::SanitizeUtf8(s) != s) std::abort();
                    gs::ByteBuffer w;
                    w.WriteString(s);
                    gs::ByteBuffer back(std::make_shared<std::vector<uint8_t>>(w.ToBytes()));
                    if (back.ReadString() != s) std::abort();
                    break;
                }
                case 7: {
                    const size_t before = reader.Remaining();
                    const auto b = reader.ReadBytes();
                    if (b.size() + 4 > before) std::abort();
                    break;
                }
                case 8: reader.ReadBuffer(); break;
                case 9: reader.Remaining(); break;
            }
        } catch (const gs::ByteBufferError&) {
            return 0;  // the position is undefined after a failed read
        }
    }
    return 0;
}
