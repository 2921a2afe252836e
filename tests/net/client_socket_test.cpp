/*
 * Exercises CClientSocket against a loopback server over real TCP: connecting, cutting the byte
 * stream into frames, sending, closing and reconnecting. Most tests start with Connect(), which
 * takes the Connect event off the queue so that later events belong to the test itself. Input
 * leaves the server side as raw bytes and comes back as queued events, while output goes through
 * Send and is read back on the server side byte for byte. Since the socket works asynchronously,
 * most conditions are polled with a timeout. The last test stops and restarts the shared
 * NetIoService around a live client.
 */
#include "net/client_socket.h"

#include <gtest/gtest.h>

#include "net/io_service.h"

#include <sys/socket.h>

#include <thread>
#include <unistd.h>
#include "test_support.h"

namespace gs {
namespace {

using namespace nettest;

class ClientSocketTest : public ::testing::Test {
protected:
    // Connects the client to the server and takes the Connect event.
    void Connect() {
        // A true result only says that the attempt has started. The outcome comes later as a
        // Connect event, so a refused port also returns true here.
        ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
        ASSERT_TRUE(server.Accept());
        auto e = WaitEvent(client);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->eEventType, emSocketEventType_Connect);
        // The Connect event carries one byte: 0 for an established connection, 1 for a failed
        // attempt.
        ASSERT_EQ(e->CopyData(), Bytes{0});
        // Polled, so that the helper does not depend on the connected state being set before the
        // event is queued.
        ASSERT_TRUE(WaitFor([&] { return client.IsConnected(); }));
    }

    // Waits until the client has completed reads beyond `before`.
    bool WaitReads(uint64_t before, uint64_t more = 1) {
        // `before` has to be sampled before the bytes are sent; a read that is already counted in
        // it would make this wait run into its timeout. With before = 3 and more = 1 it ends at a
        // count of 4.
        return WaitFor([&] { return client.ReceiveCount() >= before + more; });
    }

    // Takes what is queued at this moment and does not wait, so callers first wait for the number
    // of events they expect.
    std::vector<CSocketEvent> Drain() {
        std::vector<CSocketEvent> out;
        while (auto e = client.GetSocketEvent()) out.push_back(std::move(*e));
        return out;
    }

    // Declared before the client and therefore destroyed after it, so the peer still exists while
    // the client is torn down.
    LoopbackServer server;
    CClientSocket client;
};

TEST_F(ClientSocketTest, TwoFramesInOneReadGiveTwoEventsInOrder) {
    Connect();
    // Sampled before the send; the exact comparison with reads + 1 below depends on it.
    const uint64_t reads = client.ReceiveCount();
    server.SendRaw(Concat({WireFrame(10, {1, 2}), WireFrame(11, {3})}));
    ASSERT_TRUE(WaitFor([&] { return client.QueuedEventCount() == 2; }));
    // Two events alone would also result from two separate reads. The read count proves that one
    // read of 8 + 7 = 15 bytes was split into two frames.
    EXPECT_EQ(client.ReceiveCount(), reads + 1) << "both frames came in one read";
    auto events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eEventType, emSocketEventType_Receive);
    EXPECT_EQ(events[0].CopyData(), Payload(10, {1, 2}));
    EXPECT_EQ(events[1].CopyData(), Payload(11, {3}));
}

TEST_F(ClientSocketTest, FrameOverThreeReadsGivesOneEventAfterTheThird) {
    Connect();
    const Bytes frame = WireFrame(12, Pattern(300, 5));
    // The frame has 6 header and 300 body bytes, 306 in all, so the parts are 4, 146 and 156 bytes
    // long. The first cut falls inside the header and the second inside the body.
    const size_t cuts[] = {0, 4, 150, frame.size()};
    for (int part = 0; part < 3; ++part) {
        const uint64_t before = client.ReceiveCount();
        server.SendRaw(Bytes(frame.begin() + static_cast<long>(cuts[part]), frame.begin() + static_cast<long>(cuts[part + 1])));
        // Waiting for the read before sending the next part keeps TCP from merging two parts into
        // one read.
        ASSERT_TRUE(WaitReads(before));
        if (part < 2) {
            EXPECT_EQ(client.QueuedEventCount(), 0u) << "after part " << part;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return client.QueuedEventCount() == 1; }));
    auto e = client.GetSocketEvent();
    EXPECT_EQ(e->CopyData(), Payload(12, Pattern(300, 5)));
}

