// The demo server, run as a child process, spoken to through CNetManager.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "demo.pb.h"
#include "net/net_manager.h"
#include "test_support.h"

// Runs the demo server as a child process and talks to it over loopback through CNetManager.
// DemoServer starts the program, learns its port from its first output line and collects its exit
// status. DemoClient turns the manager's callbacks into lists that a test can inspect, and it has
// to be pumped for them to fill. The protocol test sends one request at a time and reads each
// reply in field order, once for each server mode. The lifetime tests look only at when the
// process ends and with what status.
extern char** environ;

namespace gs {
namespace {

using namespace nettest;

class DemoServer {
public:
    explicit DemoServer(std::vector<std::string> args) {
        // posix_spawn takes a path and does no PATH search, so the program's path serves both as
        // the file to run and as argv[0].
        args.insert(args.begin(), GS_DEMOSERVER_PATH);
        std::vector<char*> argv;
        // The pointers lead into args, which is this constructor's own copy and must not change
        // until the spawn is done.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // O_CLOEXEC closes both pipe ends in the child. The copy that dup2 puts on descriptor 1
        // does not carry the flag and stays open as its stdout.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The failure is in the return value, and m_pid is unspecified then, so it is put back to
        // -1 for Started() and the destructor.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // With the write end closed on this side, ReadPort gets an end of file when the child dies
        // early, instead of waiting out the deadline.
        m_out = out[0];
    }
    ~DemoServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    // The port from the first line, "listening on PORT"; empty on failure.
    std::string ReadPort() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            // Short polls let the loop look at the deadline about every 100 ms, even when the
            // child prints nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) return "";
        // For "listening on 4567" the newline is at 17 and the prefix is 13 long, so 4 characters
        // are taken.
        return line.substr(prefix.size(), line.find('\n') - prefix.size());
    }

    // Exit status once the process has ended, or -1 after the timeout.
    int WaitExit(std::chrono::milliseconds timeout) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, so WaitFor can repeat the call
        // until the timeout.
        const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
        if (!ended) return -1;
        // The child has been reaped and its pid may be reused, so the destructor must not signal
        // it.
        m_pid = -1;
        // A death by signal becomes 128 plus its number, 143 for SIGTERM, and so differs from the
        // statuses 0 and 2 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Needs a running child: once WaitExit has returned a status m_pid is -1, and kill with -1
    // addresses every process the user may signal.
    void Signal(int sig) { ::kill(m_pid, sig); }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

struct Received {
    int32_t id;
    std::shared_ptr<ByteBuffer> body;  // readable over the body
};

class DemoClient {
public:
    DemoClient() {
        net.SetOnConnectCallback([this](int32_t code) { connects.push_back(code); });
        net.SetCloseConnectCallback([this] { ++closes; });
        net.SetServerMessageCallback([this](std::shared_ptr<ByteBuffer> msg) {
            const int32_t id = msg->ReadInt();
            auto body = std::make_shared<ByteBuffer::Bytes>(msg->ReadBytes());
            inbox.push_back({id, std::make_shared<ByteBuffer>(body)});
        });
    }
    // Calls Run before each check, so the condition sees whatever that call delivered.
    bool Pump(const std::function<bool()>& cond) {
        return WaitFor([&] {
            net.Run();
            return cond();
        });
    }
    void Send(int16_t id, ByteBuffer& body) {
        ByteBuffer msg;
        msg.WriteBytes(body.ToBytes());
        net.Send(&msg, id);
    }
    // Waits for the next message with this id, skipping pushes.
    std::optional<Received> Expect(int32_t id) {
        std::optional<Received> found;
        Pump([&] {
            // Messages up to the match are used up, and later ones stay for the next call. On a
            // timeout found is still empty.
            while (!inbox.empty()) {
                Received r = inbox.front();
                inbox.pop_front();
                if (r.id == id) {
                    found = r;
                    return true;
                }
                // Id 100 is a push and may come between any two replies. Other skipped ids are
                // kept, so the test can assert at its end that there were none.
                if (r.id != 100) others.push_back(r.id);
            }
            return false;
        });
        return found;
    }

    CNetManager net;
    std::vector<int32_t> connects;
    std::deque<Received> inbox;
    std::vector<int32_t> others;
    int closes = 0;
};

class DemoServerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoServerTest, SpeaksTheDemoProtocol) {
    // Port 0 lets the system choose a free port, and the 60 second limit ends a server that
    // outlives its test.
    std::vector<std::string> args = {"--port", "0", "--push-seconds", "0.2", "--max-seconds", "60"};
    if (std::string(GetParam()) != "") args.push_back(GetParam());
    DemoServer server(args);
    ASSERT_TRUE(server.Started());
    const std::string port = server.ReadPort();
    ASSERT_FALSE(port.empty());

    DemoClient c;
    ASSERT_TRUE(c.net.ConnectServer("127.0.0.1", port));
    ASSERT_TRUE(c.Pump([&] { return !c.connects.empty(); }));
    ASSERT_EQ(c.connects[0], 0);
    ASSERT_TRUE(WaitFor([&] { return c.net.ClientSocket().IsConnected(); }));

