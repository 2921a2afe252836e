// 100,000 messages each way over one loopback connection, with random body
// sizes and the server's frames cut into random writes: nothing is lost and
// the order is kept in both directions.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <random>
#include <thread>

#include "net/net_manager.h"
#include "test_support.h"

namespace gs {
namespace {

using namespace nettest;

constexpr int kMessages = 100000;

// Body sizes for one direction. The same seed gives the same list, so sender and checker can work
// out the expected messages without exchanging them.
struct Plan {
    std::vector<uint16_t> sizes;
    explicit Plan(uint32_t seed) {
        std::mt19937 rng(seed);
        sizes.resize(kMessages);
        for (auto& s : sizes) {
            // Mostly small, now and then large, sometimes empty.
            const uint32_t pick = rng() % 100;
            // Of the 100 picks, 0 to 4 give an empty body, 5 to 94 give 0 to 399 bytes and 95 to
            // 99 give 0 to 16378. The longest frame is thus 16378 + 6 = 16384 bytes.
            s = static_cast<uint16_t>(pick < 5 ? 0 : pick < 95 ? rng() % 400 : rng() % 16379);
        }
    }
    // Wraps into 16 bits, so negative ids occur: 5 * 7919 = 39595 becomes -25941. As 7919 is odd,
    // an id repeats after 65536 messages, not sooner. The largest product, 99999 * 7919, still
    // fits an int.
    static int16_t Id(int i) { return static_cast<int16_t>(i * 7919); }
};

// Three threads share the work: this one sends through the manager and calls Run, writer sends the
// server's frames, and reader checks the client's frames on the same socket. next and failure are
// plain variables, which requires that the callbacks run inside Run on this thread.
TEST(NetStress, HundredThousandMessagesEachWayKeepOrder) {
    const Plan down(101);  // server -> client
    const Plan up(202);    // client -> server
    LoopbackServer server;
    CNetManager net;
    std::vector<int32_t> connects;
    int next = 0;
    std::string failure;
    net.SetOnConnectCallback([&](int32_t code) { connects.push_back(code); });
    net.SetCloseConnectCallback([&] { failure = "connection closed"; });
    net.SetServerMessageCallback([&](std::shared_ptr<ByteBuffer> msg) {
        if (!failure.empty()) return;
        const int32_t id = msg->ReadInt();
        const ByteBuffer::Bytes body = msg->ReadBytes();
        // The bound is tested first so that sizes is not read past its end. Seeding the pattern
        // with the index tells apart messages whose wrapped ids are equal.
        if (next >= kMessages || id != Plan::Id(next) || body != Pattern(down.sizes[next], static_cast<uint32_t>(next))) {
            failure = "message " + std::to_string(next) + " is wrong (id " + std::to_string(id) + ")";
        }
        ++next;
    });

    ASSERT_TRUE(net.ConnectServer("127.0.0.1", server.PortText()));
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(WaitFor([&] {
        net.Run();
        return !connects.empty();
    }));
    ASSERT_EQ(connects[0], 0);
    ASSERT_TRUE(WaitFor([&] { return net.ClientSocket().IsConnected(); }));
    const int fd = server.ClientFd();

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::mt19937 rng(303);
        Bytes pending;
        for (int i = 0; i < kMessages && !stop; ++i) {
            const Bytes f = WireFrame(Plan::Id(i), Pattern(down.sizes[i], static_cast<uint32_t>(i)));
            pending.insert(pending.end(), f.begin(), f.end());
            // Collects at least 8192 bytes before writing; the last message skips this, so the
            // remainder goes out too.
            if (pending.size() < 8192 && i + 1 < kMessages) continue;
            size_t at = 0;
            while (at < pending.size() && !stop) {
                // About one write in four is 1 to 7 bytes long, short enough to split a 6-byte
                // header; the others go up to 5000. The min stops at the end of pending.
                const size_t piece = std::min<size_t>(rng() % 4 == 0 ? 1 + rng() % 7 : 1 + rng() % 5000, pending.size() - at);
                const ssize_t n = ::send(fd, pending.data() + at, piece, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += static_cast<size_t>(n);
            }
            pending.clear();
        }
    });
    std::atomic<int> received{0};
    // Set before readerFailed and read after the join, so the string itself needs no lock.
    std::string readerFailure;  // read after join
    std::atomic<bool> readerFailed{false};
    std::thread reader([&] {
        std::mt19937 rng(404);
        Bytes in;
        uint8_t buf[6000];
        size_t p = 0;
        int i = 0;
        while (i < kMessages && !stop) {
            const ssize_t n = ::recv(fd, buf, 1 + rng() % sizeof buf, 0);
            if (n <= 0) {
                readerFailure = "stream ended at message " + std::to_string(i);
                readerFailed = true;
                return;
            }
            in.insert(in.end(), buf, buf + n);
            while (in.size() - p >= 6) {
                // The first two bytes, low byte first, give the length of the whole frame: 0x0B
                // 0x00 is 11, a 6-byte header and 5 body bytes. An incomplete frame stays in the
                // buffer until more arrives.
                const int32_t total = static_cast<int16_t>(in[p] | (in[p + 1] << 8));
                if (in.size() - p < static_cast<size_t>(total)) break;
                const Bytes frame(in.begin() + static_cast<long>(p), in.begin() + static_cast<long>(p) + total);
                if (frame != WireFrame(Plan::Id(i), Pattern(up.sizes[i], static_cast<uint32_t>(i)))) {
                    readerFailure = "client message " + std::to_string(i) + " is wrong";
                    readerFailed = true;
                    return;
                }
                p += static_cast<size_t>(total);
                received.store(++i);
            }
            // Dropping the consumed bytes after every frame would move the rest of the buffer each
            // time, so it waits for more than 64 KiB.
            if (p > 65536) {
                in.erase(in.begin(), in.begin() + static_cast<long>(p));
                p = 0;
            }
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    int sent = 0;
    while ((next < kMessages || received.load() < kMessages) && failure.empty() && !readerFailed &&
           std::chrono::steady_clock::now() < deadline) {
        // A refused message breaks out before ++sent, so the next round offers the same one again.
        // The 200 calls to Run in between let incoming events drain.
        for (int k = 0; k < 20 && sent < kMessages; ++k, ++sent) {
            ByteBuffer msg;
            msg.WriteBytes(Pattern(up.sizes[sent], static_cast<uint32_t>(sent)));
            // A full send queue refuses the message: offer it again later.
            if (!net.Send(&msg, Plan::Id(sent))) break;
        }
        for (int k = 0; k < 200; ++k) net.Run();
        // Only the reader has work left, so this loop stops spinning at full speed.
        if (sent == kMessages && next == kMessages) std::this_thread::sleep_for(1ms);
    }
    // shutdown wakes a thread blocked in send or recv, which could otherwise hold up the joins for
    // ever. Keep ASSERT macros out of the stretch from the first thread to the joins: returning
    // with a joinable std::thread terminates the program.
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    reader.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readerFailure, "");
    EXPECT_EQ(next, kMessages);
    EXPECT_EQ(received.load(), kMessages);
}

// A message sent from the connect callback is never dropped: the connection
// is usable by the time its Connect event can be taken out.
TEST(NetStress, ThousandConnectsEachSendFromTheConnectCallback) {
    constexpr int kConnects = 1000;
    LoopbackServer server;
    CNetManager net;
    int connected = 0;
    std::string failure;
    net.SetOnConnectCallback([&](int32_t code) {
        if (code != 0) {
            failure = "connect " + std::to_string(connected) + " failed";
            return;
        }
        ByteBuffer msg;
        // connected is the index of the current connection and serves as both pattern seed and id,
        // so a message from an earlier connection would be noticed below.
        msg.WriteBytes(Pattern(5, static_cast<uint32_t>(connected)));
        net.Send(&msg, static_cast<int16_t>(connected));
        ++connected;
    });
    for (int i = 0; i < kConnects && failure.empty(); ++i) {
        ASSERT_TRUE(net.ConnectServer("127.0.0.1", server.PortText())) << "connect " << i;
        ASSERT_TRUE(server.Accept()) << "connect " << i;
        // Spin without sleeping, so that the event is taken out the moment
        // it is queued.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (connected <= i && failure.empty() && std::chrono::steady_clock::now() < deadline) net.Run();
        // Also fails when the callback reported an error, because connected is then not raised.
        ASSERT_GT(connected, i) << "connect " << i << " never reported";
        Bytes frame;
        ASSERT_TRUE(server.ReadExactly(6 + 5, frame)) << "the message of connect " << i << " never arrived";
        ASSERT_EQ(frame, WireFrame(static_cast<int16_t>(i), Pattern(5, static_cast<uint32_t>(i)))) << "connect " << i;
        // Both ends are dropped, so the next pass makes a new connection with the same manager and
        // server.
        net.ClientSocket().CloseConnect();
        server.CloseClient();
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(connected, kConnects);
}

}  // namespace
}  // namespace gs