TEST_F(ClientSocketTest, DeliveredPayloads) {
    struct Case {
        const char* name;
        Bytes wire;
        Bytes payload;
    };
    // The third case puts a header with body length -3 before a good frame, and only the good one
    // may produce an event. The last case is 6 + 16378 = 16384 bytes, the largest frame that is
    // accepted.
    const Case cases[] = {
        {"zero-length body", WireFrame(3, {}), Payload(3, {})},
        {"id 0xFFFF arrives as -1", WireFrame(-1, {7, 7}), Payload(-1, {7, 7})},
        {"negative body length is passed over", Concat({RawHeader(6, 1, -3), WireFrame(2, {9})}), Payload(2, {9})},
        {"largest frame", WireFrame(4, Pattern(16378, 9)), Payload(4, Pattern(16378, 9))},
    };
    // The cases share one connection, so each one also shows that the case before it left no bytes
    // behind in the receive buffer.
    Connect();
    for (const auto& c : cases) {
        server.SendRaw(c.wire);
        auto e = WaitEvent(client);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->eEventType, emSocketEventType_Receive) << c.name;
        EXPECT_EQ(e->CopyData(), c.payload) << c.name;
    }
    // An extra event, such as one for the frame with the negative length, would still be queued
    // here.
    EXPECT_EQ(client.QueuedEventCount(), 0u);
}

TEST_F(ClientSocketTest, FrameOverTheBufferSizeClosesTheConnection) {
    Connect();
    // The header agrees with itself, 6 + 16379 = 16385, so the size of one byte over 16384 is the
    // only thing wrong with the frame.
    Bytes big = RawHeader(16385, 1, 16379);
    big.resize(16385, 0x42);
    server.SendRaw(big);
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->eEventType, emSocketEventType_Close);
    EXPECT_FALSE(e->HasData());
    EXPECT_TRUE(server.WaitPeerClosed());
    EXPECT_FALSE(client.HasSocket());
}

TEST_F(ClientSocketTest, PeerCloseGivesACloseEvent) {
    Connect();
    server.SendRaw(WireFrame(1, {5}));
    server.CloseClient();
    // Both events are taken before either is checked: data that arrived ahead of the close has to
    // be delivered ahead of the Close event.
    auto e1 = WaitEvent(client);
    auto e2 = WaitEvent(client);
    ASSERT_TRUE(e1 && e2);
    EXPECT_EQ(e1->eEventType, emSocketEventType_Receive);
    EXPECT_EQ(e2->eEventType, emSocketEventType_Close);
    EXPECT_TRUE(WaitFor([&] { return !client.HasSocket(); }));
}

TEST_F(ClientSocketTest, ResetByThePeerIsAReceiveFailure) {
    Connect();
    // Created after Connect(), so the text found below comes from the reset and not from setting
    // up the connection.
    LogCapture log;
    // Closing with a zero linger time sends a reset instead of a clean close.
    linger l{1, 0};
    ASSERT_EQ(::setsockopt(server.ClientFd(), SOL_SOCKET, SO_LINGER, &l, sizeof l), 0);
    server.CloseClient();
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    // A reset reaches the caller as the same Close event that an orderly close gives; the failure
    // itself shows in the log.
    EXPECT_EQ(e->eEventType, emSocketEventType_Close);
    EXPECT_TRUE(log.Has("ReceiveData:"));
    EXPECT_TRUE(WaitFor([&] { return !client.HasSocket(); }));
}

TEST_F(ClientSocketTest, SendLimitIs16378BodyBytes) {
    Connect();
    const Bytes body = Pattern(16378, 3);
    client.Send(body, 77);
    Bytes got;
    // 6 header bytes plus 16378 body bytes make 16384, the same frame limit that holds for
    // receiving.
    ASSERT_TRUE(server.ReadExactly(16384, got));
    EXPECT_EQ(got, WireFrame(77, body));

    try {
        client.Send(Pattern(16379, 3), 78);
        ADD_FAILURE() << "a 16379-byte body must be refused";
    } catch (const NetError& e) {
        // rfind with position 0 can match only at the start of the text, so this checks for a
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Send:", 0), 0u) << e.what();
    }
    // Nothing of the refused message went out: the next bytes are the next message.
    client.Send(Bytes{1}, -2);
    // 6 header bytes and 1 body byte. Any leftover of the refused message would come first in the
    // stream and spoil the comparison.
    ASSERT_TRUE(server.ReadExactly(7, got));
    EXPECT_EQ(got, WireFrame(-2, {1}));
}

