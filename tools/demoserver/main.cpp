// demoserver: a small game server speaking the shell's wire format.
//
//   demoserver --port N [--fragment] [--coalesce] [--max-seconds S | --forever]
//              [--push-seconds S] [--seed N]
//
// Listens on 127.0.0.1:N (N = 0 picks a free port) and prints
// "listening on PORT" as the first line of standard output. Message ids and
// bodies are documented in docs/net.md. The server ends after --max-seconds
// (default 120; --forever: no limit, for development) or on SIGTERM/SIGINT.
#include <asio.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "demo.pb.h"
#include "net/byte_buffer.h"

namespace {

using asio::ip::tcp;
using Bytes = std::vector<uint8_t>;

// Message ids, the same in both directions where a request has a reply.
enum MessageId : int16_t {
    kLogin = 1,
    kEcho = 2,
    kItemList = 3,
    kCloseMe = 4,
    kProfile = 5,  // the body is a protocol-buffer demo.PlayerProfile
    kPush = 100,
    kError = -1,  // 0xFFFF on the wire
};

// The header is three little-endian 16-bit fields: total length with the header counted in,
// message id, and body length. ReadMore closes a session whose two lengths disagree.
constexpr int kHeaderSize = 6;
// With the 6 header bytes the largest accepted frame is 16378 + 6 = 16384 bytes.
constexpr int kMaxBody = 16378;

struct Options {
    unsigned short port = 0;
    bool portGiven = false;
    bool fragment = false;
    bool coalesce = false;
    // Zero stands for no limit. Only --forever sets it, because PositiveNumber refuses 0 on the
    // command line.
    double maxSeconds = 120;
    double pushSeconds = 3;
    uint32_t seed = 0;
};

struct Item {
    int32_t id;
    const char* name;
    int32_t count;
};

const Item kItems[] = {
    {1001, "wooden sword", 1}, {1002, "health potion", 5}, {1003, "mana potion", 3},
    {2001, "iron shield", 1},  {3001, "gold coin", 250},   {3002, "\xe5\xae\x9d\xe7\x9f\xb3", 12},
};

// Builds one complete frame. A 9-byte body with id 1 gives total 15, so the header bytes are 0F 00
// 01 00 09 00. The lengths are cut to 16 bits, so a caller must keep the body small enough for the
// total to fit.
Bytes Frame(int16_t id, const Bytes& body) {
    Bytes f(kHeaderSize + body.size());
    const auto total = static_cast<uint16_t>(body.size() + kHeaderSize);
    const auto uid = static_cast<uint16_t>(id);
    const auto n = static_cast<uint16_t>(body.size());
    f[0] = static_cast<uint8_t>(total);
    f[1] = static_cast<uint8_t>(total >> 8);
    f[2] = static_cast<uint8_t>(uid);
    f[3] = static_cast<uint8_t>(uid >> 8);
    f[4] = static_cast<uint8_t>(n);
    f[5] = static_cast<uint8_t>(n >> 8);
    std::memcpy(f.data() + kHeaderSize, body.data(), body.size());
    return f;
}

class Server;

// One client connection. A session must already be owned by a shared_ptr when Start is called,
// since ReadMore calls shared_from_this. From then on the pending handlers and the server's set
// keep it alive together. Everything runs on the one thread inside io.run, so the members need no
// lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Server& server, uint32_t seed, int32_t sessionId)
        : m_socket(std::move(socket)), m_server(server), m_rng(seed), m_sessionId(sessionId),
          m_flushTimer(m_socket.get_executor()) {}

    void Start() {
        asio::error_code ignored;
        // Without this the system may join small writes while it waits for acknowledgements, which
        // would undo the separate pieces that --fragment sends.
        m_socket.set_option(tcp::no_delay(true), ignored);
        ReadMore();
    }

    void Push(int32_t sequence);
    // Used when the whole server stops. Unlike Finish it does not call Forget, as Server::Stop
    // clears the set of sessions itself.
    void Stop() {
        asio::error_code ignored;
        m_socket.close(ignored);
        m_flushTimer.cancel();
    }
    bool LoggedIn() const { return m_loggedIn; }

private:
    void ReadMore();
    void Handle(int16_t id, const Bytes& body);
    void Reply(int16_t id, const Bytes& body);
    void Enqueue(Bytes bytes);
    void WriteNext();
    void Flush();
    // After the last reply is written the send side is shut down; input is
    // then read and dropped until the client closes, so that unread input
    // never turns the close into a reset that could discard the reply.
    void CloseAfterWrites() {
        // From here on Reply drops new frames, and ReadMore discards input instead of parsing it.
        // If output is still waiting, the shutdown is left to the WriteNext handler that empties
        // the queue.
        m_closeAfterWrites = true;
        if (m_coalesced.empty() && m_writes.empty() && !m_flushPending) ShutdownSend();
    }
    void ShutdownSend() {
        asio::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        // A client that never closes its side is dropped after a while.
        m_flushTimer.expires_after(std::chrono::seconds(5));
        auto self = shared_from_this();
        // The flush timer is free for this second use because both callers first check that no
        // flush is pending. Finish cancels the timer, and the handler then gets an error and does
        // nothing.
        m_flushTimer.async_wait([self](const asio::error_code& ec) {
            if (!ec) self->Finish();
        });
    }
    void Finish();

