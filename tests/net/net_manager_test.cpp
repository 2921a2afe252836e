/*
 * Drives CNetManager against loopback servers and checks what reaches its three callbacks and what
 * goes out on the wire. Events queue up behind the client socket, and a test must call Run to have
 * them delivered, one per call. The fixture's callbacks record connect codes, messages and closes,
 * which the tests then compare. Other tests cover the address family answer, the framing and
 * refusals of Send, and a race between a destroyed connection and its successor, which uses a
 * server of its own.
 */
#include "net/net_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "test_support.h"

namespace gs {
namespace {

using namespace nettest;

// The defaulted comparison lets whole messages be checked with EXPECT_EQ.
struct Message {
    int32_t id;
    Bytes body;
    bool operator==(const Message&) const = default;
};

class NetManagerTest : public ::testing::Test {
protected:
    // Also called from within a test to put the callbacks back after one was removed.
    void SetUp() override {
        net.SetOnConnectCallback([this](int32_t code) { connects.push_back(code); });
        net.SetServerMessageCallback([this](std::shared_ptr<ByteBuffer> msg) {
            ASSERT_TRUE(msg);
            // The id comes before the body in the buffer, so it must be read first, in a statement
            // of its own.
            const int32_t id = msg->ReadInt();
            messages.push_back({id, msg->ReadBytes()});
        });
        net.SetCloseConnectCallback([this] { ++closes; });
    }

    // Returns once the server has accepted, a connect event has been delivered and the socket
    // reports connected. A failed ASSERT leaves only this helper, not the test that called it.
    void Connect() {
        ASSERT_TRUE(net.ConnectServer("127.0.0.1", server.PortText()));
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(RunUntil([&] { return !connects.empty(); }));
        ASSERT_EQ(connects.back(), 0);
        ASSERT_TRUE(WaitFor([&] { return net.ClientSocket().IsConnected(); }));
    }

    // Calls Run (one event per call) until cond holds.
    bool RunUntil(const std::function<bool()>& cond) {
        return WaitFor([&] {
            net.Run();
            return cond();
        });
    }