TEST_F(ClientSocketTest, SendFramesEveryMessage) {
    Connect();
    client.Send(Bytes{}, 5);
    client.Send(Bytes{0xAB, 0xCD}, -1);
    Bytes got;
    ASSERT_TRUE(server.ReadExactly(6 + 8, got));
    // The bytes are written out by hand, so the layout is pinned down independently of WireFrame:
    // total length, id and body length, two bytes each with the low byte first. The total includes
    // the header, hence 8 for a 2-byte body, and id -1 travels as FF FF.
    EXPECT_EQ(got, Concat({Bytes{6, 0, 5, 0, 0, 0}, Bytes{8, 0, 0xFF, 0xFF, 2, 0, 0xAB, 0xCD}}));
}

TEST_F(ClientSocketTest, ConcurrentSendsNeverInterleaveFrames) {
    // Every frame must be accepted: room for all of them (about 48 MB).
    client.SetSendLimit(size_t{256} << 20);
    Connect();
    constexpr int kThreads = 4, kEach = 3000;
    std::vector<std::thread> senders;
    // Destroying a std::thread that is still joinable terminates the program. The joiner is
    // declared after the vector and so destroyed before it, which joins the threads while they
    // still exist.
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (auto& th : threads) th.join();  // also when an assertion returns early
        }
    } joiner{senders};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are already
        // running.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Large enough bodies that a frame needs several writes when
                // the socket buffer is full.
                Bytes body = Pattern(1000 + static_cast<size_t>(i % 7) * 1000, static_cast<uint32_t>(t * kEach + i));
                // The first three body bytes say who sent the frame and which one it is: the
                // sender, then the index with its low byte first. Index 2999 is 0x0BB7 and goes
                // out as B7 0B.
                body[0] = static_cast<uint8_t>(t);
                body[1] = static_cast<uint8_t>(i);
                body[2] = static_cast<uint8_t>(i >> 8);
                client.Send(body, static_cast<int16_t>(t));
            }
        });
    }
    // The index of the next frame due from each sender. Frames of different senders may arrive in
    // any mixture, so only the order within one sender is checked.
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < kThreads * kEach; ++n) {
        Bytes head;
        ASSERT_TRUE(server.ReadExactly(6, head)) << "frame " << n;
        // The length is read low byte first: EE 03 is 1006, a 6-byte header with a 1000-byte body.
        // Interleaved frames would put body bytes where this header is expected.
        const int total = head[0] | (head[1] << 8);
        const int t = head[2];
        Bytes body;
        ASSERT_TRUE(server.ReadExactly(static_cast<size_t>(total - 6), body));
        // Must come before t is used as an index into next.
        ASSERT_LT(t, kThreads);
        const int i = body[1] | (body[2] << 8);
        ASSERT_EQ(body[0], t);
        ASSERT_EQ(i, next[t]) << "frames of one sender keep their order";
        // Rebuilds the body from t and i by the sender's own formula. For t = 2 and i = 8 that is
        // 2000 bytes with seed 6008. The three identifying bytes were written over the pattern, so
        // they are copied in afterwards.
        Bytes expected = Pattern(1000 + static_cast<size_t>(i % 7) * 1000, static_cast<uint32_t>(t * kEach + i));
        expected[0] = body[0];
        expected[1] = body[1];
        expected[2] = body[2];
        ASSERT_EQ(body, expected) << "frame " << n << " is whole";
        ++next[t];
    }
}

TEST_F(ClientSocketTest, SendWhileNotConnectedDoesNothing) {
    LogCapture log;
    EXPECT_NO_THROW(client.Send(Bytes{1, 2}, 1));
    // Even an over-long body is ignored while there is no connection.
    EXPECT_NO_THROW(client.Send(Bytes(20000, 0), 1));
    // The call is dropped without a trace: no exception, no log line and no event.
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(client.QueuedEventCount(), 0u);
}

TEST_F(ClientSocketTest, CloseConnectQueuesNoCloseEventAndKeepsQueuedEvents) {
    Connect();
    server.SendRaw(WireFrame(1, {1}));
    // The message has to be in the queue before the local close, or the close could overtake the
    // read and leave nothing to keep.
    ASSERT_TRUE(WaitFor([&] { return client.QueuedEventCount() == 1; }));
    client.CloseConnect();
    EXPECT_FALSE(client.HasSocket());
    EXPECT_TRUE(server.WaitPeerClosed());
    // The message queued before the close is still there; no Close event follows.
    auto e = client.GetSocketEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->eEventType, emSocketEventType_Receive);
    // The server's close after the local one must not produce an event either.
    server.CloseClient();
    // Proving that nothing arrives means sitting out the whole timeout, so it is kept short.
    EXPECT_FALSE(WaitEvent(client, 200ms));
}