    tcp::socket m_socket;
    Server& m_server;
    std::mt19937 m_rng;
    int32_t m_sessionId;
    asio::steady_timer m_flushTimer;
    uint8_t m_readBuf[4096];
    // Received bytes that are not handled yet. Between reads it starts at a frame boundary and
    // holds at most an incomplete frame.
    Bytes m_in;
    // The front element is the write in progress and must stay in place until that write
    // completes. Appending to a deque does not move the elements already in it.
    std::deque<Bytes> m_writes;
    Bytes m_coalesced;
    bool m_flushPending = false;
    bool m_loggedIn = false;
    bool m_closeAfterWrites = false;
    bool m_finished = false;
};

class Server {
public:
    Server(asio::io_context& io, const Options& options)
        : m_io(io), m_options(options), m_acceptor(io), m_pushTimer(io), m_endTimer(io), m_signals(io, SIGINT, SIGTERM),
          m_rng(options.seed) {}

    // Opens the port and arms the first accept, push and end timers, which start to act once
    // io.run is called. The calls here throw on failure, for instance when the port is taken, and
    // main reports it. The port is read back from the socket because port 0 lets the system
    // choose.
    unsigned short Listen() {
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), m_options.port);
        m_acceptor.open(endpoint.protocol());
        // Must be set before bind. It lets a restarted server take the port while old connections
        // on it are still timing out.
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        Accept();
        SchedulePush();
        if (m_options.maxSeconds > 0) {  // 0: --forever
            m_endTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(m_options.maxSeconds)));
            m_endTimer.async_wait([this](const asio::error_code& ec) {
                if (!ec) Stop("time limit reached");
            });
        }
        m_signals.async_wait([this](const asio::error_code& ec, int sig) {
            if (!ec) Stop(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        });
        return m_acceptor.local_endpoint().port();
    }

    const Options& options() const { return m_options; }
    void Forget(const std::shared_ptr<Session>& s) { m_sessions.erase(s); }

private:
    void Accept() {
        m_acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (ec) return;  // acceptor closed
            // Each session gets its own generator seeded from the server's, so the same --seed and
            // the same order of connections repeat the same fragment sizes. Ids start at 1; a
            // refused login reports 0.
            auto session = std::make_shared<Session>(std::move(socket), *this, m_rng(), ++m_nextSessionId);
            m_sessions.insert(session);
            session->Start();
            Accept();
        });
    }

    void SchedulePush() {
        m_pushTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(m_options.pushSeconds)));
        m_pushTimer.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            // The sequence is shared by all sessions and advances even when nobody is logged in. A
            // client that logs in after two ticks sees 3 first.
            ++m_pushSequence;
            // Push just queues output. The handlers that may erase a session from the set run
            // later from the event loop, so the set does not change during this loop.
            for (const auto& s : m_sessions) {
                if (s->LoggedIn()) s->Push(m_pushSequence);
            }
            SchedulePush();
        });
    }

    void Stop(const char* why) {
        std::fprintf(stderr, "demoserver: stopping (%s)\n", why);
        asio::error_code ignored;
        m_acceptor.close(ignored);
        m_pushTimer.cancel();
        m_endTimer.cancel();
        m_signals.cancel();
        auto sessions = m_sessions;
        for (const auto& s : sessions) s->Stop();
        m_sessions.clear();
        // Makes io.run return without waiting for queued replies to be sent.
        m_io.stop();
    }

    asio::io_context& m_io;
    Options m_options;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_pushTimer;
    asio::steady_timer m_endTimer;
    asio::signal_set m_signals;
    std::mt19937 m_rng;
    std::set<std::shared_ptr<Session>> m_sessions;
    int32_t m_nextSessionId = 0;
    int32_t m_pushSequence = 0;
};

