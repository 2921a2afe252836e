// The debugger's wire (framing, the TCP server and its bad input) and the
// rule that the Lua hook is installed only while a breakpoint needs it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "devtools/debugger/dap_transport.h"
#include "devtools/debugger/debugger.h"
#include "platform/lua/lua_state.h"

namespace gs::devtools {
namespace {

using nlohmann::json;

// `ok` and `bodies` are judged apart: an incomplete message is no error, so a case may expect true
// and yet no bodies.
struct FrameCase {
    const char* name;
    std::vector<std::string> chunks;  // fed one after the other
    std::vector<std::string> bodies;  // what comes out
    bool ok;
};

TEST(DapFramer, CutsMessagesAndRefusesWhatIsNotTheProtocol) {
    // One byte over the limit, with no body behind it, so the refusal has to come from the
    // announced length alone.
    const std::string huge = "Content-Length: " + std::to_string(DapFramer::kMaxBody + 1) + "\r\n\r\n";
    // "split anywhere" cuts inside the header's name, between \r and \n, and inside the body: "ab"
    // then "c" make up the 3 bytes announced. "body still coming" has 3 bytes of 10 and must
    // simply wait.
    const FrameCase cases[] = {
        {"one message", {"Content-Length: 2\r\n\r\n{}"}, {"{}"}, true},
        {"two in one read", {"Content-Length: 1\r\n\r\nAContent-Length: 1\r\n\r\nB"}, {"A", "B"}, true},
        {"split anywhere", {"Content-Len", "gth: 3\r", "\n\r\nab", "c"}, {"abc"}, true},
        {"other headers and case", {"content-type: x\r\ncontent-length:  2 \r\n\r\nhi"}, {"hi"}, true},
        {"an empty body", {"Content-Length: 0\r\n\r\n"}, {""}, true},
        {"body still coming", {"Content-Length: 10\r\n\r\nabc"}, {}, true},
        {"garbage line", {"hello there\r\n\r\n"}, {}, false},
        {"no length", {"Content-Type: a\r\n\r\n{}"}, {}, false},
        {"length not a number", {"Content-Length: 12x\r\n\r\n"}, {}, false},
        {"negative length", {"Content-Length: -1\r\n\r\n"}, {}, false},
        {"huge length", {huge}, {}, false},
        {"header that never ends", {std::string(DapFramer::kMaxHeader + 1, 'x')}, {}, false},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        DapFramer framer;
        bool ok = true;
        // Feed stands left of && so that chunks after a refused one are still fed, while one false
        // result keeps `ok` false for good.
        for (const std::string& chunk : c.chunks) ok = framer.Feed(chunk) && ok;
        EXPECT_EQ(ok, c.ok) << framer.error();
        std::vector<std::string> bodies;
        while (auto body = framer.Next()) bodies.push_back(*body);
        EXPECT_EQ(bodies, c.bodies);
    }
    EXPECT_EQ(DapFramer::Frame("{}"), "Content-Length: 2\r\n\r\n{}");
}

// A plain TCP client of the server.
class Client {
public:
    // The checks here are EXPECT because a constructor cannot use ASSERT, which returns from the
    // function it is in.
    explicit Client(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Five seconds at most per recv, so a reply that never comes fails the test instead of
        // hanging it.
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Client() { Close(); }
    // Resetting m_fd makes a second call harmless: the destructor runs after an explicit Close,
    // and by then the number could belong to another socket.
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // With MSG_NOSIGNAL, sending to a closed connection fails this check; without it SIGPIPE could
    // end the whole test process.
    void Write(const std::string& bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void Request(int seq, const std::string& command, json args = json::object()) {
        Write(DapFramer::Frame(json{{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", args}}.dump()));
    }
    // The next message, or null on a time-out or a closed connection.
    json Read() {
        // Buffered messages go first, since one recv may bring several; what is left over stays in
        // m_framer for the next call.
        for (;;) {
            if (auto body = m_framer.Next()) return json::parse(*body);
            char buf[4096];
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return nullptr;
            m_framer.Feed(std::string_view(buf, static_cast<size_t>(n)));
        }
    }
    // The response to `command` (events before it are skipped).
    json Response(const std::string& command) {
        for (json m = Read(); !m.is_null(); m = Read())
            if (m["type"] == "response" && m["command"] == command) return m;
        return nullptr;
    }
    // Only an orderly close gives 0. A time-out gives -1 and unread data gives 1, so both count as
    // still open.
    bool ClosedByPeer() {
        char c;
        return ::recv(m_fd, &c, 1, 0) == 0;
    }

private:
    int m_fd = -1;
    DapFramer m_framer;
};

// Takes what arrives until `kind` comes, for up to a few seconds.
bool TakeUntil(DapServer& server, DapServer::Incoming::Kind kind) {
    // Items of other kinds are taken and dropped on the way, so callers wait for events in the
    // order they happen.
    for (int i = 0; i < 300; ++i)
        if (auto item = server.Take(0.01); item && item->kind == kind) return true;
    return false;
}

TEST(DapServer, BadInputEndsOnlyThatConnection) {
    DapServer server;
    // Port 0 lets the system choose a free port, which port() then reports.
    server.Start("127.0.0.1", 0);
    ASSERT_GT(server.port(), 0);
    const std::string bad[] = {"garbage\r\n\r\n", "Content-Length: 99999999999\r\n\r\n"};
    for (const std::string& input : bad) {
        SCOPED_TRACE(input);
        Client c(server.port());
        ASSERT_TRUE(TakeUntil(server, DapServer::Incoming::Kind::Connected));
        c.Write(input);
        EXPECT_TRUE(TakeUntil(server, DapServer::Incoming::Kind::Disconnected));
        EXPECT_TRUE(c.ClosedByPeer());
    }
    {
        // A client that vanishes mid-message.
        Client c(server.port());
        ASSERT_TRUE(TakeUntil(server, DapServer::Incoming::Kind::Connected));
        // Announces 100 bytes and sends 7, so the framer is still waiting for the body when the
        // socket closes.
        c.Write("Content-Length: 100\r\n\r\n{\"seq\":");
        c.Close();
        EXPECT_TRUE(TakeUntil(server, DapServer::Incoming::Kind::Disconnected));
    }
    // Bodies that are no JSON object are skipped; the connection stays.
    Client c(server.port());
    ASSERT_TRUE(TakeUntil(server, DapServer::Incoming::Kind::Connected));
    // Valid JSON, but an array, and nested 100000 deep, which would exhaust the stack of a parser
    // that recurses per level.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    c.Write(DapFramer::Frame("not json") + DapFramer::Frame("[1]") + DapFramer::Frame(deep) +
            DapFramer::Frame(R"({"seq":1,"type":"request","command":"threads"})"));
    std::optional<DapServer::Incoming> item;
    // Unlike TakeUntil this keeps the first item of whatever kind, so a skipped body or a
    // disconnect turning up here fails the checks below.
    for (int i = 0; i < 300 && !item; ++i) item = server.Take(0.01);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->kind, DapServer::Incoming::Kind::Message);
    EXPECT_EQ(item->message["command"], "threads");
    // The byte 0xff never occurs in UTF-8, and nlohmann's dump throws on it by default. The
    // message must still reach the client as text that parses.
    server.Send({{"seq", 1}, {"type", "event"}, {"event", "x"}, {"body", {{"text", std::string("bad \xff utf-8")}}}});
    json m = c.Read();
    ASSERT_FALSE(m.is_null());
    EXPECT_EQ(m["event"], "x");
}

// With a client attached and no breakpoint, no hook runs; a breakpoint
// installs it, removing the breakpoint (or the client leaving) removes it.
TEST(DebuggerHook, InstalledOnlyWhileABreakpointNeedsIt) {
    lua::LuaState state;
    state.SetReader([](const std::string& path) -> std::optional<std::string> {
        if (path == "Game/Loop") return std::string("local M = {}\nfunction M.Step(n)\n  return n + 1\nend\nreturn M\n");
        return std::nullopt;
    });
    // Game/Loop becomes "@assets/encodelua/lua/Game/Loop.lua", whose part after the "@" is the
    // tail of the absolute path the client sends below.
    state.SetChunkNamer([](const std::string& path) { return "@assets/encodelua/lua/" + path + ".lua"; });
    Debugger debugger;
    debugger.Start({"127.0.0.1", 0, false});
    debugger.Attach(state);
    state.Require("Game/Loop");
    Client c(debugger.port());
    // The debugger is driven from this thread, so each request needs a poll before its response is
    // read. The short sleeps give the socket's data time to arrive.
    auto poll = [&] {
        for (int i = 0; i < 20; ++i) {
            debugger.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    c.Request(1, "initialize");
    poll();
    ASSERT_FALSE(c.Response("initialize").is_null());
    c.Request(2, "attach");
    c.Request(3, "configurationDone");
    poll();
    EXPECT_EQ(lua_gethook(state.L()), nullptr);
    const json source = {{"path", "/home/me/game/assets/encodelua/lua/Game/Loop.lua"}};
    c.Request(4, "setBreakpoints", {{"source", source}, {"breakpoints", json::array({{{"line", 3}}})}});
    poll();
    json set = c.Response("setBreakpoints");
    ASSERT_FALSE(set.is_null());
    EXPECT_EQ(set["body"]["breakpoints"][0]["verified"], true);
    EXPECT_NE(lua_gethook(state.L()), nullptr);
    c.Request(5, "setBreakpoints", {{"source", source}, {"breakpoints", json::array()}});
    poll();
    EXPECT_EQ(lua_gethook(state.L()), nullptr);
    // Set again so that the client leaves with a breakpoint in place; otherwise the last hook
    // check would pass whatever the disconnect did.
    c.Request(6, "setBreakpoints", {{"source", source}, {"breakpoints", json::array({{{"line", 3}}})}});
    poll();
    EXPECT_NE(lua_gethook(state.L()), nullptr);
    c.Close();
    poll();
    EXPECT_EQ(lua_gethook(state.L()), nullptr);
    debugger.Detach();
}

}  // namespace
}  // namespace gs::devtools
