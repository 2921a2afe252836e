// Bounded memory both ways: a flooding server is held back by TCP flow control
// while the game does not drain its events (nothing lost, order kept), and a
// server that never reads gets the client's sends refused instead of queued
// without end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "net/client_socket.h"
#include "net/io_service.h"
#include "test_support.h"

namespace gs {
namespace {

using namespace nettest;

// Resident set size of this process, in bytes.
size_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Connect(CClientSocket& client, LoopbackServer& server) {
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    ASSERT_TRUE(server.Accept());
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->eEventType, emSocketEventType_Connect);
    ASSERT_EQ(e->CopyData(), Bytes{0});
}

// SocketEventQueue on its own: the append that reaches the limit parks the
// reader; the take-out that goes below it wakes the reader once.
TEST(SocketEventQueue, ParksTheReaderAtTheLimitAndWakesItBelow) {
    SocketEventQueue q;
    q.SetLimit(100);
    int wakes = 0;
    auto batchOf = [](std::initializer_list<uint32_t> lengths) {
        std::vector<CSocketEvent> b;
        for (uint32_t n : lengths) {
            b.push_back(CSocketEvent::Receive(1, std::vector<uint8_t>(n - 8)));
        }
        return b;
    };
    auto b = batchOf({40, 40});
    EXPECT_TRUE(q.AddAll(b, [&] { ++wakes; }));  // 80 < 100: read on
    b = batchOf({20});
    EXPECT_FALSE(q.AddAll(b, [&] { ++wakes; }));  // 100: parked
    EXPECT_EQ(q.Bytes(), 100u);
    EXPECT_TRUE(q.ReaderParked());
    ASSERT_TRUE(q.Take());  // 60: below, the reader is woken
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(q.ReaderParked());
    ASSERT_TRUE(q.Take());
    ASSERT_TRUE(q.Take());
    EXPECT_FALSE(q.Take());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(q.Bytes(), 0u);

    // Clear forgets a parked reader; raising the limit wakes it.
    b = batchOf({200});
    EXPECT_FALSE(q.AddAll(b, [&] { ++wakes; }));
    q.Clear();
    EXPECT_FALSE(q.ReaderParked());
    EXPECT_EQ(q.Bytes(), 0u);
    b = batchOf({200});
    EXPECT_FALSE(q.AddAll(b, [&] { ++wakes; }));
    q.SetLimit(1000);
    EXPECT_EQ(wakes, 2);
}

TEST(NetFlowControl, GameConnectionHasNagleOff) {
    LoopbackServer server;
    CClientSocket client;
    Connect(client, server);
    EXPECT_TRUE(client.NoDelay());
}

// The server writes 16 KB frames as fast as the connection takes them. While
// the game drains nothing, the client's memory stays bounded; once it drains,
// every message arrives, in order, exactly once.
TEST(NetFlowControl, FloodFromARealPeerStaysBoundedAndLosesNothing) {
    constexpr int32_t kBody = CClientSocket::MAX_SEND_BODY;
    LoopbackServer server;
    CClientSocket client;
    Connect(client, server);
    const int fd = server.ClientFd();
    timeval timeout{0, 50 * 1000};  // lets the writer notice the stop flag
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> sent{0};
    std::thread writer([&] {
        Bytes frame = WireFrame(9, Pattern(kBody, 1));
        for (uint32_t seq = 0; !stop; ++seq) {
            std::memcpy(frame.data() + 6, &seq, 4);
            size_t at = 0;
            while (at < frame.size()) {
                const ssize_t n = ::send(fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
                if (n > 0) {
                    at += static_cast<size_t>(n);
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    if (stop && at == 0) break;  // stop only between frames
                } else {
                    return;
                }
            }
            if (at < frame.size()) break;
            sent.store(seq + 1);
        }
        // The end of the stream: the client sees it after the last message.
        ::shutdown(fd, SHUT_WR);
    });

    // Phase 1: nobody drains. The queue fills to its limit, reading stops,
    // and the process does not grow.
    const size_t limit = client.ReceiveLimit();
    const size_t slack = 2 * (CClientSocket::BUFFER_SIZE + 8);  // one read past the limit
    const size_t rssBefore = ResidentBytes();
    size_t rssMax = rssBefore;
    size_t queuedMax = 0;
    const auto floodEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < floodEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rssMax = std::max(rssMax, ResidentBytes());
        queuedMax = std::max(queuedMax, client.QueuedEventBytes());
    }
    EXPECT_TRUE(client.ReadingPaused());
    EXPECT_GE(queuedMax, limit);
    EXPECT_LE(queuedMax, limit + slack);
    EXPECT_LT(rssMax - rssBefore, size_t{64} << 20) << "resident set grew by " << (rssMax - rssBefore) << " bytes";

    // Phase 2: the game drains while the server goes on for a while, then
    // the server stops and closes; every message comes out once, in order.
    uint32_t next = 0;
    std::string failure;
    bool closed = false;
    const auto drainFlood = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    const auto deadline = std::chrono::steady_clock::now() + kWait + kWait;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        // The writer finishes the frame it is in (the client must go on
        // draining for that), then ends the stream.
        if (!stop && std::chrono::steady_clock::now() >= drainFlood) stop = true;
        std::optional<CSocketEvent> e = client.GetSocketEvent();
        if (!e) {
            std::this_thread::yield();
            continue;
        }
        if (e->eEventType == emSocketEventType_Close) {
            closed = true;
            break;
        }
        if (e->eEventType != emSocketEventType_Receive || e->nLength != static_cast<uint32_t>(kBody) + 8) {
            failure = "unexpected event after message " + std::to_string(next);
            break;
        }
        const uint32_t seq = ReadU32(e->pBody);
        if (e->nMessageId != 9 || seq != next || e->pBody[kBody - 1] != Pattern(kBody, 1).back()) {
            failure = "message " + std::to_string(next) + " arrived as " + std::to_string(seq);
            break;
        }
        ++next;
    }
    stop = true;
    if (!closed) ::shutdown(fd, SHUT_RDWR);  // a failed run: unblock the writer
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(next, sent.load());
    EXPECT_GT(next, 0u);
}