TEST_F(ClientSocketTest, SecondConnectWhileConnectingOrConnectedIsRefusedSilently) {
    LogCapture log;
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    // The outcome is the same whether the first attempt is still pending or has already gone
    // through, so the test needs no exact timing here.
    EXPECT_FALSE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(WaitEvent(client));
    EXPECT_FALSE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    // Unlike an unusable address, a refusal because the socket is busy writes nothing to the log.
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(ClientSocketTest, ReconnectAfterTheEndFindsAnEmptyQueue) {
    Connect();
    server.SendRaw(WireFrame(1, {1}));
    server.CloseClient();
    // Receive and Close of the old connection stay untaken.
    ASSERT_TRUE(WaitFor([&] { return !client.HasSocket(); }));
    // These are the Receive and the Close event. The new attempt has to discard both, since the
    // next event taken is checked to be its own Connect.
    ASSERT_EQ(client.QueuedEventCount(), 2u);
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    ASSERT_TRUE(server.Accept());
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->eEventType, emSocketEventType_Connect);
    EXPECT_EQ(e->CopyData(), Bytes{0});
    // The new connection starts with a fresh buffer and works.
    server.SendRaw(WireFrame(2, {2}));
    e = WaitEvent(client);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->CopyData(), Payload(2, {2}));
}

TEST_F(ClientSocketTest, PartialFrameDoesNotSurviveAReconnect) {
    Connect();
    const Bytes frame = WireFrame(3, {1, 2, 3});
    const uint64_t before = client.ReceiveCount();
    // Five bytes are one short of a complete header, so the client can only hold them and wait.
    server.SendRaw(Bytes(frame.begin(), frame.begin() + 5));
    // Makes sure that the client has taken the five bytes in; closed any earlier, the test would
    // show nothing about the receive buffer.
    ASSERT_TRUE(WaitReads(before));
    client.CloseConnect();
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    ASSERT_TRUE(server.Accept());
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    if (e->CopyData() == Bytes{1}) e = WaitEvent(client);  // the abandoned attempt may report too
    ASSERT_TRUE(e);
    server.SendRaw(frame);
    e = WaitEvent(client);
    ASSERT_TRUE(e);
    // Had the five old bytes stayed in the buffer, the new frame would be cut in the wrong place
    // and this payload would not come out.
    EXPECT_EQ(e->CopyData(), Payload(3, {1, 2, 3}));
}

TEST_F(ClientSocketTest, CloseWhileConnectingThenReconnect) {
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    client.CloseConnect();
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    // A Connect 0 of the new attempt must arrive; a Connect 1 of the abandoned
    // one may arrive as well.
    bool sawConnected = false;
    // Takes events until the byte 0 shows up. A failure report from the abandoned attempt is
    // tolerated in any position, but an event of another type is not.
    ASSERT_TRUE(WaitFor([&] {
        while (auto e = client.GetSocketEvent()) {
            EXPECT_EQ(e->eEventType, emSocketEventType_Connect);
            if (e->CopyData() == Bytes{0}) sawConnected = true;
        }
        return sawConnected;
    }));
    EXPECT_TRUE(client.IsConnected());
    // The listener may hold the abandoned connection too; the message must
    // arrive on the live one, and the abandoned one only ever reads as closed.
    std::vector<int> fds;
    while (server.Accept(fds.empty() ? kWait : 300ms)) fds.push_back(::dup(server.ClientFd()));
    // The duplicated descriptors keep the accepted connections open, so closing the server's own
    // descriptor does not end the last of them.
    server.CloseClient();
    ASSERT_FALSE(fds.empty());
    client.Send(Bytes{4}, 9);
    Bytes got;
    ASSERT_TRUE(WaitFor([&] {
        for (int fd : fds) {
            uint8_t buf[16];
            // MSG_DONTWAIT keeps a silent connection from blocking the loop. A closed one gives 0
            // and an idle one -1, so only real data is collected.
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got.size() >= 7;
    }));
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(got, WireFrame(9, {4}));
}

TEST_F(ClientSocketTest, RefusedConnectionReportsFailure) {
    LogCapture log;
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", std::to_string(ClosedPort()), AddressFamily::InterNetwork));
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->eEventType, emSocketEventType_Connect);
    EXPECT_EQ(e->CopyData(), Bytes{1});
    // Polled, because the log line and the release of the socket may come after the event was
    // queued.
    EXPECT_TRUE(WaitFor([&] { return log.Has("ConnectServerCallBack : "); }));
    EXPECT_TRUE(WaitFor([&] { return !client.HasSocket(); }));
    // The object is reusable after the failure.
    Connect();
}