// Keeps one read outstanding and cuts the byte stream into frames. If 20 bytes arrive holding a
// frame of 8 and the start of one of 15, the first is handled, p becomes 8, and the remaining 12
// bytes wait for the next read.
void Session::ReadMore() {
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_readBuf), [self](const asio::error_code& ec, size_t n) {
        if (ec) {
            self->Finish();
            return;
        }
        if (self->m_closeAfterWrites) {
            self->ReadMore();  // draining until the client closes
            return;
        }
        self->m_in.insert(self->m_in.end(), self->m_readBuf, self->m_readBuf + n);
        size_t p = 0;
        while (self->m_in.size() - p >= kHeaderSize && !self->m_finished) {
            const uint8_t* h = self->m_in.data() + p;
            // The fields are read as signed, so a length of 0x8000 or more turns negative and
            // fails the check below. That check also bounds how much input can pile up for one
            // unfinished frame.
            const int total = static_cast<int16_t>(h[0] | (h[1] << 8));
            const auto id = static_cast<int16_t>(h[2] | (h[3] << 8));
            const int length = static_cast<int16_t>(h[4] | (h[5] << 8));
            if (length < 0 || length > kMaxBody || total != length + kHeaderSize) {
                std::fprintf(stderr, "demoserver: session %d sent a malformed header; closing it\n", self->m_sessionId);
                self->Finish();
                return;
            }
            if (self->m_in.size() - p < static_cast<size_t>(total)) break;
            const Bytes body(h + kHeaderSize, h + total);
            p += static_cast<size_t>(total);
            self->Handle(id, body);
            if (self->m_closeAfterWrites) break;
        }
        // Handled frames are removed in one go after the loop, since h points into this buffer
        // while the loop runs.
        self->m_in.erase(self->m_in.begin(), self->m_in.begin() + static_cast<std::ptrdiff_t>(p));
        if (!self->m_finished) self->ReadMore();
    });
}

Bytes ToBody(gs::ByteBuffer& b) { return b.ToBytes(); }

// Answers one request. Apart from kCloseMe, which also starts the close, a request leaves the
// connection open, even one with an unknown id or a body that cannot be read.
void Session::Handle(int16_t id, const Bytes& body) {
    auto reader = gs::ByteBuffer(std::make_shared<Bytes>(body));
    gs::ByteBuffer out;
    try {
        switch (id) {
            case kLogin: {
                const std::string name = reader.ReadString();
                if (name.empty()) {
                    out.WriteInt(1);
                    out.WriteInt(0);
                    out.WriteString("a player name is required");
                } else {
                    // Enables pushes for this session. A later login with an empty name is refused
                    // but does not clear the flag.
                    m_loggedIn = true;
                    out.WriteInt(0);
                    out.WriteInt(m_sessionId);
                    out.WriteString("welcome, " + name);
                }
                Reply(kLogin, ToBody(out));
                break;
            }
            case kEcho:
                Reply(kEcho, body);
                break;
            case kItemList: {
                out.WriteInt(static_cast<int32_t>(std::size(kItems)));
                for (const Item& item : kItems) {
                    out.WriteInt(item.id);
                    out.WriteString(item.name);
                    out.WriteInt(item.count);
                }
                Reply(kItemList, ToBody(out));
                break;
            }
            case kProfile: {
                demo::PlayerProfile p;
                p.set_name("demo-player");
                p.set_level(12);
                p.set_hero_class(demo::MAGE);
                for (const char* skill : {"fireball", "blink", "frost nova"}) p.add_skills(skill);
                p.set_gold(-250);
                p.set_account(9007199254740993ULL);  // beyond 2^53: a decimal string in Lua
                p.mutable_position()->set_x(3.5f);
                p.mutable_position()->set_y(-2.0f);
                (*p.mutable_stats())["strength"] = 7;
                (*p.mutable_stats())["wisdom"] = 18;
                // Protocol buffers do not promise an order for map entries, so the stats may be
                // encoded in either order. Compare the decoded message, not the bytes.
                const std::string bytes = p.SerializeAsString();
                Reply(kProfile, Bytes(bytes.begin(), bytes.end()));
                break;
            }
            case kCloseMe:
                out.WriteString("bye");
                Reply(kCloseMe, ToBody(out));
                // Must follow the Reply above, because Reply drops frames once the closing flag is
                // set.
                CloseAfterWrites();
                break;
            default:
                out.WriteInt(id);
                out.WriteString("unknown message id");
                Reply(kError, ToBody(out));
                break;
        }
    } catch (const gs::ByteBufferError& e) {
        // A fresh buffer, because out may already hold part of a normal reply when the error is
        // thrown.
        gs::ByteBuffer err;
        err.WriteInt(id);
        err.WriteString(std::string("bad request body: ") + e.what());
        Reply(kError, ToBody(err));
    }
}