// A server that accepts and never reads: frames pile up only to the send
// limit, then Send says no and logs why; once the server reads, sends go
// through again.
TEST(NetFlowControl, PeerThatNeverReadsGetsSendsRefused) {
    LoopbackServer server;
    CClientSocket client;
    Connect(client, server);
    LogCapture log;
    const std::vector<uint8_t> body(CClientSocket::MAX_SEND_BODY, 0x5A);
    size_t accepted = 0;
    bool refused = false;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        if (client.Send(body, 3)) {
            ++accepted;
        } else {
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_LE(client.PendingSendBytes(), client.SendLimit());
    EXPECT_GT(accepted, 0u);
    EXPECT_TRUE(WaitFor([&] { return log.Has("Send: message 3 refused"); }));

    // The server starts reading: what was accepted arrives whole, and the
    // queue has room again.
    const size_t frame = body.size() + 6;
    Bytes got;
    ASSERT_TRUE(server.ReadExactly(accepted * frame, got));
    for (size_t i = 0; i < accepted; ++i) {
        ASSERT_EQ(Bytes(got.begin() + i * frame, got.begin() + i * frame + 6), RawHeader(16384, 3, 16378)) << i;
    }
    ASSERT_TRUE(WaitFor([&] { return client.PendingSendBytes() == 0; }));
    EXPECT_TRUE(client.Send(body, 4));
}

TEST(NetFlowControl, LimitsBelowTheirMinimumAreRefused) {
    CClientSocket client;
    EXPECT_EQ(client.ReceiveLimit(), size_t{4} << 20);
    EXPECT_EQ(client.SendLimit(), size_t{4} << 20);
    EXPECT_THROW(client.SetReceiveLimit(0), NetError);
    EXPECT_THROW(client.SetSendLimit(CClientSocket::BUFFER_SIZE - 1), NetError);
    client.SetSendLimit(CClientSocket::BUFFER_SIZE);
    EXPECT_EQ(client.SendLimit(), static_cast<size_t>(CClientSocket::BUFFER_SIZE));
}

}  // namespace
}  // namespace gs