    // Declared before net, so it is destroyed after it and the client never outlives its server.
    LoopbackServer server;
    CNetManager net;
    std::vector<int32_t> connects;
    std::vector<Message> messages;
    int closes = 0;
};

TEST_F(NetManagerTest, RunWithAnEmptyQueueDoesNothing) {
    net.Run();
    net.Run();
    EXPECT_TRUE(connects.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(NetManagerTest, OneMessagePerRunInOrder) {
    Connect();
    server.SendRaw(Concat({WireFrame(1, {1}), WireFrame(2, {2, 2}), WireFrame(-1, {})}));
    // Waiting until all three are queued, without calling Run, makes the loop below exact: each
    // Run must then add one message and no more. The third has a negative id and an empty body,
    // which must arrive like the others.
    ASSERT_TRUE(WaitFor([&] { return net.ClientSocket().QueuedEventCount() == 3; }));
    const std::vector<Message> expected = {{1, {1}}, {2, {2, 2}}, {-1, {}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        net.Run();
        ASSERT_EQ(messages.size(), i + 1);
        EXPECT_EQ(messages[i], expected[i]);
    }
}

// Run takes an event off the queue even when no callback is set for it. Message 5 is therefore
// gone once the callbacks return, and 6 is the first one recorded.
TEST_F(NetManagerTest, EventWithoutACallbackIsLost) {
    Connect();
    net.SetServerMessageCallback(nullptr);
    server.SendRaw(WireFrame(5, {5}));
    ASSERT_TRUE(WaitFor([&] { return net.ClientSocket().QueuedEventCount() == 1; }));
    net.Run();
    EXPECT_EQ(net.ClientSocket().QueuedEventCount(), 0u);
    SetUp();  // callbacks back
    net.Run();
    EXPECT_TRUE(messages.empty());
    server.SendRaw(WireFrame(6, {}));
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], (Message{6, {}}));
}

TEST_F(NetManagerTest, ConnectFailureAndServerCloseReachTheCallbacks) {
    ASSERT_TRUE(net.ConnectServer("127.0.0.1", std::to_string(ClosedPort())));
    ASSERT_TRUE(RunUntil([&] { return !connects.empty(); }));
    EXPECT_EQ(connects, std::vector<int32_t>{1});
    // Connect waits only until connects is non-empty, so the failure code 1 has to go first;
    // otherwise it could be taken for the new result.
    connects.clear();
    // The failed attempt must have let go of its socket before the next ConnectServer.
    ASSERT_TRUE(WaitFor([&] { return !net.ClientSocket().HasSocket(); }));
    Connect();
    server.CloseClient();
    ASSERT_TRUE(RunUntil([&] { return closes == 1; }));
    // Reconnecting on the same manager is allowed once the socket is idle.
    Connect();
}

TEST_F(NetManagerTest, GetIPv6AnswersTheHostWithIpv4) {
    EXPECT_EQ(CNetManager::GetIPv6("127.0.0.1", "8000"), "127.0.0.1&&ipv4");
    EXPECT_EQ(CNetManager::GetIPv6("", ""), "&&ipv4");
    Connect();  // ConnectServer uses IPv4 and the address as given
}

// The answer is split at "&&" and its second piece must be exactly "ipv6", so a capitalised form
// or a trailing space changes nothing. In "a&&&&ipv6" the second piece is empty and "ipv6" only
// the third. "&&ipv6" does switch, and leaves the address empty.
TEST(AddressFamilyAnswer, OnlyAnIpv6SecondPieceSwitchesFamilies) {
    struct Case {
        const char* answer;
        const char* ip;
        AddressFamily family;
    };
    const Case cases[] = {
        {"10.0.0.1&&ipv4", "preset", AddressFamily::InterNetwork},
        {"::1&&ipv6", "::1", AddressFamily::InterNetworkV6},
        {"64:ff9b::a00:1&&ipv6&&extra", "64:ff9b::a00:1", AddressFamily::InterNetworkV6},
        {"", "preset", AddressFamily::InterNetwork},
        {"::1", "preset", AddressFamily::InterNetwork},
        {"::1&&IPV6", "preset", AddressFamily::InterNetwork},
        {"::1&&ipv6 ", "preset", AddressFamily::InterNetwork},
        {"&&ipv6", "", AddressFamily::InterNetworkV6},
        {"a&&&&ipv6", "preset", AddressFamily::InterNetwork},
    };
    for (const auto& c : cases) {
        // A starting value that no answer contains tells an address left alone from one that was
        // overwritten.
        std::string ip = "preset";
        AddressFamily family = AddressFamily::InterNetwork;
        CNetManager::ApplyAddressFamilyAnswer(c.answer, ip, family);
        EXPECT_EQ(ip, c.ip) << c.answer;
        EXPECT_EQ(family, c.family) << c.answer;
    }
}

TEST_F(NetManagerTest, SendsTheFirstBlockOnly) {
    Connect();
    ByteBuffer msg;
    msg.WriteBytes(Bytes{1, 2, 3, 4, 5});
    msg.WriteInt(99);  // ignored
    net.Send(&msg, 300);
    Bytes got;
    // A frame adds 6 bytes to its body, so 5 bytes of content make 11 here and the 2 bytes of the
    // next message make 8.
    ASSERT_TRUE(server.ReadExactly(11, got));
    EXPECT_EQ(got, WireFrame(300, {1, 2, 3, 4, 5}));

    ByteBuffer lua;
    // The length is given explicitly because the text starts with a NUL byte, which would
    // otherwise end it at once.
    lua.WriteBuffer(std::string("\0x", 2));
    net.Send(&lua, -5);
    ASSERT_TRUE(server.ReadExactly(8, got));
    EXPECT_EQ(got, WireFrame(-5, {0, 'x'}));
}

TEST_F(NetManagerTest, SendWithAShortPrefixSendsWhatIsThere) {
    Connect();
    ByteBuffer msg;
    // This integer stands where the length prefix belongs and claims 10 bytes, but only 2 follow.
    // The frame carries those 2, so 6 + 2 = 8 bytes arrive.
    msg.WriteInt(10);
    msg.WriteByte(7);
    msg.WriteByte(8);
    net.Send(&msg, 1);
    Bytes got;
    ASSERT_TRUE(server.ReadExactly(8, got));
    EXPECT_EQ(got, WireFrame(1, {7, 8}));
}

// Refused in turn: content shorter than the 4-byte length, a negative length, a buffer built over
// existing bytes, a null pointer and a body that is too long. Each must throw a NetError whose
// text begins with "Send:".
TEST_F(NetManagerTest, SendMisuseIsAnError) {
    Connect();
    auto expectSendError = [&](ByteBuffer* b) {
        try {
            net.Send(b, 1);
            ADD_FAILURE() << "expected an error";
        } catch (const NetError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Send:", 0), 0u) << e.what();
        }
    };
    ByteBuffer shortContent;
    shortContent.WriteShort(1);
    expectSendError(&shortContent);
    ByteBuffer negative;
    negative.WriteInt(-1);
    expectSendError(&negative);
    ByteBuffer readable(std::make_shared<Bytes>(Bytes{0, 0, 0, 0}));
    expectSendError(&readable);
    expectSendError(nullptr);
    ByteBuffer tooLong;
    // With the 6 bytes of framing this would come to 16385 bytes, one more than 16384.
    tooLong.WriteBytes(Bytes(16379, 1));
    expectSendError(&tooLong);
    // None of them sent anything.
    ByteBuffer ok;
    // An empty body is valid and makes the smallest frame. Had a refused call sent anything, these
    // first 6 bytes would differ.
    ok.WriteBytes(Bytes{});
    net.Send(&ok, 2);
    Bytes got;
    ASSERT_TRUE(server.ReadExactly(6, got));
    EXPECT_EQ(got, WireFrame(2, {}));
}

TEST_F(NetManagerTest, DestroyKeepsQueuedEventsButAddsNoClose) {
    Connect();
    server.SendRaw(WireFrame(8, {8}));
    // The message has to be in the queue before Destroy, or the test could not tell a kept event
    // from one that never arrived.
    ASSERT_TRUE(WaitFor([&] { return net.ClientSocket().QueuedEventCount() == 1; }));
    net.Destroy();
    EXPECT_TRUE(server.WaitPeerClosed());
    net.Run();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Message{8, {8}}));
    // Since Run delivers one event per call, repeated calls give a late or queued close the chance
    // to show up.
    for (int i = 0; i < 20; ++i) net.Run();
    EXPECT_EQ(closes, 0);
    // Callbacks stay registered: a new connection reports through them.
    Connect();
}

// A server that accepts every connection, sends it one message and closes
// it at once: each connection the client makes ends on its own, racing with
// whatever the client does next.
class SendAndCloseServer {
public:
    // Port 0 lets the kernel choose; the port is read back before the thread starts, so PortText
    // is valid once construction ends.
    SendAndCloseServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 64);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const Bytes frame = WireFrame(5, {1, 2, 3});
            while (!m_stop) {
                pollfd p{m_listen, POLLIN, 0};
                // The short timeout lets the thread see m_stop, which the destructor sets before
                // joining.
                if (::poll(&p, 1, 10) <= 0) continue;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    ~SendAndCloseServer() {
        // The thread must have ended before the listening socket is closed, since it polls and
        // accepts on it.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string PortText() const { return std::to_string(m_port); }

private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// After Destroy and a new ConnectServer, nothing of the old connection may
// reach the callbacks: the first event of each connection is its own Connect.
// The old connection's receive chain is still finishing (the server closed
// it right after its message) while the new attempt starts.
TEST(NetManagerHandOver, EventsOfADestroyedConnectionNeverReachTheNext) {
    SendAndCloseServer server;
    CNetManager net;
    bool connected = false;
    int stale = 0;
    int connects = 0;
    // Any code counts as this connection's own event, even a failure. Successes are counted apart,
    // so the final check proves that at least one hand-over involved a real connection.
    net.SetOnConnectCallback([&](int32_t code) {
        connected = true;
        if (code == 0) ++connects;
    });
    // A message or close that comes before the connect event of the current round can only belong
    // to an earlier connection.
    net.SetServerMessageCallback([&](std::shared_ptr<ByteBuffer>) {
        if (!connected) ++stale;
    });
    net.SetCloseConnectCallback([&] {
        if (!connected) ++stale;
    });
    // The race depends on timing, so a single pass would prove little.
    constexpr int kHandOvers = 2000;
    for (int i = 0; i < kHandOvers; ++i) {
        // Reset before ConnectServer. No Run happens between Destroy and this line, so no event is
        // judged by the previous round's flag.
        connected = false;
        ASSERT_TRUE(net.ConnectServer("127.0.0.1", server.PortText())) << "hand-over " << i;
        // Until this connection's Connect event: anything else is stale.
        ASSERT_TRUE(WaitFor([&] {
            net.Run();
            return connected;
        })) << "hand-over " << i;
        // Give the old chain a chance to see the server's close.
        if (i % 2 == 0) std::this_thread::yield();
        // The server's message and close may still be queued or on their way here; the next round
        // checks that they were dropped.
        net.Destroy();
    }
    EXPECT_EQ(stale, 0) << "events of a destroyed connection in " << kHandOvers << " hand-overs";
    EXPECT_GT(connects, 0);
}

}  // namespace
}  // namespace gs