    ByteBuffer login;
    login.WriteString("alice");
    c.Send(1, login);
    auto r = c.Expect(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body->ReadInt(), 0);
    EXPECT_GT(r->body->ReadInt(), 0);
    EXPECT_EQ(r->body->ReadString(), "welcome, alice");

    ByteBuffer echo;
    echo.WriteBytes(Pattern(5000, 1));
    c.Send(2, echo);
    r = c.Expect(2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body->ReadBytes(), Pattern(5000, 1));

    ByteBuffer none;
    c.Send(3, none);
    r = c.Expect(3);
    ASSERT_TRUE(r);
    const int32_t count = r->body->ReadInt();
    ASSERT_EQ(count, 6);
    for (int i = 0; i < count; ++i) {
        EXPECT_GT(r->body->ReadInt(), 0);
        EXPECT_FALSE(r->body->ReadString().empty());
        EXPECT_GT(r->body->ReadInt(), 0);
    }
    EXPECT_EQ(r->body->Remaining(), 0u);

    // The profile's body is a protocol-buffer message.
    c.Send(5, none);
    r = c.Expect(5);
    ASSERT_TRUE(r);
    // A protocol-buffer message does not mark its own end, so exactly the rest of the body is
    // handed to the parser.
    std::string bytes;
    while (r->body->Remaining() > 0) bytes.push_back(static_cast<char>(r->body->ReadByte()));
    demo::PlayerProfile profile;
    ASSERT_TRUE(profile.ParseFromString(bytes));
    EXPECT_EQ(profile.name(), "demo-player");
    EXPECT_EQ(profile.hero_class(), demo::MAGE);
    EXPECT_EQ(profile.skills_size(), 3);
    // This is 2^53 + 1, the first whole number a double cannot hold. A detour through double would
    // give 9007199254740992.
    EXPECT_EQ(profile.account(), 9007199254740993ULL);
    EXPECT_EQ(profile.stats().at("wisdom"), 18);

    c.Send(77, none);
    // 0xFFFF read as a signed 16-bit number is -1.
    r = c.Expect(-1);
    ASSERT_TRUE(r) << "unknown ids are answered with id 0xFFFF";
    EXPECT_EQ(r->body->ReadInt(), 77);

    // Pushes arrive every 0.2 s to a logged-in client.
    int pushes = 0;
    // Expect may already have thrown away earlier pushes, so the sequence need only rise and not
    // begin at 1.
    int32_t lastSequence = 0;
    ASSERT_TRUE(c.Pump([&] {
        while (!c.inbox.empty()) {
            Received p = c.inbox.front();
            c.inbox.pop_front();
            if (p.id != 100) continue;
            const int32_t sequence = p.body->ReadInt();
            EXPECT_GT(sequence, lastSequence);
            lastSequence = sequence;
            EXPECT_GT(p.body->ReadLong(), 0);
            EXPECT_EQ(p.body->ReadString(), "server tick " + std::to_string(sequence));
            ++pushes;
        }
        return pushes >= 2;
    }));

    c.Send(4, none);
    r = c.Expect(4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body->ReadString(), "bye");
    ASSERT_TRUE(c.Pump([&] { return c.closes == 1; }));
    EXPECT_TRUE(c.others.empty());

    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(kWait), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoServerTest, ::testing::Values("", "--fragment", "--coalesce"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and may
                             // not be empty, so "--fragment" becomes "fragment".
                             const std::string p = info.param;
                             return p.empty() ? std::string("plain") : p.substr(2);
                         });

TEST(DemoServerLifetime, EndsByItselfAfterMaxSeconds) {
    DemoServer server({"--port", "0", "--max-seconds", "0.3"});
    ASSERT_TRUE(server.Started());
    ASSERT_FALSE(server.ReadPort().empty());
    EXPECT_EQ(server.WaitExit(kWait), 0);
}

TEST(DemoServerLifetime, ForeverRunsPastTheDefaultLimitUntilSignalled) {
    DemoServer server({"--port", "0", "--forever"});
    ASSERT_TRUE(server.Started());
    ASSERT_FALSE(server.ReadPort().empty());
    // A timeout leaves m_pid set, so the signal below still reaches the child.
    EXPECT_EQ(server.WaitExit(std::chrono::milliseconds(400)), -1);  // still running
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(kWait), 0);
}

TEST(DemoServerLifetime, RefusesBadArguments) {
    // The sets are no arguments, a port that is no number, a zero limit, an unknown flag and two
    // flags that contradict each other.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--port", "x"}, {"--port", "0", "--max-seconds", "0"}, {"--port", "0", "--bogus"},
             {"--port", "0", "--forever", "--max-seconds", "5"}}) {
        DemoServer server(args);
        ASSERT_TRUE(server.Started());
        EXPECT_EQ(server.WaitExit(kWait), 2);
    }
}

}  // namespace
}  // namespace gs