void Session::Push(int32_t sequence) {
    gs::ByteBuffer out;
    out.WriteInt(sequence);
    out.WriteLong(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
    out.WriteString("server tick " + std::to_string(sequence));
    Reply(kPush, out.ToBytes());
}

// The single way out for replies and pushes. It frames the body and then sends it whole, in
// pieces, or through the coalescing buffer, depending on the options.
void Session::Reply(int16_t id, const Bytes& body) {
    if (m_finished || m_closeAfterWrites) return;
    Bytes frame = Frame(id, body);
    if (m_server.options().coalesce) {
        // Frames produced within a short window go out in one write.
        m_coalesced.insert(m_coalesced.end(), frame.begin(), frame.end());
        // The first frame opens a 20 ms window and later ones do not extend it, so steady traffic
        // cannot hold the output back.
        if (!m_flushPending) {
            m_flushPending = true;
            m_flushTimer.expires_after(std::chrono::milliseconds(20));
            auto self = shared_from_this();
            m_flushTimer.async_wait([self](const asio::error_code&) { self->Flush(); });
        }
        return;
    }
    if (m_server.options().fragment) {
        // Small random pieces, each its own write.
        std::uniform_int_distribution<size_t> piece(1, 7);
        for (size_t at = 0; at < frame.size();) {
            // Pieces are 1 to 7 bytes and the last is cut to what is left. A 15-byte frame may go
            // out as 7, 7 and 1, so even its header can arrive split.
            const size_t n = std::min(piece(m_rng), frame.size() - at);
            Enqueue(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                          frame.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
        }
        return;
    }
    Enqueue(std::move(frame));
}

void Session::Flush() {
    m_flushPending = false;
    if (m_finished || m_coalesced.empty()) return;
    Enqueue(std::move(m_coalesced));
    // A moved-from vector has an unspecified content, so it is emptied explicitly before new
    // frames are appended.
    m_coalesced.clear();
}

void Session::Enqueue(Bytes bytes) {
    m_writes.push_back(std::move(bytes));
    // A size of 1 means nothing was being written, so this call must start the chain. Otherwise
    // the handler of the running write goes on with the queue, which keeps the pieces in order.
    if (m_writes.size() == 1) WriteNext();
}

void Session::WriteNext() {
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_writes.front()), [self](const asio::error_code& ec, size_t) {
        if (ec) {
            self->Finish();
            return;
        }
        self->m_writes.pop_front();
        if (!self->m_writes.empty()) {
            self->WriteNext();
        } else if (self->m_closeAfterWrites && self->m_coalesced.empty() && !self->m_flushPending) {
            self->ShutdownSend();
        }
    });
}

// May be reached from the read handler, the write handler and the timer; the flag lets the first
// call do the work. Callers hold a shared_ptr, so the session outlives its removal from the
// server's set.
void Session::Finish() {
    if (m_finished) return;
    m_finished = true;
    asio::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_flushTimer.cancel();
    m_server.Forget(shared_from_this());
}

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "demoserver: %s\n"
                 "usage: demoserver --port N [--fragment] [--coalesce] [--max-seconds S | --forever]\n"
                 "                  [--push-seconds S] [--seed N]\n",
                 why);
    std::exit(2);
}

double PositiveNumber(const char* flag, const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The negated comparison also refuses NaN, and the upper bound refuses infinity and values too
    // large for the clock conversion. Fractions such as 0.5 are accepted.
    if (end == text || *end != '\0' || !(v > 0) || v > 1e6) Usage((std::string(flag) + " needs a positive number").c_str());
    return v;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    bool forever = false, limitGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage((a + " needs a value").c_str());
            // Advances the loop's own index, so the value is not read again as a flag.
            return argv[++i];
        };
        if (a == "--port") {
            const char* v = value();
            char* end = nullptr;
            const long port = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || port < 0 || port > 65535) Usage("--port needs a number from 0 to 65535");
            o.port = static_cast<unsigned short>(port);
            o.portGiven = true;
        } else if (a == "--fragment") {
            o.fragment = true;
        } else if (a == "--coalesce") {
            o.coalesce = true;
        } else if (a == "--max-seconds") {
            o.maxSeconds = PositiveNumber("--max-seconds", value());
            limitGiven = true;
        } else if (a == "--forever") {
            forever = true;
        } else if (a == "--push-seconds") {
            o.pushSeconds = PositiveNumber("--push-seconds", value());
        } else if (a == "--seed") {
            o.seed = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
        } else if (a == "--help" || a == "-h") {
            Usage("help");
        } else {
            Usage(("unknown argument " + a).c_str());
        }
    }
    if (!o.portGiven) Usage("--port is required");
    if (forever && limitGiven) Usage("--forever and --max-seconds exclude each other");
    if (forever) o.maxSeconds = 0;
    if (o.fragment && o.coalesce) Usage("--fragment and --coalesce exclude each other");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    try {
        // Sessions and the server share state without locks, so run must stay on a single thread.
        // The server is declared after io and is destroyed before it.
        asio::io_context io(1);
        Server server(io, options);
        const unsigned short port = server.Listen();
        std::printf("listening on %u\n", static_cast<unsigned>(port));
        // Output to a pipe is buffered, and run blocks next. Without the flush a program waiting
        // for the port would not see the line.
        std::fflush(stdout);
        io.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demoserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