TEST_F(ClientSocketTest, UnusableAddressOrPortIsRefusedWithTheLogText) {
    // Only numeric addresses are accepted, so host names fail. The port must be a plain decimal
    // number in range: empty text, a sign, a trailing space and 70000, which is above 65535, are
    // all turned down.
    const std::pair<const char*, const char*> cases[] = {
        {"localhost", "80"}, {"game.example.com", "80"}, {"", "80"}, {"127.0.0.1", "http"},
        {"127.0.0.1", "70000"}, {"127.0.0.1", ""}, {"127.0.0.1", "-1"}, {"127.0.0.1", "80 "},
    };
    for (auto [ip, port] : cases) {
        // A fresh capture for each case, so that the text logged by one case cannot satisfy the
        // check of the next.
        LogCapture log;
        EXPECT_FALSE(client.ConnectServer(ip, port, AddressFamily::InterNetwork)) << ip << ":" << port;
        EXPECT_TRUE(log.Has("ConnectServer : ")) << ip << ":" << port;
        EXPECT_FALSE(client.HasSocket());
    }
    // Nothing was left behind: a good address works at once.
    Connect();
}

TEST_F(ClientSocketTest, IPv6Loopback) {
    std::unique_ptr<LoopbackServer> v6;
    try {
        v6 = std::make_unique<LoopbackServer>(true);
    } catch (const std::exception& e) {
        // GTEST_SKIP returns from the test, so v6 is set whenever the lines below run.
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    ASSERT_TRUE(client.ConnectServer("::1", v6->PortText(), AddressFamily::InterNetworkV6));
    ASSERT_TRUE(v6->Accept());
    auto e = WaitEvent(client);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->CopyData(), Bytes{0});
    v6->SendRaw(WireFrame(6, {6}));
    e = WaitEvent(client);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->CopyData(), Payload(6, {6}));
}

TEST_F(ClientSocketTest, AConnectThatCannotStartReturnsFalseWithTheLogText) {
    // Each address parses, but the socket of the given family refuses it at once.
    const std::pair<const char*, AddressFamily> cases[] = {
        {"::1", AddressFamily::InterNetwork},          // an IPv6 literal on an IPv4 socket
        {"127.0.0.1", AddressFamily::InterNetworkV6},  // an IPv4 literal on an IPv6 socket
    };
    for (auto [ip, family] : cases) {
        LogCapture log;
        EXPECT_FALSE(client.ConnectServer(ip, server.PortText(), family)) << ip;
        EXPECT_TRUE(log.Has("ConnectServer : ")) << ip;
        // The two texts cannot be mistaken for each other, as "ConnectServerCallBack : " does not
        // contain "ConnectServer : ". Together the checks show that the attempt failed in the call
        // itself and not in its completion.
        EXPECT_FALSE(log.Has("ConnectServerCallBack : ")) << ip;
        EXPECT_FALSE(client.HasSocket()) << ip;
        EXPECT_FALSE(WaitEvent(client, 50ms)) << ip << ": no Connect event for an attempt that never started";
    }
    // Nothing was left behind: a good address works at once.
    Connect();
}

TEST(NetIoService, ShutdownJoinsTheThreadAndTheNextUseRestartsIt) {
    LoopbackServer server;
    {
        CClientSocket client;
        ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(WaitEvent(client));
        EXPECT_TRUE(NetIoService::IsRunning());
        // Called on purpose while the client is still connected, so the service has to stop with a
        // read outstanding.
        NetIoService::Shutdown();
        EXPECT_FALSE(NetIoService::IsRunning());
        NetIoService::Shutdown();  // repeated: harmless
        // With the service stopped nothing is received.
        server.SendRaw(WireFrame(1, {}));
        EXPECT_FALSE(WaitEvent(client, 100ms));
        // Closing must also work while no service thread is running.
        client.CloseConnect();
    }
    CClientSocket again;
    // Nothing restarts the service explicitly; starting a connection is enough.
    ASSERT_TRUE(again.ConnectServer("127.0.0.1", server.PortText(), AddressFamily::InterNetwork));
    EXPECT_TRUE(NetIoService::IsRunning());
    ASSERT_TRUE(server.Accept());
    auto e = WaitEvent(again);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->CopyData(), Bytes{0});
}

}  // namespace
}  // namespace gs
