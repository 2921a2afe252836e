// Receive-path benchmarks, each beside its baseline:
//  - from memory: the frame cutter fed random chunks vs memcpy of the same
//    chunks; cutting + payload building + queueing per message;
//  - from a loopback socket: the receive path vs a loop that only receives
//    the same bytes into a 16384-byte buffer; and the whole CClientSocket
//    (I/O thread, queue, take-out on this thread).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "bench_ratio.h"
#include "net/client_socket.h"
#include "net/frame_cutter.h"
#include "net/io_service.h"
#include "net/socket_event.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kStreamBytes = 1 << 20;  // bytes handled per iteration

// Whole frames of the given size filling about kStreamBytes; frameSize 0
// gives frames of 8 to 56 bytes in random order (32 on average), so that no
// two neighbours can be expected to have the same size.
Bytes FrameStream(size_t frameSize) {
    Bytes out;
    std::mt19937 rng(7);
    const bool mixed = frameSize == 0;
    if (mixed) frameSize = 8 + rng() % 49;
    for (; out.size() + frameSize <= kStreamBytes; frameSize = mixed ? 8 + rng() % 49 : frameSize) {
        const size_t body = frameSize - 6;
        const auto total = static_cast<uint16_t>(frameSize);
        const auto id = static_cast<uint16_t>(rng());
        const uint8_t header[6] = {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                                   static_cast<uint8_t>(id),    static_cast<uint8_t>(id >> 8),
                                   static_cast<uint8_t>(body),  static_cast<uint8_t>(body >> 8)};
        out.insert(out.end(), header, header + 6);
        for (size_t i = 0; i < body; ++i) out.push_back(static_cast<uint8_t>(rng()));
    }
    return out;
}

// Random chunk sizes as reads would deliver them, summing to size.
std::vector<size_t> Chunks(size_t size) {
    std::mt19937 rng(11);
    std::vector<size_t> out;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(1 + rng() % 8192, size - at);
        out.push_back(n);
        at += n;
    }
    return out;
}

// Where every frame of the stream starts (the headers a cutter must read).
std::vector<size_t> FrameStarts(const Bytes& stream) {
    std::vector<size_t> out;
    for (size_t at = 0; at + 6 <= stream.size(); at += 6 + static_cast<size_t>(gs::FrameCutter::ReadInt16(&stream[at + 4])))
        out.push_back(at);
    return out;
}

