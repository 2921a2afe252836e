// The frame cutter fed arbitrary bytes in arbitrary chunks. The first byte of
// every chunk record gives the chunk size, the rest is the stream. Checks
// that every delivered message lies inside what was received, that its
// payload is consistent, and that the buffer never overflows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/frame_cutter.h"
#include "net/socket_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gs::FrameCutter cutter;
    std::vector<gs::CSocketEvent> batch;
    size_t at = 0;
    size_t delivered = 0;  // bytes consumed by delivered messages
    size_t received = 0;
    while (at < size) {
        // Chunk size: 1..256 from one byte, or a large chunk when it is 0.
        const size_t want = data[at] == 0 ? 16384 : data[at];
        ++at;
        const size_t n = std::min(want, size - at);
        if (n == 0) break;
        size_t done = 0;
        while (done < n) {
            if (cutter.FreeSize() == 0) return 0;  // the connection would close here
            const int32_t take = std::min<int32_t>(static_cast<int32_t>(n - done), cutter.FreeSize());
            for (int32_t i = 0; i < take; ++i) cutter.FreeBegin()[i] = data[at + done + static_cast<size_t>(i)];
            received += static_cast<size_t>(take);
            gs::CutReceivedBytes(cutter, take, batch);
            for (const auto& e : batch) {
                const std::vector<uint8_t> p = e.CopyData();
                if (p.size() < 8 || !e.owner || e.nLength != e.nBodyLength + 8) std::abort();
                const int32_t len = static_cast<int32_t>(p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24));
                if (len < 0 || static_cast<size_t>(len) + 8 != p.size()) std::abort();
                delivered += static_cast<size_t>(len) + 6;
            }
            batch.clear();
            if (cutter.BufferedLength() < 0 || cutter.BufferedLength() > gs::FrameCutter::BUFFER_SIZE) std::abort();
            if (delivered + static_cast<size_t>(cutter.BufferedLength()) > received) std::abort();
            done += static_cast<size_t>(take);
        }
        at += n;
    }
    return 0;
}
