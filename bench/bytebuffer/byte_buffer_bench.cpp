// ByteBuffer calls from C++ against hand-written encoding of the same values
// into / out of a byte vector (the floor any encoder has to pay). The
// Lua-driven comparison belongs with the binding layer.
#include <cstring>
#include <memory>
#include <string>

#include "../common/bench_ratio.h"
#include "net/byte_buffer.h"

namespace {

// Times gs::ByteBuffer against plain vector code that produces or consumes the same byte layout,
// for 32-bit ints and for short strings. The write cases start from an empty buffer on each
// iteration and include the final copy of the bytes; the read cases decode data that Ints() or
// Strings() encoded once before the timed loop. main pairs each ByteBuffer case with its raw twin
// by registered name, so a renamed function must be renamed there as well.
constexpr int kValues = 1000;
const std::string kText = "player_name_\xe4\xb8\x96";  // 15 UTF-8 bytes

void BM_ByteBufferWriteInt(benchmark::State& state) {
    for (auto _ : state) {
        gs::ByteBuffer b;
        for (int i = 0; i < kValues; ++i) b.WriteInt(i);
        benchmark::DoNotOptimize(b.ToBytes().size());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// Copies the host's bytes of i, so the layout is little-endian only on a little-endian machine:
// there 258 becomes 02 01 00 00. The vector grows without a reserve, so reallocation is part of
// the baseline.
void BM_RawWriteInt(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (int i = 0; i < kValues; ++i) {
            uint8_t le[4];
            std::memcpy(le, &i, 4);
            v.insert(v.end(), le, le + 4);
        }
        std::vector<uint8_t> copy = v;  // as ToBytes copies
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// Encodes 0 to 999 once, 4000 bytes in all, through ByteBuffer itself, so both read cases decode
// identical input.
std::shared_ptr<std::vector<uint8_t>> Ints() {
    gs::ByteBuffer b;
    for (int i = 0; i < kValues; ++i) b.WriteInt(i);
    return std::make_shared<std::vector<uint8_t>>(b.ToBytes());
}

void BM_ByteBufferReadInt(benchmark::State& state) {
    auto data = Ints();
    for (auto _ : state) {
        gs::ByteBuffer b(data);
        int64_t sum = 0;
        for (int i = 0; i < kValues; ++i) sum += b.ReadInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_RawReadInt(benchmark::State& state) {
    auto data = Ints();
    for (auto _ : state) {
        const std::vector<uint8_t>& d = *data;
        size_t pos = 0;
        int64_t sum = 0;
        for (int i = 0; i < kValues; ++i) {
            // pos moves only after four bytes were seen to remain, so it cannot pass the end and
            // the unsigned subtraction cannot wrap. At the last value pos is 3996, and 4000 - 3996
            // = 4 still passes.
            if (d.size() - pos < 4) break;
            int32_t v;
            std::memcpy(&v, d.data() + pos, 4);
            pos += 4;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_ByteBufferWriteString(benchmark::State& state) {
    for (auto _ : state) {
        gs::ByteBuffer b;
        for (int i = 0; i < kValues; ++i) b.WriteString(kText);
        benchmark::DoNotOptimize(b.ToBytes().size());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_RawWriteString(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (int i = 0; i < kValues; ++i) {
            const auto n = static_cast<uint16_t>(kText.size());
            // Low byte of the count first: 15 is stored as 0F 00, so each string takes 17 bytes.
            // The count has 16 bits, so the text used here must stay within 65535 bytes.
            v.push_back(static_cast<uint8_t>(n));
            v.push_back(static_cast<uint8_t>(n >> 8));
            v.insert(v.end(), kText.begin(), kText.end());
        }
        std::vector<uint8_t> copy = v;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

std::shared_ptr<std::vector<uint8_t>> Strings() {
    gs::ByteBuffer b;
    for (int i = 0; i < kValues; ++i) b.WriteString(kText);
    return std::make_shared<std::vector<uint8_t>>(b.ToBytes());
}

void BM_ByteBufferReadString(benchmark::State& state) {
    auto data = Strings();
    for (auto _ : state) {
        gs::ByteBuffer b(data);
        size_t total = 0;
        for (int i = 0; i < kValues; ++i) total += b.ReadString().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_RawReadString(benchmark::State& state) {
    auto data = Strings();
    for (auto _ : state) {
        const std::vector<uint8_t>& d = *data;
        size_t pos = 0, total = 0;
        for (int i = 0; i < kValues; ++i) {
            // Depends on Strings() having written kValues complete records, so both loops must use
            // the same count. The bytes 0F 00 give n = 15, and pos advances by 2 + 15 = 17 to the
            // next record.
            const size_t n = d[pos] | (d[pos + 1] << 8);
            pos += 2;
            std::string s(reinterpret_cast<const char*>(d.data() + pos), n);  // no UTF-8 check
            pos += n;
            total += s.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(BM_ByteBufferWriteInt);
BENCHMARK(BM_RawWriteInt);
BENCHMARK(BM_ByteBufferReadInt);
BENCHMARK(BM_RawReadInt);
BENCHMARK(BM_ByteBufferWriteString);
BENCHMARK(BM_RawWriteString);
BENCHMARK(BM_ByteBufferReadString);
BENCHMARK(BM_RawReadString);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(argc, argv,
                                    {
                                        {"BM_ByteBufferWriteInt", "BM_RawWriteInt", "none (C++ floor)"},
                                        {"BM_ByteBufferReadInt", "BM_RawReadInt", "none (C++ floor)"},
                                        {"BM_ByteBufferWriteString", "BM_RawWriteString", "none (C++ floor)"},
                                        {"BM_ByteBufferReadString", "BM_RawReadString", "none (C++ floor)"},
                                    });
}