void BM_Memcpy(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    const std::vector<size_t> chunks = Chunks(stream.size());
    std::vector<uint8_t> buffer(gs::FrameCutter::BUFFER_SIZE);
    for (auto _ : state) {
        size_t at = 0;
        for (size_t n : chunks) {
            std::memcpy(buffer.data(), stream.data() + at, n);
            benchmark::ClobberMemory();
            at += n;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// A reference, not a cutter: the same copies, then one 8-byte load of each
// frame's header in the copied chunk, at places listed in advance (so no
// load waits for another) and without any check. At 1 KiB frames what it
// adds to BM_Memcpy is the cost of reading freshly copied bytes back at all,
// which any cutter pays; with small frames reading the list costs more than
// cutting, so it is run at 1 KiB only.
void BM_MemcpyReadHeaders(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    const std::vector<size_t> chunks = Chunks(stream.size());
    const std::vector<size_t> starts = FrameStarts(stream);
    std::vector<uint8_t> buffer(gs::FrameCutter::BUFFER_SIZE);
    uint64_t sum = 0;
    for (auto _ : state) {
        size_t at = 0;
        size_t next = 0;  // first frame start not yet read
        for (size_t n : chunks) {
            std::memcpy(buffer.data(), stream.data() + at, n);
            benchmark::ClobberMemory();
            for (; next < starts.size() && starts[next] + 8 <= at + n; ++next) {
                if (starts[next] < at) continue;  // header split over two chunks
                uint64_t head;
                std::memcpy(&head, buffer.data() + (starts[next] - at), sizeof head);
                sum += head;
            }
            at += n;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// Cutting alone: the message views are only summed.
void BM_Cutter(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    const std::vector<size_t> chunks = Chunks(stream.size());
    gs::FrameCutter cutter;
    int64_t messages = 0;
    for (auto _ : state) {
        size_t at = 0;
        int64_t sum = 0;
        for (size_t n : chunks) {
            for (size_t done = 0; done < n;) {
                done += static_cast<size_t>(cutter.Feed(stream.data() + at + done, n - done, [&](const uint8_t* id, int32_t len) {
                    sum += id[0] + len;
                    ++messages;
                }));
            }
            at += n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}

// Cutting and queueing exactly as the receive completion does it, and taking
// the events out again after each read, as the main thread does in steady
// state; ns_per_message is the time per message.
void BM_CutAndQueue(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    const std::vector<size_t> chunks = Chunks(stream.size());
    gs::FrameCutter cutter;
    gs::SocketEventQueue queue;
    std::vector<gs::CSocketEvent> batch;
    int64_t messages = 0;
    unsigned sink = 0;
    for (auto _ : state) {
        size_t at = 0;
        for (size_t n : chunks) {
            for (size_t done = 0; done < n;) {
                const auto take = std::min<size_t>(n - done, static_cast<size_t>(cutter.FreeSize()));
                std::memcpy(cutter.FreeBegin(), stream.data() + at + done, take);
                gs::CutReceivedBytes(cutter, static_cast<int32_t>(take), batch);
                messages += static_cast<int64_t>(batch.size());
                queue.AddAll(batch);
                while (auto e = queue.Take()) sink += e->pBody[0];
                done += take;
            }
            at += n;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["ns_per_message"] = benchmark::Counter(static_cast<double>(messages) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- loopback ----------------------------------------------------------

struct Listener {
    int fd = -1;
    uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            throw std::runtime_error("listen failed");
        }
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Sends the stream once on fd for every Request(), from its own thread, so
// that every reader gets exactly the bytes it asks for and nothing piles up.
class Blaster {
public:
    Blaster(int fd, const Bytes& stream) : m_fd(fd), m_stream(stream), m_thread([this] { Run(); }) {}
    ~Blaster() {
        m_stop = true;
        m_requests.release();
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    void Request() { m_requests.release(); }

private:
    void Run() {
        for (;;) {
            m_requests.acquire();
            if (m_stop) return;
            for (size_t at = 0; at < m_stream.size() && !m_stop;) {
                const ssize_t n = ::send(m_fd, m_stream.data() + at, m_stream.size() - at, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += static_cast<size_t>(n);
            }
        }
    }
    int m_fd;
    const Bytes& m_stream;
    std::atomic<bool> m_stop{false};
    std::counting_semaphore<> m_requests{0};
    std::thread m_thread;
};

// A connected pair: reader fd (returned) and a Blaster writing the stream.
int ConnectPair(Listener& l, const Bytes& stream, std::unique_ptr<Blaster>& blaster) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.port);
    if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
    const int s = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    blaster = std::make_unique<Blaster>(s, stream);
    return c;
}

void BM_RawReceive(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    Listener l;
    std::unique_ptr<Blaster> blaster;
    const int fd = ConnectPair(l, stream, blaster);
    std::vector<uint8_t> buffer(gs::FrameCutter::BUFFER_SIZE);
    for (auto _ : state) {
        blaster->Request();
        size_t got = 0;
        while (got < stream.size()) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                state.SkipWithError("receive failed");
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    blaster.reset();
    ::close(fd);
}

// The receive path on one thread: receive into the cutter's free space, cut,
// build payloads, queue, and take the events out again.
void BM_ReceivePath(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    Listener l;
    std::unique_ptr<Blaster> blaster;
    const int fd = ConnectPair(l, stream, blaster);
    gs::FrameCutter cutter;
    gs::SocketEventQueue queue;
    std::vector<gs::CSocketEvent> batch;
    for (auto _ : state) {
        blaster->Request();
        size_t got = 0;
        while (got < stream.size()) {
            const ssize_t n = ::recv(fd, cutter.FreeBegin(), static_cast<size_t>(cutter.FreeSize()), 0);
            if (n <= 0) {
                state.SkipWithError("receive failed");
                break;
            }
            gs::CutReceivedBytes(cutter, static_cast<int32_t>(n), batch);
            queue.AddAll(batch);
            while (auto e = queue.Take()) got += e->nLength - 2;  // payload - 8 + header 6
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    blaster.reset();
    ::close(fd);
}

// The whole client: its I/O thread receives, cuts and queues; this thread
// takes the events out, as the main thread does.
void BM_ClientSocketReceive(benchmark::State& state) {
    const Bytes stream = FrameStream(static_cast<size_t>(state.range(0)));
    Listener l;
    gs::CClientSocket client;
    if (!client.ConnectServer("127.0.0.1", std::to_string(l.port), gs::AddressFamily::InterNetwork)) {
        state.SkipWithError("connect failed");
        return;
    }
    const int s = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::optional<gs::CSocketEvent> first;
    while (!(first = client.GetSocketEvent())) std::this_thread::yield();
    auto blaster = std::make_unique<Blaster>(s, stream);
    for (auto _ : state) {
        blaster->Request();
        size_t got = 0;
        while (got < stream.size()) {
            auto e = client.GetSocketEvent();
            if (!e) {
                std::this_thread::yield();  // leave the lock to the I/O thread
                continue;
            }
            if (e->eEventType != gs::emSocketEventType_Receive) {
                state.SkipWithError("connection ended");
                break;
            }
            got += e->nLength - 2;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    client.CloseConnect();
    blaster.reset();
}

// Arg 0: frames of mixed sizes (8 to 56 bytes).
BENCHMARK(BM_Memcpy)->Arg(32)->Arg(1024)->Arg(0);
BENCHMARK(BM_MemcpyReadHeaders)->Arg(1024);
BENCHMARK(BM_Cutter)->Arg(32)->Arg(1024)->Arg(0);
BENCHMARK(BM_CutAndQueue)->Arg(32)->Arg(1024);
BENCHMARK(BM_RawReceive)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(BM_ReceivePath)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(BM_ClientSocketReceive)->Arg(32)->Arg(1024)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int rc = gs::bench::RunWithRatios(
        argc, argv,
        {
            {"BM_Cutter/32", "BM_Memcpy/32", "<= 2.5x"},
            {"BM_Cutter/1024", "BM_Memcpy/1024", "<= 1.1x"},
            {"BM_Cutter/0", "BM_Memcpy/0", "none; mixed sizes 8 to 56 B"},
            {"BM_MemcpyReadHeaders/1024", "BM_Memcpy/1024", "none; copy + reading each header back"},
            {"BM_CutAndQueue/32", "BM_Memcpy/32", "none; per message <= 50 ns"},
            {"BM_CutAndQueue/1024", "BM_Memcpy/1024", "none; per message <= 50 ns"},
            {"BM_ReceivePath/32/real_time", "BM_RawReceive/32/real_time", "none"},
            {"BM_ReceivePath/1024/real_time", "BM_RawReceive/1024/real_time", "<= 1/0.85 = 1.18x"},
            {"BM_ClientSocketReceive/32/real_time", "BM_RawReceive/32/real_time", "none"},
            {"BM_ClientSocketReceive/1024/real_time", "BM_RawReceive/1024/real_time", "<= 1/0.85 = 1.18x"},
        });
    gs::NetIoService::Shutdown();
    return rc;
}
